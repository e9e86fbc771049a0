#pragma once

#include <cmath>

// One-pole smoothing of a gain of the output matrix, so that parameter
// changes do not click. Values below 1e-20 in magnitude are taken as 0, so a
// gain falling to 0 settles exactly instead of running into denormals.
class GainSmoother {
public:
    // A step is 99 % complete after smoothingMs.
    void setSmoothingTime(float smoothingMs, float sampleRate);
    void setTarget(float value);

    // The smoothed value for the next sample. Inline: the block routines
    // call it three times a frame.
    float next()
    {
        current = flushTiny(current + (target - current) * coef);
        return current;
    }

    void snap() { current = target; }

    // What frames calls of next() would do, for a sleeping engine: a change
    // made while nothing sounds must not reach the next note half done.
    void skip(int frames)
    {
        for (int i = 0; i < frames && !isSettled(); ++i)
            next();
    }

    // The next values equal the present one, bit for bit: next() would add
    // zero, which only a negative zero would notice.
    bool isSettled() const { return current == target && !std::signbit(current); }
    float getTarget() const { return target; }
    float getCurrent() const { return current; }

private:
    static constexpr float kZeroThreshold = 1e-20f;

    static float flushTiny(float value) { return std::fabs(value) < kZeroThreshold ? 0.0f : value; }

    float coef = 1.0f;
    float target = 1.0f;
    float current = 1.0f;
};
