#pragma once

#include "gui/CKnob.h"

// A knob drawn as one frame of a filmstrip: a bitmap of many pictures of the
// knob stacked from top to bottom, the frame chosen by the value (0 to 1).
class CAnimKnob : public CKnob {
public:
    // Frames as high as the bounds, as many as fit into the filmstrip.
    CAnimKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
              const CPosition& pictureOffset);
    CAnimKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount, int32_t frameHeight,
              CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;

    // When set, the filmstrip runs from the highest value at the top to the lowest.
    void setReversed(bool reversed) { this->reversed = reversed; }
    bool isReversed() const { return reversed; }
    int32_t frameCount() const { return frameCount_; }
    int32_t frameHeight() const { return frameHeight_; }
    // The top of the filmstrip frame shown for the current value.
    int32_t frameTop();

private:
    int32_t frameCount_ = 0;
    int32_t frameHeight_ = 0;
    bool reversed = false;
};
