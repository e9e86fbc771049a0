#pragma once

#include "gui/CColor.h"
#include "gui/CRectangle.h"
#include "gui/CReferenceCounted.h"

#include <cstdint>

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#endif

class CBitmap;
class CFrame;
class SurfaceDevice;

// Draw modes (raster operations of the pen).
inline constexpr int32_t kDrawModeCopy = 0;
inline constexpr int32_t kDrawModeMerge = 1;
inline constexpr int32_t kDrawModeInvert = 2;

// Line styles.
inline constexpr int32_t kLineSolid = 0;
inline constexpr int32_t kLineDotted = 1;

// Text justification.
inline constexpr int32_t kJustifyLeft = 0;
inline constexpr int32_t kJustifyCentre = 1;
inline constexpr int32_t kJustifyRight = 2;

// What a surface draws into when it belongs to no frame.
inline constexpr CRectangle kFramelessClip{0, 0, 1000, 1000};

// The surface through which every view draws, on whatever device the platform's
// backend gives it. Every coordinate given to a drawing operation is moved by the
// drawing offset first; containers shift the offset (and the screen origin) while
// their children draw.
class CDrawSurface : public CReferenceCounted {
public:
    // Takes the device (none: drawing does nothing). The screen origin is where the
    // device's pixel (0, 0) is on the screen.
    CDrawSurface(CFrame* frame, SurfaceDevice* device, const CPosition& screenOrigin);
    ~CDrawSurface() override;

    // Drawing.
    void movePenTo(const CPosition& point);
    void drawLineTo(const CPosition& point);
    void strokePolyline(const CPosition* points, int32_t count);
    void paintPolygon(const CPosition* points, int32_t count);
    void outlineRect(const CRectangle& rect);
    void paintRect(const CRectangle& rect);
    void paintEllipse(const CRectangle& rect);
    void outlineEllipse(const CRectangle& rect);
    void strokeArc(const CRectangle& rect, const CPosition& start, const CPosition& end);
    void strokeArc(const CRectangle& rect, float startDegrees, float endDegrees);
    void paintPie(const CRectangle& rect, const CPosition& start, const CPosition& end);
    void paintFlood(const CPosition& point);
    void setPixel(const CPosition& point, const CColor& colour);
    CColor getPixel(const CPosition& point);
    void printText(const char* text, const CRectangle& rect, bool opaque = false,
                   int32_t justification = kJustifyCentre);
    int32_t measureText(const char* text);

    // The radial end point that strokeArc uses for an angle (degrees, 0 = middle of
    // the right edge, 90 = middle of the top edge), before the drawing offset.
    static CPosition arcEndPoint(const CRectangle& rect, float degrees);

    // State.
    void selectFont(int32_t index, int32_t size = 0, int32_t style = 0);
    int32_t getFontIndex() const { return fontIndex; }
    int32_t getFontSize() const { return fontSize; }
    void setTextColour(const CColor& colour);
    CColor getTextColour() const { return fontColour; }
    void setPenColour(const CColor& colour);
    CColor getPenColour() const { return frameColour; }
    void setPenWidth(int32_t width);
    int32_t getPenWidth() const { return lineWidth; }
    void setPenStyle(int32_t style);
    int32_t getPenStyle() const { return lineStyle; }
    void setBrushColour(const CColor& colour);
    CColor getBrushColour() const { return fillColour; }
    void setRasterMode(int32_t mode);
    int32_t getRasterMode() const { return drawMode; }
    void setClip(const CRectangle& rect);
    CRectangle getClip() const;
    void clearClip();
    void setDrawOffset(const CPosition& offset) { drawOffset = offset; }
    CPosition getDrawOffset() const { return drawOffset; }
    void setScreenOrigin(const CPosition& origin) { screenOrigin = origin; }
    CPosition getScreenOrigin() const { return screenOrigin; }
    CFrame* getFrame() const { return frame; }
    SurfaceDevice* device() const { return device_; }
    // Draws the bitmap through the device (rectangle in the surface's coordinates).
    void drawBitmap(CBitmap& bitmap, const CRectangle& rect, const CPosition& source, bool keyed);
    // Draws a picture of 0xRRGGBB words (top row first) with its corner at the point.
    void drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at);

    // Mouse.
    static int32_t readButtons();
    void cursorPosition(CPosition& point) const;
    bool awaitSecondClick();
    bool awaitDrag();

    // Copies between surfaces.
    void blitFrom(CDrawSurface& source, const CRectangle& sourceRect, const CPosition& destination);
    void blitTo(CDrawSurface& destination, const CRectangle& destinationRect, const CPosition& source);

    // The swap-buttons setting that readButtons honours, taken when the frame's
    // window class is registered.
    static void setButtonsSwapped(bool swapped) { buttonsSwapped_ = swapped; }
    static bool buttonsSwapped() { return buttonsSwapped_; }

protected:
    // For surfaces that create their device after the base is built (offscreen
    // surfaces): takes it and applies the surface's initial state to it, as
    // construction does for a given device.
    void adoptDevice(SurfaceDevice* device);

    void setStoredClip(const CRectangle& deviceClip) { clip = deviceClip; }

private:
    CRectangle frameClip() const;
    CPosition moved(const CPosition& point) const { return CPosition(point.x + drawOffset.x, point.y + drawOffset.y); }
    CRectangle moved(const CRectangle& rect) const { return rect.translated(drawOffset.x, drawOffset.y); }
    void makePen();
    void convertAndDraw(const CPosition* points, int32_t count, bool filled);
    void applyInitialState();

    CPosition screenOrigin;
    CPosition drawOffset;
    SurfaceDevice* device_ = nullptr;
    // The platform window the surface draws on, when it has one.
    void* window = nullptr;
    CFrame* frame = nullptr;
    int32_t fontSize = 0;
    int32_t fontIndex = 0;
    CColor fontColour = kWhiteCColor;
    CPosition penLocation;
    int32_t lineWidth = 1;
    CColor frameColour = kWhiteCColor;
    CColor fillColour = kBlackCColor;
    int32_t lineStyle = kLineSolid;
    int32_t drawMode = kDrawModeCopy;
    CRectangle clip;

    static bool buttonsSwapped_;

#ifdef SONAVILLA_GUI_WIN32
public:
    // Any of the three may be absent. Without a device context but with a window,
    // the surface takes the window's device context itself and gives it back at
    // destruction.
    CDrawSurface(CFrame* frame, HDC deviceContext, HWND window);
    HDC getDeviceContext() const;
    HWND getWindow() const
    {
        return static_cast<HWND>(window);
    }
#endif
};
