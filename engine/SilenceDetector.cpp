#include "engine/SilenceDetector.h"

#include <bit>

void SilenceDetector::countdown(int frames)
{
    if (holdFlag != 0)
        return;
    const double rate = static_cast<double>(sampleRate);
    outputTimer -= frames * 1000.0 / (static_cast<double>(outputSpanMs) * rate);
    networkTimer -= frames * 1000.0 / (static_cast<double>(networkSpanMs) * rate);
}

void SilenceDetector::observe(const float* left, const float* right, int frames)
{
    countdown(frames);

    // One OR per sample instead of a comparison: the result is at least as
    // large as the largest magnitude, and may be larger for a block of small
    // samples, which only wakes the engine a little early.
    uint32_t bits = 0;
    for (int i = 0; i < frames; ++i)
        bits |= std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i]);
    bits &= 0x7FFFFFFFu;
    if (static_cast<int32_t>(bits) >= kWakePattern) {
        outputTimer = 1.0;
        networkTimer = 1.0;
    }
}

void SilenceDetector::reset()
{
    outputTimer = -1.0;
    networkTimer = -1.0;
}
