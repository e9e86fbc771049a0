/*
 * Draws energy decay curves into an in-memory cairo image and saves it as a PNG. writeDecayPlot
 * settles the time span first, because the mapping from seconds to pixels depends on it, then
 * paints background, grid, labels and curves in that order, so later layers cover earlier ones.
 * The font face is shared by all calls, while the surface and context belong to one call and are
 * released on every return path.
 */
#include "tools/orvhost/DecayPlot.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

struct Colour {
    double r, g, b;
};

// Distinct on white, in an order where neighbours differ most.
constexpr std::array<Colour, 14> kPalette = {{{0.00, 0.45, 0.70},
                                              {0.84, 0.37, 0.00},
                                              {0.00, 0.62, 0.45},
                                              {0.80, 0.47, 0.65},
                                              {0.35, 0.35, 0.35},
                                              {0.90, 0.62, 0.00},
                                              {0.34, 0.71, 0.91},
                                              {0.60, 0.10, 0.10},
                                              {0.40, 0.20, 0.60},
                                              {0.55, 0.55, 0.00},
                                              {0.00, 0.30, 0.30},
                                              {0.95, 0.30, 0.55},
                                              {0.45, 0.30, 0.10},
                                              {0.10, 0.10, 0.80}}};
constexpr double kMarginLeft = 60.0, kMarginRight = 210.0, kMarginTop = 36.0, kMarginBottom = 44.0;

// One face for the life of the process, held in static storage: cairo keeps scaled fonts of it in
// its caches after the last plot. Loading it from its file keeps fontconfig, whose own caches
// are never released, out of the process.
cairo_font_face_t* plotFace()
{
    // The && order makes FreeType ready before the face is opened. A failed load leaves cairoFace
    // null, so the next call tries again. The returned face is borrowed: callers must not destroy
    // it.
    static FT_Library library = nullptr;
    static FT_Face face = nullptr;
    static cairo_font_face_t* cairoFace = nullptr;
    if (!cairoFace && FT_Init_FreeType(&library) == 0 && FT_New_Face(library, ORVHOST_FONT_FILE, 0, &face) == 0)
        cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    return cairoFace;
}

// Rounds an eighth of the span up to 1, 2, 5 or 10 times a power of ten, so the grid has at most
// eight steps. A span of 2 s gives raw 0.25 and magnitude 0.1; 0.1 and 0.2 are too small, so the
// step is 0.5. The span must be above zero for the logarithm to be finite.
double niceStep(double span)
{
    const double raw = span / 8.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * magnitude)
            return m * magnitude;
    }
    return 10.0 * magnitude;
}

// Scans each curve from its end, so a dip below the floor does not cut it short. If the last point
// above the floor is index 199 at 0.005 s per point, the span is 200 * 0.005 * 1.05 = 1.05 s. With
// no such point the 0.05 s minimum applies, which keeps divisions by the span valid.
double autoSpan(const PlotFrame& frame, const std::vector<PlotCurve>& curves)
{
    std::size_t last = 1;
    for (const PlotCurve& curve : curves) {
        for (std::size_t i = curve.levelDb.size(); i-- > 0;) {
            if (curve.levelDb[i] > frame.floorDb) {
                last = std::max(last, i + 1);
                break;
            }
        }
    }
    // A little room after the slowest curve reaches the floor.
    return std::max(0.05, static_cast<double>(last) * frame.stepSeconds * 1.05);
}

} // namespace

bool writeDecayPlot(const std::string& path, const PlotFrame& frame, const std::vector<PlotCurve>& curves,
                    std::string& error)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height);
    cairo_t* cr = cairo_create(surface);
    const double plotLeft = kMarginLeft, plotTop = kMarginTop;
    const double plotWidth = frame.width - kMarginLeft - kMarginRight;
    const double plotHeight = frame.height - kMarginTop - kMarginBottom;
    const double span = frame.maxSeconds > 0.0 ? frame.maxSeconds : autoSpan(frame, curves);
    auto xOf = [&](double seconds) { return plotLeft + plotWidth * seconds / span; };
    // floorDb must be negative: 0 dB then lands on the top edge and the floor on the bottom one.
    // With height 480 and floor -80, -40 dB maps to 36 + 400 * 0.5 = 236.
    auto yOf = [&](double db) { return plotTop + plotHeight * (db / frame.floorDb); };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_font_face_t* face = plotFace();
    if (!face) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        error = std::string("cannot load the font ") + ORVHOST_FONT_FILE;
        return false;
    }
    cairo_set_font_face(cr, face);

    // Grid and axis labels.
    cairo_set_font_size(cr, 11);
    cairo_set_line_width(cr, 1.0);
    char text[64];
    for (double db = 0.0; db >= frame.floorDb - 1e-9; db -= 10.0) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        // Whole cairo coordinates lie between pixels; from a whole y, the half-pixel shift makes
        // the line fill one row instead of blurring over two.
        cairo_move_to(cr, plotLeft, yOf(db) + 0.5);
        cairo_line_to(cr, plotLeft + plotWidth, yOf(db) + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        std::snprintf(text, sizeof text, "%.0f", db);
        cairo_move_to(cr, plotLeft - 34, yOf(db) + 4);
        cairo_show_text(cr, text);
    }
    const double step = niceStep(span);
    // Repeated addition gathers rounding error in t; the tolerance keeps a line that falls on the
    // span itself.
    for (double t = 0.0; t <= span + 1e-9; t += step) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, xOf(t) + 0.5, plotTop);
        cairo_line_to(cr, xOf(t) + 0.5, plotTop + plotHeight);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        std::snprintf(text, sizeof text, step < 0.1 ? "%.2f" : "%.1f", t);
        cairo_move_to(cr, xOf(t) - 10, plotTop + plotHeight + 16);
        cairo_show_text(cr, text);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, plotLeft + 0.5, plotTop + 0.5, plotWidth, plotHeight);
    cairo_stroke(cr);
    cairo_move_to(cr, plotLeft + plotWidth / 2 - 20, frame.height - 10);
    cairo_show_text(cr, "time (s)");
    // Save and restore confine the rotation to this label.
    cairo_save(cr);
    cairo_move_to(cr, 16, plotTop + plotHeight / 2 + 50);
    cairo_rotate(cr, -std::numbers::pi / 2);
    cairo_show_text(cr, "energy decay (dB)");
    cairo_restore(cr);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, plotLeft, 22);
    cairo_show_text(cr, frame.title.c_str());

    // Curves, clipped to the plot, with the legend beside it.
    cairo_set_font_size(cr, 11);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const PlotCurve& curve = curves[c];
        const Colour colour = kPalette[c % kPalette.size()];
        // A clip can only shrink until the state is restored; without the restore the legend,
        // outside the plot, would not show.
        cairo_save(cr);
        cairo_rectangle(cr, plotLeft, plotTop, plotWidth, plotHeight);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_set_line_width(cr, curve.lineWidth);
        bool started = false;
        for (std::size_t i = 0; i < curve.levelDb.size(); ++i) {
            const double t = static_cast<double>(i) * frame.stepSeconds;
            if (t > span)
                break;
            // Holding levels at 10 dB below the floor lets a curve leave through the clipped
            // bottom edge and gives minus infinity a finite coordinate.
            const double db = std::max(static_cast<double>(curve.levelDb[i]), frame.floorDb - 10.0);
            if (started)
                cairo_line_to(cr, xOf(t), yOf(db));
            else
                cairo_move_to(cr, xOf(t), yOf(db));
            started = true;
        }
        cairo_stroke(cr);
        cairo_restore(cr);

        const double legendY = plotTop + 10 + 17.0 * static_cast<double>(c);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_set_line_width(cr, 3.0);
        cairo_move_to(cr, plotLeft + plotWidth + 12, legendY - 4);
        cairo_line_to(cr, plotLeft + plotWidth + 32, legendY - 4);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, plotLeft + plotWidth + 38, legendY);
        cairo_show_text(cr, curve.label.c_str());
    }

    cairo_destroy(cr);
    // Cairo keeps an error on its surface, so one that could not be created, say for a negative
    // width, is reported here too.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}
