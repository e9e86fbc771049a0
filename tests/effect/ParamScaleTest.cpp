/*
 * Checks the curves that carry a stored 0..1 parameter value to the number the engine works with,
 * and back. The first tests run one table of scales through both directions, the next pin the
 * exponential, linear and squared shapes to fixed numbers, and the last goes through engineUnit,
 * which clamps the stored value before the parameter's scale is applied. Programs store the
 * normalised value, so moving an end of a scale changes what a saved program means.
 */
#include "effect/ParamScale.h"
#include "effect/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ScaleCase {
    const char* name;
    // A reference, so the table reads the scale objects themselves and not copies of them.
    const ParamScale& scale;
    float low;
    float high;
};

const ScaleCase kScales[] = {
    {"time", timeScale, 100.0f, 20000.0f},
    {"lowXOver", lowXOverScale, 25.0f, 1000.0f},
    {"highXOver", highXOverScale, 500.0f, 22000.0f},
    {"timeMult", timeMultScale, 0.1f, 4.0f},
    {"room", roomScale, 12.0f, 192.0f},
    {"efficiency", efficiencyScale, 1.0f, 64.0f},
    {"preDelay", preDelayScale, 0.0f, 500.0f},
    {"lowShelfFreq", lowShelfFreqScale, 25.0f, 6000.0f},
    {"highShelfFreq", highShelfFreqScale, 250.0f, 22000.0f},
    {"shelfGain", shelfGainScale, -18.0f, 6.0f},
    {"seed", seedScale, 3966889.0f, 8334647.0f},
    {"gateAmount", gateAmountScale, 0.0f, 1.0f},
    {"gateAttack", gateAttackScale, 10.0f, 1500.0f},
    {"gateRelease", gateReleaseScale, 10.0f, 1500.0f},
    {"diffusion", diffusionScale, 10.0f, 20000.0f},
};

} // namespace

TEST(ParamScale, EveryScaleRunsFromItsLowToItsHighEnd)
{
    for (const ScaleCase& c : kScales) {
        // The tolerance grows with the high end: 0.02 for time, whose top is 20000, but 6e-6 for
        // shelf gain, whose top is 6.
        EXPECT_NEAR(c.scale.toUnit(0.0f), c.low, 1e-6f * std::abs(c.high)) << c.name;
        EXPECT_NEAR(c.scale.toUnit(1.0f), c.high, 1e-6f * std::abs(c.high)) << c.name;
    }
}

TEST(ParamScale, ToNormalisedInvertsToUnitAcrossTheRange)
{
    for (const ScaleCase& c : kScales) {
        for (float v : {0.05f, 0.25f, 0.5f, 0.75f, 0.95f})
            EXPECT_NEAR(c.scale.toNormalised(c.scale.toUnit(v)), v, 2e-6f) << c.name << " at " << v;
    }
}

TEST(ParamScale, ShapesFollowTheirRule)
{
    // Exponential: the middle is the geometric mean of the ends.
    EXPECT_NEAR(timeScale.toUnit(0.5f), 1414.2136f, 1e-3f);
    // Linear: the middle is the arithmetic mean.
    EXPECT_FLOAT_EQ(shelfGainScale.toUnit(0.5f), -6.0f);
    // Power 2 from 0: a quarter of the top at half way.
    EXPECT_NEAR(preDelayScale.toUnit(0.5f), 125.0f, 1e-4f);
    // Gate amount runs to 1, so the curve is the plain square: 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(gateAmountScale.toUnit(0.5f), 0.25f, 1e-7f);
}

TEST(ParamScale, PowerScaleStoresTheRootsOfItsEnds)
{
    // The scale runs between the roots and raises the result afterwards, so the top of 500 is kept
    // as 22.36068. Half way is 11.18034, whose square is the 125 checked above.
    EXPECT_FLOAT_EQ(preDelayScale.minimum, 0.0f);
    EXPECT_NEAR(preDelayScale.maximum, 22.36068f, 1e-5f);
    EXPECT_FLOAT_EQ(preDelayScale.exponent, 2.0f);
}

TEST(ParamScale, DefaultProgramValuesLandOnRoundEngineUnits)
{
    // 22000 / 500 is 44, and 500 * 44^0.608475 is 5000; the tolerance absorbs the six digits of
    // the stored value.
    EXPECT_NEAR(highXOverScale.toUnit(0.608475f), 5000.0f, 0.1f);
    EXPECT_NEAR(timeMultScale.toUnit(0.436295f), 0.5f, 1e-5f);
    EXPECT_NEAR(highShelfFreqScale.toUnit(0.8239f), 10000.0f, 1.0f);
    EXPECT_NEAR(preDelayScale.toUnit(0.316228f), 50.0f, 1e-3f);
    EXPECT_NEAR(shelfGainScale.toUnit(0.333333f), -10.0f, 1e-4f);
}

// Clamping turns NaN into 0, so a NaN time becomes 100 ms. Efficiency runs backwards: 0.1 gives 64
// - 0.1 * 63 = 57.7, rounded to 58. Switches turn on at 0.5. Pre-delay stays at 0.5 here instead
// of becoming 125 ms.
TEST(ParamScale, EngineUnitTakesEachParameterOntoItsOwnScaleFromTheClampedValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t index;
        float stored;
        float unit;
    } cases[] = {
        {kTime, 2.0f, 20000.0f},
        {kTime, nan, 100.0f},
        {kLowXOverFreq, 1.0f, 1000.0f},
        {kHighXOverFreq, 0.0f, 500.0f},
        {kLowTimeMult, 1.0f, 4.0f},
        {kHighTimeMult, -1.0f, 0.1f},
        {kRoomSize, 1.0f, 192.0f},
        {kDiffusion, 0.0f, 10.0f},
        // Full efficiency is the fewest taps; the count is rounded to a whole one.
        {kEfficiency, 0.1f, 58.0f},
        {kEfficiency, 1.0f, 1.0f},
        {kEfficiency, -3.0f, 64.0f},
        {kSeed, 0.0f, 3966889.0f},
        {kSeed, 1.0f, 8334647.0f},
        {kLowShelfFreq, 1.0f, 6000.0f},
        {kHighShelfFreq, 0.0f, 250.0f},
        {kLowShelfGain, 0.5f, -6.0f},
        {kHighShelfGain, 1.0f, 6.0f},
        {kGateAmount, 0.5f, 0.25f},
        {kGateAttack, 0.0f, 10.0f},
        {kGateRelease, 1.0f, 1500.0f},
        {kHold, 0.49f, 0.0f},
        {kHold, 0.5f, 1.0f},
        {kSurroundRotate, 7.0f, 1.0f},
        {kFullQualityInExport, nan, 0.0f},
        // These reach the engine normalised.
        {kMix, 0.3f, 0.3f},
        {kWidth, 1.5f, 1.0f},
        {kPreDelay, 0.5f, 0.5f},
        {kSurroundBalance, 0.25f, 0.25f},
        {kSurroundDistance, -0.2f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(engineUnit(c.index, c.stored), c.unit) << kParameterInfo[c.index].title << " at " << c.stored;
}
