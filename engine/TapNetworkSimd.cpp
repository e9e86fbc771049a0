#include "engine/TapNetworkSimd.h"

#include <algorithm>
#include <memory>
#include <new>
#include <cstdint>

#if defined(__SSE2__)
#define SONAVILLA_SIMD 1
#include <immintrin.h>
#if defined(__GNUC__)
// The eight-lane code is compiled for AVX2 function by function, so the
// library itself still runs on any SSE2 processor.
#define SONAVILLA_AVX2 1
#define SONAVILLA_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

#if SONAVILLA_SIMD
namespace {

#if defined(__GNUC__) && !defined(__clang__)
// The lane templates pass eight-lane vectors between functions that are all
// inlined into one AVX2 function; the calling convention never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

constexpr int kMaxLanes = TapNetworkSimd::kMaxLanes;
constexpr int kStretch = TapNetworkSimd::kStretchFrames;
constexpr int kVectorsPerSide = TapNetworkSimd::kVectorsPerSide;

struct Sse2Lanes {
    using V = __m128;
    static constexpr int kWidth = 4;
    static V load(const float* p) { return _mm_load_ps(p); }
    static V loadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_store_ps(p, v); }
    static void storeUnaligned(float* p, V v) { _mm_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm_set1_ps(x); }
    static V zero() { return _mm_setzero_ps(); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V flipSigns(V a, V signs) { return _mm_xor_ps(a, signs); }

    // W samples from t0 on of W rows, turned lane-major: lanes[t0 + i][j]
    // is sample t0 + i of row j. What the rows held is kept in copies.
    static void rowsToLanes(const float* const* rows, float* const* copies, int t0, float (*lanes)[kMaxLanes],
                            int lane)
    {
        V r0 = _mm_loadu_ps(rows[0] + t0);
        V r1 = _mm_loadu_ps(rows[1] + t0);
        V r2 = _mm_loadu_ps(rows[2] + t0);
        V r3 = _mm_loadu_ps(rows[3] + t0);
        _mm_store_ps(copies[0] + t0, r0);
        _mm_store_ps(copies[1] + t0, r1);
        _mm_store_ps(copies[2] + t0, r2);
        _mm_store_ps(copies[3] + t0, r3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(lanes[t0 + 0] + lane, r0);
        _mm_store_ps(lanes[t0 + 1] + lane, r1);
        _mm_store_ps(lanes[t0 + 2] + lane, r2);
        _mm_store_ps(lanes[t0 + 3] + lane, r3);
    }

    // The way back: lane j of lanes[t0 + i] becomes sample t0 + i of row j.
    static void lanesToRows(const float (*lanes)[kMaxLanes], int lane, float* const* rows, int t0)
    {
        V r0 = _mm_load_ps(lanes[t0 + 0] + lane);
        V r1 = _mm_load_ps(lanes[t0 + 1] + lane);
        V r2 = _mm_load_ps(lanes[t0 + 2] + lane);
        V r3 = _mm_load_ps(lanes[t0 + 3] + lane);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(rows[0] + t0, r0);
        _mm_storeu_ps(rows[1] + t0, r1);
        _mm_storeu_ps(rows[2] + t0, r2);
        _mm_storeu_ps(rows[3] + t0, r3);
    }
};

#if SONAVILLA_AVX2
struct Avx2Lanes {
    using V = __m256;
    static constexpr int kWidth = 8;
    SONAVILLA_TARGET_AVX2 static V load(const float* p) { return _mm256_load_ps(p); }
    SONAVILLA_TARGET_AVX2 static V loadUnaligned(const float* p) { return _mm256_loadu_ps(p); }
    SONAVILLA_TARGET_AVX2 static void store(float* p, V v) { _mm256_store_ps(p, v); }
    SONAVILLA_TARGET_AVX2 static void storeUnaligned(float* p, V v) { _mm256_storeu_ps(p, v); }
    SONAVILLA_TARGET_AVX2 static V broadcast(float x) { return _mm256_set1_ps(x); }
    SONAVILLA_TARGET_AVX2 static V zero() { return _mm256_setzero_ps(); }
    SONAVILLA_TARGET_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
    SONAVILLA_TARGET_AVX2 static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    SONAVILLA_TARGET_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    SONAVILLA_TARGET_AVX2 static V flipSigns(V a, V signs) { return _mm256_xor_ps(a, signs); }

    SONAVILLA_TARGET_AVX2 static void transpose(V& r0, V& r1, V& r2, V& r3, V& r4, V& r5, V& r6, V& r7)
    {
        const V t0 = _mm256_unpacklo_ps(r0, r1);
        const V t1 = _mm256_unpackhi_ps(r0, r1);
        const V t2 = _mm256_unpacklo_ps(r2, r3);
        const V t3 = _mm256_unpackhi_ps(r2, r3);
        const V t4 = _mm256_unpacklo_ps(r4, r5);
        const V t5 = _mm256_unpackhi_ps(r4, r5);
        const V t6 = _mm256_unpacklo_ps(r6, r7);
        const V t7 = _mm256_unpackhi_ps(r6, r7);
        const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        r0 = _mm256_permute2f128_ps(u0, u4, 0x20);
        r1 = _mm256_permute2f128_ps(u1, u5, 0x20);
        r2 = _mm256_permute2f128_ps(u2, u6, 0x20);
        r3 = _mm256_permute2f128_ps(u3, u7, 0x20);
        r4 = _mm256_permute2f128_ps(u0, u4, 0x31);
        r5 = _mm256_permute2f128_ps(u1, u5, 0x31);
        r6 = _mm256_permute2f128_ps(u2, u6, 0x31);
        r7 = _mm256_permute2f128_ps(u3, u7, 0x31);
    }

    SONAVILLA_TARGET_AVX2 static void rowsToLanes(const float* const* rows, float* const* copies, int t0,
                                                  float (*lanes)[kMaxLanes], int lane)
    {
        V r0 = _mm256_loadu_ps(rows[0] + t0);
        V r1 = _mm256_loadu_ps(rows[1] + t0);
        V r2 = _mm256_loadu_ps(rows[2] + t0);
        V r3 = _mm256_loadu_ps(rows[3] + t0);
        V r4 = _mm256_loadu_ps(rows[4] + t0);
        V r5 = _mm256_loadu_ps(rows[5] + t0);
        V r6 = _mm256_loadu_ps(rows[6] + t0);
        V r7 = _mm256_loadu_ps(rows[7] + t0);
        _mm256_store_ps(copies[0] + t0, r0);
        _mm256_store_ps(copies[1] + t0, r1);
        _mm256_store_ps(copies[2] + t0, r2);
        _mm256_store_ps(copies[3] + t0, r3);
        _mm256_store_ps(copies[4] + t0, r4);
        _mm256_store_ps(copies[5] + t0, r5);
        _mm256_store_ps(copies[6] + t0, r6);
        _mm256_store_ps(copies[7] + t0, r7);
        transpose(r0, r1, r2, r3, r4, r5, r6, r7);
        _mm256_store_ps(lanes[t0 + 0] + lane, r0);
        _mm256_store_ps(lanes[t0 + 1] + lane, r1);
        _mm256_store_ps(lanes[t0 + 2] + lane, r2);
        _mm256_store_ps(lanes[t0 + 3] + lane, r3);
        _mm256_store_ps(lanes[t0 + 4] + lane, r4);
        _mm256_store_ps(lanes[t0 + 5] + lane, r5);
        _mm256_store_ps(lanes[t0 + 6] + lane, r6);
        _mm256_store_ps(lanes[t0 + 7] + lane, r7);
    }

    SONAVILLA_TARGET_AVX2 static void lanesToRows(const float (*lanes)[kMaxLanes], int lane, float* const* rows,
                                                  int t0)
    {
        V r0 = _mm256_load_ps(lanes[t0 + 0] + lane);
        V r1 = _mm256_load_ps(lanes[t0 + 1] + lane);
        V r2 = _mm256_load_ps(lanes[t0 + 2] + lane);
        V r3 = _mm256_load_ps(lanes[t0 + 3] + lane);
        V r4 = _mm256_load_ps(lanes[t0 + 4] + lane);
        V r5 = _mm256_load_ps(lanes[t0 + 5] + lane);
        V r6 = _mm256_load_ps(lanes[t0 + 6] + lane);
        V r7 = _mm256_load_ps(lanes[t0 + 7] + lane);
        transpose(r0, r1, r2, r3, r4, r5, r6, r7);
        _mm256_storeu_ps(rows[0] + t0, r0);
        _mm256_storeu_ps(rows[1] + t0, r1);
        _mm256_storeu_ps(rows[2] + t0, r2);
        _mm256_storeu_ps(rows[3] + t0, r3);
        _mm256_storeu_ps(rows[4] + t0, r4);
        _mm256_storeu_ps(rows[5] + t0, r5);
        _mm256_storeu_ps(rows[6] + t0, r6);
        _mm256_storeu_ps(rows[7] + t0, r7);
    }
};
#endif

// Everything one vector group needs for one stretch.
struct GroupContext {
    const TapRecord* records;
    TapNetworkSimd::LaneFields* fields;
    const int* lanes; // record per lane, -1 for an empty lane
    float* buffer;
    std::uint32_t length;
    std::uint32_t position;
    float (*reads)[kStretch];
    float (*lanesLeft)[kMaxLanes];
    float (*lanesRight)[kMaxLanes];
    const float* silentRow;
    float* discardRow;
    float (*writes)[kStretch];
    const float* scaledLeft;
    const float* scaledRight;
    int frames;
    int rampSteps;
    float diffusion;
};

using LaneFields = TapNetworkSimd::LaneFields;

// One tap in each lane: its coefficients and states as vectors.
template <class L>
struct TapLanes {
    using V = typename L::V;
    V gain1, zeroPole1, pole1, gain2, zeroPole2, pole2, state1, state2, allpass;
    V step0, step1, step2, step3, step4, step5;

    void load(const LaneFields& fields, int side, int lane, bool ramping)
    {
        const auto& f = fields.values[side];
        gain1 = L::load(f[0] + lane);
        zeroPole1 = L::load(f[1] + lane);
        pole1 = L::load(f[2] + lane);
        gain2 = L::load(f[3] + lane);
        zeroPole2 = L::load(f[4] + lane);
        pole2 = L::load(f[5] + lane);
        state1 = L::load(f[6] + lane);
        state2 = L::load(f[7] + lane);
        allpass = L::load(f[8] + lane);
        if (ramping) {
            const auto& steps = fields.steps[side];
            step0 = L::load(steps[0] + lane);
            step1 = L::load(steps[1] + lane);
            step2 = L::load(steps[2] + lane);
            step3 = L::load(steps[3] + lane);
            step4 = L::load(steps[4] + lane);
            step5 = L::load(steps[5] + lane);
        } else {
            step0 = step1 = step2 = step3 = step4 = step5 = L::zero();
        }
    }

    void save(LaneFields& fields, int side, int lane) const
    {
        auto& f = fields.values[side];
        L::store(f[0] + lane, gain1);
        L::store(f[1] + lane, zeroPole1);
        L::store(f[2] + lane, pole1);
        L::store(f[3] + lane, gain2);
        L::store(f[4] + lane, zeroPole2);
        L::store(f[5] + lane, pole2);
        L::store(f[6] + lane, state1);
        L::store(f[7] + lane, state2);
        L::store(f[8] + lane, allpass);
    }

    // Exactly TapNetwork::runTap, lane by lane.
    V run(V x, V c)
    {
        const V g1x = L::mul(gain1, x);
        const V y1 = L::add(g1x, L::mul(zeroPole1, state1));
        state1 = L::add(L::mul(pole1, state1), g1x);
        const V g2y = L::mul(gain2, y1);
        const V y2 = L::add(g2y, L::mul(zeroPole2, state2));
        state2 = L::add(L::mul(pole2, state2), g2y);
        const V w = L::sub(allpass, L::mul(c, y2));
        allpass = L::add(L::mul(c, w), y2);
        return w;
    }

    // One step of the coefficient ramp: TapNetwork adds 1 x each increment.
    void rampStep()
    {
        gain1 = L::add(gain1, step0);
        zeroPole1 = L::add(zeroPole1, step1);
        pole1 = L::add(pole1, step2);
        gain2 = L::add(gain2, step3);
        zeroPole2 = L::add(zeroPole2, step4);
        pole2 = L::add(pole2, step5);
    }
};

// frames samples of the circular buffer from start on, wrapping at length.
inline void copyFromBuffer(const float* buffer, std::uint32_t length, std::uint32_t start, float* row, int frames)
{
    for (int i = 0; i < frames; ++i) {
        std::uint32_t at = start + static_cast<std::uint32_t>(i);
        at -= at >= length ? length : 0;
        row[i] = buffer[at];
    }
}

inline void copyToBuffer(float* buffer, std::uint32_t length, std::uint32_t start, const float* row, int frames)
{
    for (int i = 0; i < frames; ++i) {
        std::uint32_t at = start + static_cast<std::uint32_t>(i);
        at -= at >= length ? length : 0;
        buffer[at] = row[i];
    }
}

template <class L>
inline void runVectorGroup(const GroupContext& g)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    constexpr int kLanes = kVectorsPerSide * W;
    const int frames = g.frames;
    // The vectors cover whole multiples of W samples.
    const std::uint32_t covered = static_cast<std::uint32_t>((frames + W - 1) / W * W);

    // What each tap reads over the stretch: its leaders, if they are near,
    // have written their part already. A tap whose stretch reaches the buffer
    // end is copied out piece by piece; the others are read in place and,
    // when whole vectors fill the stretch, written back in place.
    const float* rowsIn[2][kLanes];
    float* copies[2][kLanes];
    float* rowsOut[2][kLanes];
    std::uint32_t starts[2][kLanes];
    alignas(64) std::uint32_t signBits[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        const int k = g.lanes[j];
        signBits[j] = k >= 0 && k % 2 != 0 ? 0x80000000u : 0u;
        for (int side = 0; side < 2; ++side) {
            if (k < 0) {
                rowsIn[side][j] = g.silentRow;
                copies[side][j] = g.discardRow;
                rowsOut[side][j] = g.discardRow;
                starts[side][j] = 0;
                continue;
            }
            const TapRecord& r = g.records[k];
            const std::uint32_t start = g.position + (side == 0 ? r.offsetLeft : r.offsetRight);
            float* row = g.reads[2 * k + side];
            copies[side][j] = row;
            starts[side][j] = start;
            if (start + covered <= g.length) {
                rowsIn[side][j] = g.buffer + start;
            } else {
                copyFromBuffer(g.buffer, g.length, start, row, frames);
                rowsIn[side][j] = row;
            }
            const bool inPlace = covered == static_cast<std::uint32_t>(frames) && start + covered <= g.length;
            rowsOut[side][j] = inPlace ? g.buffer + start : g.writes[side * kMaxLanes + j];
        }
    }

    float (*const lanesLeft)[kMaxLanes] = g.lanesLeft;
    float (*const lanesRight)[kMaxLanes] = g.lanesRight;
    for (int t0 = 0; t0 < frames; t0 += W) {
        for (int n = 0; n < kVectorsPerSide; ++n) {
            L::rowsToLanes(rowsIn[0] + n * W, copies[0] + n * W, t0, lanesLeft, n * W);
            L::rowsToLanes(rowsIn[1] + n * W, copies[1] + n * W, t0, lanesRight, n * W);
        }
    }

    const bool ramping = g.rampSteps > 0;
    LaneFields& fields = *g.fields;
    // Two vectors per side: two independent chains of filter states keep the
    // processor busy while each waits on its own all-pass.
    TapLanes<L> left0, left1, right0, right1;
    left0.load(fields, 0, 0, ramping);
    right0.load(fields, 1, 0, ramping);
    if constexpr (kVectorsPerSide == 2) {
        left1.load(fields, 0, W, ramping);
        right1.load(fields, 1, W, ramping);
    }
    // The rotation's sign alternates with the record: odd records mix with
    // the signs turned, rL - rR and rR + rL, which flipping a sign bit gives
    // exactly.
    const V signs0 = L::load(reinterpret_cast<const float*>(signBits));
    const V signs1 = kVectorsPerSide == 2 ? L::load(reinterpret_cast<const float*>(signBits + W)) : signs0;
    const V c = L::broadcast(g.diffusion);
    const float* const scaledLeft = g.scaledLeft;
    const float* const scaledRight = g.scaledRight;
    auto runSample = [&](int t) {
        const V xL = L::broadcast(scaledLeft[t]);
        const V xR = L::broadcast(scaledRight[t]);
        const V rL0 = L::load(lanesLeft[t]);
        const V rR0 = L::load(lanesRight[t]);
        const V u0 = L::add(L::add(rL0, L::flipSigns(rR0, signs0)), xL);
        const V v0 = L::add(L::sub(rR0, L::flipSigns(rL0, signs0)), xR);
        L::store(lanesLeft[t], left0.run(u0, c));
        L::store(lanesRight[t], right0.run(v0, c));
        if constexpr (kVectorsPerSide == 2) {
            const V rL1 = L::load(lanesLeft[t] + W);
            const V rR1 = L::load(lanesRight[t] + W);
            const V u1 = L::add(L::add(rL1, L::flipSigns(rR1, signs1)), xL);
            const V v1 = L::add(L::sub(rR1, L::flipSigns(rL1, signs1)), xR);
            L::store(lanesLeft[t] + W, left1.run(u1, c));
            L::store(lanesRight[t] + W, right1.run(v1, c));
        }
    };
    const int rampSteps = std::min(g.rampSteps, frames);
    int t = 0;
    for (; t < rampSteps; ++t) {
        left0.rampStep();
        right0.rampStep();
        if constexpr (kVectorsPerSide == 2) {
            left1.rampStep();
            right1.rampStep();
        }
        runSample(t);
    }
    for (; t < frames; ++t)
        runSample(t);
    left0.save(fields, 0, 0);
    right0.save(fields, 1, 0);
    if constexpr (kVectorsPerSide == 2) {
        left1.save(fields, 0, W);
        right1.save(fields, 1, W);
    }

    for (int t0 = 0; t0 < frames; t0 += W) {
        for (int n = 0; n < kVectorsPerSide; ++n) {
            L::lanesToRows(lanesLeft, n * W, rowsOut[0] + n * W, t0);
            L::lanesToRows(lanesRight, n * W, rowsOut[1] + n * W, t0);
        }
    }
    for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < kLanes; ++j) {
            if (rowsOut[side][j] == g.writes[side * kMaxLanes + j])
                copyToBuffer(g.buffer, g.length, starts[side][j], rowsOut[side][j], frames);
        }
    }
}

// The four output sums, over time in vectors, adding the records in record
// order as TapNetwork does for each sample.
template <class L>
inline void sumOutputs(const TapRecord* records, int numRecords, const float (*reads)[kStretch],
                       const float* outputGains, int frames, float* const* outs)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    // Two spans of W samples at a time keep eight sums in flight.
    for (int t0 = 0; t0 < frames; t0 += 2 * W) {
        V a0 = L::zero(), a1 = L::zero(), a2 = L::zero(), a3 = L::zero();
        V b0 = L::zero(), b1 = L::zero(), b2 = L::zero(), b3 = L::zero();
        for (int k = 0; k < numRecords; ++k) {
            const TapRecord& r = records[k];
            const float* left = reads[2 * k] + t0;
            const float* right = reads[2 * k + 1] + t0;
            const V outALeft = L::broadcast(r.outALeft);
            const V outBLeft = L::broadcast(r.outBLeft);
            const V outARight = L::broadcast(r.outARight);
            const V outBRight = L::broadcast(r.outBRight);
            a0 = L::add(a0, L::mul(L::load(left), outALeft));
            b0 = L::add(b0, L::mul(L::load(left + W), outALeft));
            a1 = L::add(a1, L::mul(L::load(left), outBLeft));
            b1 = L::add(b1, L::mul(L::load(left + W), outBLeft));
            a2 = L::add(a2, L::mul(L::load(right), outARight));
            b2 = L::add(b2, L::mul(L::load(right + W), outARight));
            a3 = L::add(a3, L::mul(L::load(right), outBRight));
            b3 = L::add(b3, L::mul(L::load(right + W), outBRight));
        }
        const V sums[2][4] = {{a0, a1, a2, a3}, {b0, b1, b2, b3}};
        for (int s = 0; s < 2; ++s) {
            const int at = t0 + s * W;
            if (at >= frames)
                break;
            const V gain = L::load(outputGains + at);
            for (int ch = 0; ch < 4; ++ch) {
                const V y = L::mul(sums[s][ch], gain);
                if (at + W <= frames) {
                    L::storeUnaligned(outs[ch] + at, y);
                } else {
                    alignas(64) float tail[kMaxLanes];
                    L::store(tail, y);
                    std::copy(tail, tail + (frames - at), outs[ch] + at);
                }
            }
        }
    }
}

__attribute__((flatten)) void runGroupSse2(const GroupContext& g)
{
    runVectorGroup<Sse2Lanes>(g);
}

__attribute__((flatten)) void sumOutputsSse2(const TapRecord* records, int numRecords, const float (*reads)[kStretch],
                                             const float* outputGains, int frames, float* const* outs)
{
    sumOutputs<Sse2Lanes>(records, numRecords, reads, outputGains, frames, outs);
}

#if SONAVILLA_AVX2
SONAVILLA_TARGET_AVX2 __attribute__((flatten)) void runGroupAvx2(const GroupContext& g)
{
    runVectorGroup<Avx2Lanes>(g);
}

SONAVILLA_TARGET_AVX2 __attribute__((flatten)) void sumOutputsAvx2(const TapRecord* records, int numRecords,
                                                                 const float (*reads)[kStretch],
                                                                 const float* outputGains, int frames,
                                                                 float* const* outs)
{
    sumOutputs<Avx2Lanes>(records, numRecords, reads, outputGains, frames, outs);
}
#endif

} // namespace
#endif

TapNetworkSimd::TapNetworkSimd(SimdLevel requested)
    : level(requested), laneCount(kVectorsPerSide * 4)
{
    void* place = scratchStorage;
    std::size_t room = sizeof scratchStorage;
    scratch = new (std::align(kScratchAlignment, sizeof(Scratch), place, room)) Scratch{};
#if SONAVILLA_AVX2
    if (level == SimdLevel::Avx2)
        laneCount = kVectorsPerSide * 8;
#else
    level = SimdLevel::Sse2;
#endif
}

SimdLevel TapNetworkSimd::detectSimdLevel()
{
#if SONAVILLA_AVX2
    // Also asks the system whether it saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::Avx2;
#endif
    return SimdLevel::Sse2;
}

void TapNetworkSimd::configure(int numTapsIn, int bufferLengthIn, const int* positions, const float* outA,
                               const float* outB)
{
    TapNetwork::configure(numTapsIn, bufferLengthIn, positions, outA, outB);
    buildSchedule();
    laneFieldsCurrent = false;
}

int TapNetworkSimd::getVectorGroupCount() const
{
    int groups = 0;
    for (int u = 0; u < unitCount; ++u)
        groups += units[u].vector ? 1 : 0;
    return sampleBySample ? 0 : groups;
}

int TapNetworkSimd::getSequentialRecordCount() const
{
    if (sampleBySample)
        return numTaps / 2;
    int count = 0;
    for (int u = 0; u < unitCount; ++u)
        count += units[u].vector ? 0 : units[u].count;
    return count;
}

void TapNetworkSimd::buildSchedule()
{
    using Mask = std::uint64_t;
    static_assert(kMaxRecords <= 64, "a record set is one 64-bit mask");
    const int numRecords = numTaps / 2;
    auto bit = [](int record) { return Mask{1} << record; };
    auto offsetOf = [this](int tap) {
        const TapRecord& r = records[tap / 2];
        return static_cast<std::int64_t>(tap % 2 == 0 ? r.offsetLeft : r.offsetRight);
    };

    // The taps in buffer order; right after TapNetwork::configure the
    // offsets are the positions.
    int order[kMaxNetworkTaps];
    for (int i = 0; i < numTaps; ++i)
        order[i] = i;
    for (int i = 1; i < numTaps; ++i) {
        for (int j = i; j > 0 && offsetOf(order[j - 1]) > offsetOf(order[j]); --j)
            std::swap(order[j - 1], order[j]);
    }

    // leads[a] holds b when a tap of record a is, by less than a stretch,
    // ahead of a tap of record b: b then reads in a stretch what a writes in it.
    Mask leads[kMaxRecords] = {};
    for (int s = 0; s < numTaps; ++s) {
        const int tap = order[s];
        const int leader = order[(s + 1) % numTaps];
        std::int64_t gap = offsetOf(leader) - offsetOf(tap);
        if (gap <= 0)
            gap += bufferLength;
        if (gap < kStretchFrames)
            leads[leader / 2] |= bit(tap / 2);
    }
    Mask reach[kMaxRecords];
    Mask before[kMaxRecords] = {};
    for (int a = 0; a < numRecords; ++a) {
        reach[a] = leads[a];
        for (int b = 0; b < numRecords; ++b) {
            if (leads[a] & bit(b))
                before[b] |= bit(a);
        }
    }
    for (int via = 0; via < numRecords; ++via) {
        for (int a = 0; a < numRecords; ++a) {
            if (reach[a] & bit(via))
                reach[a] |= reach[via];
        }
    }

    const Mask all = numRecords == 64 ? ~Mask{0} : bit(numRecords) - 1;
    Mask placed = 0;
    unitCount = 0;
    int used = 0;
    bool anyVector = false;
    while (placed != all) {
        // A cycle of short gaps runs sample by sample, once everything
        // outside it that it reads from has run.
        for (int a = 0; a < numRecords; ++a) {
            if ((placed & bit(a)) || !(reach[a] & bit(a)))
                continue;
            Mask cycle = bit(a);
            for (int b = 0; b < numRecords; ++b) {
                if ((reach[a] & bit(b)) && (reach[b] & bit(a)))
                    cycle |= bit(b);
            }
            Mask needs = 0;
            for (int b = 0; b < numRecords; ++b) {
                if (cycle & bit(b))
                    needs |= before[b];
            }
            if ((needs & ~cycle & ~placed) != 0)
                continue;
            units[unitCount++] = Unit{false, used, 0};
            for (int b = 0; b < numRecords; ++b) {
                if (cycle & bit(b)) {
                    scheduledRecords[used++] = b;
                    ++units[unitCount - 1].count;
                }
            }
            placed |= cycle;
        }

        // Records whose leaders have all run share vector lanes; leaders of
        // others go first, so that their followers can fill the next group.
        int group[kMaxLanes];
        int lanes = 0;
        for (int pass = 0; pass < 2 && lanes < laneCount; ++pass) {
            for (int a = 0; a < numRecords && lanes < laneCount; ++a) {
                const bool ready = !(placed & bit(a)) && !(reach[a] & bit(a)) && (before[a] & ~placed) == 0;
                const bool isLeader = leads[a] != 0;
                if (ready && isLeader == (pass == 0))
                    group[lanes++] = a;
            }
        }
        if (lanes == 0)
            continue;
        units[unitCount++] = Unit{true, used, lanes};
        for (int j = 0; j < laneCount; ++j)
            scheduledRecords[used++] = j < lanes ? group[j] : -1;
        for (int j = 0; j < lanes; ++j)
            placed |= bit(group[j]);
        anyVector = true;
    }
#if SONAVILLA_SIMD
    sampleBySample = !anyVector;
#else
    (void)anyVector;
    sampleBySample = true;
#endif
}

void TapNetworkSimd::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                             float* out2, float* out3)
{
    if (sampleBySample) {
        run<false>(frames, inLeft, inRight, out0, out1, out2, out3);
        return;
    }
    if (frames < 1)
        return;
    const bool ramping = coefRampCount > 0;
    for (int done = 0; done < frames; done += kStretchFrames) {
        const int m = std::min(frames - done, kStretchFrames);
        runStretch(m, inLeft + done, inRight + done, out0 + done, out1 + done, out2 + done, out3 + done);
    }
    storeLaneFields(ramping);
}

void TapNetworkSimd::setCoefficients(const float* gain1, const float* zero1, const float* pole1,
                                     const float* gain2, const float* zero2, const float* pole2, int rampSamples)
{
    TapNetwork::setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, rampSamples);
    laneFieldsCurrent = false;
}

void TapNetworkSimd::skip(int frames)
{
    // Only a running coefficient ramp changes the records.
    if (coefRampCount > 0)
        laneFieldsCurrent = false;
    TapNetwork::skip(frames);
}

void TapNetworkSimd::clear()
{
    TapNetwork::clear();
    laneFieldsCurrent = false;
}

void TapNetworkSimd::loadLaneFields()
{
    for (int u = 0; u < unitCount; ++u) {
        if (!units[u].vector)
            continue;
        LaneFields& f = scratch->laneFields[u];
        for (int j = 0; j < laneCount; ++j) {
            const int k = scheduledRecords[units[u].first + j];
            // Empty lanes hold zeros, and zeros stay zeros.
            static const TapRecord kEmpty{};
            static const float kNoSteps[kRampedPerRecord] = {};
            const TapRecord& r = k < 0 ? kEmpty : records[k];
            const float* inc = k < 0 ? kNoSteps : increments[k];
            const float left[LaneFields::kFields] = {r.gain1Left, r.zeroPole1Left, r.pole1Left,
                                                     r.gain2Left, r.zeroPole2Left, r.pole2Left,
                                                     r.state1Left, r.state2Left, r.allpassLeft};
            const float right[LaneFields::kFields] = {r.gain1Right, r.zeroPole1Right, r.pole1Right,
                                                      r.gain2Right, r.zeroPole2Right, r.pole2Right,
                                                      r.state1Right, r.state2Right, r.allpassRight};
            for (int field = 0; field < LaneFields::kFields; ++field) {
                f.values[0][field][j] = left[field];
                f.values[1][field][j] = right[field];
            }
            for (int field = 0; field < LaneFields::kRamped; ++field) {
                f.steps[0][field][j] = inc[2 * field];
                f.steps[1][field][j] = inc[2 * field + 1];
            }
        }
    }
    laneFieldsCurrent = true;
}

void TapNetworkSimd::storeLaneFields(bool coefficientsToo)
{
    if (!laneFieldsCurrent)
        return;
    for (int u = 0; u < unitCount; ++u) {
        if (!units[u].vector)
            continue;
        const LaneFields& f = scratch->laneFields[u];
        for (int j = 0; j < laneCount; ++j) {
            const int k = scheduledRecords[units[u].first + j];
            if (k < 0)
                continue;
            TapRecord& r = records[k];
            const auto& left = f.values[0];
            const auto& right = f.values[1];
            if (coefficientsToo) {
                r.gain1Left = left[0][j];
                r.zeroPole1Left = left[1][j];
                r.pole1Left = left[2][j];
                r.gain2Left = left[3][j];
                r.zeroPole2Left = left[4][j];
                r.pole2Left = left[5][j];
                r.gain1Right = right[0][j];
                r.zeroPole1Right = right[1][j];
                r.pole1Right = right[2][j];
                r.gain2Right = right[3][j];
                r.zeroPole2Right = right[4][j];
                r.pole2Right = right[5][j];
            }
            r.state1Left = left[6][j];
            r.state2Left = left[7][j];
            r.allpassLeft = left[8][j];
            r.state1Right = right[6][j];
            r.state2Right = right[7][j];
            r.allpassRight = right[8][j];
        }
    }
}

void TapNetworkSimd::prefetchUnit(const Unit& unit, int frames) const
{
#if SONAVILLA_SIMD
    // The places the next unit's taps read, asked for while this unit runs:
    // a hundred and more streams are more than the processor's own
    // prefetcher follows, and the buffer lives in the outer caches.
    constexpr int kFloatsPerLine = 16;
    const std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
    const int members = unit.vector ? laneCount : unit.count;
    for (int n = 0; n < members; ++n) {
        const int k = scheduledRecords[unit.first + n];
        if (k < 0)
            continue;
        for (const std::uint32_t offset : {records[k].offsetLeft, records[k].offsetRight}) {
            const std::uint32_t start = position + offset;
            for (int i = 0; i <= frames; i += kFloatsPerLine) {
                std::uint32_t at = start + static_cast<std::uint32_t>(std::min(i, frames - 1));
                at -= at >= length ? length : 0;
                _mm_prefetch(reinterpret_cast<const char*>(buffer + at), _MM_HINT_T0);
            }
        }
    }
#else
    (void)unit;
    (void)frames;
#endif
}

void TapNetworkSimd::runSequential(const Unit& unit, int frames, int rampSteps)
{
    const std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
    const float c = diffusion;
    const int* members = scheduledRecords + unit.first;
    for (int t = 0; t < frames; ++t) {
        for (int n = 0; n < unit.count; ++n) {
            const int k = members[n];
            TapRecord& r = records[k];
            if (t < rampSteps) {
                const float* inc = increments[k];
                r.gain1Left += 1.0f * inc[0];
                r.gain1Right += 1.0f * inc[1];
                r.zeroPole1Left += 1.0f * inc[2];
                r.zeroPole1Right += 1.0f * inc[3];
                r.pole1Left += 1.0f * inc[4];
                r.pole1Right += 1.0f * inc[5];
                r.gain2Left += 1.0f * inc[6];
                r.gain2Right += 1.0f * inc[7];
                r.zeroPole2Left += 1.0f * inc[8];
                r.zeroPole2Right += 1.0f * inc[9];
                r.pole2Left += 1.0f * inc[10];
                r.pole2Right += 1.0f * inc[11];
            }
            const std::uint32_t at = position + static_cast<std::uint32_t>(t);
            std::uint32_t indexLeft = at + r.offsetLeft;
            std::uint32_t indexRight = at + r.offsetRight;
            indexLeft -= indexLeft >= length ? length : 0;
            indexRight -= indexRight >= length ? length : 0;
            const float rL = buffer[indexLeft];
            const float rR = buffer[indexRight];
            scratch->reads[2 * k][t] = rL;
            scratch->reads[2 * k + 1][t] = rR;
            const float sign = k % 2 == 0 ? 1.0f : -1.0f;
            const float u = rL + sign * rR + scratch->scaledLeft[t];
            const float v = rR - sign * rL + scratch->scaledRight[t];
            buffer[indexLeft] = runTap(u, r.gain1Left, r.zeroPole1Left, r.pole1Left, r.state1Left, r.gain2Left,
                                       r.zeroPole2Left, r.pole2Left, r.state2Left, c, r.allpassLeft);
            buffer[indexRight] = runTap(v, r.gain1Right, r.zeroPole1Right, r.pole1Right, r.state1Right,
                                        r.gain2Right, r.zeroPole2Right, r.pole2Right, r.state2Right, c,
                                        r.allpassRight);
        }
    }
}

void TapNetworkSimd::runStretch(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                                float* out2, float* out3)
{
#if SONAVILLA_SIMD
    for (int t = 0; t < frames; ++t) {
        scratch->scaledLeft[t] = inputGain * inLeft[t];
        scratch->scaledRight[t] = inputGain * inRight[t];
        if (gainRampCount > 0) {
            --gainRampCount;
            inputGain += inputGainStep;
            outputGain += outputGainStep;
        }
        scratch->outputGains[t] = outputGain;
    }
    const int rampSteps = std::max(0, std::min(coefRampCount, frames));

    GroupContext g{};
    if (!laneFieldsCurrent)
        loadLaneFields();
    g.records = records;
    g.buffer = buffer;
    g.length = static_cast<std::uint32_t>(bufferLength);
    g.position = position;
    g.reads = scratch->reads;
    g.lanesLeft = scratch->lanesLeft;
    g.lanesRight = scratch->lanesRight;
    g.silentRow = scratch->silentRow;
    g.discardRow = scratch->discardRow;
    g.writes = scratch->writes;
    g.scaledLeft = scratch->scaledLeft;
    g.scaledRight = scratch->scaledRight;
    g.frames = frames;
    g.rampSteps = rampSteps;
    g.diffusion = diffusion;
    for (int u = 0; u < unitCount; ++u) {
        const Unit& unit = units[u];
        if (!unit.vector) {
            runSequential(unit, frames, rampSteps);
            continue;
        }
        g.lanes = scheduledRecords + unit.first;
        g.fields = &scratch->laneFields[u];
#if SONAVILLA_AVX2
        if (level == SimdLevel::Avx2) {
            runGroupAvx2(g);
            continue;
        }
#endif
        runGroupSse2(g);
    }
    coefRampCount -= rampSteps;

    float* const outs[4] = {out0, out1, out2, out3};
#if SONAVILLA_AVX2
    if (level == SimdLevel::Avx2)
        sumOutputsAvx2(records, numTaps / 2, scratch->reads, scratch->outputGains, frames, outs);
    else
#endif
        sumOutputsSse2(records, numTaps / 2, scratch->reads, scratch->outputGains, frames, outs);
    advanceTaps(frames);
#else
    run<false>(frames, inLeft, inRight, out0, out1, out2, out3);
#endif
}
