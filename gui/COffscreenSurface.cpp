/*
 * Prepares a drawing surface on an offscreen device from the platform backend and paints it with
 * the background, so drawing starts from a known colour.
 */
#include "gui/COffscreenSurface.h"

#include "gui/GuiPlatform.h"

COffscreenSurface::COffscreenSurface(CFrame* frame, int32_t width, int32_t height, const CColor& background)
    : CDrawSurface(frame, nullptr, CPosition()), width(width), height(height), background(background)
{
    setStoredClip(CRectangle(0, 0, width, height));
    // The backend may have no such function; the surface then adopts a null device.
    const auto create = guiPlatform().createOffscreenDevice;
    adoptDevice(create ? create(frame, width, height) : nullptr);

    // paintRect leaves the left column and top row out; the outline completes it.
    setBrushColour(background);
    setPenColour(background);
    paintRect(CRectangle(0, 0, width, height));
    outlineRect(CRectangle(0, 0, width, height));
}

COffscreenSurface::~COffscreenSurface() = default;
