#pragma once

#include <cmath>

// The step coefficient c of a one-pole follower y += (x - y) * c that has
// followed 99 % of a step after timeMs at sampleRate.
inline float smoothingCoefficient(float timeMs, float sampleRate)
{
    constexpr double kRemainingAfterTime = 0.01;
    const double exponent = 1000.0 / (static_cast<double>(timeMs) * static_cast<double>(sampleRate));
    return static_cast<float>(1.0 - std::pow(kRemainingAfterTime, exponent));
}
