#include "engine/ThousandthPower.h"

#include "engine/ThousandthPowerTable.h"

#include <bit>
#include <cmath>
#include <cstdint>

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

struct Pair {
    double hi, lo;
};

// a + b exactly, as the rounded sum and its error.
Pair twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, as the rounded product and its error.
Pair twoProduct(double a, double b)
{
    const double p = a * b;
    const double ca = kSplitter * a, cb = kSplitter * b;
    const double ah = ca - (ca - a), bh = cb - (cb - b);
    const double al = a - ah, bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

} // namespace

double thousandthPower(double x)
{
    if (x == 0.0)
        return 1.0;
    if (!(std::fabs(x) <= kLargestExponent))
        return std::pow(0.001, x);

    // y = x ln 0.001 as a pair, good to some 2^-104 of itself.
    Pair y = twoProduct(x, table::kLnHigh);
    y.lo += x * table::kLnLow;

    // y = (256 m + j) ln 2 / 256 + r, |r| <= ln 2 / 512 and a little.
    const double k = (y.hi * table::kStepsPerUnit + kRoundingShift) - kRoundingShift;
    const auto steps = static_cast<int32_t>(k);
    const int j = steps & (table::kSteps - 1);
    const int m = (steps - j) / table::kSteps;
    // k times the first two parts of the step is exact; the first cancels
    // most of y.hi exactly.
    const Pair r0 = twoSum(y.hi - k * table::kStep1, -k * table::kStep2);
    const Pair r = twoSum(r0.hi, r0.lo + (y.lo - k * table::kStep3));

    // e^r - 1 = r + r^2 / 2 + r^3 / 6 + r^4 q(r): the first three terms as
    // pairs, the rest (below 2^-42) plainly.
    Pair r2 = twoProduct(r.hi, r.hi);
    r2.lo += 2.0 * r.hi * r.lo;
    Pair r3 = twoProduct(r2.hi, r.hi);
    r3.lo += r2.lo * r.hi + r2.hi * r.lo;
    Pair c3 = twoProduct(r3.hi, table::kSixthHigh);
    c3.lo += r3.hi * table::kSixthLow + r3.lo * table::kSixthHigh;
    const double t = r.hi;
    const double q = 1.0 / 24.0 + t * (1.0 / 120.0 + t * (1.0 / 720.0 + t * (1.0 / 5040.0 + t * (1.0 / 40320.0))));
    const double r4 = r2.hi * r2.hi;
    const Pair a = twoSum(r.hi, 0.5 * r2.hi);
    const Pair b = twoSum(a.hi, c3.hi);
    const Pair e = twoSum(b.hi, b.lo + a.lo + (r4 * q + c3.lo + 0.5 * r2.lo + r.lo));

    // 2^(j / 256) (1 + e), one rounding at the end.
    const double th = table::kPowersOfTwo[j][0], tl = table::kPowersOfTwo[j][1];
    Pair te = twoProduct(th, e.hi);
    te.lo += th * e.lo + tl * e.hi;
    const Pair z = twoSum(th, te.hi);
    const double value = z.hi + (z.lo + (tl + te.lo));

    // Times 2^m, exact in the normal range.
    return value * std::bit_cast<double>(static_cast<uint64_t>(1023 + m) << 52);
}
