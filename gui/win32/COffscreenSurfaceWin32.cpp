/*
 * Sets up drawing off screen: straight into a given bitmap, into a separate image of the same size
 * that starts as a copy of it, or, without a bitmap, into a black 20 by 20 image.
 */
#include "gui/COffscreenSurface.h"

#include "gui/CBitmap.h"
#include "gui/win32/GdiDevice.h"

namespace {

constexpr int32_t kDefaultSidePixels = 20;

}

COffscreenSurface::COffscreenSurface(CDrawSurface& surface, CBitmap* bitmap, bool drawIntoBitmap)
    : CDrawSurface(surface.getFrame(), nullptr, CPosition())
{
    width = bitmap ? bitmap->imageWidth() : kDefaultSidePixels;
    height = bitmap ? bitmap->imageHeight() : kDefaultSidePixels;
    setStoredClip(CRectangle(0, 0, width, height));
    if (bitmap && drawIntoBitmap)
        adoptDevice(new GdiOffscreenDevice(surface.getDeviceContext(), bitmap->imageHandle(), false));
    else
        adoptDevice(new GdiOffscreenDevice(surface.getDeviceContext(), width, height));
    // The device must be in place by now, since the copy and the fill draw through this surface.
    if (bitmap && !drawIntoBitmap) {
        bitmap->blit(*this, CRectangle(0, 0, width, height), CPosition(0, 0));
    } else if (!bitmap) {
        setBrushColour(kBlackCColor);
        paintRect(CRectangle(0, 0, width, height));
    }
}

HBITMAP COffscreenSurface::getImage() const
{
    return device() ? static_cast<GdiOffscreenDevice*>(device())->image() : nullptr;
}
