/*
 * Checks a ramp that moves filter coefficients to a target by adding equal integer steps to the
 * bit patterns of floats. The helpers convert between coefficients and patterns, so a test can
 * compute each expected step itself and compare bits. A ramp is first snapped to its present
 * coefficients, then started with a target and a step count, then stepped or skipped until its
 * count reaches 0, after which it no longer writes to the coefficients.
 */
#include "engine/CoefRamp.h"

#include "engine/WetShelvingEq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace {

// Signed, because the distance between two patterns can be negative.
struct Patterns {
    int32_t b0, p, q;
};

// The three ramped quantities of a coefficient set, as patterns.
Patterns patternsOf(const FirstOrderCoefs& c)
{
    // p is ramped as kShift - p and q as q + kShift; coefsOf undoes exactly this, so the two must
    // change together.
    return {std::bit_cast<int32_t>(c.b0), std::bit_cast<int32_t>(CoefRamp::kShift - c.p),
            std::bit_cast<int32_t>(c.q + CoefRamp::kShift)};
}

// The coefficients that three patterns stand for.
FirstOrderCoefs coefsOf(const Patterns& patterns)
{
    return {std::bit_cast<float>(patterns.b0), CoefRamp::kShift - std::bit_cast<float>(patterns.p),
            std::bit_cast<float>(patterns.q) - CoefRamp::kShift};
}

// Compares bits because == would accept 0 for -0.
bool sameBits(const FirstOrderCoefs& a, const FirstOrderCoefs& b)
{
    return std::bit_cast<uint32_t>(a.b0) == std::bit_cast<uint32_t>(b.b0) &&
           std::bit_cast<uint32_t>(a.p) == std::bit_cast<uint32_t>(b.p) &&
           std::bit_cast<uint32_t>(a.q) == std::bit_cast<uint32_t>(b.q);
}

// Stands for coefficients nobody has written; any write by the ramp replaces it.
constexpr FirstOrderCoefs kSentinel{-7.0f, -7.0f, -7.0f};

class CoefRampTest : public ::testing::Test {
protected:
    CoefRampTest()
    {
        // The -18 dB low shelf at 100 Hz, 44100 Hz, from the identity.
        target = designLowShelf(100.0f / 44100.0f, 0.12589254f);
        // Snap comes before the patterns are taken, since passing p and q through the shifted form
        // can round them.
        ramp.snap(coefs);
        start = patternsOf(coefs);
    }

    CoefRamp ramp;
    FirstOrderCoefs coefs;
    FirstOrderCoefs target;
    Patterns start;
};

} // namespace

TEST(CoefRamp, FreshRampWritesNothing)
{
    CoefRamp ramp;
    FirstOrderCoefs coefs = kSentinel;
    ramp.step(coefs);
    ramp.skip(coefs, 100);
    EXPECT_TRUE(sameBits(coefs, kSentinel));
    EXPECT_EQ(ramp.getRampCount(), 0);
}

TEST_F(CoefRampTest, EachStepAddsTheTruncatedShareOfThePatternDistanceAndTheLastLandsOnTheTarget)
{
    for (int n : {1, 7, 1014, 4409}) {
        coefs = FirstOrderCoefs{};
        ramp.snap(coefs);
        ramp.start(target, n);
        const Patterns end = patternsOf(target);
        // Truncation toward zero: the quotient of a negative distance rounds up.
        const Patterns share = {(end.b0 - start.b0) / n, (end.p - start.p) / n, (end.q - start.q) / n};
        // Makes sure the negative case, where truncation and rounding down differ, is really
        // tested.
        ASSERT_LT(end.b0 - start.b0, 0);
        for (int k = 1; k < n; ++k) {
            ramp.step(coefs);
            const Patterns expected = {start.b0 + k * share.b0, start.p + k * share.p, start.q + k * share.q};
            ASSERT_TRUE(sameBits(coefs, coefsOf(expected))) << "n " << n << " step " << k;
        }
        // The shares alone may stop up to n - 1 units short; the last step lands.
        ramp.step(coefs);
        EXPECT_TRUE(sameBits(coefs, coefsOf(end))) << "n " << n;
        EXPECT_EQ(ramp.getRampCount(), 0);
        FirstOrderCoefs after = kSentinel;
        ramp.step(after);
        EXPECT_TRUE(sameBits(after, kSentinel)) << "n " << n;
    }
}

TEST_F(CoefRampTest, CountBelowOneIsOneStep)
{
    for (int n : {0, -5}) {
        coefs = FirstOrderCoefs{};
        ramp.snap(coefs);
        ramp.start(target, n);
        EXPECT_EQ(ramp.getRampCount(), 1);
        ramp.step(coefs);
        // b0 is ramped without a shift, so it can be compared with the target bit for bit.
        EXPECT_EQ(std::bit_cast<uint32_t>(coefs.b0), std::bit_cast<uint32_t>(target.b0));
        EXPECT_EQ(ramp.getRampCount(), 0);
    }
}

TEST_F(CoefRampTest, SkipLandsWhereTheSameNumberOfStepsLands)
{
    // Covers one step, a part, one step short of the end, the exact end and far beyond it.
    for (int skipped : {1, 100, 1013, 1014, 5000}) {
        CoefRamp stepped = ramp;
        FirstOrderCoefs steppedCoefs = coefs;
        stepped.start(target, 1014);
        for (int k = 0; k < skipped; ++k)
            stepped.step(steppedCoefs);

        CoefRamp skipping = ramp;
        FirstOrderCoefs skippedCoefs = coefs;
        skipping.start(target, 1014);
        // In sub-blocks, as a sleeping engine skips.
        for (int left = skipped; left > 0; left -= 64)
            skipping.skip(skippedCoefs, std::min(left, 64));

        EXPECT_TRUE(sameBits(skippedCoefs, steppedCoefs)) << skipped << " skipped";
        EXPECT_EQ(skipping.getRampCount(), stepped.getRampCount()) << skipped << " skipped";
    }
}

TEST_F(CoefRampTest, SnapMakesThePatternsExactlyTheTargetsAndStopsTheRamp)
{
    // Leaves the ramp unfinished, so the later step would still write if snap did not stop it.
    ramp.start(target, 1014);
    ramp.step(coefs);
    FirstOrderCoefs snapped = target;
    ramp.snap(snapped);
    EXPECT_EQ(ramp.getRampCount(), 0);
    EXPECT_TRUE(sameBits(snapped, coefsOf(patternsOf(target))));
    // p and q pass through the shifted form, so they may move by its rounding.
    EXPECT_EQ(snapped.b0, target.b0);
    EXPECT_NEAR(snapped.p, target.p, 1.2e-7f);
    EXPECT_NEAR(snapped.q, target.q, 1.2e-7f);
    FirstOrderCoefs after = kSentinel;
    ramp.step(after);
    EXPECT_TRUE(sameBits(after, kSentinel));
}
