#include "gui/COffscreenSurface.h"

#include "gui/CBitmap.h"
#include "gui/CFrame.h"

namespace {

constexpr int32_t kDefaultSidePixels = 20;

}

COffscreenSurface::COffscreenSurface(CFrame* frame, int32_t width, int32_t height, const CColor& background)
    : CDrawSurface(frame, nullptr, nullptr), width(width), height(height), background(background)
{
    setStoredClip(CRectangle(0, 0, width, height));
    HWND window = frame ? frame->nativeWindow() : nullptr;
    HDC windowContext = GetDC(window);
    HDC memory = CreateCompatibleDC(windowContext);
    image = CreateCompatibleBitmap(windowContext, width, height);
    ownsImage = true;
    previousImage = SelectObject(memory, image);
    ReleaseDC(window, windowContext);
    adoptDeviceContext(memory);

    // paintRect leaves the left column and top row out; the outline completes it.
    setBrushColour(background);
    setPenColour(background);
    paintRect(CRectangle(0, 0, width, height));
    outlineRect(CRectangle(0, 0, width, height));
}

COffscreenSurface::COffscreenSurface(CDrawSurface& surface, CBitmap* bitmap, bool drawIntoBitmap)
    : CDrawSurface(surface.getFrame(), nullptr, nullptr)
{
    HDC memory = CreateCompatibleDC(surface.getDeviceContext());
    width = bitmap ? bitmap->imageWidth() : kDefaultSidePixels;
    height = bitmap ? bitmap->imageHeight() : kDefaultSidePixels;
    setStoredClip(CRectangle(0, 0, width, height));
    if (bitmap && drawIntoBitmap) {
        image = bitmap->imageHandle();
        ownsImage = false;
    } else {
        image = CreateCompatibleBitmap(surface.getDeviceContext(), width, height);
        ownsImage = true;
    }
    previousImage = SelectObject(memory, image);
    adoptDeviceContext(memory);
    if (bitmap && !drawIntoBitmap) {
        bitmap->blit(*this, CRectangle(0, 0, width, height), CPosition(0, 0));
    } else if (!bitmap) {
        setBrushColour(kBlackCColor);
        paintRect(CRectangle(0, 0, width, height));
    }
}

COffscreenSurface::~COffscreenSurface()
{
    HDC memory = getDeviceContext();
    releaseDeviceObjects();
    SelectObject(memory, previousImage);
    DeleteDC(memory);
    if (ownsImage && image)
        DeleteObject(image);
}
