#pragma once

#include "gui/CDrawSurface.h"

class CBitmap;

// A drawing surface on an offscreen image of the backend. Containers and controls draw
// into one and copy the result to the window in one step (blitTo).
class COffscreenSurface : public CDrawSurface {
public:
    // An image compatible with the frame's window, filled with the background.
    COffscreenSurface(CFrame* frame, int32_t width, int32_t height, const CColor& background = kBlackCColor);
    ~COffscreenSurface() override;

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    CColor getBackground() const { return background; }

private:
    int32_t width = 0;
    int32_t height = 0;
    CColor background = kBlackCColor;

#ifdef SONAVILLA_GUI_WIN32
public:
    // Compatible with the given surface. Drawing into the bitmap selects its own
    // image, so drawing changes the bitmap; otherwise a copy of the bitmap is drawn
    // into (20 x 20 black without a bitmap).
    COffscreenSurface(CDrawSurface& surface, CBitmap* bitmap, bool drawIntoBitmap);
    HBITMAP getImage() const;
#endif
};
