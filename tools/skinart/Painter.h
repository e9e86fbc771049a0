#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

// A colour with components from 0 to 1.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

constexpr Rgb rgb(uint32_t hex)
{
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

Rgb mix(Rgb a, Rgb b, double t);
Rgb scaled(Rgb c, double factor);

// The three faces the artwork is lettered in, loaded from fixed font files so the pictures come
// out the same on every machine that has the same packages.
class FontSet {
public:
    FontSet() = default;
    ~FontSet();
    // False, with a message, when a face cannot be loaded.
    bool load(const std::string& directory, std::string& error);

    cairo_font_face_t* label() const { return label_; }     // condensed bold: captions
    cairo_font_face_t* heading() const { return heading_; } // bold: titles and the product name
    cairo_font_face_t* text() const { return text_; }       // book: running text

    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

private:
    void* library = nullptr; // FT_Library
    cairo_font_face_t* label_ = nullptr;
    cairo_font_face_t* heading_ = nullptr;
    cairo_font_face_t* text_ = nullptr;
};

enum class Align { Left, Centre, Right };

struct TextStyle {
    cairo_font_face_t* face = nullptr;
    double size = 8;
    Rgb colour;
    double tracking = 0; // extra pixels after each character; whole pixels keep the spacing even
    double alpha = 1;
};

void setColour(cairo_t* cr, Rgb c, double alpha = 1);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);

// Width of a line of text in the style, tracking included (none after the last character).
double textWidth(cairo_t* cr, const TextStyle& style, const std::string& text);
// One line of text; x is the left edge, centre or right edge as aligned, y the baseline.
void drawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double baseline, Align align);
// The same with a dark copy one pixel below, so light letters read as engraved.
void drawEngravedText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double baseline,
                      Align align);

// Horizontal streaks of a brushed metal over the pixels of the rectangle, from a fixed seed.
void brushPixels(cairo_surface_t* surface, int x0, int y0, int x1, int y1, double strength, uint32_t seed);
