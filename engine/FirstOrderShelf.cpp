#include "engine/FirstOrderShelf.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Above this the bilinear prewarp tan(pi x) runs away towards infinity.
constexpr double kMaxNormalizedFreq = 0.49;

// Keeps equal gains (a flat shelf) from dividing zero by zero.
constexpr double kTinyGainSquare = 1e-30;

} // namespace

ShelfShape shelfShape(double g0, double fc, double gm, double gpi)
{
    const double x = std::min(fc, kMaxNormalizedFreq);
    const double t = std::tan(std::numbers::pi * x);
    const double r = std::sqrt((std::fabs(gm * gm - g0 * g0) + kTinyGainSquare) /
                               (std::fabs(gpi * gpi - gm * gm) + kTinyGainSquare));
    return {t, r};
}

FirstOrderCoefs designShelf(double g0, double fc, double gm, double gpi)
{
    const auto [t, r] = shelfShape(g0, fc, gm, gpi);
    FirstOrderCoefs c;
    c.b0 = static_cast<float>((t * g0 + r * gpi) / (t + r));
    c.p = static_cast<float>((r - t) / (r + t));
    c.q = static_cast<float>((t * g0 - r * gpi) / (t * g0 + r * gpi));
    return c;
}
