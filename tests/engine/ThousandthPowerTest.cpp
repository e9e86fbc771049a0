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
