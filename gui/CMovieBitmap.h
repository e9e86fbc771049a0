#pragma once

#include "gui/CControl.h"

// A value shown as one frame of a filmstrip; a display only, it takes no clicks.
class CMovieBitmap : public CControl {
public:
    // Frames as high as the bounds, as many as fit into the filmstrip.
    CMovieBitmap(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                 const CPosition& pictureOffset);
    CMovieBitmap(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                 int32_t frameHeight, CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;

    int32_t frameCount() const { return frameCount_; }
    int32_t frameHeight() const { return frameHeight_; }

private:
    CPosition pictureOffset;
    int32_t frameCount_ = 0;
    int32_t frameHeight_ = 0;
};
