#include "engine/SilenceDetector.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void SilenceDetector::countdown(int frames)
{
    if (holdFlag != 0)
        return;
    if (frames != stepFrames) {
        const double rate = static_cast<double>(sampleRate);
        outputStep = frames * 1000.0 / (static_cast<double>(outputSpanMs) * rate);
        networkStep = frames * 1000.0 / (static_cast<double>(networkSpanMs) * rate);
        stepFrames = frames;
    }
    outputTimer -= outputStep;
    networkTimer -= networkStep;
}

void SilenceDetector::observe(const float* left, const float* right, int frames)
{
    countdown(frames);

    // One OR per sample instead of a comparison: the result is at least as
    // large as the largest magnitude, and may be larger for a block of small
    // samples, which only wakes the engine a little early.
    uint32_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    // Four at a time: a sleeping engine does little else.
    __m128i lanes = _mm_setzero_si128();
    for (; i + 4 <= frames; i += 4) {
        lanes = _mm_or_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)));
        lanes = _mm_or_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)));
    }
    lanes = _mm_or_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_or_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    bits = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
#endif
    for (; i < frames; ++i)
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
