/*
 * Draws on a cairo image of one 32-bit word a pixel in two ways: thin lines, rectangles, floods,
 * pixels and copies write the words directly, while wide lines, curves, polygons and text go
 * through a short-lived cairo context. Direct writers flush the image before touching its words
 * and mark it dirty afterwards, and the cairo path flushes when it ends, so that each sees what
 * the other drew. Pen, brush, font, raster mode and clip are state set beforehand and read by the
 * drawing calls. The clip limits drawing, but not the reading of a pixel.
 */
#include "gui/x11/CairoDevice.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/StandardFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Cairo takes components from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. Alpha is not used.
void setSource(cairo_t* context, const CColor& colour)
{
    cairo_set_source_rgb(context, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

}

// A size of zero or less becomes one pixel, so the image is never empty. The clip is built from
// width_ and height_, which works because they are declared before it.
CairoDevice::CairoDevice(int32_t width, int32_t height)
    : image_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1))),
      width_(std::max(width, 1)), height_(std::max(height, 1)), clipRect(0, 0, width_, height_)
{
}

// Takes a reference of its own, which the destructor gives back; the caller still has to release
// its own.
CairoDevice::CairoDevice(cairo_surface_t* image)
    : image_(cairo_surface_reference(image)), width_(cairo_image_surface_get_width(image)),
      height_(cairo_image_surface_get_height(image)), clipRect(0, 0, width_, height_)
{
}

CairoDevice::~CairoDevice()
{
    cairo_surface_destroy(image_);
}

// The stride is in bytes and may be larger than four times the width, so the offset is added
// before the cast to words. The row is not checked here; callers must pass one inside the image.
uint32_t* CairoDevice::row(int32_t y) const
{
    unsigned char* data = cairo_image_surface_get_data(image_);
    return reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * cairo_image_surface_get_stride(image_));
}

// Right and bottom edges are exclusive: a clip from 0 to 10 accepts 9 and refuses 10.
bool CairoDevice::insideClip(int32_t x, int32_t y) const
{
    return x >= 0 && y >= 0 && x < width_ && y < height_ && x >= clipRect.left && x < clipRect.right &&
           y >= clipRect.top && y < clipRect.bottom;
}

void CairoDevice::plotPen(int32_t x, int32_t y)
{
    // The counter advances before the clip test, so the dots keep their places when part of a line
    // is clipped. It runs on from one line to the next until pen() resets it.
    const bool dotted = penStyle == kLineDotted && (linePixel++ & 1) != 0;
    if (dotted || !insideClip(x, y))
        return;
    uint32_t& pixel = row(y)[x];
    const uint32_t colour = word(penColour);
    // The masks keep the unused top byte zero. Inverting twice with the same pen restores the
    // pixel: a black pen turns FF0000 into 00FFFF and then back into FF0000.
    if (mode == kDrawModeMerge)
        pixel = (pixel | colour) & 0xFFFFFFu;
    else if (mode == kDrawModeInvert)
        pixel = ~(pixel ^ colour) & 0xFFFFFFu;
    else
        pixel = colour;
}

// The classic incremental line: every pixel from the start up to, not including, the end.
void CairoDevice::line(CPosition from, const CPosition& to)
{
    // Wide lines are stroked by cairo. The half pixel moves the path onto pixel centres, since
    // whole coordinates in cairo lie on the edges between pixels.
    if (penWidth > 1) {
        cairo_t* context = beginCairo(penColour);
        cairo_set_line_width(context, penWidth);
        cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(context, from.x + 0.5, from.y + 0.5);
        cairo_line_to(context, to.x + 0.5, to.y + 0.5);
        cairo_stroke(context);
        endCairo(context);
        return;
    }
    cairo_surface_flush(image_);
    const int32_t dx = std::abs(to.x - from.x);
    const int32_t dy = -std::abs(to.y - from.y);
    const int32_t sx = from.x < to.x ? 1 : -1;
    const int32_t sy = from.y < to.y ? 1 : -1;
    // The error term decides when to step in x, in y or in both. From (0,0) to (3,1) it starts at
    // 2 and plots (0,0), (1,0) and (2,1), then stops on reaching the end. Equal points plot
    // nothing.
    int32_t error = dx + dy;
    while (!(from == to)) {
        plotPen(from.x, from.y);
        const int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            from.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            from.y += sy;
        }
    }
    cairo_surface_mark_dirty(image_);
}

// Each shape gets a fresh context, which must be handed to endCairo to be released. cairo_clip
// also clears the path, so the caller's shape starts from an empty one.
cairo_t* CairoDevice::beginCairo(const CColor& colour)
{
    cairo_t* context = cairo_create(image_);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(context, clipRect.left, clipRect.top, clipRect.extentX(), clipRect.extentY());
    cairo_clip(context);
    setSource(context, colour);
    return context;
}

void CairoDevice::endCairo(cairo_t* context)
{
    cairo_destroy(context);
    cairo_surface_flush(image_);
}

void CairoDevice::moveTo(const CPosition& point)
{
    penAt = point;
}

// The end pixel is left undrawn, and a following lineTo starts on it. Joints are thus plotted once
// by thin lines, which matters when inverting, as a second plot would undo the first.
void CairoDevice::lineTo(const CPosition& point)
{
    line(penAt, point);
    penAt = point;
}

// Neither uses nor moves the pen position of moveTo and lineTo. Fewer than two points draw
// nothing.
void CairoDevice::polyline(const CPosition* points, int32_t count)
{
    for (int32_t i = 1; i < count; ++i)
        line(points[i - 1], points[i]);
}

void CairoDevice::polygon(const CPosition* points, int32_t count)
{
    if (count < 3)
        return;
    cairo_t* context = beginCairo(brushColour);
    // Areas the outline encloses twice stay unfilled, as in the middle of a five-pointed star
    // drawn in one stroke.
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(context, points[0].x, points[0].y);
    for (int32_t i = 1; i < count; ++i)
        cairo_line_to(context, points[i].x, points[i].y);
    cairo_close_path(context);
    cairo_fill(context);
    endCairo(context);
}

// Cuts the rectangle to the clip and the image once, so the rows can be filled without a test for
// each pixel. Columns 0 to 10 with a clip from 5 to 20 fill pixels 5 to 9.
void CairoDevice::fillRect(const CRectangle& rect)
{
    const int32_t left = std::max({rect.left, clipRect.left, 0});
    const int32_t top = std::max({rect.top, clipRect.top, 0});
    const int32_t right = std::min({rect.right, clipRect.right, width_});
    const int32_t bottom = std::min({rect.bottom, clipRect.bottom, height_});
    if (left >= right || top >= bottom)
        return;
    cairo_surface_flush(image_);
    const uint32_t colour = word(brushColour);
    for (int32_t y = top; y < bottom; ++y)
        std::fill(row(y) + left, row(y) + right, colour);
    cairo_surface_mark_dirty(image_);
}

void CairoDevice::ellipsePath(cairo_t* context, const CRectangle& rect, bool filled)
{
    // A filled shape covers the pixels whose centres it holds; an outline runs through the
    // centres of its edge pixels.
    const double inset = filled ? 0.0 : 0.5;
    // An outline 10 wide gets a radius of 4.5 and runs from 0.5 to 9.5, the centres of its first
    // and last pixels; filled, the radius is 5.
    const double rx = (rect.extentX() - 2 * inset) / 2.0;
    const double ry = (rect.extentY() - 2 * inset) / 2.0;
    // A zero scale would put the context into an error state. Leaving the path empty makes the
    // caller's fill paint nothing.
    if (rx <= 0 || ry <= 0)
        return;
    cairo_save(context);
    cairo_translate(context, rect.left + rect.extentX() / 2.0, rect.top + rect.extentY() / 2.0);
    cairo_scale(context, rx, ry);
    cairo_arc(context, 0, 0, 1, 0, kTwoPi);
    cairo_restore(context);
}

void CairoDevice::fillEllipse(const CRectangle& rect)
{
    // The outline-less ellipse of the first backend stops one pixel short on the right and
    // at the bottom.
    cairo_t* context = beginCairo(brushColour);
    ellipsePath(context, CRectangle(rect.left, rect.top, rect.right - 1, rect.bottom - 1), true);
    cairo_fill(context);
    endCairo(context);
}

// Start and end need not lie on the ellipse: only their directions from its centre count.
void CairoDevice::arcPath(cairo_t* context, const CRectangle& rect, const CPosition& start, const CPosition& end,
                          bool filled)
{
    const double cx = rect.left + rect.extentX() / 2.0;
    const double cy = rect.top + rect.extentY() / 2.0;
    const double rx = (rect.extentX() - (filled ? 0.0 : 1.0)) / 2.0;
    const double ry = (rect.extentY() - (filled ? 0.0 : 1.0)) / 2.0;
    if (rx <= 0 || ry <= 0)
        return;
    // Angles on the unit circle the ellipse is scaled from; the arc runs counter-clockwise
    // on screen, which is cairo's negative direction with y growing downwards.
    const double from = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
    double to = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
    // The end angle must be below the start for a counter-clockwise run. From the right to the top
    // is 0 to -90 degrees, a quarter; from the right to the bottom, 90 becomes -270, three
    // quarters. Equal directions give the full ellipse.
    if (to >= from)
        to -= kTwoPi;
    cairo_save(context);
    cairo_translate(context, cx, cy);
    cairo_scale(context, rx, ry);
    // Starting at the centre and closing the path turns the arc into a wedge.
    if (filled)
        cairo_move_to(context, 0, 0);
    cairo_arc_negative(context, 0, 0, 1, from, to);
    if (filled)
        cairo_close_path(context);
    // The path survives the restore but the scaling does not, so a later stroke has the same width
    // all round.
    cairo_restore(context);
}

void CairoDevice::arc(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    cairo_t* context = beginCairo(penColour);
    cairo_set_line_width(context, penWidth);
    arcPath(context, rect, start, end, false);
    cairo_stroke(context);
    endCairo(context);
}

void CairoDevice::fillPie(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    cairo_t* context = beginCairo(brushColour);
    // Shortened by a pixel on the right and at the bottom like fillEllipse, so both fill the same
    // shape for the same rectangle.
    arcPath(context, CRectangle(rect.left, rect.top, rect.right - 1, rect.bottom - 1), start, end, true);
    cairo_fill(context);
    endCairo(context);
}

// Recolours the area joined to the point that has the point's colour. Neighbours count only
// sideways, up and down, so a diagonal line of another colour holds the fill back.
void CairoDevice::flood(const CPosition& point)
{
    if (!insideClip(point.x, point.y))
        return;
    cairo_surface_flush(image_);
    const uint32_t target = row(point.y)[point.x] & 0xFFFFFFu;
    const uint32_t colour = word(brushColour);
    // Without this the loop would not end, as painted pixels would still match the target and be
    // queued again.
    if (target == colour)
        return;
    // A list of its own replaces recursion, which could exhaust the stack on a large area. A pixel
    // may be queued several times; once painted it no longer matches and is dropped.
    std::vector<CPosition> pending{point};
    while (!pending.empty()) {
        const CPosition p = pending.back();
        pending.pop_back();
        if (!insideClip(p.x, p.y) || (row(p.y)[p.x] & 0xFFFFFFu) != target)
            continue;
        row(p.y)[p.x] = colour;
        pending.insert(pending.end(), {CPosition(p.x + 1, p.y), CPosition(p.x - 1, p.y), CPosition(p.x, p.y + 1),
                                       CPosition(p.x, p.y - 1)});
    }
    cairo_surface_mark_dirty(image_);
}

void CairoDevice::setPixel(const CPosition& point, const CColor& colour)
{
    if (!insideClip(point.x, point.y))
        return;
    cairo_surface_flush(image_);
    row(point.y)[point.x] = word(colour);
    cairo_surface_mark_dirty(image_);
}

// Looks at the image's bounds and not at the clip. A point outside reads as white.
CColor CairoDevice::getPixel(const CPosition& point)
{
    if (point.x < 0 || point.y < 0 || point.x >= width_ || point.y >= height_)
        return CColor(255, 255, 255, 255);
    cairo_surface_flush(image_);
    const uint32_t value = row(point.y)[point.x];
    return CColor(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), 255);
}

// Only remembers the choice: each text call makes a new context and has to select the font again.
void CairoDevice::font(int32_t index, int32_t sizePixels, int32_t style)
{
    fontIndex = index;
    fontSize = sizePixels;
    fontStyle = style;
}

namespace {

// The index goes straight into the table, so it must be a valid one. A face marked as always bold
// stays bold whatever the style says.
void selectFontInto(cairo_t* context, int32_t index, int32_t size, int32_t style)
{
    const StandardFont& standard = kStandardFonts[index];
    const bool bold = standard.alwaysBold || (style & kFontStyleBold);
    cairo_select_font_face(context, standard.face,
                           (style & kFontStyleItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, size);
}

}

int32_t CairoDevice::textWidth(const char* text)
{
    cairo_t* context = cairo_create(image_);
    selectFontInto(context, fontIndex, fontSize, fontStyle);
    cairo_text_extents_t extents;
    cairo_text_extents(context, text, &extents);
    cairo_destroy(context);
    // The advance, unlike the ink width, counts trailing spaces, so a caret placed by it moves on
    // when a space is typed.
    return int32_t(std::lround(extents.x_advance));
}

void CairoDevice::text(const char* text, const CRectangle& rect, bool opaque, int32_t justification)
{
    CRectangle box = rect;
    // Text that is neither centred nor right-justified starts one pixel inside the rectangle.
    if (justification != kJustifyCentre && justification != kJustifyRight)
        box.left += 1;
    const CRectangle area = box.clippedTo(clipRect);
    if (area.extentX() <= 0 || area.extentY() <= 0)
        return;
    cairo_t* context = cairo_create(image_);
    // Clips to the box as well as the device's clip, so text too long for its rectangle is cut at
    // the edge.
    cairo_rectangle(context, area.left, area.top, area.extentX(), area.extentY());
    cairo_clip(context);
    selectFontInto(context, fontIndex, fontSize, fontStyle);
    cairo_font_extents_t fontExtents;
    cairo_font_extents(context, &fontExtents);
    const int32_t advance = textWidth(text);
    const int32_t cellHeight = int32_t(std::lround(fontExtents.ascent + fontExtents.descent));
    int32_t x = box.left;
    if (justification == kJustifyCentre)
        x = box.left + (box.extentX() - advance) / 2;
    else if (justification == kJustifyRight)
        x = box.right - advance;
    // The line is centred vertically whatever the justification: a cell 14 high in a box of 20
    // starts 3 pixels down.
    const int32_t top = box.top + (box.extentY() - cellHeight) / 2;
    // Only the cell behind the text is filled, not the whole box.
    if (opaque) {
        setSource(context, brushColour);
        cairo_rectangle(context, x, top, advance, cellHeight);
        cairo_fill(context);
    }
    setSource(context, fontColour);
    // Rounding the ascent puts the baseline on a whole pixel row.
    const double baseline = top + std::lround(fontExtents.ascent);
    cairo_move_to(context, x, baseline);
    cairo_show_text(context, text);
    if (fontStyle & kFontStyleUnderline) {
        cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(context, 1);
        // The half pixel centres the one-pixel stroke on a row, so the underline fills exactly the
        // second row below the baseline.
        cairo_move_to(context, x, baseline + 1.5);
        cairo_line_to(context, x + advance, baseline + 1.5);
        cairo_stroke(context);
    }
    endCairo(context);
}

void CairoDevice::textColour(const CColor& colour)
{
    fontColour = colour;
}

void CairoDevice::pen(const CColor& colour, int32_t width, int32_t style)
{
    penColour = colour;
    penWidth = std::max(width, 1);
    penStyle = style;
    // A newly set dotted pen begins with a drawn pixel.
    linePixel = 0;
}

void CairoDevice::brush(const CColor& colour)
{
    brushColour = colour;
}

// Read by plotPen alone, so it affects one-pixel lines; fills, pixels and copies simply overwrite.
void CairoDevice::rasterMode(int32_t newMode)
{
    mode = newMode;
}

// Replaces the previous clip and does not narrow it, so a larger one can be set again later.
void CairoDevice::clip(const CRectangle& rect)
{
    clipRect = rect.clippedTo(CRectangle(0, 0, width_, height_));
}

// The source must be a CairoDevice too, as the cast does not check. Pixels missing from the source
// leave the destination as it was, and only the destination's clip applies.
void CairoDevice::copyFrom(SurfaceDevice& source, const CRectangle& sourceRect, const CPosition& destination)
{
    auto& from = static_cast<CairoDevice&>(source);
    cairo_surface_flush(from.image_);
    cairo_surface_flush(image_);
    // Rows are read into a scratch copy first: a device may copy within itself.
    std::vector<uint32_t> line;
    for (int32_t y = 0; y < sourceRect.extentY(); ++y) {
        const int32_t sy = sourceRect.top + y;
        const int32_t dy = destination.y + y;
        if (sy < 0 || sy >= from.height_)
            continue;
        line.assign(from.row(sy), from.row(sy) + from.width_);
        for (int32_t x = 0; x < sourceRect.extentX(); ++x) {
            const int32_t sx = sourceRect.left + x;
            const int32_t dx = destination.x + x;
            if (sx >= 0 && sx < from.width_ && insideClip(dx, dy))
                row(dy)[dx] = line[size_t(sx)];
        }
    }
    cairo_surface_mark_dirty(image_);
}

// Copies without scaling: rect gives the place and size, source the first pixel taken from the
// picture. Parts of rect beyond the picture are left untouched.
void CairoDevice::drawBitmap(CBitmap& bitmap, const CRectangle& rect, const CPosition& source, bool keyed)
{
    auto* picture = static_cast<cairo_surface_t*>(bitmap.nativeImage());
    if (!picture)
        return;
    cairo_surface_flush(picture);
    cairo_surface_flush(image_);
    const int32_t pictureWidth = cairo_image_surface_get_width(picture);
    const int32_t pictureHeight = cairo_image_surface_get_height(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int32_t stride = cairo_image_surface_get_stride(picture);
    const uint32_t key = word(bitmap.keyColour());
    for (int32_t y = 0; y < rect.extentY(); ++y) {
        const int32_t sy = source.y + y;
        if (sy < 0 || sy >= pictureHeight)
            continue;
        const auto* from = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(sy) * stride);
        for (int32_t x = 0; x < rect.extentX(); ++x) {
            const int32_t sx = source.x + x;
            if (sx < 0 || sx >= pictureWidth || !insideClip(rect.left + x, rect.top + y))
                continue;
            // The top byte is not part of the colour and is masked off, or a pixel of the key
            // colour might not compare equal to it.
            const uint32_t value = from[sx] & 0xFFFFFFu;
            if (keyed && value == key)
                continue;
            row(rect.top + y)[rect.left + x] = value;
        }
    }
    cairo_surface_mark_dirty(image_);
}

// The pixels are packed row after row from the top, without padding: with a width of 4, the pixel
// at x 1, y 2 has index 9.
void CairoDevice::drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at)
{
    cairo_surface_flush(image_);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (insideClip(at.x + x, at.y + y))
                row(at.y + y)[at.x + x] = pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu;
    cairo_surface_mark_dirty(image_);
}
