#include "engine/FirstOrderShelf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Above this the bilinear prewarp tan(pi x) runs away towards infinity.
constexpr double kMaxNormalizedFreq = 0.49;

// Keeps equal gains (a flat shelf) from dividing zero by zero.
constexpr double kTinyGainSquare = 1e-30;

constexpr float kLargestPoleBelowOne = 0.99999994f;

} // namespace

double shelfPrewarp(double fc)
{
    const double x = std::min(fc, kMaxNormalizedFreq);
    return std::tan(std::numbers::pi * x);
}

ShelfShape shelfShapePrewarped(double g0, double t, double gm, double gpi)
{
    const double r = std::sqrt((std::fabs(gm * gm - g0 * g0) + kTinyGainSquare) /
                               (std::fabs(gpi * gpi - gm * gm) + kTinyGainSquare));
    return {t, r};
}

ShelfShape shelfShape(double g0, double fc, double gm, double gpi)
{
    return shelfShapePrewarped(g0, shelfPrewarp(fc), gm, gpi);
}

FirstOrderCoefs designShelf(double g0, double fc, double gm, double gpi)
{
    return designShelfPrewarped(g0, shelfPrewarp(fc), gm, gpi);
}

FirstOrderCoefs designShelfPrewarped(double g0, double t, double gm, double gpi)
{
    const double r = shelfShapePrewarped(g0, t, gm, gpi).r;
    FirstOrderCoefs c;
    c.b0 = static_cast<float>((t * g0 + r * gpi) / (t + r));
    c.p = static_cast<float>((r - t) / (r + t));
    c.q = static_cast<float>((t * g0 - r * gpi) / (t * g0 + r * gpi));

    // A corner far below the rate (or far above it) puts the pole so close to
    // 1 (or -1) that single precision can round it onto the unit circle, a
    // lossless integrator in a loop that must decay.
    c.p = std::clamp(c.p, -kLargestPoleBelowOne, kLargestPoleBelowOne);
    return c;
}

FirstOrderPower firstOrderPower(double b0, double p, double q)
{
    const double gg = b0 * b0;
    return {gg * (1.0 + q) * (1.0 + q), gg * (1.0 - q) * (1.0 - q), (1.0 - p) * (1.0 - p), (1.0 + p) * (1.0 + p)};
}

// Each squared magnitude is monotonic in v, so the product's maximum lies at
// 0 Hz, at half the rate or where its derivative vanishes, a root of a
// quadratic in v.
double firstOrderPairPeak(const FirstOrderPower& x, const FirstOrderPower& y)
{
    double n0 = x.a * y.a, n1 = x.a * y.b + x.b * y.a, n2 = x.b * y.b;
    const double d0 = x.c * y.c, d1 = x.c * y.e + x.e * y.c, d2 = x.e * y.e;
    // Scaled to at most 1 so that the squares below cannot overflow.
    const double nScale = std::max({n0, n1, n2});
    if (!(nScale > 0.0))
        return 0.0;
    if (d0 <= 0.0 || d2 <= 0.0)
        return std::numeric_limits<double>::infinity();
    n0 /= nScale;
    n1 /= nScale;
    n2 /= nScale;
    const auto power = [&](double v) { return (n0 + v * (n1 + v * n2)) / (d0 + v * (d1 + v * d2)); };

    double peak = std::max(n0 / d0, n2 / d2);
    const double qa = n2 * d1 - n1 * d2, qb = 2.0 * (n2 * d0 - n0 * d2), qc = n1 * d0 - n0 * d1;
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (discriminant >= 0.0) {
        // Both roots without cancellation; a vanishing leading term leaves one.
        const double s = -0.5 * (qb + std::copysign(std::sqrt(discriminant), qb));
        for (double v : {s != 0.0 ? qc / s : 0.0, qa != 0.0 ? s / qa : 0.0}) {
            if (v > 0.0 && std::isfinite(v))
                peak = std::max(peak, power(v));
        }
    }
    return std::sqrt(peak * nScale);
}
