#pragma once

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
    // amount 0..1; the gain is envelope^(amount / 2).
    void setEnvAmount(float amount);

    float getEnvAmount() const { return exponent * 2.0f; }
    float getEnvAttack() const { return attackMs; }
    float getEnvRelease() const { return releaseMs; }

    void reset();

    // Gain for the input sample x.
    float process(float x);

    // Advances the envelope over frames of silence that are not processed.
    void idle(int frames);

private:
    float sampleRate;
    float attackMs;
    float releaseMs;
    float attackCoef;
    float releaseCoef;
    float envelope;
    float exponent;
};
