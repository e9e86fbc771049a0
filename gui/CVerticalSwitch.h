#pragma once

#include "gui/CControl.h"

// A switch of several positions chosen by the cursor's height: the control is cut
// into as many equal bands as positions, and the value steps by 1 / (positions - 1).
class CVerticalSwitch : public CControl {
public:
    // Frames as high as the bounds; as many frames and positions as fit into the filmstrip.
    CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                    const CPosition& pictureOffset);
    CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                    int32_t frameHeight, int32_t positions, CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    int32_t frameCount() const { return frameCount_; }
    int32_t frameHeight() const { return frameHeight_; }
    int32_t positions() const { return positions_; }

private:
    CPosition pictureOffset_;
    int32_t frameCount_ = 0;
    int32_t frameHeight_ = 0;
    int32_t positions_ = 0;
};
