#pragma once

#include "gui/CControl.h"

// The axes a switch can lie along; defined where the switches are.
struct HorizontalSwitchAxis;
struct VerticalSwitchAxis;

// What the horizontal and the vertical switch share: a filmstrip of frames along the axis, one
// drawn per position, and a gesture that picks the position under the cursor along it. It
// declares no virtual functions of its own, so the switches' slots are those of CControl.
template <class Axis>
class CAxisSwitch : public CControl {
public:
    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;

    int32_t frameCount() const { return frameCount_; }
    int32_t positions() const { return positions_; }

protected:
    CAxisSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                int32_t frameExtent, int32_t positions, CBitmap* filmstrip, const CPosition& pictureOffset);

    // As many frames of the given extent along the axis as the filmstrip holds.
    static int32_t framesIn(const CBitmap* filmstrip, int32_t frameExtent);

    CPosition pictureOffset;
    int32_t frameCount_ = 0;
    int32_t frameExtent = 0; // along the axis
    int32_t positions_ = 0;
};

extern template class CAxisSwitch<HorizontalSwitchAxis>;
extern template class CAxisSwitch<VerticalSwitchAxis>;
