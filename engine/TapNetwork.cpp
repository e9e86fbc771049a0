#include "engine/TapNetwork.h"

#include "engine/FirstOrderShelf.h"
#include "engine/TapNetworkSchedule.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define SONAVILLA_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define SONAVILLA_PREFETCH(address) __builtin_prefetch(address, 1, 3)
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Fractions of a ramp at which its filters are tested: every 32nd, and
// halving towards both ends, where a pole close to 1 meets a gain not yet
// small and the loop gain can rise and fall within a few hundredths.
constexpr int kUniformProbes = 32;
constexpr double kEndProbes[] = {1.0 / 512, 1.0 / 256, 3.0 / 512, 1.0 / 128, 3.0 / 256,
                                 1.0 / 64,  3.0 / 128, 3.0 / 64,  5.0 / 64,  7.0 / 64};

// A tap's pair mixing has the gain sqrt 2; with it the largest gain of a loop
// through the tap. The tolerance covers the rounding of lossless taps (Hold).
constexpr double kPairMixGain = 1.4142135623730951;
constexpr double kStableLoopGain = 1.0 + 1e-6;
constexpr double kRampStray = 1e-4;

// The largest gain once round a loop through a tap whose coefficients are v,
// in TapCoefficient order.
double tapLoopGain(const double* v)
{
    if (std::fabs(v[kPole1]) >= 1.0 || std::fabs(v[kPole2]) >= 1.0)
        return std::numeric_limits<double>::infinity();
    return kPairMixGain * firstOrderPairPeak(firstOrderPower(v[kGain1], v[kPole1], v[kZeroPole1] - v[kPole1]),
                                             firstOrderPower(v[kGain2], v[kPole2], v[kZeroPole2] - v[kPole2]));
}

// Whether that gain stays at most at limit. A path is probed at dozens of
// points for every tap a design moves, so the question is asked without
// finding the peak.
bool tapLoopWithin(const double* v, double limit)
{
    if (std::fabs(v[kPole1]) >= 1.0 || std::fabs(v[kPole2]) >= 1.0)
        return false;
    // firstOrderPower's terms, here where the compiler can keep them in registers.
    const auto power = [](double b0, double p, double q) {
        const double gg = b0 * b0;
        return FirstOrderPower{gg * (1.0 + q) * (1.0 + q), gg * (1.0 - q) * (1.0 - q), (1.0 - p) * (1.0 - p),
                               (1.0 + p) * (1.0 + p)};
    };
    return firstOrderPairWithin(power(v[kGain1], v[kPole1], v[kZeroPole1] - v[kPole1]),
                                power(v[kGain2], v[kPole2], v[kZeroPole2] - v[kPole2]), limit / kPairMixGain);
}

// tapLoopWithin at two points at once, each lane the same operations in the
// same order, so each answer is the one tapLoopWithin gives; the ramp
// planning asks it dozens of times per tap, and 32-bit code has few
// registers for one point's terms.
#if defined(__SSE2__)
// pair(c) gives coefficient c of the two points as one vector.
template <class Coefficients>
bool tapLoopWithinLanes(const Coefficients& pair, double limit)
{
    const __m128d one = _mm_set1_pd(1.0);
    const auto power = [&](int gain, int pole, int zeroPole, __m128d& a, __m128d& b, __m128d& c, __m128d& e) {
        const __m128d b0 = pair(gain), p = pair(pole), q = _mm_sub_pd(pair(zeroPole), p);
        const __m128d gg = _mm_mul_pd(b0, b0);
        const __m128d onePlusQ = _mm_add_pd(one, q), oneMinusQ = _mm_sub_pd(one, q);
        const __m128d oneMinusP = _mm_sub_pd(one, p), onePlusP = _mm_add_pd(one, p);
        a = _mm_mul_pd(_mm_mul_pd(gg, onePlusQ), onePlusQ);
        b = _mm_mul_pd(_mm_mul_pd(gg, oneMinusQ), oneMinusQ);
        c = _mm_mul_pd(oneMinusP, oneMinusP);
        e = _mm_mul_pd(onePlusP, onePlusP);
    };
    __m128d xa, xb, xc, xe, ya, yb, yc, ye;
    power(kGain1, kPole1, kZeroPole1, xa, xb, xc, xe);
    power(kGain2, kPole2, kZeroPole2, ya, yb, yc, ye);
    const double within = limit / kPairMixGain;
    const __m128d scale = _mm_set1_pd(within * within);
    const __m128d c2 = _mm_sub_pd(_mm_mul_pd(scale, _mm_mul_pd(xe, ye)), _mm_mul_pd(xb, yb));
    const __m128d c1 = _mm_sub_pd(_mm_mul_pd(scale, _mm_add_pd(_mm_mul_pd(xc, ye), _mm_mul_pd(xe, yc))),
                                  _mm_add_pd(_mm_mul_pd(xa, yb), _mm_mul_pd(xb, ya)));
    const __m128d c0 = _mm_sub_pd(_mm_mul_pd(scale, _mm_mul_pd(xc, yc)), _mm_mul_pd(xa, ya));
    const __m128d zero = _mm_setzero_pd();
    const __m128d rising = _mm_cmple_pd(_mm_mul_pd(c1, c1), _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(4.0), c0), c2));
    __m128d ok = _mm_and_pd(_mm_cmpge_pd(c0, zero), _mm_cmpge_pd(c2, zero));
    ok = _mm_and_pd(ok, _mm_or_pd(_mm_cmpge_pd(c1, zero), rising));
    // Poles on or outside the unit circle, as tapLoopWithin refuses them first.
    const __m128d magnitude = _mm_set1_pd(-0.0);
    ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_andnot_pd(magnitude, pair(kPole1)), one));
    ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_andnot_pd(magnitude, pair(kPole2)), one));
    return _mm_movemask_pd(ok) == 3;
}
#endif

bool tapLoopWithinBoth(const double* u, const double* v, double limit)
{
#if defined(__SSE2__)
    return tapLoopWithinLanes([&](int c) { return _mm_set_pd(v[c], u[c]); }, limit);
#else
    return tapLoopWithin(u, limit) && tapLoopWithin(v, limit);
#endif
}

// The same at two points t and u of the straight path from one tap to
// another, each coefficient formed lane by lane as from + t (to - from).
bool straightPathWithinAt(const double* from, const double* to, double t, double u, double limit)
{
#if defined(__SSE2__)
    const __m128d at = _mm_set_pd(u, t);
    return tapLoopWithinLanes(
        [&](int c) { return _mm_add_pd(_mm_set1_pd(from[c]), _mm_mul_pd(at, _mm_set1_pd(to[c] - from[c]))); }, limit);
#else
    double v[kTapCoefficients], w[kTapCoefficients];
    for (int c = 0; c < kTapCoefficients; ++c) {
        v[c] = from[c] + t * (to[c] - from[c]);
        w[c] = from[c] + u * (to[c] - from[c]);
    }
    return tapLoopWithinBoth(v, w, limit);
#endif
}

// A bound on that gain at every point of the straight path between two taps:
// along a straight line each section's gain, and its response's numerator at
// 0 Hz and at half the rate, are largest in magnitude at one end, and its
// denominators smallest at one end. It costs a few operations where probing
// the path costs dozens of evaluations, and where it lies clearly below 1 the
// path cannot come near instability however it bulges.
double straightPathLoopBound(const double* from, const double* to)
{
    const auto section = [&](int gain, int zeroPole, int pole) {
        const double p0 = from[pole], p1 = to[pole];
        if (std::fabs(p0) >= 1.0 || std::fabs(p1) >= 1.0)
            return std::numeric_limits<double>::infinity();
        const double g = std::max(std::fabs(from[gain]), std::fabs(to[gain]));
        const double atZero = std::max(std::fabs(1.0 - p0 + from[zeroPole]), std::fabs(1.0 - p1 + to[zeroPole])) /
                              std::min(1.0 - p0, 1.0 - p1);
        const double atHalf = std::max(std::fabs(1.0 + p0 - from[zeroPole]), std::fabs(1.0 + p1 - to[zeroPole])) /
                              std::min(1.0 + p0, 1.0 + p1);
        return g * std::max(atZero, atHalf);
    };
    return kPairMixGain * section(kGain1, kZeroPole1, kPole1) * section(kGain2, kZeroPole2, kPole2);
}

// The designed filters of record k's two taps, in the order of the record's ramped fields.
void packRecordCoefficients(int k, const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                            const float* zero2, const float* pole2, float* values)
{
    for (int side = 0; side < 2; ++side) {
        const int tap = 2 * k + side;
        values[rampedSlot(kGain1, side)] = gain1[tap];
        values[rampedSlot(kZeroPole1, side)] = zero1[tap] + pole1[tap];
        values[rampedSlot(kPole1, side)] = pole1[tap];
        values[rampedSlot(kGain2, side)] = gain2[tap];
        values[rampedSlot(kZeroPole2, side)] = zero2[tap] + pole2[tap];
        values[rampedSlot(kPole2, side)] = pole2[tap];
    }
}

} // namespace

TapNetwork::TapNetwork() : TapNetwork(nullptr) {}

TapNetwork::TapNetwork(float* sharedBuffer)
    : numTaps(2), bufferLength(1), position(0), inputGain(0.0f), inputGainStep(0.0f), outputGain(0.0f),
      outputGainStep(0.0f), inputGainTarget(0.0f), outputGainTarget(0.0f), diffusion(0.0f), gainRampCount(0),
      coefRampCount(0), maxTapIndex(0), ownBuffer(sharedBuffer ? nullptr : new float[kMaxBufferFloats]),
      wholeBuffer(sharedBuffer ? sharedBuffer : ownBuffer.get()), buffer(wholeBuffer)
{
    for (int i = 0; i < kMaxNetworkTaps; ++i) {
        TapRecord& r = records[i / 2];
        sortedTaps[i] = (i % 2 == 0) ? &r.offsetLeft : &r.offsetRight;
    }
    for (auto& row : increments)
        std::fill(std::begin(row), std::end(row), 0.0f);
    for (auto& row : rampTargets)
        std::fill(std::begin(row), std::end(row), 0.0f);
    for (auto& row : gainRatios)
        std::fill(std::begin(row), std::end(row), 1.0f);
    for (auto& r : records)
        r = TapRecord{};
    buffer[0] = 0.0f;
}

void TapNetwork::configure(int numTapsIn, int bufferLengthIn, const int* positions, const float* outA,
                           const float* outB)
{
    assert(numTapsIn >= 2 && numTapsIn <= kMaxNetworkTaps && numTapsIn % 2 == 0);
    assert(bufferLengthIn >= numTapsIn && bufferLengthIn <= bufferCapacity);
    numTaps = numTapsIn;
    bufferLength = bufferLengthIn;
    position = 0;

    for (int k = 0; k < numTaps / 2; ++k) {
        TapRecord& r = records[k];
        assert(positions[2 * k] >= 0 && positions[2 * k] < bufferLength);
        assert(positions[2 * k + 1] >= 0 && positions[2 * k + 1] < bufferLength);
        r.offsetLeft = static_cast<uint32_t>(positions[2 * k]);
        r.offsetRight = static_cast<uint32_t>(positions[2 * k + 1]);
        r.outALeft = outA[2 * k];
        r.outARight = outA[2 * k + 1];
        r.outBLeft = outB[2 * k];
        r.outBRight = outB[2 * k + 1];
        clearStates(r);
    }

    // Sorted once here so that the per-sample wrap test looks at one tap only.
    int byPlace[kMaxNetworkTaps];
    sortTapsByPosition(positions, numTaps, byPlace);
    for (int s = 0; s < numTaps; ++s) {
        const int i = byPlace[s];
        TapRecord& r = records[i / 2];
        sortedTaps[s] = (i % 2 == 0) ? &r.offsetLeft : &r.offsetRight;
    }
    shortestGap = bufferLength;
    for (int s = 0; s < numTaps; ++s) {
        const int from = positions[byPlace[s]];
        const int ahead = s + 1 < numTaps ? positions[byPlace[s + 1]] : positions[byPlace[0]] + bufferLength;
        shortestGap = std::min(shortestGap, ahead - from);
    }

    coefRampCount = 0;
    maxTapIndex = numTaps - 1;
    scaling = false;
}

void TapNetwork::setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                                 const float* zero2, const float* pole2, int rampSamples)
{
    const int numRecords = numTaps / 2;
    if (rampSamples < 1) {
        for (int k = 0; k < numRecords; ++k) {
            float values[kRampedPerRecord];
            packRecordCoefficients(k, gain1, zero1, pole1, gain2, zero2, pole2, values);
            setRampedCoefficients(records[k], values);
        }
        coefRampCount = 0;
        return;
    }

    const float perSample = 1.0f / static_cast<float>(rampSamples);
    for (int k = 0; k < numRecords; ++k) {
        const TapRecord& r = records[k];
        float* target = rampTargets[k];
        packRecordCoefficients(k, gain1, zero1, pole1, gain2, zero2, pole2, target);
        float present[kRampedPerRecord];
        getRampedCoefficients(r, present);
        float* inc = increments[k];
        for (int n = 0; n < kRampedPerRecord; ++n)
            inc[n] = (target[n] - present[n]) * perSample;
        for (int side = 0; side < 2; ++side) {
            double from[kTapCoefficients], to[kTapCoefficients];
            for (int c = 0; c < kTapCoefficients; ++c) {
                from[c] = present[rampedSlot(c, side)];
                to[c] = target[rampedSlot(c, side)];
            }
            planTapRamp(k, side, from, to, rampSamples);
        }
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
    inputGainTarget = inputGainIn;
    outputGainTarget = outputGainIn;
    inputGainStep = (inputGainIn - inputGain) / static_cast<float>(rampSamples);
    outputGainStep = (outputGainIn - outputGain) / static_cast<float>(rampSamples);
}

void TapNetwork::setDiffusion(float coefficient)
{
    diffusion = coefficient;
}

void TapNetwork::stepCoefficientRamp(int steps)
{
    const int numRecords = numTaps / 2;
    coefRampCount -= steps;
    if (coefRampCount <= 0) {
        coefRampCount = 0;
        for (int k = 0; k < numRecords; ++k)
            setRampedCoefficients(records[k], rampTargets[k]);
        return;
    }
    for (int k = 0; k < numRecords; ++k)
        stepRecordRamp(k, steps);
}

void TapNetwork::stepRecordRamp(int k, int steps)
{
    TapRecord& r = records[k];
    const float* inc = increments[k];
    const float* ratio = gainRatios[k];
    const float m = static_cast<float>(steps);
    for (int c = 0; c < kTapCoefficients; ++c) {
        for (int side = 0; side < 2; ++side) {
            float& value = r.*kTapCoefficientFields[c][side];
            const float step = inc[rampedSlot(c, side)];
            const int g = gainRatioSlot(c, side);
            if (g < 0)
                value += m * step;
            // A factor of 1 leaves the linear steps exactly as they were.
            else if (steps == 1)
                value = value * ratio[g] + step;
            else
                value = value * std::pow(ratio[g], m) + m * step;
        }
    }
}

void TapNetwork::planTapRamp(int record, int side, const double* from, const double* to, int n)
{
    // A straight line between two stable taps can pass through unstable
    // ones: a gain still large while a pole has already come close to 1
    // lifts the loop far above 1. Such a tap ramps its gains geometrically
    // instead, which keeps them near the smaller end, and if that too would
    // pass above 1 it takes its target at once.
    // The single-precision steps stray from the ideal line by some 1e-4 of
    // loop gain on the longest ramps; a path may rise that far above its
    // ends, but never above 1.
    // Far from that limit (short and medium Times, most of the band) the
    // straight line is safe without a probe, even as the steps stray.
    float* ratios = gainRatios[record];
    if (straightPathLoopBound(from, to) <= 1.0 - kRampStray) {
        ratios[gainRatioSlot(kGain1, side)] = 1.0f;
        ratios[gainRatioSlot(kGain2, side)] = 1.0f;
        return;
    }
    const double limit = std::min(kStableLoopGain, std::max(tapLoopGain(from), tapLoopGain(to)) + kRampStray);
    // The geometric gains' logarithmic steps, found once per path rather than
    // a power per probe (where the C library's power is slow, as on Windows,
    // the probes would spend most of their time in it).
    double logStep1 = 0.0, logStep2 = 0.0;
    const auto pointAt = [&](double t, bool geometric, double* v) {
        for (int c = 0; c < kTapCoefficients; ++c)
            v[c] = from[c] + t * (to[c] - from[c]);
        if (geometric) {
            v[kGain1] = from[kGain1] * std::exp(t * logStep1);
            v[kGain2] = from[kGain2] * std::exp(t * logStep2);
        }
    };
    const auto stableAtBoth = [&](double t, double u, bool geometric) {
        if (!geometric)
            return straightPathWithinAt(from, to, t, u, limit);
        double v[kTapCoefficients], w[kTapCoefficients];
        pointAt(t, geometric, v);
        pointAt(u, geometric, w);
        return tapLoopWithinBoth(v, w, limit);
    };
    // Whether every probe passes, whatever the order they are asked in.
    const auto pathIsStable = [&](bool geometric) {
        for (double t : kEndProbes) {
            if (!stableAtBoth(t, 1.0 - t, geometric))
                return false;
        }
        static_assert(kUniformProbes % 2 == 0);
        for (int i = 1; i + 1 < kUniformProbes; i += 2) {
            if (!stableAtBoth(static_cast<double>(i) / kUniformProbes, static_cast<double>(i + 1) / kUniformProbes,
                              geometric))
                return false;
        }
        double v[kTapCoefficients];
        pointAt(static_cast<double>(kUniformProbes - 1) / kUniformProbes, geometric, v);
        return tapLoopWithin(v, limit);
    };
    float* inc = increments[record];
    float& ratio1 = ratios[gainRatioSlot(kGain1, side)];
    float& ratio2 = ratios[gainRatioSlot(kGain2, side)];
    ratio1 = 1.0f;
    ratio2 = 1.0f;
    if (pathIsStable(false))
        return;

    const bool sameSigns = from[kGain1] * to[kGain1] > 0.0 && from[kGain2] * to[kGain2] > 0.0;
    if (sameSigns) {
        logStep1 = std::log(to[kGain1] / from[kGain1]);
        logStep2 = std::log(to[kGain2] / from[kGain2]);
    }
    if (sameSigns && pathIsStable(true)) {
        ratio1 = static_cast<float>(std::pow(to[kGain1] / from[kGain1], 1.0 / n));
        ratio2 = static_cast<float>(std::pow(to[kGain2] / from[kGain2], 1.0 / n));
        inc[rampedSlot(kGain1, side)] = 0.0f;
        inc[rampedSlot(kGain2, side)] = 0.0f;
        return;
    }

    const float* target = rampTargets[record];
    float values[kRampedPerRecord];
    getRampedCoefficients(records[record], values);
    for (int c = 0; c < kTapCoefficients; ++c) {
        inc[rampedSlot(c, side)] = 0.0f;
        values[rampedSlot(c, side)] = target[rampedSlot(c, side)];
    }
    setRampedCoefficients(records[record], values);
}

void TapNetwork::getRampedCoefficients(const TapRecord& r, float* values)
{
    for (int c = 0; c < kTapCoefficients; ++c)
        for (int side = 0; side < 2; ++side)
            values[rampedSlot(c, side)] = r.*kTapCoefficientFields[c][side];
}

void TapNetwork::setRampedCoefficients(TapRecord& r, const float* values)
{
    for (int c = 0; c < kTapCoefficients; ++c)
        for (int side = 0; side < 2; ++side)
            r.*kTapCoefficientFields[c][side] = values[rampedSlot(c, side)];
}

void TapNetwork::clearStates(TapRecord& r)
{
    for (int s = 0; s < kTapStates; ++s)
        for (int side = 0; side < 2; ++side)
            r.*kTapStateFields[s][side] = 0.0f;
}

#if defined(__SSE2__)
namespace {

// A record's left and right values of one field, side by side in the low
// half of a vector, the next record's in the high half: the taps run the
// same steps, so one vector instruction does each step for all of them,
// with the same roundings.
inline __m128 loadPair(const float& left)
{
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&left));
}

inline void storePair(float& left, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&left), v);
}

struct OneRecord {
    TapRecord& r;
    __m128 load(float TapRecord::*field) const { return loadPair(r.*field); }
    void store(float TapRecord::*field, __m128 v) const { storePair(r.*field, v); }
};

struct TwoRecords {
    TapRecord& r;
    TapRecord& next;
    __m128 load(float TapRecord::*field) const
    {
        return _mm_loadh_pi(loadPair(r.*field), reinterpret_cast<const __m64*>(&(next.*field)));
    }
    void store(float TapRecord::*field, __m128 v) const
    {
        storePair(r.*field, v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&(next.*field)), v);
    }
};

// runTap for every tap in the vector; mixed is what each tap takes in.
template <class Records>
inline __m128 runTaps(const Records& at, __m128 mixed, __m128 c)
{
    __m128 state1 = at.load(&TapRecord::state1Left);
    __m128 state2 = at.load(&TapRecord::state2Left);
    __m128 allpass = at.load(&TapRecord::allpassLeft);
    const __m128 g1x = _mm_mul_ps(at.load(&TapRecord::gain1Left), mixed);
    const __m128 y1 = _mm_add_ps(g1x, _mm_mul_ps(at.load(&TapRecord::zeroPole1Left), state1));
    state1 = _mm_add_ps(_mm_mul_ps(at.load(&TapRecord::pole1Left), state1), g1x);
    const __m128 g2y = _mm_mul_ps(at.load(&TapRecord::gain2Left), y1);
    const __m128 y2 = _mm_add_ps(g2y, _mm_mul_ps(at.load(&TapRecord::zeroPole2Left), state2));
    state2 = _mm_add_ps(_mm_mul_ps(at.load(&TapRecord::pole2Left), state2), g2y);
    const __m128 w = _mm_sub_ps(allpass, _mm_mul_ps(c, y2));
    allpass = _mm_add_ps(_mm_mul_ps(c, w), y2);
    at.store(&TapRecord::state1Left, state1);
    at.store(&TapRecord::state2Left, state2);
    at.store(&TapRecord::allpassLeft, allpass);
    return w;
}

inline __m128 laneOf(__m128 v, int lane)
{
    switch (lane) {
    case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2:
        return _mm_movehl_ps(v, v);
    case 3:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    default:
        return v;
    }
}

} // namespace
#endif

void TapNetwork::run(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                     float* out3)
{
    if (runRecordFirst(frames, inLeft, inRight, out0, out1, out2, out3))
        return;
    const int numRecords = numTaps / 2;
    const uint32_t length = static_cast<uint32_t>(bufferLength);
    const float c = diffusion;
    uint32_t pos = position;
#if defined(__SSE2__)
    const __m128 cc = _mm_set1_ps(c);
    // The rotation's signs: (+1, -1) for an even record, the opposite for
    // the odd one after it.
    const __m128 kTwoRecordSigns = _mm_setr_ps(1.0f, -1.0f, -1.0f, 1.0f);
#endif

    for (int i = 0; i < frames; ++i) {
        const float xL = inputGain * inLeft[i];
        const float xR = inputGain * inRight[i];
        if (gainRampCount > 0)
            stepGainRamp(1);
        if (coefRampCount > 0)
            stepCoefficientRamp(1);

#if defined(__SSE2__)
        // Within one sample no record reads what another writes (the taps
        // sit at distinct places), so each record runs on its own; the sums
        // still add the records in order. a0/a2 and a1/a3 share a vector.
        const __m128 xPair = _mm_unpacklo_ps(_mm_set_ss(xL), _mm_set_ss(xR));
        const __m128 x = _mm_movelh_ps(xPair, xPair);
        __m128 sumA = _mm_setzero_ps();
        __m128 sumB = _mm_setzero_ps();
        int k = 0;
        // Two records at a time, an even one and the odd one after it.
        for (; k + 2 <= numRecords; k += 2) {
            TapRecord& r = records[k];
            TapRecord& next = records[k + 1];
            float* const at[4] = {buffer + (pos + r.offsetLeft), buffer + (pos + r.offsetRight),
                                  buffer + (pos + next.offsetLeft), buffer + (pos + next.offsetRight)};
            const __m128 read = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(at[0]), _mm_load_ss(at[1])),
                                              _mm_unpacklo_ps(_mm_load_ss(at[2]), _mm_load_ss(at[3])));
            const TwoRecords both{r, next};
            // Record k first, then k + 1, as the sums take them.
            const __m128 toA = _mm_mul_ps(read, both.load(&TapRecord::outALeft));
            const __m128 toB = _mm_mul_ps(read, both.load(&TapRecord::outBLeft));
            sumA = _mm_add_ps(_mm_add_ps(sumA, toA), _mm_movehl_ps(toA, toA));
            sumB = _mm_add_ps(_mm_add_ps(sumB, toB), _mm_movehl_ps(toB, toB));
            // (rL + sign rR + xL, rR - sign rL + xR), the sign alternating
            // per record so that the pairs do not all turn the same way.
            const __m128 swapped = _mm_shuffle_ps(read, read, _MM_SHUFFLE(2, 3, 0, 1));
            const __m128 u = _mm_add_ps(_mm_add_ps(read, _mm_mul_ps(kTwoRecordSigns, swapped)), x);
            const __m128 w = runTaps(both, u, cc);
            for (int lane = 0; lane < 4; ++lane)
                _mm_store_ss(at[lane], laneOf(w, lane));
        }
        if (k < numRecords) {
            // numRecords is odd: the last record, an even one, alone.
            TapRecord& r = records[k];
            float* const at[2] = {buffer + (pos + r.offsetLeft), buffer + (pos + r.offsetRight)};
            const __m128 read = _mm_unpacklo_ps(_mm_load_ss(at[0]), _mm_load_ss(at[1]));
            const OneRecord one{r};
            sumA = _mm_add_ps(sumA, _mm_mul_ps(read, one.load(&TapRecord::outALeft)));
            sumB = _mm_add_ps(sumB, _mm_mul_ps(read, one.load(&TapRecord::outBLeft)));
            const __m128 swapped = _mm_shuffle_ps(read, read, _MM_SHUFFLE(3, 2, 0, 1));
            const __m128 u = _mm_add_ps(_mm_add_ps(read, _mm_mul_ps(kTwoRecordSigns, swapped)), x);
            const __m128 w = runTaps(one, u, cc);
            _mm_store_ss(at[0], w);
            _mm_store_ss(at[1], laneOf(w, 1));
        }
        alignas(16) float sums[2][4];
        _mm_store_ps(sums[0], sumA);
        _mm_store_ps(sums[1], sumB);
        const float a0 = sums[0][0], a1 = sums[1][0], a2 = sums[0][1], a3 = sums[1][1];
#else
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        // Alternating the rotation's sign per record keeps the pairs from all
        // turning the same way.
        float sign = 1.0f;
        for (int k = 0; k < numRecords; ++k) {
            TapRecord& r = records[k];
            const uint32_t indexLeft = pos + r.offsetLeft;
            const uint32_t indexRight = pos + r.offsetRight;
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
#endif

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

#if defined(__SSE2__)
namespace {

// runRecordFirst's frames, all of them for two records, an even one and the
// odd one after it, and then the next two. Sample i is lane i of reads and
// sums; the filter chains run sample after sample with the four taps in the
// lanes (left and right of the even record, then of the odd one).
template <int kFrames>
void runRecordPairs(TapRecord* records, int numRecords, float* buffer, uint32_t position, __m128 xL, __m128 xR,
                    __m128 c, __m128 valid, __m128 sums[4])
{
    __m128 a0 = sums[0], a1 = sums[1], a2 = sums[2], a3 = sums[3];
    for (int k = 0; k < numRecords; k += 2) {
        TapRecord& r = records[k];
        TapRecord& next = records[k + 1];
        float* const at[4] = {buffer + (position + r.offsetLeft), buffer + (position + r.offsetRight),
                              buffer + (position + next.offsetLeft), buffer + (position + next.offsetRight)};
        __m128 g1x[4];
        {
            const __m128 rL = _mm_and_ps(_mm_loadu_ps(at[0]), valid);
            const __m128 rR = _mm_and_ps(_mm_loadu_ps(at[1]), valid);
            const __m128 nL = _mm_and_ps(_mm_loadu_ps(at[2]), valid);
            const __m128 nR = _mm_and_ps(_mm_loadu_ps(at[3]), valid);
            // Record k's reads, then k + 1's, as the sums take them.
            a0 = _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(rL, _mm_set1_ps(r.outALeft))),
                            _mm_mul_ps(nL, _mm_set1_ps(next.outALeft)));
            a1 = _mm_add_ps(_mm_add_ps(a1, _mm_mul_ps(rL, _mm_set1_ps(r.outBLeft))),
                            _mm_mul_ps(nL, _mm_set1_ps(next.outBLeft)));
            a2 = _mm_add_ps(_mm_add_ps(a2, _mm_mul_ps(rR, _mm_set1_ps(r.outARight))),
                            _mm_mul_ps(nR, _mm_set1_ps(next.outARight)));
            a3 = _mm_add_ps(_mm_add_ps(a3, _mm_mul_ps(rR, _mm_set1_ps(r.outBRight))),
                            _mm_mul_ps(nR, _mm_set1_ps(next.outBRight)));
            // The even record turns with sign +1, the odd one with -1; a
            // product with 1 or -1 is exact, so the additions take the sign.
            __m128 u = _mm_add_ps(_mm_add_ps(rL, rR), xL);
            __m128 v = _mm_add_ps(_mm_sub_ps(rR, rL), xR);
            __m128 nu = _mm_add_ps(_mm_sub_ps(nL, nR), xL);
            __m128 nv = _mm_add_ps(_mm_add_ps(nR, nL), xR);
            u = _mm_mul_ps(_mm_set1_ps(r.gain1Left), u);
            v = _mm_mul_ps(_mm_set1_ps(r.gain1Right), v);
            nu = _mm_mul_ps(_mm_set1_ps(next.gain1Left), nu);
            nv = _mm_mul_ps(_mm_set1_ps(next.gain1Right), nv);
            _MM_TRANSPOSE4_PS(u, v, nu, nv);
            g1x[0] = u;
            g1x[1] = v;
            g1x[2] = nu;
            g1x[3] = nv;
        }
        const TwoRecords both{r, next};
        const __m128 zeroPole1 = both.load(&TapRecord::zeroPole1Left);
        const __m128 pole1 = both.load(&TapRecord::pole1Left);
        const __m128 gain2 = both.load(&TapRecord::gain2Left);
        const __m128 zeroPole2 = both.load(&TapRecord::zeroPole2Left);
        const __m128 pole2 = both.load(&TapRecord::pole2Left);
        __m128 state1 = both.load(&TapRecord::state1Left);
        __m128 state2 = both.load(&TapRecord::state2Left);
        __m128 allpass = both.load(&TapRecord::allpassLeft);
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
        for (int i = 0; i < kFrames; ++i) {
            const __m128 y1 = _mm_add_ps(g1x[i], _mm_mul_ps(zeroPole1, state1));
            state1 = _mm_add_ps(_mm_mul_ps(pole1, state1), g1x[i]);
            const __m128 g2y = _mm_mul_ps(gain2, y1);
            const __m128 y2 = _mm_add_ps(g2y, _mm_mul_ps(zeroPole2, state2));
            state2 = _mm_add_ps(_mm_mul_ps(pole2, state2), g2y);
            const __m128 w = _mm_sub_ps(allpass, _mm_mul_ps(c, y2));
            allpass = _mm_add_ps(_mm_mul_ps(c, w), y2);
            for (int lane = 0; lane < 4; ++lane)
                _mm_store_ss(at[lane] + i, laneOf(w, lane));
        }
        both.store(&TapRecord::state1Left, state1);
        both.store(&TapRecord::state2Left, state2);
        both.store(&TapRecord::allpassLeft, allpass);
    }
    sums[0] = a0;
    sums[1] = a1;
    sums[2] = a2;
    sums[3] = a3;
}

} // namespace
#endif

bool TapNetwork::runRecordFirst(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                                float* out2, float* out3)
{
#if defined(__SSE2__)
    const int numRecords = numTaps / 2;
    if (frames < 2 || frames > kRecordFirstFrames || frames > shortestGap || gainRampCount > 0 || coefRampCount > 0 ||
        numRecords % 2 != 0)
        return false;
    // The furthest tap stays before the end through the last frame, and the
    // four samples read from it lie within this network's buffer.
    const uint32_t furthest = position + *sortedTaps[maxTapIndex];
    if (furthest + static_cast<uint32_t>(frames - 1) >= static_cast<uint32_t>(bufferLength) ||
        furthest + static_cast<uint32_t>(kRecordFirstFrames) > static_cast<uint32_t>(bufferCapacity))
        return false;
    // Every sample a tap reads in these frames was written before them, so
    // each record runs through all of them at once. Lanes from `frames` on
    // are kept at zero.
    alignas(16) static constexpr uint32_t kLaneMasks[kRecordFirstFrames + 1][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};
    const __m128 valid = _mm_load_ps(reinterpret_cast<const float*>(kLaneMasks[frames]));
    alignas(16) float lanes[4][4] = {};
    for (int i = 0; i < frames; ++i) {
        lanes[0][i] = inLeft[i];
        lanes[1][i] = inRight[i];
    }
    const __m128 gain = _mm_set1_ps(inputGain);
    const __m128 xL = _mm_mul_ps(gain, _mm_load_ps(lanes[0]));
    const __m128 xR = _mm_mul_ps(gain, _mm_load_ps(lanes[1]));
    const __m128 c = _mm_set1_ps(diffusion);
    __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    switch (frames) {
    case 2:
        runRecordPairs<2>(records, numRecords, buffer, position, xL, xR, c, valid, sums);
        break;
    case 3:
        runRecordPairs<3>(records, numRecords, buffer, position, xL, xR, c, valid, sums);
        break;
    default:
        runRecordPairs<4>(records, numRecords, buffer, position, xL, xR, c, valid, sums);
        break;
    }
    const __m128 outGain = _mm_set1_ps(outputGain);
    for (int ch = 0; ch < 4; ++ch)
        _mm_store_ps(lanes[ch], _mm_mul_ps(sums[ch], outGain));
    for (int i = 0; i < frames; ++i) {
        out0[i] = lanes[0][i];
        out1[i] = lanes[1][i];
        out2[i] = lanes[2][i];
        out3[i] = lanes[3][i];
    }
    advanceTaps(frames);
    return true;
#else
    (void)frames;
    (void)inLeft;
    (void)inRight;
    (void)out0;
    (void)out1;
    (void)out2;
    (void)out3;
    return false;
#endif
}

void TapNetwork::advanceTaps(int frames)
{
    const uint32_t length = static_cast<uint32_t>(bufferLength);
    position += static_cast<uint32_t>(frames);
    while (position + *sortedTaps[maxTapIndex] >= length) {
        *sortedTaps[maxTapIndex] -= length;
        if (--maxTapIndex < 0)
            maxTapIndex += numTaps;
    }
}

void TapNetwork::writeSilence(int frames, float* out0, float* out1, float* out2, float* out3)
{
    for (float* out : {out0, out1, out2, out3})
        std::fill(out, out + std::max(frames, 0), 0.0f);
}

void TapNetwork::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                         float* out3)
{
    if (parked) {
        writeSilence(frames, out0, out1, out2, out3);
        return;
    }
    advanceLineScaling(frames);
    run(frames, inLeft, inRight, out0, out1, out2, out3);
}

void TapNetwork::skip(int frames)
{
    // A negative count would run the ramps backwards past their start.
    if (frames < 1)
        return;
    if (gainRampCount > 0)
        stepGainRamp(std::min(gainRampCount, frames));
    if (coefRampCount > 0)
        stepCoefficientRamp(std::min(coefRampCount, frames));
}

void TapNetwork::clear()
{
    scaling = false;
    std::fill(buffer, buffer + bufferLength, 0.0f);
    for (TapRecord& r : records)
        clearStates(r);
}

void TapNetwork::clearSpan(int first, int count)
{
    assert(first >= 0 && count >= 0 && first + count <= bufferCapacity);
    std::fill(buffer + first, buffer + first + count, 0.0f);
}

bool TapNetwork::scaleLines(const float* ratios, const int* lengths, int fadeSamples)
{
    // Finishing a scaling under way would cost up to the whole buffer in one
    // call; a fall that comes during one ramps as smaller falls do.
    if (scaling)
        return false;
    lineFade = std::max(fadeSamples, 0);
    for (int i = 0; i < numTaps; ++i) {
        TapRecord& r = records[i / 2];
        scaleStart[i] = position + (i % 2 == 0 ? r.offsetLeft : r.offsetRight);
        scaleCount[i] = std::clamp(lengths[i], 0, bufferLength);
        scaleRatio[i] = std::clamp(ratios[i], 0.0f, 1.0f);
        scaleDone[i] = 0;
        // The filters' memory is of the old level, and with the new
        // coefficients taken at once it would burst out of the shelves.
        for (int s = 0; s < kTapStates; ++s)
            r.*kTapStateFields[s][i % 2] = 0.0f;
    }
    scalePosition = position;
    scaling = true;
    // The fade at once; the rest keeps ahead of the taps as they run.
    for (int i = 0; i < numTaps; ++i)
        scaleLineTo(i, std::min(scaleCount[i], lineFade));
    return true;
}

void TapNetwork::scaleLineTo(int i, int to)
{
    const uint32_t length = static_cast<uint32_t>(bufferLength);
    const float ratio = scaleRatio[i];
    const float step = (1.0f - ratio) / static_cast<float>(lineFade + 1);
    // Sample t of the line, at start + t wrapped, is read t samples after the scaling began.
    for (int t = scaleDone[i]; t < to;) {
        const uint32_t at = (scaleStart[i] + static_cast<uint32_t>(t)) % length;
        const int run = std::min(to - t, static_cast<int>(length - at));
        float* x = buffer + at;
        const int faded = std::clamp(lineFade - t, 0, run);
        for (int n = 0; n < faded; ++n)
            x[n] *= 1.0f - step * static_cast<float>(t + n + 1);
        for (int n = faded; n < run; ++n)
            x[n] *= ratio;
        t += run;
    }
    scaleDone[i] = std::max(scaleDone[i], to);
}

void TapNetwork::advanceLineScaling(int frames)
{
    if (!scaling)
        return;
    // Each line is scaled a call ahead of its tap and gains a call's worth
    // more each time, so the work is spread over half the longest line.
    const int elapsed = static_cast<int>(std::min<uint32_t>(position - scalePosition, 0x40000000u));
    const int ahead = std::max(frames, 0);
    bool left = false;
    for (int i = 0; i < numTaps; ++i) {
        const int to = std::min(scaleCount[i], std::max(scaleDone[i], elapsed + ahead) + ahead);
        scaleLineTo(i, to);
        left = left || scaleDone[i] < scaleCount[i];
    }
    scaling = left;
}

void TapNetwork::prefetchSpan(int first, int count)
{
    assert(first >= 0 && count >= 0 && first + count <= bufferCapacity);
    constexpr int kLineFloats = 16;
    for (int at = 0; at < count; at += kLineFloats)
        SONAVILLA_PREFETCH(buffer + first + at);
    if (count > 0)
        SONAVILLA_PREFETCH(buffer + first + count - 1);
}

void TapNetwork::placeBuffer(int offset)
{
    assert(offset >= 0 && offset < kMaxBufferFloats);
    bufferOffset = offset;
    bufferCapacity = kMaxBufferFloats - offset;
    buffer = wholeBuffer + offset;
    // The layout in force may not fit the new stretch; the next configure
    // sets one that does.
    bufferLength = std::min(bufferLength, bufferCapacity);
    shortestGap = 0;
}
