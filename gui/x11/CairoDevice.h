#pragma once

#include "gui/GuiPlatform.h"

#include <cairo.h>

// A surface's device on a cairo image (24-bit, one 32-bit word a pixel). Lines, rectangles,
// pixels, copies and bitmaps are written pixel by pixel with the first backend's edge rules, so
// a bitmap or a rectangle lands on exactly the pixels it lands on there; curves, polygons and
// text go through cairo without antialiasing, and text through cairo's own font selection.
class CairoDevice : public SurfaceDevice {
public:
    // A new black image of the size.
    CairoDevice(int32_t width, int32_t height);
    // Draws into the image, which the device references while it lives.
    explicit CairoDevice(cairo_surface_t* image);
    ~CairoDevice() override;
    CairoDevice(const CairoDevice&) = delete;
    CairoDevice& operator=(const CairoDevice&) = delete;

    cairo_surface_t* image() const { return image_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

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

    // The 24-bit word of a colour as the image stores it.
    static uint32_t word(const CColor& colour)
    {
        return (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) | uint32_t(colour.blue);
    }

private:
    uint32_t* row(int32_t y) const;
    bool insideClip(int32_t x, int32_t y) const;
    // A pixel of the pen, combined with the old one by the raster mode; dotted pens skip every
    // second pixel of a line.
    void plotPen(int32_t x, int32_t y);
    void line(CPosition from, const CPosition& to);
    // Begins and ends drawing through cairo, inside the clip, in the given colour.
    cairo_t* beginCairo(const CColor& colour);
    void endCairo(cairo_t* context);
    void ellipsePath(cairo_t* context, const CRectangle& rect, bool filled);
    void arcPath(cairo_t* context, const CRectangle& rect, const CPosition& start, const CPosition& end, bool filled);

    cairo_surface_t* image_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    CRectangle clipRect;
    CPosition penAt;
    CColor penColour = kWhiteCColor;
    int32_t penWidth = 1;
    int32_t penStyle = 0;
    int32_t linePixel = 0;
    CColor brushColour = kBlackCColor;
    CColor fontColour = kWhiteCColor;
    int32_t mode = 0;
    int32_t fontIndex = 0;
    int32_t fontSize = 12;
    int32_t fontStyle = 0;
};
