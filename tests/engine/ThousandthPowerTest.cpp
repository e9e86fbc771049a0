#include "engine/ThousandthPower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// GCC's quad-precision library; a tool parsing with another compiler's
// headers sees the test without it.
#if defined(SONAVILLA_QUAD_REFERENCE) && __has_include(<quadmath.h>)
#include <quadmath.h>
#define QUAD_REFERENCE 1
#endif

namespace {

#ifdef QUAD_REFERENCE
// 0.001^x to some 112 bits, rounded once to a double.
double referencePower(double x)
{
    return static_cast<double>(powq(static_cast<__float128>(0.001), static_cast<__float128>(x)));
}

double referencePower(double base, double exponent)
{
    return static_cast<double>(powq(static_cast<__float128>(base), static_cast<__float128>(exponent)));
}
#endif

struct ExponentRange {
    const char* what;
    double lo, hi;
    bool logarithmic;
};

} // namespace

// The designs' coefficients stay what a correctly rounded power gives, so
// that every platform designs the same filters.
TEST(ThousandthPower, RoundsCorrectlyOverTheDesignsExponents)
{
#ifndef QUAD_REFERENCE
    GTEST_SKIP() << "no quad-precision arithmetic for the reference on this compiler";
#else
    const ExponentRange ranges[] = {
        // d k for a loop of d samples, k = 1000 / (Time fs): 1-sample loops
        // at long Times and high rates up to long loops at short Times.
        {"a tap's Time exponent", 1e-8, 8.0, true},
        // Band exponents, negative where a time multiplier lifts a band.
        {"a band's exponent", -30.0, 30.0, false},
        {"the direct range", -100.0, 100.0, false},
    };
    std::mt19937_64 random(31);
    for (const auto& range : ranges) {
        std::uniform_real_distribution<double> uniform(range.logarithmic ? std::log(range.lo) : range.lo,
                                                       range.logarithmic ? std::log(range.hi) : range.hi);
        int wrong = 0;
        double firstWrong = 0.0;
        for (int i = 0; i < 300000; ++i) {
            const double u = uniform(random);
            const double x = range.logarithmic ? std::exp(u) : u;
            if (thousandthPower(x) != referencePower(x) && wrong++ == 0)
                firstWrong = x;
        }
        EXPECT_EQ(wrong, 0) << range.what << ", first at x = " << std::hexfloat << firstWrong;
    }
#endif
}

TEST(ThousandthPower, EdgesOfTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double denormal = std::numeric_limits<double>::denorm_min();
    // Exactly 1 without a power, and the neighbours of the direct range's
    // ends, where the C library takes over.
    const double exact[][2] = {{0.0, 1.0},    {-0.0, 1.0},    {denormal, 1.0}, {-denormal, 1.0},
                               {1e-300, 1.0}, {-1e-300, 1.0}, {1e300, 0.0},    {-1e300, inf},
                               {inf, 0.0},    {-inf, inf},    {1.0, 0.001},    {1100.0, 0.0}};
    for (const auto& [x, expected] : exact)
        EXPECT_EQ(thousandthPower(x), expected) << "x = " << x;
    for (double x : {100.0, -100.0, std::nextafter(100.0, inf), std::nextafter(-100.0, -inf), 102.0, -102.0})
        EXPECT_EQ(thousandthPower(x), std::pow(0.001, x)) << "x = " << std::hexfloat << x;
    EXPECT_TRUE(std::isnan(thousandthPower(std::numeric_limits<double>::quiet_NaN())));
#ifdef QUAD_REFERENCE
    for (double x : {1e-17, -1e-17, 2.0, 3.0, -1.0, -2.0, 0.5, 100.0, -100.0, 1.0 / 3.0})
        EXPECT_EQ(thousandthPower(x), referencePower(x)) << "x = " << std::hexfloat << x;
#endif
}

// Each of two powers found at once is the one found alone, whichever lane
// it takes and whatever the other lane holds (in range, at 0, beyond it).
TEST(ThousandthPower, TwoAtOnceAreEachTheOneAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, 1e-9, 0.37, 3.0, -2.5, 99.9, -99.9, 150.0, -1e300, nan};
    for (double a : values) {
        for (double b : values) {
            double ya = 0.0, yb = 0.0;
            thousandthPowers(a, b, ya, yb);
            const double alone[] = {thousandthPower(a), thousandthPower(b)};
            EXPECT_TRUE(ya == alone[0] || (std::isnan(ya) && std::isnan(alone[0]))) << "x = " << a << " beside " << b;
            EXPECT_TRUE(yb == alone[1] || (std::isnan(yb) && std::isnan(alone[1]))) << "x = " << b << " beside " << a;
        }
    }
}

struct PowerRange {
    const char* what;
    double logBaseLo, logBaseHi; // of the base's natural logarithm
    double exponentLo, exponentHi;
};

// The engine's general power gives the correctly rounded result too, for the
// bases and exponents of its callers and well beyond: bases near 1 with
// large exponents ask the logarithm for its relative precision.
TEST(RoundedPower, RoundsCorrectlyOverItsCallersRanges)
{
#ifndef QUAD_REFERENCE
    GTEST_SKIP() << "no quad-precision arithmetic for the reference on this compiler";
#else
    const PowerRange ranges[] = {
        {"parameter scales, a ratio to a unit value", std::log(1.5), std::log(2000.0), 0.0, 1.0},
        {"envelope gains, a power to its amount", std::log(1e-30), std::log(10.0), 0.0, 0.5},
        {"smoothing, 0.01 to a small exponent", std::log(0.01), std::log(0.01), 1e-9, 0.1},
        {"ramp ratios, near 1 to 1 / n", -2.0, 2.0, 1e-6, 1.0},
        {"bases near 1, large exponents", -1e-3, 1e-3, -5e4, 5e4},
        {"wide", -300.0, 300.0, -2.0, 2.0},
    };
    std::mt19937_64 random(32);
    for (const auto& range : ranges) {
        std::uniform_real_distribution<double> logBase(range.logBaseLo, range.logBaseHi);
        std::uniform_real_distribution<double> exponents(range.exponentLo, range.exponentHi);
        int wrong = 0, asked = 0;
        double firstBase = 0.0, firstExponent = 0.0;
        while (asked < 100000) {
            const double base = std::exp(logBase(random)), exponent = exponents(random);
            // Results beyond e^700 are the C library's, not this routine's.
            if (std::fabs(exponent * std::log(base)) > 690.0)
                continue;
            ++asked;
            if (roundedPower(base, exponent) != referencePower(base, exponent) && wrong++ == 0) {
                firstBase = base;
                firstExponent = exponent;
            }
        }
        EXPECT_EQ(wrong, 0) << range.what << ", first at " << std::hexfloat << firstBase << " ^ " << firstExponent;
    }
#endif
}

TEST(RoundedPower, EdgesAreExactOrTheCLibrarys)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denormal = std::numeric_limits<double>::denorm_min();
    // Results a double holds exactly.
    const double exact[][3] = {{1.0, 1e300, 1.0},
                               {1.0, nan, 1.0},
                               {2.0, 0.0, 1.0},
                               {nan, 0.0, 1.0},
                               {4.0, 0.5, 2.0},
                               {10.0, 2.0, 100.0},
                               {3.0, 1.0, 3.0},
                               {0.1, 1.0, 0.1},
                               {2.0, 1000.0, std::ldexp(1.0, 1000)},
                               {2.0, -1000.0, std::ldexp(1.0, -1000)},
                               {2.0, 0.5, std::sqrt(2.0)}};
    for (const auto& [base, exponent, expected] : exact)
        EXPECT_EQ(roundedPower(base, exponent), expected) << base << " ^ " << exponent;
    // What the routine leaves to the C library: bases that are not positive
    // normal numbers, exponents that are not finite, results beyond e^700.
    const double others[][2] = {{0.0, 2.0},  {0.0, -1.0}, {-2.0, 3.0},   {-2.0, 0.5},   {inf, 2.0},
                                {inf, -2.0}, {2.0, inf},  {0.5, inf},    {2.0, -inf},   {denormal, 0.5},
                                {nan, 2.0},  {2.0, nan},  {2.0, 1100.0}, {2.0, -1100.0}};
    for (const auto& [base, exponent] : others) {
        const double expected = std::pow(base, exponent), got = roundedPower(base, exponent);
        EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
            << base << " ^ " << exponent << ": " << got << ", the C library " << expected;
    }
}
