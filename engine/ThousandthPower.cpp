#include "engine/ThousandthPower.h"

#include "engine/ThousandthPowerTable.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

namespace table = thousandth_power_table;

// Outside this the result leaves the normal range (below 2^-1022 or above
// 2^1024), where the final scaling by a power of two would round a second
// time; the C library answers those rare inputs.
constexpr double kLargestExponent = 100.0;

// A number of both 2^52 and 2^51 added and taken away rounds to an integer.
constexpr double kRoundingShift = 0x1.8p52;

// Splits a into two halves of 26 bits each, whose products are exact.
constexpr double kSplitter = 134217729.0; // 2^27 + 1

// Two values at once: the designs need several powers per tap, and each
// lane does the operations of one in the same order, so a lane's result does
// not depend on its neighbour or on whether the vector unit is used.
#if defined(__SSE2__)
struct Lanes {
    __m128d v;
    static Lanes of(double a, double b) { return {_mm_set_pd(b, a)}; }
    static Lanes both(double a) { return {_mm_set1_pd(a)}; }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_pd(a.v, b.v)};
}
Lanes operator-(Lanes a, Lanes b)
{
    return {_mm_sub_pd(a.v, b.v)};
}
Lanes operator*(Lanes a, Lanes b)
{
    return {_mm_mul_pd(a.v, b.v)};
}
#else
struct Lanes {
    double a, b;
    static Lanes of(double x, double y) { return {x, y}; }
    static Lanes both(double x) { return {x, x}; }
    double first() const { return a; }
    double second() const { return b; }
};
Lanes operator+(Lanes x, Lanes y)
{
    return {x.a + y.a, x.b + y.b};
}
Lanes operator-(Lanes x, Lanes y)
{
    return {x.a - y.a, x.b - y.b};
}
Lanes operator*(Lanes x, Lanes y)
{
    return {x.a * y.a, x.b * y.b};
}
#endif

Lanes operator*(double a, Lanes b)
{
    return Lanes::both(a) * b;
}

struct Pair {
    Lanes hi, lo;
};

// a + b exactly, as the rounded sum and its error.
Pair twoSum(Lanes a, Lanes b)
{
    const Lanes s = a + b;
    const Lanes bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, as the rounded product and its error.
Pair twoProduct(Lanes a, Lanes b)
{
    const Lanes p = a * b;
    const Lanes ca = kSplitter * a, cb = kSplitter * b;
    const Lanes ah = ca - (ca - a), bh = cb - (cb - b);
    const Lanes al = a - ah, bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

bool inDirectRange(double x)
{
    return x != 0.0 && std::fabs(x) <= kLargestExponent;
}

// What the direct computation leaves to others: exactly 1 at 0, the C
// library beyond the range.
double outsideDirectRange(double x)
{
    return x == 0.0 ? 1.0 : std::pow(0.001, x);
}

// 2^(j / 256) and 2^m for k = 256 m + j.
void tableEntry(double k, double& high, double& low, double& scale)
{
    const auto steps = static_cast<int32_t>(k);
    const int j = steps & (table::kSteps - 1);
    const int m = (steps - j) / table::kSteps;
    high = table::kPowersOfTwo[j][0];
    low = table::kPowersOfTwo[j][1];
    scale = std::bit_cast<double>(static_cast<uint64_t>(1023 + m) << 52);
}

// Whether e^y, y a pair with the high part yh, is a normal number: then the
// final scaling by a power of two is exact.
bool normalExpOf(double yh)
{
    return std::fabs(yh) <= 700.0;
}

// e^y for a pair y, |y.hi| <= 700, correctly rounded but within some 2^-88
// of a halfway point.
Lanes expOfPair(Pair y)
{
    // y = (256 m + j) ln 2 / 256 + r, |r| <= ln 2 / 512 and a little.
    const Lanes shift = Lanes::both(kRoundingShift);
    const Lanes k = (y.hi * Lanes::both(table::kStepsPerUnit) + shift) - shift;
    // k times the first two parts of the step is exact; the first cancels
    // most of y.hi exactly.
    const Pair r0 = twoSum(y.hi - k * Lanes::both(table::kStep1), Lanes::both(0.0) - k * Lanes::both(table::kStep2));
    const Pair r = twoSum(r0.hi, r0.lo + (y.lo - k * Lanes::both(table::kStep3)));

    // e^r - 1 = r + r^2 / 2 + r^3 / 6 + r^4 q(r): the first three terms as
    // pairs, the rest (below 2^-42) plainly.
    Pair r2 = twoProduct(r.hi, r.hi);
    r2.lo = r2.lo + 2.0 * r.hi * r.lo;
    Pair r3 = twoProduct(r2.hi, r.hi);
    r3.lo = r3.lo + (r2.lo * r.hi + r2.hi * r.lo);
    Pair c3 = twoProduct(r3.hi, Lanes::both(table::kSixthHigh));
    c3.lo = c3.lo + (r3.hi * Lanes::both(table::kSixthLow) + r3.lo * Lanes::both(table::kSixthHigh));
    const Lanes t = r.hi;
    const Lanes q =
        Lanes::both(1.0 / 24.0) +
        t * (Lanes::both(1.0 / 120.0) +
             t * (Lanes::both(1.0 / 720.0) + t * (Lanes::both(1.0 / 5040.0) + t * Lanes::both(1.0 / 40320.0))));
    const Lanes r4 = r2.hi * r2.hi;
    const Pair a = twoSum(r.hi, 0.5 * r2.hi);
    const Pair b = twoSum(a.hi, c3.hi);
    const Pair e = twoSum(b.hi, b.lo + a.lo + (r4 * q + c3.lo + 0.5 * r2.lo + r.lo));

    // 2^(j / 256) (1 + e), one rounding at the end.
    double th0, tl0, scale0, th1, tl1, scale1;
    tableEntry(k.first(), th0, tl0, scale0);
    tableEntry(k.second(), th1, tl1, scale1);
    const Lanes th = Lanes::of(th0, th1), tl = Lanes::of(tl0, tl1);
    Pair te = twoProduct(th, e.hi);
    te.lo = te.lo + (th * e.lo + tl * e.hi);
    const Pair z = twoSum(th, te.hi);
    const Lanes value = z.hi + (z.lo + (tl + te.lo));

    // Times 2^m, exact in the normal range.
    return value * Lanes::of(scale0, scale1);
}

Lanes powersInRange(Lanes x)
{
    // y = x ln 0.001 as a pair, good to some 2^-104 of itself.
    Pair y = twoProduct(x, Lanes::both(table::kLnHigh));
    y.lo = y.lo + x * Lanes::both(table::kLnLow);
    return expOfPair(y);
}

// ln a as a pair, to some 2^-96 of itself, for a positive normal number:
// a = 2^e z with z in [sqrt(1/2), sqrt 2), z = c1 c2 (1 + f) with c1 from
// the first table, c2 from the second and |f| below 2^-16, and
// ln a = e ln 2 - ln(1/c1) - ln(1/c2) + ln(1 + f).
Pair logOfPositive(double a)
{
    const auto bits = std::bit_cast<uint64_t>(a);
    const uint64_t fromOffset = bits - table::kLogOffset;
    const auto e = static_cast<int64_t>(fromOffset) >> 52;
    const int i = static_cast<int>((fromOffset >> 44) & (table::kLogSteps - 1));
    const double z = std::bit_cast<double>(bits - (static_cast<uint64_t>(e) << 52));
    const double* first = table::kLogFirst[i];

    // 1 + f1 = z / c1 exactly as a pair; z / c1 - 1 is exact near 1.
    const Pair p = twoProduct(Lanes::both(z), Lanes::both(first[0]));
    const Pair f1 = twoSum(p.hi - Lanes::both(1.0), p.lo);
    const double f1h = f1.hi.first();
    const double nearest = (f1h * table::kLogSecondSteps + kRoundingShift) - kRoundingShift;
    const double* second = table::kLogSecond[static_cast<int>(nearest) + table::kLogSecondMiddle];
    const Lanes invc2 = Lanes::both(second[0]);
    // f = (1 + f1) / c2 - 1 = f1 / c2 + (1 / c2 - 1), the last exact.
    const Pair q = twoProduct(f1.hi, invc2);
    Pair f = twoSum(invc2 - Lanes::both(1.0), q.hi);
    f.lo = f.lo + (q.lo + f1.lo * invc2);
    f = twoSum(f.hi, f.lo);

    // ln(1 + f) = f - f^2 / 2 + f^3 / 3 - f^4 (1/4 - f / 5 + f^2 / 6): the
    // first three terms as pairs.
    Pair f2 = twoProduct(f.hi, f.hi);
    f2.lo = f2.lo + 2.0 * f.hi * f.lo;
    Pair f3 = twoProduct(f2.hi, f.hi);
    f3.lo = f3.lo + (f2.lo * f.hi + f2.hi * f.lo);
    Pair c3 = twoProduct(f3.hi, Lanes::both(table::kThirdHigh));
    c3.lo = c3.lo + (f3.hi * Lanes::both(table::kThirdLow) + f3.lo * Lanes::both(table::kThirdHigh));
    const Lanes t = f.hi;
    const Lanes tail = (f2.hi * f2.hi) * (Lanes::both(-0.25) + t * (Lanes::both(0.2) + t * Lanes::both(-1.0 / 6.0)));
    const Pair a1 = twoSum(f.hi, Lanes::both(0.0) - 0.5 * f2.hi);
    const Pair a2 = twoSum(a1.hi, c3.hi);
    const Pair log1p = twoSum(a2.hi, a2.lo + a1.lo + (tail + c3.lo - 0.5 * f2.lo + f.lo));

    // The sum, the largest terms first.
    const Lanes exponent = Lanes::both(static_cast<double>(e));
    const Pair s1 = twoSum(exponent * Lanes::both(table::kLn2Part1), Lanes::both(first[1]));
    const Pair s2 = twoSum(s1.hi, Lanes::both(second[1]));
    const Pair s3 = twoSum(s2.hi, log1p.hi);
    const Lanes lows = exponent * Lanes::both(table::kLn2Part2) +
                       (exponent * Lanes::both(table::kLn2Part3) + Lanes::both(first[2]) + Lanes::both(second[2]) +
                        log1p.lo + s1.lo + s2.lo) +
                       s3.lo;
    return twoSum(s3.hi, lows);
}

} // namespace

void thousandthPowers(double x0, double x1, double& y0, double& y1)
{
    const bool direct0 = inDirectRange(x0), direct1 = inDirectRange(x1);
    // A lane outside the range computes a harmless 0.001^1 meanwhile.
    const Lanes y = powersInRange(Lanes::of(direct0 ? x0 : 1.0, direct1 ? x1 : 1.0));
    y0 = direct0 ? y.first() : outsideDirectRange(x0);
    y1 = direct1 ? y.second() : outsideDirectRange(x1);
}

double thousandthPower(double x)
{
    double y, unused;
    thousandthPowers(x, x, y, unused);
    return y;
}

double roundedPower(double base, double exponent)
{
    if (exponent == 0.0 || base == 1.0)
        return 1.0;
    if (!(base >= std::numeric_limits<double>::min() && base <= std::numeric_limits<double>::max()) ||
        !std::isfinite(exponent))
        return std::pow(base, exponent);
    const Pair l = logOfPositive(base);
    Pair y = twoProduct(Lanes::both(exponent), l.hi);
    y.lo = y.lo + Lanes::both(exponent) * l.lo;
    if (!normalExpOf(y.hi.first()))
        return std::pow(base, exponent);
    return expOfPair(y).first();
}
