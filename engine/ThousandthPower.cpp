#include "engine/ThousandthPower.h"

#include "engine/ThousandthPowerTable.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

namespace table = thousandth_power_table;

// The helpers below are a handful of operations each, called a dozen times
// per power; 32-bit code would otherwise pass their vectors through memory.
#define SONAVILLA_INLINE [[gnu::always_inline]] inline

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
    [[gnu::always_inline]] static Lanes of(double a, double b) { return {_mm_set_pd(b, a)}; }
    [[gnu::always_inline]] static Lanes both(double a) { return {_mm_set1_pd(a)}; }
    [[gnu::always_inline]] double first() const { return _mm_cvtsd_f64(v); }
    [[gnu::always_inline]] double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
SONAVILLA_INLINE Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_pd(a.v, b.v)};
}
SONAVILLA_INLINE Lanes operator-(Lanes a, Lanes b)
{
    return {_mm_sub_pd(a.v, b.v)};
}
SONAVILLA_INLINE Lanes operator*(Lanes a, Lanes b)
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
SONAVILLA_INLINE Lanes operator+(Lanes x, Lanes y)
{
    return {x.a + y.a, x.b + y.b};
}
SONAVILLA_INLINE Lanes operator-(Lanes x, Lanes y)
{
    return {x.a - y.a, x.b - y.b};
}
SONAVILLA_INLINE Lanes operator*(Lanes x, Lanes y)
{
    return {x.a * y.a, x.b * y.b};
}
#endif

SONAVILLA_INLINE Lanes operator*(double a, Lanes b)
{
    return Lanes::both(a) * b;
}

struct Pair {
    Lanes hi, lo;
};

// a + b exactly, as the rounded sum and its error.
SONAVILLA_INLINE Pair twoSum(Lanes a, Lanes b)
{
    const Lanes s = a + b;
    const Lanes bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, as the rounded product and its error.
SONAVILLA_INLINE Pair twoProduct(Lanes a, Lanes b)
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

Lanes powersInRange(Lanes x)
{
    // y = x ln 0.001 as a pair, good to some 2^-104 of itself.
    Pair y = twoProduct(x, Lanes::both(table::kLnHigh));
    y.lo = y.lo + x * Lanes::both(table::kLnLow);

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

void prefetchThousandthPowerTable()
{
    constexpr int kLineBytes = 64;
    const char* const first = reinterpret_cast<const char*>(table::kPowersOfTwo);
    for (int at = 0; at < static_cast<int>(sizeof(table::kPowersOfTwo)); at += kLineBytes)
        __builtin_prefetch(first + at, 0, 3);
}
