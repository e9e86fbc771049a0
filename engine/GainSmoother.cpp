#include "engine/GainSmoother.h"

#include "engine/SmoothingCoefficient.h"

#include <cmath>

namespace {

constexpr float kZeroThreshold = 1e-20f;

float flushTiny(float value)
{
    return std::fabs(value) < kZeroThreshold ? 0.0f : value;
}

} // namespace

void GainSmoother::setSmoothingTime(float smoothingMs, float sampleRate)
{
    coef = smoothingCoefficient(smoothingMs, sampleRate);
}

void GainSmoother::setTarget(float value)
{
    target = flushTiny(value);
}

float GainSmoother::next()
{
    current = flushTiny(current + (target - current) * coef);
    return current;
}
