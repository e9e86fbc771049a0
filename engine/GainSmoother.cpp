/*
 * Stores the coefficient and target that next() uses; neither setter moves the current value.
 */
#include "engine/GainSmoother.h"

#include "engine/SmoothingCoefficient.h"

void GainSmoother::setSmoothingTime(float smoothingMs, float sampleRate)
{
    coef = smoothingCoefficient(smoothingMs, sampleRate);
}

void GainSmoother::setTarget(float value)
{
    target = flushTiny(value);
}
