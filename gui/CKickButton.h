#pragma once

#include "gui/CControl.h"

// A momentary button: shows its pressed picture and reports the pressed value while
// the mouse is held inside it, and always ends at 0.
class CKickButton : public CControl {
public:
    // Frames as high as the bounds.
    CKickButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                const CPosition& pictureOffset);
    CKickButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    int32_t frameHeight() const { return frameHeight_; }

private:
    CPosition pictureOffset;
    int32_t frameHeight_ = 0;
};
