#pragma once

// The engine's one first-order filter, H(z) = b0 (1 + q z^-1) / (1 - p z^-1),
// and the shelf design shared by the network's decay filters and the wet EQ.

struct FirstOrderCoefs {
    float b0 = 1.0f;
    float p = 0.0f;
    float q = 0.0f;
};

static_assert(sizeof(FirstOrderCoefs) == 12);

// One step of the filter on state s. The sum p + q lets the output and the
// state update share the product b0 * x.
inline float runFirstOrder(float& state, float x, const FirstOrderCoefs& coefs)
{
    const float gx = coefs.b0 * x;
    const float y = gx + (coefs.p + coefs.q) * state;
    state = coefs.p * state + gx;
    return y;
}

// The bilinear shape behind designShelf: the filter's squared magnitude at
// the angular frequency w is (t^2 g0^2 + r^2 gpi^2 v) / (t^2 + r^2 v), where
// v = tan^2(w / 2), running from g0^2 at 0 Hz to gpi^2 at half the rate.
struct ShelfShape {
    double t;
    double r;
};

ShelfShape shelfShape(double g0, double fc, double gm, double gpi);
// The prewarped corner tan(pi fc) of shelfShape, and the shape and design
// from it: a design of many shelves at one corner finds it once.
double shelfPrewarp(double fc);
ShelfShape shelfShapePrewarped(double g0, double t, double gm, double gpi);
FirstOrderCoefs designShelfPrewarped(double g0, double t, double gm, double gpi);

// Gain g0 at 0 Hz, gm at the normalised frequency fc (hertz / sample rate,
// taken as at most 0.49) and gpi at half the sample rate; all gains positive.
// |H| is exact at both ends, and exact at fc when gm lies between g0 and gpi.
FirstOrderCoefs designShelf(double g0, double fc, double gm, double gpi);

// A first-order filter's squared magnitude as (a + b v) / (c + e v), with
// v = tan^2(w / 2) running from 0 at 0 Hz to infinity at half the rate.
struct FirstOrderPower {
    double a, b, c, e;
};

// Of b0 (1 + q z^-1) / (1 - p z^-1).
FirstOrderPower firstOrderPower(double b0, double p, double q);

// The largest |H1 H2| of two first-order filters in cascade, over all
// frequencies; infinite when a pole sits on the unit circle.
double firstOrderPairPeak(const FirstOrderPower& x, const FirstOrderPower& y);

// Whether firstOrderPairPeak(x, y) is at most limit, without finding the
// peak, for callers that ask it many times: the squared gain is N(v) / D(v),
// each a quadratic in v >= 0, and it stays within limit^2 where
// limit^2 D - N, a quadratic too, is nowhere negative on v >= 0 (at 0 Hz, at
// half the rate and between them). No division, no root.
inline bool firstOrderPairWithin(const FirstOrderPower& x, const FirstOrderPower& y, double limit)
{
    const double scale = limit * limit;
    const double c2 = scale * (x.e * y.e) - x.b * y.b;
    const double c1 = scale * (x.c * y.e + x.e * y.c) - (x.a * y.b + x.b * y.a);
    const double c0 = scale * (x.c * y.c) - x.a * y.a;
    return c0 >= 0.0 && c2 >= 0.0 && (c1 >= 0.0 || c1 * c1 <= 4.0 * c0 * c2);
}
