#pragma once

#include "gui/GuiPlatform.h"

#include <windows.h>

class CFrame;

// A surface's device on a GDI device context: its own pen, brush and font selected
// into the context while it lives, the context's earlier objects selected back and its
// own deleted at the end.
class GdiDevice : public SurfaceDevice {
public:
    // Without a device context but with a window, the device takes the window's device
    // context itself and gives it back at destruction.
    GdiDevice(HDC deviceContext, HWND window);
    ~GdiDevice() override;
    GdiDevice(const GdiDevice&) = delete;
    GdiDevice& operator=(const GdiDevice&) = delete;

    HDC deviceContext() const { return deviceContext_; }

    void moveTo(const CPosition& point) override;
    void lineTo(const CPosition& point) override;
    void polyline(const CPosition* points, int32_t count) override;
    void polygon(const CPosition* points, int32_t count) override;
    void fillRect(const CRectangle& rect) override;
    void fillEllipse(const CRectangle& rect) override;
    void arc(const CRectangle& rect, const CPosition& start, const CPosition& end) override;
    void fillPie(const CRectangle& rect, const CPosition& start, const CPosition& end) override;
    void flood(const CPosition& point) override;
    void setPixel(const CPosition& point, const CColor& colour) override;
    CColor getPixel(const CPosition& point) override;
    void text(const char* text, const CRectangle& rect, bool opaque, int32_t justification) override;
    int32_t textWidth(const char* text) override;
    void font(int32_t index, int32_t sizePixels, int32_t style) override;
    void textColour(const CColor& colour) override;
    void pen(const CColor& colour, int32_t width, int32_t style) override;
    void brush(const CColor& colour) override;
    void rasterMode(int32_t mode) override;
    void clip(const CRectangle& rect) override;
    void copyFrom(SurfaceDevice& source, const CRectangle& sourceRect, const CPosition& destination) override;
    void drawBitmap(CBitmap& bitmap, const CRectangle& rect, const CPosition& source, bool keyed) override;
    void drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at) override;

protected:
    // For devices that make their context after the base is built (offscreen
    // images): records the objects already selected into it.
    void adoptDeviceContext(HDC deviceContext);
    // Selects the recorded objects back and deletes the ones this device made; runs
    // before a derived device deletes its context.
    void releaseDeviceObjects();

private:
    HDC deviceContext_ = nullptr;
    HWND window = nullptr;
    HBRUSH brush_ = nullptr;
    HPEN pen_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ previousBrush = nullptr;
    HGDIOBJ previousPen = nullptr;
    HGDIOBJ previousFont = nullptr;
    HDC acquiredDeviceContext = nullptr;
};

// A device on a memory device context holding an image: made compatible with a
// window (or the screen), or around a bitmap's own image.
class GdiOffscreenDevice : public GdiDevice {
public:
    GdiOffscreenDevice(HDC compatibleWith, int32_t width, int32_t height);
    GdiOffscreenDevice(HDC compatibleWith, HBITMAP image, bool ownsImage);
    ~GdiOffscreenDevice() override;

    HBITMAP image() const { return image_; }

private:
    HBITMAP image_ = nullptr;
    bool ownsImage = false;
    HGDIOBJ previousImage = nullptr;
};

// Puts the Win32 entries into guiPlatform(); every way into the backend calls it.
void installWin32Platform();
