/*
 * Maps parameters between the normalised range and engine units along linear, exponential or power
 * curves. engineUnit clamps a stored value, picks the scale for its index and runs toUnit; typed
 * entry goes the other way through toNormalised and clamps the result. The scales do no clamping,
 * so that stays with their callers.
 */
#include "effect/ParamScale.h"

#include "effect/ParameterTable.h"
#include "effect/ParameterText.h"

#include <cmath>

// Each conversion is worked in double precision and rounded to float once.

ParamScale::ParamScale(float minimum, float maximum) : minimum(minimum), maximum(maximum) {}

ParamScale::~ParamScale() = default;

LinearScale::LinearScale(float low, float high) : ParamScale(low, high) {}

float LinearScale::toUnit(float v) const
{
    const double t = v;
    // The weighted sum gives both ends exactly. On -18..6, 0.75 gives -4.5 + 4.5 = 0.
    return static_cast<float>((1.0 - t) * minimum + t * maximum);
}

float LinearScale::toNormalised(float x) const
{
    return static_cast<float>((static_cast<double>(x) - minimum) / (static_cast<double>(maximum) - minimum));
}

ExpScale::ExpScale(float low, float high) : ParamScale(low, high) {}

float ExpScale::toUnit(float v) const
{
    // Equal steps of v multiply by equal ratios, so both ends must be above zero. On 100..20000,
    // 0.5 gives about 1414.
    return static_cast<float>(minimum * std::pow(static_cast<double>(maximum) / minimum, static_cast<double>(v)));
}

float ExpScale::toNormalised(float x) const
{
    // An x of 0 gives minus infinity, which typed entry clamps to 0.
    return static_cast<float>(std::log(static_cast<double>(x) / minimum) /
                              std::log(static_cast<double>(maximum) / minimum));
}

// minimum and maximum are therefore not in the engine unit: 0..500 with exponent 2 keeps 0 and
// about 22.36.
PowerScale::PowerScale(float low, float high, float exponent)
    : ParamScale(static_cast<float>(std::pow(static_cast<double>(low), 1.0 / exponent)),
                 static_cast<float>(std::pow(static_cast<double>(high), 1.0 / exponent))),
      exponent(exponent)
{
}

float PowerScale::toUnit(float v) const
{
    const double t = v;
    // For 0..500, 0.5 gives 11.18 squared, about 125. With exponent 2, -0.5 would give 125 too, so
    // v must not be negative.
    return static_cast<float>(std::pow((1.0 - t) * minimum + t * maximum, static_cast<double>(exponent)));
}

float PowerScale::toNormalised(float x) const
{
    return static_cast<float>((std::pow(static_cast<double>(x), 1.0 / exponent) - minimum) /
                              (static_cast<double>(maximum) - minimum));
}

const ExpScale timeScale(100.0f, 20000.0f);
const ExpScale lowXOverScale(25.0f, 1000.0f);
const ExpScale highXOverScale(500.0f, 22000.0f);
const ExpScale timeMultScale(0.1f, 4.0f);
const ExpScale roomScale(12.0f, 192.0f);
const LinearScale efficiencyScale(1.0f, 64.0f);
const PowerScale preDelayScale(0.0f, 500.0f, 2.0f);
const ExpScale lowShelfFreqScale(25.0f, 6000.0f);
const ExpScale highShelfFreqScale(250.0f, 22000.0f);
const LinearScale shelfGainScale(-18.0f, 6.0f);
const LinearScale seedScale(3966889.0f, 8334647.0f);
const PowerScale gateAmountScale(0.0f, 1.0f, 2.0f);
const LinearScale gateAttackScale(10.0f, 1500.0f);
const LinearScale gateReleaseScale(10.0f, 1500.0f);
const ExpScale diffusionScale(10.0f, 20000.0f);

float engineUnit(int32_t index, float stored)
{
    float v = 0.0f;
    // NaN fails this comparison and leaves v at 0.
    if (stored > 0.0f)
        v = stored > 1.0f ? 1.0f : stored;
    switch (index) {
    case kTime:
        return timeScale.toUnit(v);
    case kLowXOverFreq:
        return lowXOverScale.toUnit(v);
    case kLowTimeMult:
    case kHighTimeMult:
        return timeMultScale.toUnit(v);
    case kHighXOverFreq:
        return highXOverScale.toUnit(v);
    case kRoomSize:
        return roomScale.toUnit(v);
    // Adding 0.5 before truncation rounds to the nearest count: 0.9 gives 7.3, then 7.
    case kEfficiency:
        // Full efficiency (1.0) is the fewest taps.
        return static_cast<float>(truncToInt32(efficiencyScale.toUnit(1.0f - v) + 0.5f));
    case kLowShelfFreq:
        return lowShelfFreqScale.toUnit(v);
    case kLowShelfGain:
    case kHighShelfGain:
        return shelfGainScale.toUnit(v);
    case kHighShelfFreq:
        return highShelfFreqScale.toUnit(v);
    case kSeed:
        // The fraction is cut, not rounded: 0.25 gives 5058828.5, then 5058828.
        return static_cast<float>(truncToInt32(seedScale.toUnit(v)));
    case kGateAmount:
        return gateAmountScale.toUnit(v);
    case kGateAttack:
        return gateAttackScale.toUnit(v);
    case kGateRelease:
        return gateReleaseScale.toUnit(v);
    case kDiffusion:
        return diffusionScale.toUnit(v);
    case kHold:
    case kSurroundRotate:
    case kFullQualityInExport:
        return v >= kSwitchOnFrom ? 1.0f : 0.0f;
    // An unknown index also ends here and gets its clamped value back.
    default: // Mix, Width, Pre-delay, Surround Balance and Distance
        return v;
    }
}
