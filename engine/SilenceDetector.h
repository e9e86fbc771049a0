#pragma once

#include <cstdint>

// Decides per sub-block whether the engine has anything to compute. Input at
// or above about -160 dB winds two timers up to 1; silence runs them down, the
// network timer over the longest decay time and the output timer over that
// plus the pre-delay. Awake while the network timer is above 0, in the tail
// while only the output timer is, asleep after that.
class SilenceDetector {
public:
    // The pattern of the float 1e-8: any sample of at least this magnitude
    // makes the OR of the block's magnitudes at least this large.
    static constexpr int32_t kWakePattern = 0x322BCC77;

    void setSampleRate(float newSampleRate)
    {
        sampleRate = newSampleRate;
        stepFrames = -1;
    }
    void setOutputSpan(float spanMs)
    {
        outputSpanMs = spanMs;
        stepFrames = -1;
    }
    void setNetworkSpan(float spanMs)
    {
        networkSpanMs = spanMs;
        stepFrames = -1;
    }
    float getOutputSpan() const { return outputSpanMs; }
    float getNetworkSpan() const { return networkSpanMs; }

    // While set (Hold on) the timers stand still.
    void setHoldFlag(bool hold) { holdFlag = hold ? 1 : 0; }
    bool getHoldFlag() const { return holdFlag != 0; }

    void countdown(int frames);

    // Counts the frames down, then wakes the engine if the block is not silent,
    // so a block that wakes it is processed in full.
    void observe(const float* left, const float* right, int frames);

    bool isAsleep() const { return outputTimer <= 0.0; }
    bool isNetworkIdle() const { return networkTimer <= 0.0; }

    void reset();

private:
    uint8_t holdFlag = 0;
    double outputTimer = -1.0;
    double networkTimer = -1.0;
    float sampleRate = 44100.0f;
    float outputSpanMs = 20000.0f;
    float networkSpanMs = 20000.0f;
    // The two decrements for stepFrames frames, kept so that a sleeping
    // engine does not divide twice per sub-block; -1 when they must be
    // worked out again.
    int stepFrames = -1;
    double outputStep = 0.0;
    double networkStep = 0.0;
};
