#pragma once

#include <cstdint>

// Conversions between a parameter's normalised host value (0..1) and its
// engine unit (milliseconds, hertz, decibels, factors, counts).

class ParamScale {
public:
    ParamScale(float minimum, float maximum);
    virtual ~ParamScale();
    virtual float toUnit(float v) const = 0;
    virtual float toNormalised(float x) const = 0;

    float minimum;
    float maximum;
};

class LinearScale : public ParamScale {
public:
    LinearScale(float low, float high);
    float toUnit(float v) const override;
    float toNormalised(float x) const override;
};

class ExpScale : public ParamScale {
public:
    ExpScale(float low, float high);
    float toUnit(float v) const override;
    float toNormalised(float x) const override;
};

// Stores the exponent-th roots of its ends, so that toUnit still runs from
// low to high along a power curve.
class PowerScale : public ParamScale {
public:
    PowerScale(float low, float high, float exponent);
    float toUnit(float v) const override;
    float toNormalised(float x) const override;

    float exponent;
};

// Process-wide constants, built when the library loads.
extern const ExpScale timeScale;
extern const ExpScale lowXOverScale;
extern const ExpScale highXOverScale;
extern const ExpScale timeMultScale;
extern const ExpScale roomScale;
extern const LinearScale efficiencyScale;
extern const PowerScale preDelayScale;
extern const ExpScale lowShelfFreqScale;
extern const ExpScale highShelfFreqScale;
extern const LinearScale shelfGainScale;
extern const LinearScale seedScale;
extern const PowerScale gateAmountScale;
extern const LinearScale gateAttackScale;
extern const LinearScale gateReleaseScale;
extern const ExpScale diffusionScale;

// A switch (Hold, Surround Rotate, Full Quality In Export) is on from this
// normalised value up, whether the value is stored, typed or dragged.
inline constexpr float kSwitchOnFrom = 0.5f;

// Parameter index's stored normalised value in the unit of the engine setter
// it goes to, on the scale above that belongs to it. A stored value outside
// 0..1 counts as the nearer end and NaN as 0, as the engine plays it: square
// roots of negative gains and runaway scales would otherwise turn the output
// into NaN. Mix, Width, Pre-delay and the surround placement stay normalised,
// the switches give 1 or 0, Efficiency the tap pairs and Seed the layout
// seed, both whole numbers (exact in a float).
float engineUnit(int32_t index, float stored);
