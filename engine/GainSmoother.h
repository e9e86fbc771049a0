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

// Two one-pole stages in a row: the value leaves its old level with zero
// slope, where a single stage turns sharply, so a crossfade between two
// different signals (routings, speaker shares) does not click. Each stage
// lands on its target once within kLanding of it: a one-pole in floats can
// stop a few units short for good, and a balance of 1 must give the rear
// exactly nothing.
class TwoStageSmoother {
public:
    // A step is about 99 % complete after smoothingMs.
    void setSmoothingTime(float smoothingMs, float sampleRate)
    {
        first.setSmoothingTime(0.5f * smoothingMs, sampleRate);
        second.setSmoothingTime(0.5f * smoothingMs, sampleRate);
    }
    void setTarget(float value) { first.setTarget(value); }
    float next()
    {
        float a = first.next();
        if (std::fabs(first.getTarget() - a) < kLanding) {
            first.snap();
            a = first.getCurrent();
        }
        second.setTarget(a);
        const float b = second.next();
        if (std::fabs(a - b) < kLanding) {
            second.snap();
            return second.getCurrent();
        }
        return b;
    }
    void snap()
    {
        first.snap();
        second.setTarget(first.getCurrent());
        second.snap();
    }
    bool isSettled() const
    {
        return first.isSettled() && second.isSettled() && second.getTarget() == first.getTarget();
    }
    float getCurrent() const { return second.getCurrent(); }

private:
    static constexpr float kLanding = 1e-4f;

    GainSmoother first;
    GainSmoother second;
};
