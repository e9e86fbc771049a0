/*
 * Drawing helpers on top of cairo: colour arithmetic, fonts loaded through FreeType, rounded
 * outlines, letterspaced text and a brushed texture. A TextStyle borrows its face from a FontSet,
 * which must be loaded first and outlive the style. Text is measured and drawn one character at a
 * time by the same steps, so alignment matches what is drawn. brushPixels goes past cairo and
 * edits the pixel memory itself, so cairo's clip and transformation do not apply to it.
 */
#include "tools/skinart/Painter.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

// Straight interpolation per component: t = 0 gives a and t = 1 gives b. t is not limited, so
// values outside that range overshoot.
Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(Rgb c, double factor)
{
    // The cap matters when brightening: 0.6 times 2 gives 1.0 and not 1.2.
    return {std::min(1.0, c.r * factor), std::min(1.0, c.g * factor), std::min(1.0, c.b * factor)};
}

namespace {

// The address serves as the key under which the FreeType face is attached; the content is never
// read.
const cairo_user_data_key_t kFaceKey{};

cairo_font_face_t* loadFace(FT_Library library, const std::string& path, std::string& error)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        error = "cannot load the font " + path;
        return nullptr;
    }
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // The cairo face owns the FreeType face from here on.
    cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
    return cairoFace;
}

// Both measuring and drawing go through here, so they see the same hinting. Hinted metrics round
// the advances to whole pixels. The context keeps its own copy of the options, hence the destroy
// at the end.
void selectStyle(cairo_t* cr, const TextStyle& style)
{
    cairo_set_font_face(cr, style.face);
    cairo_set_font_size(cr, style.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

FontSet::~FontSet()
{
    // A face that failed to load, or a set that was never loaded, leaves null pointers here.
    for (cairo_font_face_t* face : {label_, heading_, text_}) {
        if (face != nullptr) {
            cairo_font_face_destroy(face);
        }
    }
    // Cairo may keep scaled fonts in its cache after the last face reference is gone, so the
    // FreeType library is left to the end of the process rather than freed under them.
}

bool FontSet::load(const std::string& directory, std::string& error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    this->library = library;
    // All three faces are tried even after a failure, so the message left in error is that of the
    // last one that failed. Those that did load are released by the destructor.
    label_ = loadFace(library, directory + "/DejaVuSansCondensed-Bold.ttf", error);
    heading_ = loadFace(library, directory + "/DejaVuSans-Bold.ttf", error);
    text_ = loadFace(library, directory + "/DejaVuSans.ttf", error);
    return label_ != nullptr && heading_ != nullptr && text_ != nullptr;
}

void setColour(cairo_t* cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    // Limited to half the shorter side so that opposite corners cannot overlap: a 10 by 4 box
    // asked for radius 3.5 gets 2.
    const double r = std::min(radius, std::min(w, h) * 0.5);
    // Without a new sub-path the first arc would be joined by a line to wherever the path stood.
    // The function only builds the path; the caller fills, strokes or clips it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

double textWidth(cairo_t* cr, const TextStyle& style, const std::string& text)
{
    selectStyle(cr, style);
    double width = 0;
    for (std::size_t i = 0; i < text.size();) {
        // One UTF-8 sequence at a time, so tracking falls between characters.
        std::size_t n = 1;
        // Bytes of the form 10xxxxxx continue a character, so a middle dot (C2 B7) is taken as one
        // unit of two bytes.
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.substr(i, n).c_str(), &e);
        // Summing single advances leaves out kerning, just as drawText does when it moves the pen.
        width += e.x_advance;
        i += n;
        if (i < text.size()) {
            width += style.tracking;
        }
    }
    return width;
}

void drawText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double baseline, Align align)
{
    const double width = textWidth(cr, style, text);
    double pen = x;
    if (align == Align::Centre) {
        // Text 30 pixels wide centred on 100 starts at 85.
        pen = x - width * 0.5;
    } else if (align == Align::Right) {
        pen = x - width;
    }
    // Glyphs land on whole pixels; starting on one keeps the spacing of every line even.
    pen = std::round(pen);
    selectStyle(cr, style);
    setColour(cr, style.colour, style.alpha);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        const std::string glyph = text.substr(i, n);
        cairo_text_extents_t e;
        cairo_text_extents(cr, glyph.c_str(), &e);
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, glyph.c_str());
        pen += e.x_advance + style.tracking;
        i += n;
    }
}

void drawEngravedText(cairo_t* cr, const TextStyle& style, const std::string& text, double x, double baseline,
                      Align align)
{
    TextStyle shadow = style;
    shadow.colour = rgb(0x000000);
    shadow.alpha = 0.55 * style.alpha;
    // The shadow goes first so that the letters cover it where they overlap. Its opacity follows
    // the style's, so faded text does not keep a strong shadow.
    drawText(cr, shadow, text, x, baseline + 1, align);
    drawText(cr, style, text, x, baseline, align);
}

// The rectangle excludes x1 and y1 and is cut to the surface. Pixels are treated as 32-bit words
// and come out opaque, so the surface must be an image of that layout.
void brushPixels(cairo_surface_t* surface, int x0, int y0, int x1, int y1, double strength, uint32_t seed)
{
    // Drawing that cairo still holds back has to reach the memory before it is read and changed
    // directly.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width, x1);
    y1 = std::min(height, y1);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }

    // A xorshift state of zero would stay zero for good, so seed 0 is replaced by 1.
    uint32_t state = seed != 0 ? seed : 1;
    auto next = [&state]() {
        // xorshift32: the same streaks from the same seed on every platform.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFF) / 65535.0 - 0.5;
    };

    const int span = x1 - x0;
    std::vector<double> noise(span);
    std::vector<double> streak(span);
    constexpr int kStreakLength = 24;
    for (int y = y0; y < y1; ++y) {
        for (double& n : noise) {
            n = next();
        }
        // A running mean along the row stretches the noise into horizontal streaks.
        double sum = 0;
        // The first 24 steps only fill the window. Step 24 then holds noise 1 to 24 and writes
        // streak 12; the loop runs 24 past the end and wraps, so that each column gets one value.
        for (int i = 0; i < span + kStreakLength; ++i) {
            sum += noise[i % span];
            if (i >= kStreakLength) {
                sum -= noise[(i - kStreakLength) % span];
                streak[(i - kStreakLength / 2) % span] = sum / kStreakLength;
            }
        }
        // Drawn from the same generator after the row's noise, so the order of these calls is part
        // of what makes a seed repeatable.
        const double rowTone = next() * 0.35;
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = x0; x < x1; ++x) {
            // One delta for all three channels changes brightness rather than hue. At strength
            // 0.03 the row tone adds at most about 1.3 levels of 255.
            const double delta = (streak[x - x0] * 3.0 + rowTone + noise[x - x0] * 0.25) * strength * 255.0;
            const uint32_t p = row[x];
            auto channel = [delta](uint32_t v) {
                const double out = std::clamp(static_cast<double>(v) + delta, 0.0, 255.0);
                return static_cast<uint32_t>(std::lround(out));
            };
            row[x] = 0xFF000000u | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) |
                     channel(p & 0xFF);
        }
    }
    // Tells cairo that the memory changed behind its back, so that later drawing starts from the
    // new pixels.
    cairo_surface_mark_dirty(surface);
}
