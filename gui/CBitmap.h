#pragma once

#include "gui/CColor.h"
#include "gui/CRectangle.h"
#include "gui/CReferenceCounted.h"

#include <cstdint>

#ifdef SONAVILLA_GUI_WIN32
#include "gui/win32/BlendFunctions.h"
#endif

class CDrawSurface;
class CFrame;

// A device-dependent picture: loaded from the module's bitmap resources, or made
// compatible with the screen, or empty. Drawing one frame of a filmstrip is a
// matter of choosing the source point. The backend in use makes and frees the image.
class CBitmap : public CReferenceCounted {
public:
    // Only the low 16 bits of the id name the resource.
    explicit CBitmap(uint32_t resourceId);
    CBitmap(CFrame* frame, int32_t width, int32_t height);
    CBitmap();
    ~CBitmap() override;

    int32_t imageWidth() const { return width; }
    int32_t imageHeight() const { return height; }
    uint32_t resourceId() const { return resourceId_; }
    // The backend's image and mask.
    void* nativeImage() const { return image; }
    void* nativeMask() const { return mask; }
    bool hasImage() const { return image != nullptr; }
    bool hasMask() const { return mask != nullptr; }
    void setKeyColour(const CColor& colour) { keyColour_ = colour; }
    CColor keyColour() const { return keyColour_; }

    // The rectangle is the destination in the surface's coordinates and gives the
    // size copied; the source point is where the copy starts in the bitmap.
    void blit(CDrawSurface& surface, const CRectangle& rect, const CPosition& source = CPosition());
    void blitKeyed(CDrawSurface& surface, const CRectangle& rect, const CPosition& source = CPosition());

private:
    uint32_t resourceId_ = 0;
    int32_t width = 0;
    int32_t height = 0;
    CColor keyColour_ = kTransparencyKeyCColor;
    void* image = nullptr;
    void* mask = nullptr;

#ifdef SONAVILLA_GUI_WIN32
public:
    HBITMAP imageHandle() const
    {
        return static_cast<HBITMAP>(image);
    }
    HBITMAP maskHandle() const
    {
        return static_cast<HBITMAP>(mask);
    }
    void blitBlended(CDrawSurface& surface, const CRectangle& rect, const CPosition& source, uint8_t alpha);

    // A mask of the bitmap's size from the surface's pixels at the point: key
    // colour gives 1, everything else 0. Keyed drawing then uses it.
    void buildMask(CDrawSurface& surface, const CPosition& point);
#endif
};
