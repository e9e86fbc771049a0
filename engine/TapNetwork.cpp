#include "engine/TapNetwork.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#if defined(__SSE__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define SONAVILLA_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define SONAVILLA_PREFETCH(address) __builtin_prefetch(address, 1, 3)
#endif

namespace {

// How far ahead of the next record's taps the prefetching variant asks for
// memory: far enough to hide a cache miss, near enough to stay cached.
constexpr std::uint32_t kPrefetchAheadSamples = 6;

} // namespace

TapNetwork::TapNetwork()
    : numTaps(2), bufferLength(1), position(0), inputGain(0.0f), inputGainStep(0.0f), outputGain(0.0f),
      outputGainStep(0.0f), diffusion(0.0f), gainRampCount(0), coefRampCount(0), maxTapIndex(0)
{
    for (int i = 0; i < kMaxNetworkTaps; ++i) {
        TapRecord& r = records[i / 2];
        sortedTaps[i] = (i % 2 == 0) ? &r.offsetLeft : &r.offsetRight;
    }
    for (auto& row : increments)
        std::fill(std::begin(row), std::end(row), 0.0f);
    for (auto& r : records)
        r = TapRecord{};
    buffer[0] = 0.0f;
}

void TapNetwork::configure(int numTapsIn, int bufferLengthIn, const int* positions, const float* outA,
                           const float* outB)
{
    assert(numTapsIn >= 2 && numTapsIn <= kMaxNetworkTaps && numTapsIn % 2 == 0);
    assert(bufferLengthIn >= numTapsIn && bufferLengthIn <= kMaxBufferFloats);
    numTaps = numTapsIn;
    bufferLength = bufferLengthIn;
    position = 0;

    for (int k = 0; k < numTaps / 2; ++k) {
        TapRecord& r = records[k];
        assert(positions[2 * k] >= 0 && positions[2 * k] < bufferLength);
        assert(positions[2 * k + 1] >= 0 && positions[2 * k + 1] < bufferLength);
        r.offsetLeft = static_cast<std::uint32_t>(positions[2 * k]);
        r.offsetRight = static_cast<std::uint32_t>(positions[2 * k + 1]);
        r.outALeft = outA[2 * k];
        r.outARight = outA[2 * k + 1];
        r.outBLeft = outB[2 * k];
        r.outBRight = outB[2 * k + 1];
        r.state1Left = r.state1Right = 0.0f;
        r.state2Left = r.state2Right = 0.0f;
        r.allpassLeft = r.allpassRight = 0.0f;
    }

    // Sorted once here so that the per-sample wrap test looks at one tap only.
    for (int i = 0; i < numTaps; ++i) {
        TapRecord& r = records[i / 2];
        sortedTaps[i] = (i % 2 == 0) ? &r.offsetLeft : &r.offsetRight;
    }
    for (int i = 1; i < numTaps; ++i) {
        for (int j = i; j < numTaps; ++j) {
            if (*sortedTaps[i - 1] > *sortedTaps[j])
                std::swap(sortedTaps[i - 1], sortedTaps[j]);
        }
    }

    coefRampCount = 0;
    maxTapIndex = numTaps - 1;
}

void TapNetwork::setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                                 const float* zero2, const float* pole2, int rampSamples)
{
    const int numRecords = numTaps / 2;
    if (rampSamples < 1) {
        for (int k = 0; k < numRecords; ++k) {
            TapRecord& r = records[k];
            const int L = 2 * k, R = 2 * k + 1;
            r.gain1Left = gain1[L];
            r.gain1Right = gain1[R];
            r.pole1Left = pole1[L];
            r.pole1Right = pole1[R];
            r.zeroPole1Left = zero1[L] + pole1[L];
            r.zeroPole1Right = zero1[R] + pole1[R];
            r.gain2Left = gain2[L];
            r.gain2Right = gain2[R];
            r.pole2Left = pole2[L];
            r.pole2Right = pole2[R];
            r.zeroPole2Left = zero2[L] + pole2[L];
            r.zeroPole2Right = zero2[R] + pole2[R];
        }
        coefRampCount = 0;
        return;
    }

    const float perSample = 1.0f / static_cast<float>(rampSamples);
    for (int k = 0; k < numRecords; ++k) {
        const TapRecord& r = records[k];
        const int L = 2 * k, R = 2 * k + 1;
        float* inc = increments[k];
        inc[0] = (gain1[L] - r.gain1Left) * perSample;
        inc[1] = (gain1[R] - r.gain1Right) * perSample;
        inc[2] = ((zero1[L] + pole1[L]) - r.zeroPole1Left) * perSample;
        inc[3] = ((zero1[R] + pole1[R]) - r.zeroPole1Right) * perSample;
        inc[4] = (pole1[L] - r.pole1Left) * perSample;
        inc[5] = (pole1[R] - r.pole1Right) * perSample;
        inc[6] = (gain2[L] - r.gain2Left) * perSample;
        inc[7] = (gain2[R] - r.gain2Right) * perSample;
        inc[8] = ((zero2[L] + pole2[L]) - r.zeroPole2Left) * perSample;
        inc[9] = ((zero2[R] + pole2[R]) - r.zeroPole2Right) * perSample;
        inc[10] = (pole2[L] - r.pole2Left) * perSample;
        inc[11] = (pole2[R] - r.pole2Right) * perSample;
    }
    coefRampCount = rampSamples;
}

void TapNetwork::setGains(float inputGainIn, float outputGainIn, int rampSamples)
{
    if (rampSamples < 1) {
        inputGain = inputGainIn;
        outputGain = outputGainIn;
        gainRampCount = 0;
        return;
    }
    gainRampCount = rampSamples;
    inputGainStep = (inputGainIn - inputGain) / static_cast<float>(rampSamples);
    outputGainStep = (outputGainIn - outputGain) / static_cast<float>(rampSamples);
}

void TapNetwork::setDiffusion(float coefficient)
{
    diffusion = coefficient;
}

void TapNetwork::stepCoefficientRamp(float steps)
{
    const int numRecords = numTaps / 2;
    for (int k = 0; k < numRecords; ++k) {
        TapRecord& r = records[k];
        const float* inc = increments[k];
        r.gain1Left += steps * inc[0];
        r.gain1Right += steps * inc[1];
        r.zeroPole1Left += steps * inc[2];
        r.zeroPole1Right += steps * inc[3];
        r.pole1Left += steps * inc[4];
        r.pole1Right += steps * inc[5];
        r.gain2Left += steps * inc[6];
        r.gain2Right += steps * inc[7];
        r.zeroPole2Left += steps * inc[8];
        r.zeroPole2Right += steps * inc[9];
        r.pole2Left += steps * inc[10];
        r.pole2Right += steps * inc[11];
    }
}

template <bool kPrefetch>
void TapNetwork::run(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                     float* out3)
{
    const int numRecords = numTaps / 2;
    const std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
    const float c = diffusion;
    std::uint32_t pos = position;

    for (int i = 0; i < frames; ++i) {
        const float xL = inputGain * inLeft[i];
        const float xR = inputGain * inRight[i];
        if (gainRampCount > 0) {
            --gainRampCount;
            inputGain += inputGainStep;
            outputGain += outputGainStep;
        }
        if (coefRampCount > 0) {
            --coefRampCount;
            stepCoefficientRamp(1.0f);
        }

        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        // Alternating the rotation's sign per record keeps the pairs from all
        // turning the same way.
        float sign = 1.0f;
        for (int k = 0; k < numRecords; ++k) {
            TapRecord& r = records[k];
            const std::uint32_t indexLeft = pos + r.offsetLeft;
            const std::uint32_t indexRight = pos + r.offsetRight;
            if constexpr (kPrefetch) {
                if (k + 1 < numRecords) {
                    std::uint32_t aheadLeft = pos + records[k + 1].offsetLeft + kPrefetchAheadSamples;
                    std::uint32_t aheadRight = pos + records[k + 1].offsetRight + kPrefetchAheadSamples;
                    aheadLeft -= aheadLeft >= length ? length : 0;
                    aheadRight -= aheadRight >= length ? length : 0;
                    SONAVILLA_PREFETCH(buffer + aheadLeft);
                    SONAVILLA_PREFETCH(buffer + aheadRight);
                }
            }
            const float rL = buffer[indexLeft];
            const float rR = buffer[indexRight];
            a0 += rL * r.outALeft;
            a1 += rL * r.outBLeft;
            a2 += rR * r.outARight;
            a3 += rR * r.outBRight;
            const float u = rL + sign * rR + xL;
            const float v = rR - sign * rL + xR;
            sign = -sign;
            const float wL = runTap(u, r.gain1Left, r.zeroPole1Left, r.pole1Left, r.state1Left, r.gain2Left,
                                     r.zeroPole2Left, r.pole2Left, r.state2Left, c, r.allpassLeft);
            const float wR = runTap(v, r.gain1Right, r.zeroPole1Right, r.pole1Right, r.state1Right, r.gain2Right,
                                     r.zeroPole2Right, r.pole2Right, r.state2Right, c, r.allpassRight);
            buffer[indexLeft] = wL;
            buffer[indexRight] = wR;
        }

        // Only the tap with the largest offset can have reached the end.
        ++pos;
        while (pos + *sortedTaps[maxTapIndex] >= length) {
            *sortedTaps[maxTapIndex] -= length;
            if (--maxTapIndex < 0)
                maxTapIndex += numTaps;
        }

        out0[i] = a0 * outputGain;
        out1[i] = a1 * outputGain;
        out2[i] = a2 * outputGain;
        out3[i] = a3 * outputGain;
    }
    position = pos;
}

void TapNetwork::advanceTaps(int frames)
{
    const std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
    position += static_cast<std::uint32_t>(frames);
    while (position + *sortedTaps[maxTapIndex] >= length) {
        *sortedTaps[maxTapIndex] -= length;
        if (--maxTapIndex < 0)
            maxTapIndex += numTaps;
    }
}

void TapNetwork::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                         float* out2, float* out3)
{
    run<false>(frames, inLeft, inRight, out0, out1, out2, out3);
}

void TapNetwork::skip(int frames)
{
    // A negative count would run the ramps backwards past their start.
    if (frames < 1)
        return;
    if (gainRampCount > 0) {
        const int m = std::min(gainRampCount, frames);
        gainRampCount -= m;
        inputGain += static_cast<float>(m) * inputGainStep;
        outputGain += static_cast<float>(m) * outputGainStep;
    }
    if (coefRampCount > 0) {
        const int m = std::min(coefRampCount, frames);
        coefRampCount -= m;
        stepCoefficientRamp(static_cast<float>(m));
    }
}

void TapNetwork::clear()
{
    std::fill(buffer, buffer + bufferLength, 0.0f);
    for (int k = 0; k < kMaxRecords; ++k) {
        TapRecord& r = records[k];
        r.state1Left = r.state1Right = 0.0f;
        r.state2Left = r.state2Right = 0.0f;
        r.allpassLeft = r.allpassRight = 0.0f;
    }
}

void TapNetwork::clearSpan(int first, int count)
{
    assert(first >= 0 && count >= 0 && first + count <= kMaxBufferFloats);
    std::fill(buffer + first, buffer + first + count, 0.0f);
}

void TapNetworkPrefetch::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                                 float* out2, float* out3)
{
    run<true>(frames, inLeft, inRight, out0, out1, out2, out3);
}

// The vector variant falls back on the plain loop for layouts it cannot order.
template void TapNetwork::run<false>(int, const float*, const float*, float*, float*, float*, float*);
