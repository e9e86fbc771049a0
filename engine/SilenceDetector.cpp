#include "engine/SilenceDetector.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool loudFrame(const float* left, const float* right, int i)
{
    const uint32_t bits = (std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i])) & 0x7FFFFFFFu;
    return static_cast<int32_t>(bits) >= SilenceDetector::kWakePattern;
}

// Whether any frame may be loud: one OR per sample instead of a comparison.
// The OR across frames may reach the pattern where no frame does; the frame
// test then decides.
bool mayBeLoud(const float* left, const float* right, int frames)
{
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
    return static_cast<int32_t>(bits) >= SilenceDetector::kWakePattern;
}

} // namespace

void SilenceDetector::countdown()
{
    if (holdFlag != 0)
        return;
    if (!stepsKnown) {
        const double rate = static_cast<double>(sampleRate);
        outputStep = kGridFrames * 1000.0 / (static_cast<double>(outputSpanMs) * rate);
        networkStep = kGridFrames * 1000.0 / (static_cast<double>(networkSpanMs) * rate);
        stepsKnown = true;
    }
    outputTimer -= outputStep;
    networkTimer -= networkStep;
}

int SilenceDetector::observe(const float* left, const float* right, int frames)
{
    if (gridPhase == 0)
        countdown();
    int n = std::min(frames, kGridFrames - gridPhase);
    int run = n;
    if (mayBeLoud(left, right, n)) {
        for (int i = 0; i < n; ++i) {
            if (loudFrame(left, right, i)) {
                // Awake before and after it, the frames share one state; else the
                // engine wakes at this frame.
                if (i == 0 || !isNetworkIdle()) {
                    outputTimer = 1.0;
                    networkTimer = 1.0;
                } else {
                    run = i;
                }
                break;
            }
        }
    }
    gridPhase = (gridPhase + run) % kGridFrames;
    // Past a grid point where the network runs on both sides: the frames
    // share one state, and one sub-block over them costs the engine one
    // network stretch where two short ones cost it nearly twice as much.
    while (run == n && run < frames && gridPhase == 0 && !isNetworkIdle() && !isAsleep()) {
        const double outputBefore = outputTimer;
        const double networkBefore = networkTimer;
        countdown();
        if (isNetworkIdle() || isAsleep()) {
            // The next call counts down again from here.
            outputTimer = outputBefore;
            networkTimer = networkBefore;
            break;
        }
        const int more = std::min(frames - run, kGridFrames);
        // Awake, a loud frame winds the timers up and cuts nothing.
        if (mayBeLoud(left + run, right + run, more)) {
            for (int i = 0; i < more; ++i) {
                if (loudFrame(left, right, run + i)) {
                    outputTimer = 1.0;
                    networkTimer = 1.0;
                    break;
                }
            }
        }
        n = more;
        run += more;
        gridPhase = more % kGridFrames;
    }
    return run;
}

void SilenceDetector::reset()
{
    outputTimer = -1.0;
    networkTimer = -1.0;
    gridPhase = 0;
}
