#include "engine/FirstOrderShelf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace {

// |H| at normalised frequency f, from the coefficients as stored.
double magnitudeAt(const FirstOrderCoefs& c, double f)
{
    // Frequencies are fractions of the sample rate: f = 0 gives 1/z = 1 and f = 0.5 gives -1, so
    // the end gains are b0 (1 + q) / (1 - p) and b0 (1 - q) / (1 + p). The first worked example
    // gives 0.978723 x 0.043479 / 0.085107 = 0.5.
    const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * f);
    const std::complex<double> h = static_cast<double>(c.b0) * (1.0 + static_cast<double>(c.q) * zInv) /
                                   (1.0 - static_cast<double>(c.p) * zInv);
    return std::abs(h);
}

struct ShelfExample {
    double g0, fc, gm, gpi;
    float b0, p, q;
};

} // namespace

TEST(DesignShelf, MatchesWorkedExamplesToSixDigits)
{
    const ShelfExample cases[] = {
        {0.5, 0.01, 0.7071, 1.0, 0.978723f, 0.914893f, -0.956521f},
        {1.0, 0.2, 0.5, 0.25, 0.449853f, 0.467059f, 0.184700f},
    };
    for (const auto& e : cases) {
        const FirstOrderCoefs c = designShelf(e.g0, e.fc, e.gm, e.gpi);
        EXPECT_NEAR(c.b0, e.b0, 1e-6) << "g0 " << e.g0;
        EXPECT_NEAR(c.p, e.p, 1e-6) << "g0 " << e.g0;
        EXPECT_NEAR(c.q, e.q, 1e-6) << "g0 " << e.g0;
    }
}

TEST(DesignShelf, HitsTheThreeGainsWhenTheMiddleGainLiesBetween)
{
    const double cases[][4] = {
        // g0, fc, gm, gpi
        {0.5, 0.01, 0.7071, 1.0},
        {1.0, 0.2, 0.5, 0.25},
        {0.125893, 60.0 / 44100.0, 0.354813, 1.0},
        {1.0, 6000.0 / 44100.0, 0.957668, 0.900842},
        {2.0, 0.3, 1.5, 1.1},
    };
    for (const auto& c : cases) {
        const FirstOrderCoefs f = designShelf(c[0], c[1], c[2], c[3]);
        EXPECT_NEAR(magnitudeAt(f, 0.0), c[0], 1e-5 * c[0]);
        EXPECT_NEAR(magnitudeAt(f, c[1]), c[2], 1e-5 * c[2]);
        EXPECT_NEAR(magnitudeAt(f, 0.5), c[3], 1e-5 * c[3]);
    }
}

TEST(DesignShelf, EqualGainsGiveAFlatFilterOfThatGain)
{
    for (double g : {0.25, 1.0, 3.0}) {
        const FirstOrderCoefs c = designShelf(g, 0.1, g, g);
        EXPECT_FLOAT_EQ(c.b0, static_cast<float>(g));
        // With q = -p the zero cancels the pole, which leaves b0 as the gain at every frequency.
        EXPECT_FLOAT_EQ(c.q, -c.p);
        for (double f : {0.0, 0.05, 0.1, 0.3, 0.5})
            EXPECT_NEAR(magnitudeAt(c, f), g, 1e-6 * g) << "f " << f;
    }
}

TEST(DesignShelf, CornerAboveLimitIsTreatedAsPointFourNine)
{
    const FirstOrderCoefs atLimit = designShelf(1.0, 0.49, 0.5, 0.25);
    for (double fc : {0.5, 0.6, 2.0}) {
        const FirstOrderCoefs c = designShelf(1.0, fc, 0.5, 0.25);
        // Exact equality is expected because a limited corner feeds the same numbers into the
        // design.
        EXPECT_EQ(c.b0, atLimit.b0);
        EXPECT_EQ(c.p, atLimit.p);
        EXPECT_EQ(c.q, atLimit.q);
    }
    EXPECT_NEAR(magnitudeAt(atLimit, 0.49), 0.5, 1e-5);
}

TEST(RunFirstOrder, ImpulseResponseFollowsTransferFunction)
{
    // h[0] = b0, h[n] = b0 (p + q) p^(n-1) for H = b0 (1 + q/z) / (1 - p/z).
    const FirstOrderCoefs c{0.75f, 0.5f, -0.25f};
    float state = 0.0f;
    EXPECT_FLOAT_EQ(runFirstOrder(state, 1.0f, c), 0.75f);
    // p + q = 0.25 makes the second sample 0.1875, and each later one is half the one before
    // because p = 0.5.
    float expected = 0.75f * 0.25f;
    for (int n = 1; n < 8; ++n) {
        EXPECT_FLOAT_EQ(runFirstOrder(state, 0.0f, c), expected) << "n " << n;
        expected *= 0.5f;
    }
}

TEST(RunFirstOrder, SettlesToTheZeroHertzGainOnConstantInput)
{
    const FirstOrderCoefs c = designShelf(0.5, 0.01, 0.7071, 1.0);
    float state = 0.0f;
    float y = 0.0f;
    // The pole is near 0.915, so 2000 samples leave nothing measurable of the transient.
    for (int n = 0; n < 2000; ++n)
        y = runFirstOrder(state, 1.0f, c);
    EXPECT_NEAR(y, 0.5f, 1e-4f);
}

TEST(RunFirstOrder, IdentityCoefficientsPassInputUnchanged)
{
    const FirstOrderCoefs identity;
    float state = 0.0f;
    for (float x : {1.0f, -0.5f, 3.25f, 0.0f, 1e-20f})
        EXPECT_EQ(runFirstOrder(state, x, identity), x);
}

// The probe of the network's ramps asks whether a cascade's peak stays within a limit without
// finding the peak; it must answer as the peak does, just above and just below it, for peaks at
// either end of the band and, as a low cut followed by a high cut has them, in between.
TEST(FirstOrderPair, WithinAnswersAsThePeakDoesOnBothSidesOfIt)
{
    std::mt19937 generator(17);
    std::uniform_real_distribution<double> gain(0.05, 2.0), pole(-0.95, 0.9995), zero(-0.999, 0.999);
    int interior = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const FirstOrderPower x = firstOrderPower(gain(generator), pole(generator), zero(generator));
        const FirstOrderPower y = firstOrderPower(gain(generator), pole(generator), zero(generator));
        const double peak = firstOrderPairPeak(x, y);
        const double ends = std::sqrt(std::max(x.a * y.a / (x.c * y.c), x.b * y.b / (x.e * y.e)));
        if (peak > ends * (1.0 + 1e-3))
            ++interior;
        SCOPED_TRACE(trial);
        EXPECT_TRUE(firstOrderPairWithin(x, y, peak * (1.0 + 1e-9)));
        EXPECT_FALSE(firstOrderPairWithin(x, y, peak * (1.0 - 1e-6)));
    }
    // The draw must hold the case a test of the two ends alone would pass.
    EXPECT_GT(interior, 100);
}
