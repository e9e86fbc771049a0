#pragma once

#include <cstdint>

// Decides whether the engine has anything to compute. Input at or above about
// -160 dB winds two timers up to 1; silence runs them down, the network timer
// over the longest decay time and the output timer over that plus the
// pre-delay. Awake while the network timer is above 0, in the tail while only
// the output timer is, asleep after that.
//
// The timers run down once per grid block of kGridFrames, counted from the
// reset, and a frame wakes the engine from that frame on, so the engine wakes,
// goes quiet and falls asleep at the same frames however a host cuts its audio
// into calls.
class SilenceDetector {
public:
    // The pattern of the float 1e-8: a frame whose two samples' magnitudes OR
    // to at least this wakes the engine.
    static constexpr int32_t kWakePattern = 0x322BCC77;
    static constexpr int kGridFrames = 64;

    void setSampleRate(float newSampleRate)
    {
        sampleRate = newSampleRate;
        stepsKnown = false;
    }
    void setOutputSpan(float spanMs)
    {
        outputSpanMs = spanMs;
        stepsKnown = false;
    }
    void setNetworkSpan(float spanMs)
    {
        networkSpanMs = spanMs;
        stepsKnown = false;
    }
    float getOutputSpan() const { return outputSpanMs; }
    float getNetworkSpan() const { return networkSpanMs; }

    // While set (Hold on) the timers stand still.
    void setHoldFlag(bool hold) { holdFlag = hold ? 1 : 0; }
    bool getHoldFlag() const { return holdFlag != 0; }

    // Observes the leading frames that share one state, at least one of them
    // (frames > 0), and returns how many; the state queries then tell theirs.
    // The frames may pass a grid point where the network runs on both sides.
    int observe(const float* left, const float* right, int frames);

    bool isAsleep() const { return outputTimer <= 0.0; }
    bool isNetworkIdle() const { return networkTimer <= 0.0; }

    void reset();

private:
    void countdown();

    uint8_t holdFlag = 0;
    bool stepsKnown = false;
    // Frames into the current grid block.
    int gridPhase = 0;
    double outputTimer = -1.0;
    double networkTimer = -1.0;
    float sampleRate = 44100.0f;
    float outputSpanMs = 20000.0f;
    float networkSpanMs = 20000.0f;
    // The two decrements of a grid block, kept so that a sleeping engine does
    // not divide twice per block; a span change acts on the fraction still to run.
    double outputStep = 0.0;
    double networkStep = 0.0;
};
