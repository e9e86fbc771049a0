#pragma once

#include "gui/CControl.h"

// A toggle that follows the mouse until release: it shows the other state while
// the cursor is inside and toggles only when released inside.
class CMovieButton : public CControl {
public:
    // Frames as high as the bounds.
    CMovieButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                 const CPosition& pictureOffset);
    CMovieButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                 CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    int32_t frameHeight() const { return frameHeight_; }
    float lastState() const { return lastState_; }

private:
    CPosition pictureOffset;
    int32_t frameHeight_ = 0;
    float lastState_ = 0.0f;
};
