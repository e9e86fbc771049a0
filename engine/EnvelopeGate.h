#pragma once

#include "engine/GainSmoother.h"

// Follows the power of one dry input channel with separate attack and release
// times and turns it into a gain for that side's wet signal: the smoothed power
// raised to half the gating amount, so amount 1 scales the wet signal by the
// input's smoothed amplitude and amount 0 leaves it alone.
class EnvelopeGate {
public:
    EnvelopeGate();

    // Recomputes both coefficients, so a time keeps its length at the new rate
    // even when its own setter is not called again.
    void setSampleRate(float sampleRate);
    void setEnvAttack(float attackMs);
    void setEnvRelease(float releaseMs);
    // amount 0..1; the gain is envelope^(amount / 2). A change moves there
    // over kAmountSmoothingMs, as the output gains do, so it does not click.
    void setEnvAmount(float amount);

    float getEnvAmount() const { return exponent * 2.0f; }
    float getEnvAttack() const { return attackMs; }
    float getEnvRelease() const { return releaseMs; }

    void reset();

    // Gain for the input sample x. Inline, as it runs for every frame.
    float process(float x)
    {
        const float d = x * x + kEnvelopeFloor - envelope;
        // Both coefficients at hand, so the choice compiles to a select
        // rather than a branch on the music.
        const float rise = attackCoef;
        const float fall = releaseCoef;
        envelope += d * (d > 0.0f ? rise : fall);
        if (envelope > 1.0f)
            envelope = 1.0f;
        const float e = amountNow.isSettled() ? exponent : amountNow.next();
        if (e <= 0.0f)
            return 1.0f;
        return gainFor(envelope, e);
    }

    // Advances the envelope over frames of silence that are not processed.
    void idle(int frames);

private:
    // Its stereo block routine runs both sides of the frame loop in one vector.
    friend class ReverbEngine;

    // Keeps the power function defined after long silence; its square root,
    // about 1e-15, is the gain that silence leaves at amount 1.
    static constexpr float kEnvelopeFloor = 1e-30f;
    static constexpr float kAmountSmoothingMs = 10.0f;

    static float gainFor(float power, float exponent);

    float sampleRate;
    float attackMs;
    float releaseMs;
    float attackCoef;
    float releaseCoef;
    float envelope;
    float exponent;
    // The exponent in use, moving towards `exponent`.
    TwoStageSmoother amountNow;
    // The release over idleFrames frames, kept so that a sleeping engine
    // does not raise to a power per sub-block; -1 when it must be worked out
    // again.
    int idleFrames = -1;
    double idleDecay = 1.0;
};
