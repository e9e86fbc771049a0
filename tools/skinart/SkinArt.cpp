/*
 * Paints the bitmaps of the reverb editor's skin and writes them as bitmap files, with optional
 * PNG copies, or composes them into one preview picture. renderSkinArt goes through the table of
 * wanted bitmaps, picks a painter by name and refuses a picture whose size differs from the table.
 * Painters draw on a Canvas of their own and hand back an Image. Captions, wells and meters take
 * their places from the skin layout, while panels, sub-headings and the wordmark have fixed
 * coordinates here, so the two must be kept in step. Layout and fonts have to be loaded before
 * anything is painted, and the noise has fixed seeds, so repeated runs draw the same streaks.
 */
#include "tools/skinart/SkinArt.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The palette: graphite panels, light captions, amber and teal for what is lit.
constexpr Rgb kBase = rgb(0x18191C);
// Also the ground of knob and button pictures, so that their edges vanish against the panels of
// the background.
constexpr Rgb kPanel = rgb(kPanelColour);
constexpr Rgb kPanelLight = rgb(0x3F434A);
constexpr Rgb kPanelEdge = rgb(0x0A0B0C);
constexpr Rgb kStripTop = rgb(0x3A3E44);
constexpr Rgb kStripBottom = rgb(0x2F3237);
constexpr Rgb kWell = rgb(0x101114);
constexpr Rgb kMeterWell = rgb(0x0B0C0D);
constexpr Rgb kTitle = rgb(0xE6E8EB);
constexpr Rgb kCaption = rgb(0xAEB3BA);
constexpr Rgb kDimCaption = rgb(0x7C828A);
constexpr Rgb kAmber = rgb(0xF2A03A);
constexpr Rgb kTeal = rgb(0x3EC7D3);
constexpr Rgb kWhite = rgb(0xF4F5F6);

constexpr double kPi = 3.14159265358979323846;

// cairo measures angles clockwise on a screen whose y grows downwards.
double cairoRadians(double degreesCounterClockwise)
{
    // The sign flips the direction: 225 degrees becomes -3.93 radians, the lower left, and -45
    // becomes 0.79, the lower right. An arc from the first to the second runs over the top through
    // 270 degrees.
    return -degreesCounterClockwise * kPi / 180.0;
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Owns a surface and the context drawing on it. The surface is declared first, so it exists before
// the context is made from it and is released after it.
struct Canvas {
    SurfacePtr surface;
    ContextPtr cr;

    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy),
          cr(cairo_create(surface.get()), cairo_destroy)
    {
    }

    Image image() const
    {
        // Drawing still pending must reach the memory before the rows are copied.
        cairo_surface_flush(surface.get());
        Image out;
        out.width = cairo_image_surface_get_width(surface.get());
        out.height = cairo_image_surface_get_height(surface.get());
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < out.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < out.width; ++x) {
                // The top byte of an RGB24 pixel is unused and its content undefined, so it is
                // masked off to give plain 0x00RRGGBB.
                out.pixels[static_cast<std::size_t>(y) * out.width + x] = row[x] & 0xFFFFFF;
            }
        }
        return out;
    }
};

void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double alpha = 1)
{
    // The rectangle joins whatever path is still open, so callers must have filled or dropped
    // theirs first. The source colour stays changed afterwards.
    cairo_rectangle(cr, x, y, w, h);
    setColour(cr, c, alpha);
    cairo_fill(cr);
}

// Only sets the source; the caller fills or paints. Beyond y0 and y1 the end colours continue. The
// context holds its own reference, so the pattern can be released at once.
void verticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// A soft round glow: full alpha at the inner radius, nothing at the outer one.
void glow(cairo_t* cr, double cx, double cy, double inner, double outer, Rgb c, double alpha)
{
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, inner, cx, cy, outer);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    // The whole outer disc is filled: inside the inner radius the gradient continues its first
    // colour, so the middle has full alpha and no hole.
    cairo_arc(cr, cx, cy, outer, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// ---- knobs ---------------------------------------------------------------------------------

struct KnobLook {
    Rgb accent;
    // Pixels. A wider ring also shrinks the knob body, because the radii are worked out from it.
    double ringWidth;
    double pointerWidth;
};

// top is where this frame begins in the strip. Radii come from the frame size and the look, and
// the layers go from the groove up to the pointer, so their order decides what stays visible.
void paintKnobFrame(cairo_t* cr, double top, int w, int h, const KnobLook& look, int frame)
{
    // The clip keeps halo and shadow out of the neighbouring frames. The restore at the end lifts
    // it; otherwise the next frame would be clipped to the overlap of two separate frames and come
    // out empty.
    cairo_save(cr);
    cairo_rectangle(cr, 0, top, w, h);
    cairo_clip(cr);
    fillRect(cr, 0, top, w, h, kPanel);

    const double cx = w * 0.5;
    const double cy = top + h * 0.5;
    // The halo stops a pixel short of the frame's edges, which must stay plain panel.
    const double ring = std::min(w, h) * 0.5 - look.ringWidth * 0.5 - 2.0;
    // In a 40-pixel frame with ring width 2.5 the ring lies at 20 - 1.25 - 2 = 16.75 and the body
    // gets 16.75 - 1.25 - 2.5 = 13. The halo, 4.5 wide, then ends at 19.
    const double body = ring - look.ringWidth * 0.5 - 2.5;
    const double start = cairoRadians(225.0);
    const double angle = knobPointerDegrees(frame);
    // cairo_arc adds a full turn when the end angle is smaller than the start. The pointer must
    // therefore not go beyond 225 degrees, or the value arc would run almost all the way round.
    const double now = cairoRadians(angle);

    // The groove the value arc runs in.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, look.ringWidth + 1.0);
    setColour(cr, kPanelEdge, 0.9);
    cairo_arc(cr, cx, cy, ring, start, cairoRadians(-45.0));
    cairo_stroke(cr);
    cairo_set_line_width(cr, look.ringWidth);
    setColour(cr, rgb(0x1C1E21));
    cairo_arc(cr, cx, cy, ring, start, cairoRadians(-45.0));
    cairo_stroke(cr);

    // The value arc, lit from the lowest value to the pointer, with a faint halo.
    cairo_set_line_width(cr, look.ringWidth + 2.0);
    setColour(cr, look.accent, 0.22);
    cairo_arc(cr, cx, cy, ring, start, now);
    cairo_stroke(cr);
    cairo_set_line_width(cr, look.ringWidth);
    setColour(cr, look.accent);
    cairo_arc(cr, cx, cy, ring, start, now);
    cairo_stroke(cr);

    // Shadow under the body, as if lit from above.
    glow(cr, cx, cy + 1.6, body - 1.0, body + 2.6, rgb(0x000000), 0.6);

    // Body: a bright rim at the top fading to dark at the bottom, then a concave cap.
    verticalGradient(cr, cy - body, cy + body, rgb(0x70757D), rgb(0x1B1D21));
    cairo_arc(cr, cx, cy, body, 0, 2 * kPi);
    cairo_fill(cr);
    // The cap is 1.4 pixels smaller, which leaves the rim showing around it. Its gradient runs
    // from dark to light, against that of the rim, and this gives the hollow look.
    const double cap = body - 1.4;
    verticalGradient(cr, cy - cap, cy + cap, rgb(0x33363C), rgb(0x44484F));
    cairo_arc(cr, cx, cy, cap, 0, 2 * kPi);
    cairo_fill(cr);
    // A fine turned-metal sheen across the cap.
    cairo_pattern_t* sheen = cairo_pattern_create_radial(cx - cap * 0.35, cy - cap * 0.45, 0, cx, cy, cap);
    // White fading to nothing. Its focus lies up and to the left, about 0.57 of the cap's radius
    // from the centre and thus still inside the cap.
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
    cairo_set_source(cr, sheen);
    cairo_arc(cr, cx, cy, cap, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    // The pointer, from near the centre to near the rim, with its shadow below.
    const double a = angle * kPi / 180.0;
    const double inner = body * 0.28;
    const double outer = body - 2.2;
    // The sine is subtracted because y grows downwards: at 90 degrees the pointer starts at cy -
    // inner and points up.
    const double x0 = cx + std::cos(a) * inner, y0 = cy - std::sin(a) * inner;
    const double x1 = cx + std::cos(a) * outer, y1 = cy - std::sin(a) * outer;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, look.pointerWidth + 0.8);
    setColour(cr, rgb(0x000000), 0.45);
    cairo_move_to(cr, x0, y0 + 0.9);
    cairo_line_to(cr, x1, y1 + 0.9);
    cairo_stroke(cr);
    cairo_set_line_width(cr, look.pointerWidth);
    setColour(cr, kWhite);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

Image paintKnobStrip(int w, int h, const KnobLook& look)
{
    // Frames are stacked downwards, frame n starting at row n * h. The preview finds a frame by
    // the same rule.
    Canvas canvas(w, h * kKnobFrames);
    for (int n = 0; n < kKnobFrames; ++n) {
        paintKnobFrame(canvas.cr.get(), n * h, w, h, look, n);
    }
    return canvas.image();
}

// ---- buttons --------------------------------------------------------------------------------

enum class ButtonMark { Dot, Hold, Ring };

// Paints one state into the square that starts at row top. The layers are shadow, bezel, rim, cap
// and mark; on and off differ in colours, in the glow and in a slight shift of the mark.
void paintButtonState(cairo_t* cr, const FontSet& fonts, double top, int size, double inset, bool on, ButtonMark mark,
                      Rgb accent)
{
    cairo_save(cr);
    cairo_rectangle(cr, 0, top, size, size);
    cairo_clip(cr);
    fillRect(cr, 0, top, size, size, kPanel);

    const double x = inset, y = top + inset, s = size - 2 * inset;
    const double cx = size * 0.5, cy = top + size * 0.5;
    const bool round = mark == ButtonMark::Ring;
    // Builds the button's shape, widened by grow on all sides or narrowed when it is negative. The
    // corner radius follows, so the nested outlines stay parallel: at -1.2 it is 2.3 instead of
    // 3.5.
    auto outline = [&](double grow) {
        if (round) {
            cairo_arc(cr, cx, cy, s * 0.5 + grow, 0, 2 * kPi);
        } else {
            roundedRect(cr, x - grow, y - grow, s + 2 * grow, s + 2 * grow, 3.5 + grow);
        }
    };

    // Drop shadow, dark bezel, then the cap, pressed in (darker, flatter) when on.
    cairo_save(cr);
    // Shadow and bezel stay a pixel clear of the picture's edges, which must stay plain panel.
    cairo_translate(cr, 0, 1.0);
    // With an inset of 3 the bezel ends 2.4 pixels from the edge, and this shadow, moved down by
    // one, ends 1.4 from the lower edge.
    outline(0.6);
    setColour(cr, rgb(0x000000), 0.45);
    cairo_fill(cr);
    cairo_restore(cr);
    outline(0.6);
    setColour(cr, kPanelEdge);
    cairo_fill(cr);
    outline(0);
    verticalGradient(cr, y, y + s, on ? rgb(0x484C53) : rgb(0x6A6F77), on ? rgb(0x2A2D31) : rgb(0x2C2F34));
    cairo_fill(cr);
    outline(-1.2);
    verticalGradient(cr, y, y + s, on ? rgb(0x303338) : rgb(0x474B52), on ? rgb(0x3A3D43) : rgb(0x363A40));
    cairo_fill(cr);

    // A pressed button carries its mark slightly lower, along with the darker cap.
    const double my = cy + (on ? 0.4 : 0.0);
    switch (mark) {
    case ButtonMark::Dot:
        if (on) {
            glow(cr, cx, my, 1.5, 7.0, accent, 0.55);
        }
        cairo_arc(cr, cx, my, 2.6, 0, 2 * kPi);
        setColour(cr, on ? mix(accent, kWhite, 0.35) : rgb(0x1E2124));
        // The path is kept so that the same circle can be outlined next.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.8);
        setColour(cr, on ? accent : rgb(0x0C0D0E));
        cairo_stroke(cr);
        break;
    case ButtonMark::Hold: {
        // The infinity sign: a reverb held forever.
        if (on) {
            glow(cr, cx, my, 2.0, 8.5, accent, 0.5);
        }
        TextStyle style{fonts.heading(), 11.0, on ? mix(accent, kWhite, 0.3) : rgb(0x8A9098), 0, 1};
        cairo_text_extents_t e;
        // Face and size are set here because the sign is measured before drawText selects the
        // style itself.
        cairo_set_font_face(cr, style.face);
        cairo_set_font_size(cr, style.size);
        cairo_text_extents(cr, "\xE2\x88\x9E", &e);
        // Centres the ink of the sign rather than its advance box. With a bearing of 1 and a width
        // of 8 the pen goes to cx - 5, which puts the ink from cx - 4 to cx + 4. drawText then
        // rounds the pen to a whole pixel.
        drawText(cr, style, "\xE2\x88\x9E", cx - e.x_bearing - e.width * 0.5, my - e.y_bearing - e.height * 0.5,
                 Align::Left);
        break;
    }
    case ButtonMark::Ring:
        if (on) {
            glow(cr, cx, my, 2.0, 8.0, accent, 0.5);
        }
        cairo_set_line_width(cr, 1.6);
        setColour(cr, on ? mix(accent, kWhite, 0.25) : rgb(0x1E2124));
        cairo_arc(cr, cx, my, 3.6, 0, 2 * kPi);
        cairo_stroke(cr);
        break;
    }
    cairo_restore(cr);
}

Image paintButton(const FontSet& fonts, int size, double inset, ButtonMark mark, Rgb accent)
{
    // The off state is the upper half and the on state the lower; the preview relies on this when
    // it picks half the height.
    Canvas canvas(size, size * 2);
    paintButtonState(canvas.cr.get(), fonts, 0, size, inset, false, mark, accent);
    paintButtonState(canvas.cr.get(), fonts, size, size, inset, true, mark, accent);
    return canvas.image();
}

// ---- level meters ---------------------------------------------------------------------------

// The meter lights whole segments: segment i from the top spans the rows from
// trunc(height * i / 20) up to the next such row, so each picture is cut on those rows.
Image paintMeter(int w, int h, bool lit)
{
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr.get();
    fillRect(cr, 0, 0, w, h, kMeterWell);
    for (int i = 0; i < kMeterSegments; ++i) {
        // Both borders use the same truncated formula, so neighbouring segments meet without a gap
        // even when the height does not divide evenly. With 20 segments in 130 rows, segment 0
        // covers rows 0 to 5 and segment 1 rows 6 to 12.
        const int y0 = h * i / kMeterSegments;
        const int y1 = h * (i + 1) / kMeterSegments;
        // Segments count from the top but colours from the bottom. With 20 segments the top two
        // are red, the next four yellow and the other fourteen green.
        const int fromBottom = kMeterSegments - 1 - i;
        const Rgb colour = fromBottom >= 18 ? rgb(0xFF4A3A) : fromBottom >= 14 ? rgb(0xFFC640) : rgb(0x58E07A);
        // The first row of a segment stays dark and separates it from the one above.
        const double x = 2, y = y0 + 1, sw = w - 4, sh = y1 - y0 - 1;
        if (lit) {
            fillRect(cr, x - 1, y - 0.5, sw + 2, sh + 1, colour, 0.25);
            // Runs across the segment, brightest in the middle, so that a lit segment looks
            // rounded.
            cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + sw, 0);
            const Rgb hot = mix(colour, kWhite, 0.45);
            cairo_pattern_add_color_stop_rgb(p, 0, colour.r, colour.g, colour.b);
            cairo_pattern_add_color_stop_rgb(p, 0.5, hot.r, hot.g, hot.b);
            cairo_pattern_add_color_stop_rgb(p, 1, colour.r, colour.g, colour.b);
            cairo_set_source(cr, p);
            roundedRect(cr, x, y, sw, sh, 1.0);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        } else {
            roundedRect(cr, x, y, sw, sh, 1.0);
            // A fifth of the lit colour, so the zones can be told apart even when the meter is
            // dark.
            setColour(cr, mix(kMeterWell, colour, 0.2));
            cairo_fill(cr);
        }
    }
    return canvas.image();
}

// ---- background -----------------------------------------------------------------------------

struct Section {
    const char* title;
    double x0, y0, x1, y1;
};

// Edges in pixels of the background picture. They do not come from the skin, so when a control
// moves there, its panel may have to be changed here. The order matters too, as it decides the
// seed of each title strip.
constexpr Section kSections[] = {
    {"INPUT FILTERS", 4, 4, 111, 236}, {"REVERB CHARACTER", 117, 4, 398, 236}, {"DAMPING", 404, 4, 512, 236},
    {"ENVELOPE", 518, 4, 692, 150},    {"OUTPUT", 698, 4, 764, 236},           {"SURROUND", 771, 4, 856, 236},
};
// The plate under the about view, without a title strip.
constexpr Section kAboutPlate = {"", 518, 156, 692, 236};
constexpr double kStripHeight = 17;

enum class Place { Above, Below, Left, Right };

// A caption for one control; the rectangle is the skin's.
struct Caption {
    // element and name together are the key under which the layout is searched.
    const char* element;
    const char* name;
    const char* text;
    Place place;
};

// A skin without one of these controls makes paintBackground fail, so an entry must go when its
// control does. The Time knob and the meters are not listed, because they are lettered separately.
constexpr Caption kCaptions[] = {
    {"knob", "HighshelfFreq", "FREQ", Place::Above},
    {"knob", "HighshelfGain", "GAIN", Place::Above},
    {"knob", "LowshelfFreq", "FREQ", Place::Above},
    {"knob", "LowshelfGain", "GAIN", Place::Above},
    {"knob", "Predelay", "PREDELAY", Place::Above},
    {"knob", "Size", "SIZE", Place::Above},
    {"knob", "Diffusion", "DIFFUSION", Place::Above},
    {"knob", "Width", "WIDTH", Place::Above},
    {"switch", "Hold", "HOLD", Place::Right},
    {"edit", "Quality", "EFFICIENCY", Place::Above},
    {"switch", "QualityExport", "EXPORT", Place::Below},
    {"knob", "CornerFreqHigh", "FREQ", Place::Above},
    {"knob", "ProportionalTimeHigh", "AMOUNT", Place::Above},
    {"knob", "CornerFreqLow", "FREQ", Place::Above},
    {"knob", "ProportionalTimeLow", "AMOUNT", Place::Above},
    {"knob", "EnvAmount", "AMOUNT", Place::Above},
    {"knob", "EnvAttack", "ATTACK", Place::Above},
    {"knob", "EnvRelease", "RELEASE", Place::Above},
    {"knob", "Mix", "MIX", Place::Above},
    {"switch", "SendMode", "SEND", Place::Right},
    {"knob", "SurroundDistance", "POSITION", Place::Above},
    {"knob", "SurroundBalance", "BALANCE", Place::Above},
    {"switch", "SurroundRotate", "ROTATE", Place::Left},
};

// A sub-heading between two thin rules, centred over a group of controls.
struct Subheading {
    const char* text;
    // x0 and x1 are the outer ends of the two rules; the text is centred between them.
    double x0, x1, baseline;
};

constexpr Subheading kSubheadings[] = {
    {"HIGH SHELF", 10, 105, 39}, {"LOW SHELF", 10, 105, 138},  {"HIGH", 410, 506, 39},
    {"LOW", 410, 506, 138},      {"VARIATION", 298, 378, 185},
};

// Shared by the control captions and the letters over the meters. The tracking is a whole pixel,
// which keeps the letter spacing even.
TextStyle captionStyle(const FontSet& fonts)
{
    return {fonts.label(), 7.5, kCaption, 1, 1};
}

// surface must be the one cr draws on, since the brushing writes to its pixels directly. The steps
// build on each other: the strip is filled, then brushed, and the edge lines and the title come
// last so that the streaks do not run through them.
void paintPanel(cairo_t* cr, cairo_surface_t* surface, const FontSet& fonts, const Section& s, uint32_t seed)
{
    const double w = s.x1 - s.x0, h = s.y1 - s.y0;
    // The panel stands a little proud of the brushed base.
    roundedRect(cr, s.x0 - 1, s.y0 - 1, w + 2, h + 3, 5);
    setColour(cr, rgb(0x000000), 0.55);
    cairo_fill(cr);
    roundedRect(cr, s.x0, s.y0, w, h, 4);
    setColour(cr, kPanel);
    cairo_fill(cr);

    // Title strip of brushed metal along the top.
    cairo_save(cr);
    // The strip is a plain rectangle; the clip cuts its upper corners to the rounding of the
    // panel.
    roundedRect(cr, s.x0, s.y0, w, h, 4);
    cairo_clip(cr);
    cairo_rectangle(cr, s.x0, s.y0, w, kStripHeight);
    verticalGradient(cr, s.y0, s.y0 + kStripHeight, kStripTop, kStripBottom);
    cairo_fill(cr);
    cairo_restore(cr);
    // Brushing does not follow cairo's clip, so the area is drawn in by two columns at each side
    // and one row at the top. With a corner radius of 4 that keeps it within the rounded outline.
    brushPixels(surface, static_cast<int>(s.x0) + 2, static_cast<int>(s.y0) + 1, static_cast<int>(s.x1) - 2,
                static_cast<int>(s.y0 + kStripHeight), 0.03, seed);
    fillRect(cr, s.x0 + 3, s.y0, w - 6, 1, rgb(0x575B63));
    // A dark row with a faint light one beneath it reads as a groove between strip and panel.
    fillRect(cr, s.x0, s.y0 + kStripHeight, w, 1, kPanelEdge);
    fillRect(cr, s.x0, s.y0 + kStripHeight + 1, w, 1, kPanelLight, 0.35);

    TextStyle title{fonts.heading(), 8.0, kTitle, 1, 1};
    drawEngravedText(cr, title, s.title, (s.x0 + s.x1) * 0.5, s.y0 + 12, Align::Centre);
}

// A recessed field the white value text sits in.
void paintWell(cairo_t* cr, const LayoutRect& r, Rgb fill)
{
    // One pixel larger than the skin's rectangle on all sides, so a rim stays visible around a
    // field that fills it.
    const double x = r.x - 1, y = r.y - 1, w = r.width + 2, h = r.height + 2;
    // The light shape is one row taller than the dark one laid over it, so what remains of it is
    // mainly a bright lip along the bottom.
    roundedRect(cr, x, y, w, h + 1, 2.5);
    setColour(cr, kPanelLight, 0.55);
    cairo_fill(cr);
    roundedRect(cr, x, y, w, h, 2.5);
    setColour(cr, fill);
    cairo_fill(cr);
    // A dark row under the upper edge, the shadow that makes the field look sunken.
    fillRect(cr, x + 2, y, w - 4, 1, rgb(0x000000), 0.6);
}

void paintSubheading(cairo_t* cr, const FontSet& fonts, const Subheading& s)
{
    TextStyle style{fonts.label(), 7.5, kAmber, 1, 1};
    const double centre = (s.x0 + s.x1) * 0.5;
    // Half the text plus a gap of 4 pixels. For rules from 10 to 105 the centre is 57.5; a text 50
    // wide gives 29, so the left rule runs from 10 to 28.5 and the right one from 86.5 to 105.
    const double half = textWidth(cr, style, s.text) * 0.5 + 4;
    drawText(cr, style, s.text, centre, s.baseline, Align::Centre);
    for (double side : {-1.0, 1.0}) {
        const double from = side < 0 ? s.x0 : centre + half;
        const double to = side < 0 ? centre - half : s.x1;
        fillRect(cr, from, s.baseline - 3, to - from, 1, kPanelEdge);
        fillRect(cr, from, s.baseline - 2, to - from, 1, kPanelLight, 0.5);
    }
}

// The distances are measured from the control's rectangle to the text's baseline. Beside a control
// the baseline lies 3 pixels below the middle, which brings the small capitals level with it.
void paintCaption(cairo_t* cr, const FontSet& fonts, const Caption& c, const LayoutRect& r)
{
    TextStyle style = captionStyle(fonts);
    switch (c.place) {
    case Place::Above:
        drawEngravedText(cr, style, c.text, r.centreX(), r.y - 3, Align::Centre);
        break;
    case Place::Below:
        drawEngravedText(cr, style, c.text, r.centreX(), r.bottom() + 8, Align::Centre);
        break;
    case Place::Left:
        drawEngravedText(cr, style, c.text, r.x - 4, r.centreY() + 3, Align::Right);
        break;
    case Place::Right:
        drawEngravedText(cr, style, c.text, r.right() + 4, r.centreY() + 3, Align::Left);
        break;
    }
}

// The gate's shape: a rise, a hold and a release, as an icon over the envelope knobs.
void paintEnvelopeIcon(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    const double w = x1 - x0;
    // Turns a fraction of the width into an x position: between 548 and 670 the fraction 0.5 is
    // 609.
    auto at = [&](double u) { return x0 + u * w; };
    cairo_new_path(cr);
    cairo_move_to(cr, at(0.0), y1);
    cairo_line_to(cr, at(0.08), y1);
    cairo_curve_to(cr, at(0.14), y1 - (y1 - y0) * 0.7, at(0.2), y0, at(0.28), y0);
    cairo_line_to(cr, at(0.55), y0 + (y1 - y0) * 0.08);
    cairo_curve_to(cr, at(0.68), y0 + (y1 - y0) * 0.2, at(0.74), y1 - (y1 - y0) * 0.1, at(0.92), y1);
    cairo_line_to(cr, at(1.0), y1);
    // The curve is needed twice and filling consumes it. The copy is taken before the path is
    // closed, so that the later stroke does not also trace the closing side. It has to be
    // destroyed by hand.
    cairo_path_t* path = cairo_copy_path(cr);

    cairo_line_to(cr, at(1.0), y1);
    cairo_line_to(cr, at(0.0), y1);
    cairo_close_path(cr);
    // The fill ends in the panel's own colour and so fades out towards the baseline.
    verticalGradient(cr, y0, y1, mix(kPanel, kTeal, 0.28), kPanel);
    cairo_fill(cr);

    fillRect(cr, x0, y1, w, 1, kPanelEdge);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3.0);
    setColour(cr, kTeal, 0.18);
    // First a wide, faint stroke as the halo, then the thin line over it on the same preserved
    // path.
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 1.3);
    setColour(cr, kTeal);
    cairo_stroke(cr);
    cairo_path_destroy(path);
}

// Tick marks beside the meters at 0, -6, -12 and -24 dB of the linear peak.
void paintMeterScale(cairo_t* cr, const FontSet& fonts, const LayoutRect& meter)
{
    TextStyle style{fonts.label(), 6.0, kDimCaption, 0, 1};
    constexpr struct {
        double level;
        const char* text;
    } kTicks[] = {{1.0, "0"}, {0.5, "6"}, {0.25, "12"}, {0.0625, "24"}};
    for (const auto& t : kTicks) {
        // Levels are linear, so 6 dB down sits halfway: in a meter 160 rows high, 0.5 falls on row
        // 80 and 0.0625, about -24 dB, on row 150.
        const double y = meter.y + meter.height * (1.0 - t.level);
        // Rounded down to a whole row, since a mark one pixel high would otherwise blur over two.
        fillRect(cr, meter.x - 6, std::floor(y), 3, 1, kDimCaption);
        drawText(cr, style, t.text, meter.x - 8, std::floor(y) + 2.5, Align::Right);
    }
}

void paintWordmark(cairo_t* cr, const FontSet& fonts, double x, double baseline)
{
    TextStyle name{fonts.heading(), 15.0, kTitle, 1, 1};
    drawEngravedText(cr, name, "SONAVILLA", x, baseline, Align::Left);
    TextStyle sub{fonts.label(), 7.0, kAmber, 1, 1};
    drawText(cr, sub, "ALGORITHMIC REVERB", x + 1, baseline + 12, Align::Left);
}

void paintAboutBadge(cairo_t* cr, const FontSet& fonts, const LayoutRect& r)
{
    // The half pixel puts the outline on pixel centres, so the one-pixel stroke along the straight
    // sides stays sharp.
    roundedRect(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, 4);
    setColour(cr, rgb(0x202226));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColour(cr, kPanelLight, 0.8);
    cairo_stroke(cr);
    // An "i" in a ring, then the name.
    const double cx = r.x + 14, cy = r.centreY();
    cairo_set_line_width(cr, 1.2);
    setColour(cr, kAmber);
    cairo_arc(cr, cx, cy, 6, 0, 2 * kPi);
    cairo_stroke(cr);
    TextStyle i{fonts.heading(), 8.5, kAmber, 0, 1};
    drawText(cr, i, "i", cx, cy + 3.2, Align::Centre);
    TextStyle text{fonts.label(), 8.0, kCaption, 1, 1};
    drawEngravedText(cr, text, "ABOUT SONAVILLA", r.x + 27, cy + 3, Align::Left);
    // What the programs cover, on the plate above the badge.
    TextStyle line{fonts.label(), 7.0, kDimCaption, 1, 1};
    drawEngravedText(cr, line, "ROOMS \xC2\xB7 HALLS \xC2\xB7 PLATES \xC2\xB7 EFFECTS", r.centreX(), r.y - 12,
                     Align::Centre);
}

// Paints from the ground up: base, panels, sub-headings, wells, then lettering. out is set at the
// very end, so a skin that lacks a control gives false and a message and leaves out as it was.
bool paintBackground(const SkinLayout& layout, const FontSet& fonts, Image& out, std::string& error)
{
    // Has to equal the size in the bitmap table, as renderSkinArt rejects any other.
    Canvas canvas(860, 238);
    cairo_t* cr = canvas.cr.get();
    cairo_surface_t* surface = canvas.surface.get();

    fillRect(cr, 0, 0, 860, 238, kBase);
    verticalGradient(cr, 0, 238, rgb(0x202226), rgb(0x131416));
    cairo_paint(cr);
    brushPixels(surface, 0, 0, 860, 238, 0.045, 0x5EED1234u);

    // Counting up gives the panels different streaks, seeds 7 to 12 in table order.
    uint32_t seed = 7;
    for (const Section& s : kSections) {
        paintPanel(cr, surface, fonts, s, seed++);
    }

    roundedRect(cr, kAboutPlate.x0 - 1, kAboutPlate.y0 - 1, kAboutPlate.x1 - kAboutPlate.x0 + 2,
                kAboutPlate.y1 - kAboutPlate.y0 + 3, 5);
    setColour(cr, rgb(0x000000), 0.55);
    cairo_fill(cr);
    roundedRect(cr, kAboutPlate.x0, kAboutPlate.y0, kAboutPlate.x1 - kAboutPlate.x0, kAboutPlate.y1 - kAboutPlate.y0,
                4);
    setColour(cr, kPanel);
    cairo_fill(cr);
    fillRect(cr, kAboutPlate.x0 + 3, kAboutPlate.y0, kAboutPlate.x1 - kAboutPlate.x0 - 6, 1, kPanelLight);

    for (const Subheading& s : kSubheadings) {
        paintSubheading(cr, fonts, s);
    }

    for (const LayoutElement& e : layout.elements()) {
        if (e.element == "edit") {
            paintWell(cr, e.rect, kWell);
        }
    }

    // These are looked up together and tested before their rectangles are used below.
    const LayoutElement* vuL = layout.find("vumeter", "VuL");
    const LayoutElement* vuR = layout.find("vumeter", "VuR");
    const LayoutElement* about = layout.find("view", "about");
    const LayoutElement* time = layout.find("knob", "Time");
    const LayoutElement* quality = layout.find("edit", "Quality");
    if (vuL == nullptr || vuR == nullptr || about == nullptr || time == nullptr || quality == nullptr) {
        error = "the skin lacks a meter, the about view, the Time knob or the Quality field";
        return false;
    }

    // One well holds both meters; its colour is the meters' own between them.
    LayoutRect meters{vuL->rect.x - 2, vuL->rect.y - 2, vuR->rect.right() - vuL->rect.x + 4, vuL->rect.height + 4};
    roundedRect(cr, meters.x, meters.y, meters.width, meters.height + 1, 2.5);
    setColour(cr, kPanelLight, 0.55);
    cairo_fill(cr);
    roundedRect(cr, meters.x, meters.y, meters.width, meters.height, 2.5);
    setColour(cr, kMeterWell);
    cairo_fill(cr);
    paintMeterScale(cr, fonts, vuL->rect);
    TextStyle lr = captionStyle(fonts);
    drawEngravedText(cr, lr, "L", vuL->rect.centreX(), vuL->rect.y - 4, Align::Centre);
    drawEngravedText(cr, lr, "R", vuR->rect.centreX(), vuR->rect.y - 4, Align::Centre);

    for (const Caption& c : kCaptions) {
        // The caption follows the control's place in the skin, so moving a control needs no change
        // to the caption table.
        const LayoutElement* e = layout.find(c.element, c.name);
        if (e == nullptr) {
            error = std::string("the skin has no ") + c.element + " \"" + c.name + "\"";
            return false;
        }
        paintCaption(cr, fonts, c, e->rect);
    }
    // The main control gets the largest caption.
    TextStyle big{fonts.label(), 9.0, kTitle, 1, 1};
    drawEngravedText(cr, big, "TIME", time->rect.centreX(), time->rect.y - 3, Align::Centre);

    paintWordmark(cr, fonts, 125, 47);
    paintEnvelopeIcon(cr, 548, 34, 670, 66);
    paintAboutBadge(cr, fonts, about->rect);

    out = canvas.image();
    return true;
}

// ---- about image ----------------------------------------------------------------------------

Image paintAbout(const FontSet& fonts)
{
    // The size has to match the bitmap table. The drawing below is laid out for it with fixed
    // rows.
    constexpr int w = 372, h = 208;
    // The editor writes its version line centred ten pixels right of the image's centre, on
    // rows 40 to 55, so everything here is centred on that line too.
    constexpr double centre = w * 0.5 + 10;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr.get();
    verticalGradient(cr, 0, h, rgb(0x2A2D32), rgb(0x141518));
    cairo_paint(cr);
    brushPixels(canvas.surface.get(), 0, 0, w, h, 0.03, 0xAB0u);

    fillRect(cr, 0, 0, w, 3, kAmber);
    fillRect(cr, 0, 3, w, 1, scaled(kAmber, 0.5));
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    setColour(cr, rgb(0x54585F));
    cairo_stroke(cr);

    TextStyle name{fonts.heading(), 22.0, kTitle, 4, 1};
    drawEngravedText(cr, name, "SONAVILLA", centre, 33, Align::Centre);

    TextStyle sub{fonts.label(), 9.0, kAmber, 2, 1};
    // The baselines at 33 and 72 leave the rows of the version line free between them.
    drawText(cr, sub, "ALGORITHMIC REVERB", centre, 72, Align::Centre);

    // An impulse response: a few early reflections, then a dense tail dying away.
    const double x0 = 40, x1 = w - 20, base = 140, top = 88;
    fillRect(cr, x0, base, x1 - x0, 1, rgb(0x4A4E55));
    // Fixed start value, so the tail looks the same on each run. This generator answers 0 to 1,
    // unlike the one in brushPixels, which is centred on zero.
    uint32_t state = 0x1234567u;
    auto random = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFF) / 65535.0;
    };
    constexpr double kEarly[][2] = {{0.02, 1.0}, {0.06, 0.62}, {0.09, 0.78}, {0.13, 0.5}, {0.16, 0.58}};
    for (const auto& e : kEarly) {
        const double x = std::round(x0 + e[0] * (x1 - x0)) + 0.5;
        setColour(cr, kAmber);
        cairo_set_line_width(cr, 1.4);
        cairo_move_to(cr, x, base);
        cairo_line_to(cr, x, base - e[1] * (base - top));
        cairo_stroke(cr);
    }
    // Starts after the last early reflection at 0.16 and draws a line on every second column,
    // which leaves gaps between them.
    for (double x = x0 + 0.19 * (x1 - x0); x < x1; x += 2) {
        const double u = (x - x0) / (x1 - x0);
        // Falls from 0.55 at the start of the tail to about 0.02 at its end, that is from at most
        // 28.6 pixels to less than one. The random factor keeps between 0.35 and 1 of it, so no
        // line vanishes altogether.
        const double envelope = 0.55 * std::exp(-(u - 0.19) * 4.2);
        const double height = envelope * (0.35 + 0.65 * random()) * (base - top);
        setColour(cr, mix(kAmber, rgb(0x8A5A20), u), 0.9 - u * 0.5);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, std::floor(x) + 0.5, base);
        cairo_line_to(cr, std::floor(x) + 0.5, base - height);
        cairo_stroke(cr);
    }

    TextStyle body{fonts.text(), 9.0, kCaption, 0, 1};
    drawText(cr, body, "Stereo and four-channel surround reverberation", centre, 162, Align::Centre);
    drawText(cr, body, "Rooms, halls, plates and special effects", centre, 175, Align::Centre);
    TextStyle hint{fonts.label(), 7.5, kDimCaption, 1, 1};
    drawText(cr, hint, "CLICK TO CLOSE", centre, 198, Align::Centre);
    return canvas.image();
}

bool writePng(const Image& image, const std::string& path)
{
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height), cairo_surface_destroy);
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // The image holds no alpha, so the unused top byte is simply set.
            row[x] = 0xFF000000u | image.at(x, y);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return cairo_surface_write_to_png(s.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace

// Fills out in the order of the table. After a failure it holds the pictures finished up to then,
// so callers should use it only when the answer is true.
bool renderSkinArt(const SkinLayout& layout, const FontSet& fonts, std::vector<RenderedBitmap>& out, std::string& error)
{
    out.clear();
    const KnobLook amber{kAmber, 2.5, 2.0};
    const KnobLook teal{kTeal, 2.5, 2.0};
    for (const SkinBitmapSpec& spec : kSkinBitmaps) {
        // Keeps a pointer to the table entry rather than a copy; name and size are read through it
        // later.
        RenderedBitmap r{&spec, {}};
        // The table gives the height of the whole strip, and the knob painter wants that of one
        // frame.
        const int frameHeight = spec.height / spec.frames;
        const std::string name = spec.name;
        if (name == "bmBackground") {
            if (!paintBackground(layout, fonts, r.image, error)) {
                return false;
            }
        } else if (name == "fsKnobBig") {
            r.image = paintKnobStrip(spec.width, frameHeight, {kAmber, 3.0, 2.6});
        } else if (name == "fsKnobMedium") {
            r.image = paintKnobStrip(spec.width, frameHeight, amber);
        } else if (name == "fsKnobSmall1") {
            r.image = paintKnobStrip(spec.width, frameHeight, teal);
        } else if (name == "fsKnobSmall2") {
            r.image = paintKnobStrip(spec.width, frameHeight, amber);
        } else if (name == "bmButtonHold") {
            r.image = paintButton(fonts, spec.width, 3.0, ButtonMark::Hold, kAmber);
        } else if (name == "bmButton") {
            r.image = paintButton(fonts, spec.width, 3.0, ButtonMark::Dot, kTeal);
        } else if (name == "bmButton2") {
            // Shown in a 23-pixel square, so two rows of the next picture show below each one:
            // the button keeps clear of the picture's top rows, which are plain panel.
            r.image = paintButton(fonts, spec.width, 3.0, ButtonMark::Ring, kAmber);
        } else if (name == "bmVuOff") {
            r.image = paintMeter(spec.width, spec.height, false);
        } else if (name == "bmVuOn") {
            r.image = paintMeter(spec.width, spec.height, true);
        } else if (name == "bmAbout") {
            r.image = paintAbout(fonts);
        }
        // Also catches a name that no branch above knows: its image is still 0 by 0. A strip whose
        // height is not its frame height times kKnobFrames ends here as well.
        if (r.image.width != spec.width || r.image.height != spec.height) {
            error = std::string("no picture of the right size for ") + spec.name;
            return false;
        }
        out.push_back(std::move(r));
    }
    return true;
}

// Nothing is written until all pictures have been painted, so a faulty skin leaves the existing
// files alone. A failed write stops the run, and files written before it stay. An empty pngDir
// skips the PNG copies; the directories must already exist, as opening a file does not create
// them.
bool writeSkinArt(const std::string& skinPath, const std::string& outDir, const std::string& pngDir, std::string& error)
{
    SkinLayout layout;
    if (!layout.load(skinPath, error)) {
        return false;
    }
    FontSet fonts;
    if (!fonts.load(SKINART_FONT_DIR, error)) {
        return false;
    }
    std::vector<RenderedBitmap> bitmaps;
    if (!renderSkinArt(layout, fonts, bitmaps, error)) {
        return false;
    }
    for (const RenderedBitmap& b : bitmaps) {
        const std::string path = outDir + "/" + b.spec->name + ".bmp";
        if (!writeFile(path, encodeBmp24(b.image))) {
            error = "cannot write " + path;
            return false;
        }
        if (!pngDir.empty() && !writePng(b.image, pngDir + "/" + b.spec->name + ".png")) {
            error = "cannot write " + pngDir + "/" + b.spec->name + ".png";
            return false;
        }
    }
    return true;
}

namespace {

// Copies the part of source that starts at sx, sy into r. Only the right and lower limits are
// tested, so offsets and positions must not be negative.
void paste(Image& target, const Image& source, int sx, int sy, const LayoutRect& r)
{
    // Like an opaque block copy: whatever falls outside the source is left as it was.
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int fx = sx + x, fy = sy + y, tx = r.x + x, ty = r.y + y;
            if (fx < source.width && fy < source.height && tx < target.width && ty < target.height) {
                target.pixels[static_cast<std::size_t>(ty) * target.width + tx] = source.at(fx, fy);
            }
        }
    }
}

// Answers null for an unknown name. The pointer leads into the vector and holds only as long as
// that is not changed.
const Image* bitmapNamed(const std::vector<RenderedBitmap>& bitmaps, const std::string& name)
{
    for (const RenderedBitmap& b : bitmaps) {
        if (name == b.spec->name) {
            return &b.image;
        }
    }
    return nullptr;
}

} // namespace

// Puts the painted pictures together the way the skin places them, enlarges the result by the
// whole number scale and letters the fields with sample values. Nothing is read back from written
// bitmap files; the art is rendered afresh.
bool writeSkinPreview(const std::string& skinPath, const std::string& pngPath, int scale, std::string& error)
{
    SkinLayout layout;
    FontSet fonts;
    std::vector<RenderedBitmap> bitmaps;
    if (!layout.load(skinPath, error) || !fonts.load(SKINART_FONT_DIR, error) ||
        !renderSkinArt(layout, fonts, bitmaps, error)) {
        return false;
    }
    // A copy, so pasting controls onto it leaves the rendered background as it was.
    Image editor = *bitmapNamed(bitmaps, "bmBackground");
    int meter = 0;
    for (const LayoutElement& e : layout.elements()) {
        const Image* bitmap = bitmapNamed(bitmaps, e.bitmap);
        // Elements whose bitmap is not among the painted ones are left out of the preview.
        if (bitmap == nullptr) {
            continue;
        }
        if (e.element == "knob") {
            // A spread of frames, so the value arcs show at many values.
            const int frame = static_cast<int>(e.rect.x * 7 % 65);
            // The step from frame to frame is the height of the skin's rectangle, so it must equal
            // the frame height of the strip.
            paste(editor, *bitmap, 0, frame * e.rect.height, e.rect);
        } else if (e.element == "switch") {
            // Two switches are shown lit so that both states appear in the preview.
            const bool on = e.name == "QualityExport" || e.name == "SurroundRotate";
            paste(editor, *bitmap, 0, on ? bitmap->height / 2 : 0, e.rect);
        } else if (e.element == "vumeter") {
            const Image* off = bitmapNamed(bitmaps, "bmVuOff");
            const int lit = meter++ == 0 ? 15 : 12;
            // The same truncated formula as in paintMeter, so the cut falls between two segments.
            // With 20 segments, 15 of them lit and 160 rows, the upper 40 come from the dark
            // picture.
            const int split = e.rect.height * (kMeterSegments - lit) / kMeterSegments;
            paste(editor, *off, 0, 0, {e.rect.x, e.rect.y, e.rect.width, split});
            // Source and target start at the same row, which keeps the segments of both pictures
            // aligned.
            paste(editor, *bitmap, 0, split, {e.rect.x, e.rect.y + split, e.rect.width, e.rect.height - split});
        }
    }

    const int w = editor.width * scale, h = editor.height * scale;
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // Each pixel becomes a block of scale by scale without smoothing: at scale 2, columns
            // 4 and 5 both read column 2.
            row[x] = 0xFF000000u | editor.at(x / scale, y / scale);
        }
    }
    cairo_surface_mark_dirty(s.get());
    // Sample value texts in white, roughly the size the editor's own font gives them.
    ContextPtr cr(cairo_create(s.get()), cairo_destroy);
    // Lets the texts be placed in the skin's own coordinates. They are drawn after the
    // enlargement, so their letters have the full resolution instead of being blown up.
    cairo_scale(cr.get(), scale, scale);
    TextStyle field{fonts.text(), 8.0, rgb(0xFFFFFF), 0, 1};
    for (const LayoutElement& e : layout.elements()) {
        if (e.element == "edit") {
            const char* sample = e.name == "Tooltip" ? "Overall reverb time" : "12.5 ms";
            drawText(cr.get(), field, sample, e.rect.centreX(), e.rect.y + 9, Align::Centre);
        }
    }
    if (cairo_surface_write_to_png(s.get(), pngPath.c_str()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + pngPath;
        return false;
    }
    return true;
}
