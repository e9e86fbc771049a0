#pragma once

#include "gui/CColor.h"
#include "gui/CRectangle.h"

#include <cstdint>

class CBitmap;
class CDrawSurface;
class CFrame;

// What a drawing surface needs from the platform it draws on. Every coordinate is a
// device coordinate (the surface has applied its drawing offset), and every operation
// keeps the edge rules of the first backend's primitives, so that the views' arithmetic
// gives the same pixels on each backend.
class SurfaceDevice {
public:
    virtual ~SurfaceDevice() = default;

    virtual void moveTo(const CPosition& point) = 0;
    virtual void lineTo(const CPosition& point) = 0;
    virtual void polyline(const CPosition* points, int32_t count) = 0;
    // Filled without an outline.
    virtual void polygon(const CPosition* points, int32_t count) = 0;
    // Left and top inclusive, right and bottom exclusive.
    virtual void fillRect(const CRectangle& rect) = 0;
    // The ellipse inside the rectangle (right and bottom exclusive), filled without outline.
    virtual void fillEllipse(const CRectangle& rect) = 0;
    // Counter-clockwise from the radial through start to the one through end; the
    // rectangle's right and bottom exclusive.
    virtual void arc(const CRectangle& rect, const CPosition& start, const CPosition& end) = 0;
    virtual void fillPie(const CRectangle& rect, const CPosition& start, const CPosition& end) = 0;
    virtual void flood(const CPosition& point) = 0;
    virtual void setPixel(const CPosition& point, const CColor& colour) = 0;
    virtual CColor getPixel(const CPosition& point) = 0;
    virtual void text(const char* text, const CRectangle& rect, bool opaque, int32_t justification) = 0;
    virtual int32_t textWidth(const char* text) = 0;

    virtual void font(int32_t index, int32_t sizePixels, int32_t style) = 0;
    virtual void textColour(const CColor& colour) = 0;
    virtual void pen(const CColor& colour, int32_t width, int32_t style) = 0;
    virtual void brush(const CColor& colour) = 0;
    virtual void rasterMode(int32_t mode) = 0;
    virtual void clip(const CRectangle& rect) = 0;

    // Copies a rectangle of the source device to the point.
    virtual void copyFrom(SurfaceDevice& source, const CRectangle& sourceRect, const CPosition& destination) = 0;
    // Draws the bitmap's pixels from the source point into the rectangle; keyed leaves
    // the pixels of the bitmap's key colour out.
    virtual void drawBitmap(CBitmap& bitmap, const CRectangle& rect, const CPosition& source, bool keyed) = 0;
    // A picture of 0xRRGGBB words, its top row first, with its top left corner at the point.
    virtual void drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at) = 0;
};

// The platform's process-wide entries for the views: the backend in use fills them
// in before its first frame, surface or bitmap exists. An empty entry makes the
// matching operation do nothing.
struct GuiPlatform {
    // The button-and-modifier word (MouseButtons.h) as the buttons are held now.
    int32_t (*readButtons)() = nullptr;
    // The longest time between two clicks that make a double click, in milliseconds.
    int32_t (*doubleClickMilliseconds)() = nullptr;
    // The pointer in screen coordinates.
    CPosition (*cursorOnScreen)() = nullptr;
    // A device for an offscreen image of the size, compatible with the frame's window.
    SurfaceDevice* (*createOffscreenDevice)(CFrame* frame, int32_t width, int32_t height) = nullptr;
    // A surface on the frame's window; the caller releases it.
    CDrawSurface* (*createFrameSurface)(CFrame* frame) = nullptr;
    // Has the window system repaint the area (frame coordinates) at its next paint.
    void (*invalidate)(CFrame* frame, const CRectangle& area) = nullptr;
    // A modal view begins (the frame's window takes the keys, so Escape reaches it) or ends
    // (they go back to the window that had them); the frame keeps the two values.
    void (*modalFocus)(CFrame* frame, bool modal, void*& focusBefore, bool& tookFocus) = nullptr;
};

GuiPlatform& guiPlatform();
