/*
 * Sets up a memory device context with an image selected into it, so that inherited drawing calls
 * land in that image. The image is either created here and owned, or borrowed from a bitmap, and
 * the destructor takes the setup apart in reverse.
 */
#include "gui/COffscreenSurface.h"

#include "gui/CBitmap.h"
#include "gui/CFrame.h"

namespace {

constexpr int32_t kDefaultSidePixels = 20;

}

COffscreenSurface::COffscreenSurface(CFrame* frame, int32_t width, int32_t height, const CColor& background)
    : CDrawSurface(frame, nullptr, nullptr), width_(width), height_(height), background_(background)
{
    setStoredClip(CRectangle(0, 0, width, height));
    HWND window = frame ? frame->nativeWindow() : nullptr;
    HDC windowContext = GetDC(window);
    HDC memory = CreateCompatibleDC(windowContext);
    // Made from the window's context because a new memory context holds a monochrome image, and a
    // bitmap compatible with that would have no colours.
    image_ = CreateCompatibleBitmap(windowContext, width, height);
    ownsImage_ = true;
    previousImage_ = SelectObject(memory, image_);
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
    width_ = bitmap ? bitmap->imageWidth() : kDefaultSidePixels;
    height_ = bitmap ? bitmap->imageHeight() : kDefaultSidePixels;
    setStoredClip(CRectangle(0, 0, width_, height_));
    if (bitmap && drawIntoBitmap) {
        image_ = bitmap->imageHandle();
        // The borrowed image stays the bitmap's property, so the destructor must not delete it.
        ownsImage_ = false;
    } else {
        image_ = CreateCompatibleBitmap(surface.getDeviceContext(), width_, height_);
        ownsImage_ = true;
    }
    previousImage_ = SelectObject(memory, image_);
    adoptDeviceContext(memory);
    // The copy draws through this surface, so it has to wait until the context is adopted.
    if (bitmap && !drawIntoBitmap) {
        bitmap->blit(*this, CRectangle(0, 0, width_, height_), CPosition(0, 0));
    } else if (!bitmap) {
        setBrushColour(kBlackCColor);
        paintRect(CRectangle(0, 0, width_, height_));
    }
}

COffscreenSurface::~COffscreenSurface()
{
    HDC memory = getDeviceContext();
    releaseDeviceObjects();
    // Putting the first image back frees image_ from the context; GDI does not delete a bitmap
    // that is still selected.
    SelectObject(memory, previousImage_);
    DeleteDC(memory);
    if (ownsImage_ && image_)
        DeleteObject(image_);
}
