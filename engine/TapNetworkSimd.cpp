/*
 * Runs the tap network in stretches of many samples, putting one record in each lane of an SSE or
 * AVX2 vector. After a new layout, a scheduler splits the records into vector groups and
 * sample-by-sample units, ordered so that a tap runs after any tap whose fresh output it reads
 * within the stretch. Processing scales the input, runs the units in that order, finishes the four
 * output sums and then moves all taps on at once. Filter state lives either in the records or in
 * per-unit lane arrays; two flags say which copy is behind, and methods that touch the records
 * bring them up to date first. Small or unsuitable layouts fall back to the base class's plain
 * loop.
 */
#include "engine/TapNetworkSimd.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <new>
#include <cstdint>

#if defined(__SSE2__)
// Stays undefined without SSE2, which the preprocessor reads as 0: the vector code then drops out
// and the scheduler sends everything to the plain loop.
#define SONAVILLA_SIMD 1
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
// The eight-lane code is compiled for AVX2 function by function, so the
// library itself still runs on any SSE2 processor. Clang (the fuzzing build
// only) does not let the lane templates pass eight-lane vectors outside a
// function compiled for AVX, so it builds the four-lane variant alone.
#define SONAVILLA_AVX2 1
#define SONAVILLA_TARGET_AVX2 __attribute__((target("avx2")))
#define SONAVILLA_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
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

// The four-lane set of operations that the templates below are written against. Avx2Lanes offers
// the same names at twice the width, so an operation added here is needed there too.
struct Sse2Lanes {
    using V = __m128;
    static constexpr int kWidth = 4;
    static constexpr bool kFused = false;
    // Needs a 16-byte aligned address and faults on others. It is meant for scratch rows and lane
    // arrays; pointers into the circular buffer go through loadUnaligned.
    static V load(const float* p) { return _mm_load_ps(p); }
    static V loadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_store_ps(p, v); }
    static void storeUnaligned(float* p, V v) { _mm_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm_set1_ps(x); }
    static V zero() { return _mm_setzero_ps(); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    // Where a lane of signs holds only the top bit, the value is negated exactly; where it holds
    // zero, the value passes unchanged.
    static V flipSigns(V a, V signs) { return _mm_xor_ps(a, signs); }

    // W samples from t0 on of W rows, turned lane-major: lanes[t0 + i][j]
    // is sample t0 + i of row j. What the rows held is kept in copies, where
    // a row has one.
    static void rowsToLanes(const float* const* rows, float* const* copies, int t0, float (*lanes)[kMaxLanes])
    {
        // Rows may point straight into the circular buffer, where a tap can start at any float,
        // hence the unaligned loads. The copies are scratch rows and t0 is a multiple of four, so
        // those stores are aligned.
        V r0 = _mm_loadu_ps(rows[0] + t0);
        V r1 = _mm_loadu_ps(rows[1] + t0);
        V r2 = _mm_loadu_ps(rows[2] + t0);
        V r3 = _mm_loadu_ps(rows[3] + t0);
        if (copies[0])
            _mm_store_ps(copies[0] + t0, r0);
        if (copies[1])
            _mm_store_ps(copies[1] + t0, r1);
        if (copies[2])
            _mm_store_ps(copies[2] + t0, r2);
        if (copies[3])
            _mm_store_ps(copies[3] + t0, r3);
        // The macro overwrites its arguments, so the copies above have to be stored before it:
        // afterwards r0 holds sample t0 of four rows instead of four samples of row 0.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(lanes[t0 + 0], r0);
        _mm_store_ps(lanes[t0 + 1], r1);
        _mm_store_ps(lanes[t0 + 2], r2);
        _mm_store_ps(lanes[t0 + 3], r3);
    }

    // The way back: lane j of lanes[t0 + i] becomes sample t0 + i of row j.
    static void lanesToRows(const float (*lanes)[kMaxLanes], float* const* rows, int t0)
    {
        V r0 = _mm_load_ps(lanes[t0 + 0]);
        V r1 = _mm_load_ps(lanes[t0 + 1]);
        V r2 = _mm_load_ps(lanes[t0 + 2]);
        V r3 = _mm_load_ps(lanes[t0 + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // Unaligned for the same reason as the loads: a row may be the tap's own place in the
        // circular buffer.
        _mm_storeu_ps(rows[0] + t0, r0);
        _mm_storeu_ps(rows[1] + t0, r1);
        _mm_storeu_ps(rows[2] + t0, r2);
        _mm_storeu_ps(rows[3] + t0, r3);
    }
};

#if SONAVILLA_AVX2
// Eight-lane counterpart of Sse2Lanes. Aligned loads and stores need 32-byte addresses here, and
// each function carries the AVX2 target so that it can be inlined into the AVX2 entry points.
struct Avx2Lanes {
    using V = __m256;
    static constexpr int kWidth = 8;
    static constexpr bool kFused = false;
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

    // Transposes eight rows in three stages, since the unpack and shuffle instructions work within
    // 128-bit halves. With rows a to h, t0 is a0 b0 a1 b1 | a4 b4 a5 b5, u0 is a0 b0 c0 d0 | a4 b4
    // c4 d4, and the last stage joins u0 with u4 into a0 to h0.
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
        // Selector 0x20 joins the two low halves and gives columns 0 to 3; 0x31 joins the two high
        // halves and gives columns 4 to 7.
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
                                                  float (*lanes)[kMaxLanes])
    {
        V r0 = _mm256_loadu_ps(rows[0] + t0);
        V r1 = _mm256_loadu_ps(rows[1] + t0);
        V r2 = _mm256_loadu_ps(rows[2] + t0);
        V r3 = _mm256_loadu_ps(rows[3] + t0);
        V r4 = _mm256_loadu_ps(rows[4] + t0);
        V r5 = _mm256_loadu_ps(rows[5] + t0);
        V r6 = _mm256_loadu_ps(rows[6] + t0);
        V r7 = _mm256_loadu_ps(rows[7] + t0);
        // Kept before the transpose replaces the registers' contents. A null entry means that
        // nobody reads this row later, or that it is already in scratch.
        if (copies[0])
            _mm256_store_ps(copies[0] + t0, r0);
        if (copies[1])
            _mm256_store_ps(copies[1] + t0, r1);
        if (copies[2])
            _mm256_store_ps(copies[2] + t0, r2);
        if (copies[3])
            _mm256_store_ps(copies[3] + t0, r3);
        if (copies[4])
            _mm256_store_ps(copies[4] + t0, r4);
        if (copies[5])
            _mm256_store_ps(copies[5] + t0, r5);
        if (copies[6])
            _mm256_store_ps(copies[6] + t0, r6);
        if (copies[7])
            _mm256_store_ps(copies[7] + t0, r7);
        transpose(r0, r1, r2, r3, r4, r5, r6, r7);
        _mm256_store_ps(lanes[t0 + 0], r0);
        _mm256_store_ps(lanes[t0 + 1], r1);
        _mm256_store_ps(lanes[t0 + 2], r2);
        _mm256_store_ps(lanes[t0 + 3], r3);
        _mm256_store_ps(lanes[t0 + 4], r4);
        _mm256_store_ps(lanes[t0 + 5], r5);
        _mm256_store_ps(lanes[t0 + 6], r6);
        _mm256_store_ps(lanes[t0 + 7], r7);
    }

    SONAVILLA_TARGET_AVX2 static void lanesToRows(const float (*lanes)[kMaxLanes], float* const* rows, int t0)
    {
        V r0 = _mm256_load_ps(lanes[t0 + 0]);
        V r1 = _mm256_load_ps(lanes[t0 + 1]);
        V r2 = _mm256_load_ps(lanes[t0 + 2]);
        V r3 = _mm256_load_ps(lanes[t0 + 3]);
        V r4 = _mm256_load_ps(lanes[t0 + 4]);
        V r5 = _mm256_load_ps(lanes[t0 + 5]);
        V r6 = _mm256_load_ps(lanes[t0 + 6]);
        V r7 = _mm256_load_ps(lanes[t0 + 7]);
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

// The same lanes with fused multiply-adds for the filter chains. The output
// sums stay unfused, in record order.
struct Avx2FmaLanes : Avx2Lanes {
    // Picks the fused branch in TapLanes::run. Fused products are rounded once instead of twice,
    // so results can differ in the last bits from the other two lane sets.
    static constexpr bool kFused = true;
    // a * b + c and c - a * b, rounded once.
    SONAVILLA_TARGET_AVX2_FMA static V multiplyAdd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    SONAVILLA_TARGET_AVX2_FMA static V negMultiplyAdd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
};
#endif

// Everything one vector group needs for one stretch.
struct GroupContext {
    const TapRecord* records;
    // Filter coefficients, states and ramp data of this group, one array element per lane; read at
    // the start of the stretch and written back at its end.
    TapNetworkSimd::LaneFields* fields;
    const int* lanes; // record per lane, -1 for an empty lane
    // Bit j set means that the record in lane j is summed by a later unit or at the very end, so
    // what it reads has to be kept in reads.
    unsigned keepMask;
    const TapNetworkSimd::SumStep* steps;
    // Indexed by step, then output channel; all lanes hold the same coefficient, because the sums
    // run over time and not over records.
    const float (*stepCoefs)[4][kMaxLanes];
    int stepCount;
    // Four running output sums over the stretch. They pass from group to group, so the groups have
    // to run in schedule order.
    float (*sums)[kStretch];
    float* buffer;
    std::uint32_t length;
    std::uint32_t position;
    // Row 2k + side holds what that tap of record k read in this stretch, as far as a later sum
    // needs it.
    float (*reads)[kStretch];
    // Indexed by time, then lane: one row holds the same sample for all records of the group.
    // Filtered values replace the read ones in place.
    float (*lanesLeft)[kMaxLanes];
    float (*lanesRight)[kMaxLanes];
    const float* silentRow;
    float* discardRow;
    // Row side * kMaxLanes + lane, for results that cannot be stored straight into the circular
    // buffer.
    float (*writes)[kStretch];
    const float* scaledLeft;
    const float* scaledRight;
    int frames;
    // How many samples of this stretch the coefficient ramp still covers; 0 when no ramp is
    // running.
    int rampSteps;
    // The ramp's last step falls in this stretch, at rampSteps - 1.
    bool rampLands;
    float diffusion;
};

using LaneFields = TapNetworkSimd::LaneFields;

// One tap in each lane: its coefficients and states as vectors.
template <class L>
struct TapLanes {
    using V = typename L::V;
    // Held as locals during the sample loop and copied back by save, so the lane fields are out of
    // date between load and save.
    V gain1, zeroPole1, pole1, gain2, zeroPole2, pole2, state1, state2, allpass;
    V step0, step1, step2, step3, step4, step5;
    V ratio1, ratio2;

    void load(const LaneFields& fields, int side, bool ramping)
    {
        // The field numbers 0 to 8 are a contract with save, loadLaneFields and storeLaneFields;
        // changing the order in one place means changing it in all four.
        const auto& f = fields.values[side];
        gain1 = L::load(f[0]);
        zeroPole1 = L::load(f[1]);
        pole1 = L::load(f[2]);
        gain2 = L::load(f[3]);
        zeroPole2 = L::load(f[4]);
        pole2 = L::load(f[5]);
        state1 = L::load(f[6]);
        state2 = L::load(f[7]);
        allpass = L::load(f[8]);
        if (ramping) {
            const auto& steps = fields.steps[side];
            step0 = L::load(steps[0]);
            step1 = L::load(steps[1]);
            step2 = L::load(steps[2]);
            step3 = L::load(steps[3]);
            step4 = L::load(steps[4]);
            step5 = L::load(steps[5]);
            ratio1 = L::load(fields.ratios[side][0]);
            ratio2 = L::load(fields.ratios[side][1]);
        } else {
            // Neutral values: with no ramp running, neither rampStep nor land is called, and these
            // only keep the vectors defined.
            step0 = step1 = step2 = step3 = step4 = step5 = L::zero();
            ratio1 = ratio2 = L::broadcast(1.0f);
        }
    }

    void save(LaneFields& fields, int side) const
    {
        // Coefficients go back along with the states, so a ramp continues in the next stretch from
        // where this one left it.
        auto& f = fields.values[side];
        L::store(f[0], gain1);
        L::store(f[1], zeroPole1);
        L::store(f[2], pole1);
        L::store(f[3], gain2);
        L::store(f[4], zeroPole2);
        L::store(f[5], pole2);
        L::store(f[6], state1);
        L::store(f[7], state2);
        L::store(f[8], allpass);
    }

    // Exactly TapNetwork::runTap, lane by lane; or its operations with each
    // product and the sum it feeds fused. The fused form shortens the
    // all-pass recurrence, which bounds the loop, from three roundings to two.
    V run(V x, V c)
    {
        if constexpr (L::kFused) {
            const V g1x = L::mul(gain1, x);
            const V y1 = L::multiplyAdd(zeroPole1, state1, g1x);
            state1 = L::multiplyAdd(pole1, state1, g1x);
            const V g2y = L::mul(gain2, y1);
            const V y2 = L::multiplyAdd(zeroPole2, state2, g2y);
            state2 = L::multiplyAdd(pole2, state2, g2y);
            const V w = L::negMultiplyAdd(c, y2, allpass);
            allpass = L::multiplyAdd(c, w, y2);
            return w;
        }
        // The states are updated after the line that uses them, and the operands are grouped as in
        // runTap. Regrouping would change the rounding and break the match with the plain loop.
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

    // The coefficient ramp's last step: the targets themselves, as TapNetwork.
    void land(const LaneFields& fields, int side)
    {
        const auto& targets = fields.targets[side];
        gain1 = L::load(targets[0]);
        zeroPole1 = L::load(targets[1]);
        pole1 = L::load(targets[2]);
        gain2 = L::load(targets[3]);
        zeroPole2 = L::load(targets[4]);
        pole2 = L::load(targets[5]);
    }

    // One step of the coefficient ramp as TapNetwork's: each increment
    // added, the gains first multiplied by their factors.
    void rampStep()
    {
        gain1 = L::add(L::mul(gain1, ratio1), step0);
        zeroPole1 = L::add(zeroPole1, step1);
        pole1 = L::add(pole1, step2);
        gain2 = L::add(L::mul(gain2, ratio2), step3);
        zeroPole2 = L::add(zeroPole2, step4);
        pole2 = L::add(pole2, step5);
    }
};

// frames samples of the circular buffer from start on, wrapping at length.
inline void copyFromBuffer(const float* buffer, std::uint32_t length, std::uint32_t start, float* row, int frames)
{
    for (int i = 0; i < frames; ++i) {
        // One subtraction is enough to wrap as long as start is below length and the stretch is no
        // longer than the buffer. With length 100 and start 98, sample 3 lands on 101 and is taken
        // from 1.
        std::uint32_t at = start + static_cast<std::uint32_t>(i);
        at -= at >= length ? length : 0;
        row[i] = buffer[at];
    }
}

inline void copyToBuffer(float* buffer, std::uint32_t length, std::uint32_t start, const float* row, int frames)
{
    // Writes exactly frames samples, unlike whole vectors, so nothing beyond the stretch is
    // touched in the circular buffer.
    for (int i = 0; i < frames; ++i) {
        std::uint32_t at = start + static_cast<std::uint32_t>(i);
        at -= at >= length ? length : 0;
        buffer[at] = row[i];
    }
}

// Runs one group over the stretch: choose the rows, turn them lane-major, add the output sums,
// filter sample by sample, turn the results back. The sums have to come before the write-back,
// since their sources may be the very places in the buffer that it overwrites. Units holding this
// group's leaders must have run already.
template <class L>
inline void runVectorGroup(const GroupContext& g)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    const int frames = g.frames;
    // The vectors cover whole multiples of W samples.
    const std::uint32_t covered = static_cast<std::uint32_t>((frames + W - 1) / W * W);

    // What each tap reads over the stretch: its leaders, if they are near,
    // have written their part already. A tap whose stretch reaches the buffer
    // end is copied out piece by piece; the others are read in place and,
    // when whole vectors fill the stretch, written back in place. Only a
    // record summed after this group keeps a copy of what it read.
    const float* rowsIn[2][kMaxLanes];
    float* copies[2][kMaxLanes];
    float* rowsOut[2][kMaxLanes];
    std::uint32_t starts[2][kMaxLanes];
    alignas(64) std::uint32_t signBits[kMaxLanes];
    for (int j = 0; j < W; ++j) {
        const int k = g.lanes[j];
        // The sign goes by the record's number, not by its lane, because the scheduler may put any
        // record into any lane.
        signBits[j] = k >= 0 && k % 2 != 0 ? 0x80000000u : 0u;
        for (int side = 0; side < 2; ++side) {
            if (k < 0) {
                rowsIn[side][j] = g.silentRow;
                copies[side][j] = nullptr;
                rowsOut[side][j] = g.discardRow;
                starts[side][j] = 0;
                continue;
            }
            const TapRecord& r = g.records[k];
            // The sum wraps modulo 2^32 and ends up below the buffer length, even where the offset
            // itself has gone below zero.
            const std::uint32_t start = g.position + (side == 0 ? r.offsetLeft : r.offsetRight);
            float* row = g.reads[2 * k + side];
            copies[side][j] = (g.keepMask >> j) & 1u ? row : nullptr;
            starts[side][j] = start;
            // Tests the rounded-up length, because whole vectors are read. With eight lanes and 13
            // frames covered is 16: in a buffer of 100, a tap at 85 is copied out although its 13
            // samples would fit.
            if (start + covered <= g.length) {
                rowsIn[side][j] = g.buffer + start;
            } else {
                copyFromBuffer(g.buffer, g.length, start, row, frames);
                rowsIn[side][j] = row;
                // The row just filled is already the record's place in reads, so keeping a second
                // copy is unnecessary.
                copies[side][j] = nullptr;
            }
            // Whole vectors written in place would overrun a stretch that is not a multiple of W
            // and destroy samples the tap has not read yet. For 13 frames with eight lanes, three
            // such samples would be lost, so the results take the detour through writes.
            const bool inPlace = covered == static_cast<std::uint32_t>(frames) && start + covered <= g.length;
            rowsOut[side][j] = inPlace ? g.buffer + start : g.writes[side * kMaxLanes + j];
        }
    }

    // The output sums this group adds, in record order: each record from the
    // row it reads here, or from what an earlier unit kept.
    const float* sources[2][TapNetwork::kMaxRecords];
    for (int n = 0; n < g.stepCount; ++n) {
        // A lane of -1 marks a record that ran in an earlier unit; its row in reads was filled
        // there, by the keep mask, by the wrapped copy or by runSequential.
        const TapNetworkSimd::SumStep step = g.steps[n];
        for (int side = 0; side < 2; ++side)
            sources[side][n] = step.lane >= 0 ? rowsIn[side][step.lane] : g.reads[2 * step.record + side];
    }

    float (*const lanesLeft)[kMaxLanes] = g.lanesLeft;
    float (*const lanesRight)[kMaxLanes] = g.lanesRight;
    // All reading is finished before the filters start, which is valid because no tap in the group
    // reads what another one writes within this stretch.
    for (int t0 = 0; t0 < frames; t0 += W) {
        L::rowsToLanes(rowsIn[0], copies[0], t0, lanesLeft);
        L::rowsToLanes(rowsIn[1], copies[1], t0, lanesRight);
    }
    // Two spans of W samples at a time keep eight sums in flight; a last
    // lone span goes on its own, so no read passes the stretch. The group
    // that adds record 0 starts the sums from zero, as TapNetwork does.
    const bool first = g.stepCount > 0 && g.steps[0].record == 0;
    // A group without steps merely carries the sums through, so whatever they hold before record 0
    // is added does not reach the output.
    auto start = [&](const float* sum) { return first ? L::zero() : L::load(sum); };
    int t0 = 0;
    for (; t0 + 2 * W <= static_cast<int>(covered); t0 += 2 * W) {
        float* const sum0 = g.sums[0] + t0;
        float* const sum1 = g.sums[1] + t0;
        float* const sum2 = g.sums[2] + t0;
        float* const sum3 = g.sums[3] + t0;
        V a0 = start(sum0), a1 = start(sum1), a2 = start(sum2), a3 = start(sum3);
        V b0 = start(sum0 + W), b1 = start(sum1 + W), b2 = start(sum2 + W), b3 = start(sum3 + W);
        // Steps run in record order for each span. Floating-point addition depends on its order,
        // so reordering the steps would change the rounding against the plain loop.
        for (int n = 0; n < g.stepCount; ++n) {
            const float (*const coefs)[kMaxLanes] = g.stepCoefs[n];
            const float* const left = sources[0][n] + t0;
            const float* const right = sources[1][n] + t0;
            const V l0 = L::loadUnaligned(left), l1 = L::loadUnaligned(left + W);
            const V r0 = L::loadUnaligned(right), r1 = L::loadUnaligned(right + W);
            // Channels 0 and 1 take the left tap with its outA and outB, channels 2 and 3 the
            // right tap, in the order buildSchedule lays the coefficients out.
            a0 = L::add(a0, L::mul(l0, L::load(coefs[0])));
            b0 = L::add(b0, L::mul(l1, L::load(coefs[0])));
            a1 = L::add(a1, L::mul(l0, L::load(coefs[1])));
            b1 = L::add(b1, L::mul(l1, L::load(coefs[1])));
            a2 = L::add(a2, L::mul(r0, L::load(coefs[2])));
            b2 = L::add(b2, L::mul(r1, L::load(coefs[2])));
            a3 = L::add(a3, L::mul(r0, L::load(coefs[3])));
            b3 = L::add(b3, L::mul(r1, L::load(coefs[3])));
        }
        L::store(sum0, a0);
        L::store(sum1, a1);
        L::store(sum2, a2);
        L::store(sum3, a3);
        L::store(sum0 + W, b0);
        L::store(sum1 + W, b1);
        L::store(sum2 + W, b2);
        L::store(sum3 + W, b3);
    }
    // Reached when an odd number of spans is needed. With eight lanes and 20 frames covered is 24:
    // the loop above handles samples 0 to 15, and this part handles 16 to 23.
    if (t0 < frames) {
        float* const sum0 = g.sums[0] + t0;
        float* const sum1 = g.sums[1] + t0;
        float* const sum2 = g.sums[2] + t0;
        float* const sum3 = g.sums[3] + t0;
        V a0 = start(sum0), a1 = start(sum1), a2 = start(sum2), a3 = start(sum3);
        for (int n = 0; n < g.stepCount; ++n) {
            const float (*const coefs)[kMaxLanes] = g.stepCoefs[n];
            const V l0 = L::loadUnaligned(sources[0][n] + t0);
            const V r0 = L::loadUnaligned(sources[1][n] + t0);
            a0 = L::add(a0, L::mul(l0, L::load(coefs[0])));
            a1 = L::add(a1, L::mul(l0, L::load(coefs[1])));
            a2 = L::add(a2, L::mul(r0, L::load(coefs[2])));
            a3 = L::add(a3, L::mul(r0, L::load(coefs[3])));
        }
        L::store(sum0, a0);
        L::store(sum1, a1);
        L::store(sum2, a2);
        L::store(sum3, a3);
    }

    const bool ramping = g.rampSteps > 0;
    LaneFields& fields = *g.fields;
    TapLanes<L> left, right;
    left.load(fields, 0, ramping);
    right.load(fields, 1, ramping);
    // The rotation's sign alternates with the record: odd records mix with
    // the signs turned, rL - rR and rR + rL, which flipping a sign bit gives
    // exactly.
    const V signs = L::load(reinterpret_cast<const float*>(signBits));
    const V c = L::broadcast(g.diffusion);
    const float* const scaledLeft = g.scaledLeft;
    const float* const scaledRight = g.scaledRight;
    // One sample for all records of the group. Samples have to run one after another, since each
    // filter state feeds the next sample; the parallel work is across records.
    auto runSample = [&](int t) {
        const V rL = L::load(lanesLeft[t]);
        const V rR = L::load(lanesRight[t]);
        // The two read values are combined first and the input is added last, as in
        // TapNetwork::run, which keeps the rounding the same. The one input sample goes to every
        // lane, empty ones included.
        const V u = L::add(L::add(rL, L::flipSigns(rR, signs)), L::broadcast(scaledLeft[t]));
        const V v = L::add(L::sub(rR, L::flipSigns(rL, signs)), L::broadcast(scaledRight[t]));
        L::store(lanesLeft[t], left.run(u, c));
        L::store(lanesRight[t], right.run(v, c));
    };
    const int rampSteps = std::min(g.rampSteps, frames);
    // With five ramp samples left and 8 frames, four steps glide, sample 4 lands on the targets
    // and samples 5 to 7 run with constant coefficients. With 20 left, all 8 glide and the landing
    // falls in a later stretch.
    const int glide = g.rampLands ? rampSteps - 1 : rampSteps;
    int t = 0;
    for (; t < glide; ++t) {
        // The step comes before the sample that uses it, the order TapNetwork::run follows;
        // swapping them would delay the ramp by one sample.
        left.rampStep();
        right.rampStep();
        runSample(t);
    }
    if (t < rampSteps) {
        left.land(fields, 0);
        right.land(fields, 1);
        runSample(t++);
    }
    for (; t < frames; ++t)
        runSample(t);
    left.save(fields, 0);
    right.save(fields, 1);

    // From here on the circular buffer changes. Units scheduled later read these samples wherever
    // their taps follow closely behind.
    for (int t0 = 0; t0 < frames; t0 += W) {
        L::lanesToRows(lanesLeft, rowsOut[0], t0);
        L::lanesToRows(lanesRight, rowsOut[1], t0);
    }
    for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < W; ++j) {
            // A row that points into writes is one that could not go in place; rows in the buffer
            // and the discard row do not match and need nothing more.
            if (rowsOut[side][j] == g.writes[side * kMaxLanes + j])
                copyToBuffer(g.buffer, g.length, starts[side][j], rowsOut[side][j], frames);
        }
    }
}

// The rest of the four output sums, over time in vectors: the records from
// firstRecord on, from what they read, added in record order to the sums so
// far, as TapNetwork adds them for each sample; then the output gain.
template <class L>
inline void sumOutputs(const TapRecord* records, int firstRecord, int numRecords, const float (*reads)[kStretch],
                       const float (*sums)[kStretch], const float* outputGains, int frames, float* const* outs)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    // Two spans of W samples at a time keep eight sums in flight.
    for (int t0 = 0; t0 < frames; t0 += 2 * W) {
        // Nothing summed yet when the units added no record at all.
        auto start = [&](const float* sum) { return firstRecord == 0 ? L::zero() : L::load(sum); };
        // Loads both spans even when the second begins at or past frames; what it computes there
        // is dropped by the break below.
        V a0 = start(sums[0] + t0), a1 = start(sums[1] + t0), a2 = start(sums[2] + t0), a3 = start(sums[3] + t0);
        V b0 = start(sums[0] + t0 + W), b1 = start(sums[1] + t0 + W), b2 = start(sums[2] + t0 + W),
          b3 = start(sums[3] + t0 + W);
        // Each of these records has its row in reads, either kept by its group or written by
        // runSequential, because no group has summed it.
        for (int k = firstRecord; k < numRecords; ++k) {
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
        // Hides the parameter of the same name from here on: these are the finished sums in
        // registers, before the output gain.
        const V sums[2][4] = {{a0, a1, a2, a3}, {b0, b1, b2, b3}};
        for (int s = 0; s < 2; ++s) {
            const int at = t0 + s * W;
            if (at >= frames)
                break;
            // One gain per sample, recorded by runStretch while the gain ramp advanced, so a ramp
            // inside the stretch is followed exactly.
            const V gain = L::load(outputGains + at);
            for (int ch = 0; ch < 4; ++ch) {
                const V y = L::mul(sums[s][ch], gain);
                if (at + W <= frames) {
                    L::storeUnaligned(outs[ch] + at, y);
                } else {
                    // A full store would run past the caller's output. With eight lanes and 10
                    // frames, the span at 8 goes through tail and two samples are copied.
                    alignas(64) float tail[kMaxLanes];
                    L::store(tail, y);
                    std::copy(tail, tail + (frames - at), outs[ch] + at);
                }
            }
        }
    }
}

// The flatten attribute inlines the whole call tree, so the lane operations become part of one
// function instead of a call per operation.
__attribute__((flatten)) void runGroupSse2(const GroupContext& g)
{
    runVectorGroup<Sse2Lanes>(g);
}

__attribute__((flatten)) void sumOutputsSse2(const TapRecord* records, int firstRecord, int numRecords,
                                             const float (*reads)[kStretch], const float (*sums)[kStretch],
                                             const float* outputGains, int frames, float* const* outs)
{
    sumOutputs<Sse2Lanes>(records, firstRecord, numRecords, reads, sums, outputGains, frames, outs);
}

#if SONAVILLA_AVX2
// Template code takes on the AVX2 target only by being inlined here. Calling this on a processor
// without AVX2 would hit an illegal instruction, so the level has to be chosen accordingly.
SONAVILLA_TARGET_AVX2 __attribute__((flatten)) void runGroupAvx2(const GroupContext& g)
{
    runVectorGroup<Avx2Lanes>(g);
}

SONAVILLA_TARGET_AVX2_FMA __attribute__((flatten)) void runGroupAvx2Fma(const GroupContext& g)
{
    runVectorGroup<Avx2FmaLanes>(g);
}

// Serves both AVX2 levels: the output sums are left unfused there too, so there is no FMA version
// of it.
SONAVILLA_TARGET_AVX2 __attribute__((flatten)) void sumOutputsAvx2(const TapRecord* records, int firstRecord,
                                                                 int numRecords, const float (*reads)[kStretch],
                                                                 const float (*sums)[kStretch],
                                                                 const float* outputGains, int frames,
                                                                 float* const* outs)
{
    sumOutputs<Avx2Lanes>(records, firstRecord, numRecords, reads, sums, outputGains, frames, outs);
}
#endif

} // namespace
#endif

// Takes the level as given, so the caller has to pass one that levelAvailable accepts. In a build
// without the AVX2 code any request becomes Sse2 with four lanes.
TapNetworkSimd::TapNetworkSimd(SimdLevel requested)
    : level(requested), laneCount(4)
{
    void* place = scratchStorage;
    std::size_t room = sizeof scratchStorage;
    // Scratch is built inside the object's own storage at the first suitably aligned address, so
    // no allocation takes place. The storage has to be larger than Scratch by the possible shift,
    // since std::align returns null when the room is too small.
    scratch = new (std::align(kScratchAlignment, sizeof(Scratch), place, room)) Scratch{};
#if SONAVILLA_AVX2
    if (level != SimdLevel::Sse2)
        laneCount = 8;
#else
    level = SimdLevel::Sse2;
#endif
}

// Picks between the two unfused levels and does not return Avx2Fma, even where that is available;
// the fused level has to be requested explicitly.
SimdLevel TapNetworkSimd::detectSimdLevel()
{
    return levelAvailable(SimdLevel::Avx2) ? SimdLevel::Avx2 : SimdLevel::Sse2;
}

// For Avx2Fma both features are required, since its sums and transposes are AVX2 code and its
// filters add FMA instructions.
bool TapNetworkSimd::levelAvailable(SimdLevel level)
{
    if (level == SimdLevel::Sse2)
        return true;
#if SONAVILLA_AVX2
    // Also asks the system whether it saves the wide registers.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        return false;
    return level == SimdLevel::Avx2 || __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

void TapNetworkSimd::configure(int numTapsIn, int bufferLengthIn, const int* positions, const float* outA,
                               const float* outB)
{
    // The coefficients outlive a new layout, ramped as far as they got.
    syncRecords();
    // The sync above has to come first: it writes the lanes back using the old schedule, which
    // buildSchedule then replaces. The base call resets the position and the offsets that the new
    // schedule is derived from.
    TapNetwork::configure(numTapsIn, bufferLengthIn, positions, outA, outB);
    buildSchedule();
    laneFieldsCurrent = false;
}

// Gives 0 when the plain loop is used, even though units have been built for the layout. Groups
// with empty lanes count in full.
int TapNetworkSimd::getVectorGroupCount() const
{
    int groups = 0;
    for (int u = 0; u < unitCount; ++u)
        groups += units[u].vector ? 1 : 0;
    return sampleBySample ? 0 : groups;
}

// Counts records, not units: a cycle of three counts as three, and in plain-loop mode every record
// counts.
int TapNetworkSimd::getSequentialRecordCount() const
{
    if (sampleBySample)
        return numTaps / 2;
    int count = 0;
    for (int u = 0; u < unitCount; ++u)
        count += units[u].vector ? 0 : units[u].count;
    return count;
}

// Works out which records depend on each other within a stretch, orders them, packs them into
// units and assigns the output sums. The result stays valid until the next configure, because taps
// move together and the gaps between them do not change.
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
    int byPlace[kMaxNetworkTaps];
    for (int i = 0; i < numTaps; ++i)
        byPlace[i] = i;
    std::sort(byPlace, byPlace + numTaps, [&](int a, int b) { return offsetOf(a) < offsetOf(b); });

    // leads[a] holds b when a tap of record a is, by less than a stretch,
    // ahead of a tap of record b: b then reads in a stretch what a writes in it.
    Mask leads[kMaxRecords] = {};
    // Looking at the direct neighbour is enough. If a third tap lies further ahead, still within a
    // stretch, the neighbour in between has rewritten its samples by the time this tap gets there,
    // and the dependency carries over through that neighbour.
    for (int s = 0; s < numTaps; ++s) {
        const int tap = byPlace[s];
        const int leader = byPlace[(s + 1) % numTaps];
        std::int64_t gap = offsetOf(leader) - offsetOf(tap);
        // Happens where the leader lies past the buffer's end: in a buffer of 1000, a tap at 990
        // with its leader at 10 gives -980, which becomes a gap of 20.
        if (gap <= 0)
            gap += bufferLength;
        if (gap < kStretchFrames)
            leads[leader / 2] |= bit(tap / 2);
    }
    // Here reach[a] becomes all records that depend on a, directly or through others, while
    // before[b] holds just the direct leaders of b.
    Mask reach[kMaxRecords];
    Mask before[kMaxRecords] = {};
    for (int a = 0; a < numRecords; ++a) {
        reach[a] = leads[a];
        for (Mask rest = leads[a]; rest != 0; rest &= rest - 1)
            before[std::countr_zero(rest)] |= bit(a);
    }
    // Transitive closure in the manner of Warshall. The intermediate record has to be the outer
    // loop; with the loops swapped, longer chains could be missed.
    for (int via = 0; via < numRecords; ++via) {
        for (int a = 0; a < numRecords; ++a) {
            if (reach[a] & bit(via))
                reach[a] |= reach[via];
        }
    }

    // A record in a cycle of short gaps runs with the whole cycle, sample by sample.
    Mask cycleOf[kMaxRecords] = {};
    for (int a = 0; a < numRecords; ++a) {
        // A record that reaches itself is in a cycle. That includes a record whose own two taps
        // are less than a stretch apart, which then forms a cycle of one.
        if (!(reach[a] & bit(a)))
            continue;
        for (int b = 0; b < numRecords; ++b) {
            // Two records share a cycle when each reaches the other, so all members end up with
            // the same mask.
            if (b == a || ((reach[a] & bit(b)) && (reach[b] & bit(a))))
                cycleOf[a] |= bit(b);
        }
    }

    // The order in which the records run: record order, except that a record
    // (or cycle) that another one reads from goes just before it. The sums
    // then add most records while their group reads.
    int order[kMaxRecords];
    int ordered = 0;
    Mask placed = 0;
    // Cycles get one entry in the order, not one per member, so ordered can be smaller than the
    // number of records.
    for (int a = 0; a < numRecords; ++a)
        placeWithLeaders(a, before, cycleOf, placed, order, ordered);

    // Vector groups of up to laneCount records, filled in that order from the
    // records whose leaders have all run in earlier units; a record that
    // reads from one in the group being filled waits for the next group. A
    // cycle goes as a unit of its own as soon as its leaders have run.
    unitCount = 0;
    int used = 0;
    bool anyVector = false;
    Mask done = 0;
    int remaining = ordered;
    bool taken[kMaxRecords] = {};
    // Each entry's leaders, worked out once rather than on every pass.
    Mask leadersOf[kMaxRecords];
    for (int n = 0; n < ordered; ++n) {
        const int a = order[n];
        Mask leaders = 0;
        // For a cycle this unites the leaders of all its members, the members themselves included;
        // the test in the loop below masks those out.
        for (Mask rest = cycleOf[a] != 0 ? cycleOf[a] : bit(a); rest != 0; rest &= rest - 1)
            leaders |= before[std::countr_zero(rest)];
        leadersOf[n] = leaders;
    }
    // Each pass takes at least the first entry still open, because its leaders come earlier in the
    // order and have run by then. That is what ends the loop.
    while (remaining > 0) {
        int group[kMaxLanes];
        int lanes = 0;
        Mask inGroup = 0;
        // Entries that have to wait are passed over, not waited for. With four lanes, five records
        // and record 1 reading from record 0, the first group is 0, 2, 3, 4 and the second is 1
        // with three empty lanes.
        for (int n = 0; n < ordered && lanes < laneCount; ++n) {
            if (taken[n])
                continue;
            const int a = order[n];
            const Mask members = cycleOf[a] != 0 ? cycleOf[a] : bit(a);
            // Tests done and not inGroup: a leader in the group being filled would write its
            // samples only after this record had read them.
            if ((leadersOf[n] & ~members & ~done) != 0)
                continue;
            if (cycleOf[a] != 0) {
                // This unit is stored at once and so runs before the group being filled, which
                // gets its own unit after the scan. Entries further on may therefore already count
                // the cycle as done.
                units[unitCount] = Unit{false, used, 0, 0, 0, 0u};
                // Members are listed in ascending record order, the order in which the plain loop
                // visits them within a sample.
                for (int m = 0; m < numRecords; ++m) {
                    if (members & bit(m)) {
                        scheduledRecords[used++] = m;
                        ++units[unitCount].count;
                    }
                }
                ++unitCount;
                done |= members;
                taken[n] = true;
                --remaining;
                continue;
            }
            group[lanes++] = a;
            inGroup |= bit(a);
            taken[n] = true;
            --remaining;
        }
        // The pass found only cycles, which already have their units.
        if (lanes == 0)
            continue;
        units[unitCount++] = Unit{true, used, lanes, 0, 0, 0u};
        // A group takes up laneCount places however few records it has, so lane j is found at
        // first + j; unused places hold -1.
        for (int j = 0; j < laneCount; ++j)
            scheduledRecords[used++] = j < lanes ? group[j] : -1;
        done |= inGroup;
        anyVector = true;
    }

    // Which records each vector group adds to the sums: in record order, as
    // far as the records that have run by then reach. A record summed only
    // later keeps what it read.
    Mask ran = 0;
    int nextSum = 0;
    int steps = 0;
    for (int u = 0; u < unitCount; ++u) {
        Unit& unit = units[u];
        const int members = unit.vector ? laneCount : unit.count;
        for (int n = 0; n < members; ++n) {
            const int k = scheduledRecords[unit.first + n];
            if (k >= 0)
                ran |= bit(k);
        }
        if (!unit.vector)
            continue;
        unit.sumFirst = steps;
        // Stops at the first record that has not run. If the first group ran 0, 2 and 3, it adds
        // record 0 and keeps 2 and 3; a second group with record 1 then adds 1, 2 and 3.
        while (nextSum < numRecords && (ran & bit(nextSum))) {
            int lane = -1;
            for (int j = 0; j < laneCount; ++j) {
                if (scheduledRecords[unit.first + j] == nextSum)
                    lane = j;
            }
            // Without a match the lane stays -1, which tells the group to take the record's
            // samples from reads.
            sumSteps[steps++] = SumStep{nextSum, lane};
            ++nextSum;
        }
        unit.sumCount = steps - unit.sumFirst;
        for (int j = 0; j < laneCount; ++j) {
            const int k = scheduledRecords[unit.first + j];
            // True for records that this group ran but could not sum yet. Empty lanes hold -1 and
            // fail the test, as nextSum is at least 0.
            if (k >= nextSum)
                unit.keepMask |= 1u << j;
        }
    }
    // Records from here on are left to sumOutputs, for example when the last units are cycles,
    // which add nothing themselves.
    finalSumFrom = nextSum;
    for (int n = 0; n < steps; ++n) {
        const TapRecord& r = records[sumSteps[n].record];
        // Spread over all lanes once per layout, so the sum loops load them aligned instead of
        // broadcasting them for each stretch.
        const float coefs[4] = {r.outALeft, r.outBLeft, r.outARight, r.outBRight};
        for (int ch = 0; ch < 4; ++ch)
            std::fill(std::begin(scratch->stepCoefs[n][ch]), std::end(scratch->stepCoefs[n][ch]), coefs[ch]);
    }
#if SONAVILLA_SIMD
    // A group costs about as much as four records run sample by sample, so
    // a network of a quarter group or less runs as TapNetwork does.
    sampleBySample = !anyVector || 4 * numRecords <= laneCount;
#else
    (void)anyVector;
    sampleBySample = true;
#endif
}

// Depth-first ordering: puts everything the record reads from into order and then the record
// itself. If record 0 reads from record 3, the order begins 3, 0, 1, 2. A record already placed is
// skipped, so calling it for each record in turn is harmless.
void TapNetworkSimd::placeWithLeaders(int record, const std::uint64_t* before, const std::uint64_t* cycleOf,
                                      std::uint64_t& placed, int* order, int& count) const
{
    using Mask = std::uint64_t;
    if (placed & (Mask{1} << record))
        return;
    const Mask members = cycleOf[record] != 0 ? cycleOf[record] : Mask{1} << record;
    // Marked first: no leader leads back into a record or its cycle.
    placed |= members;
    // Set bits lowest first: the same order as a scan of every record.
    for (Mask rest = members; rest != 0; rest &= rest - 1) {
        const int m = std::countr_zero(rest);
        // Members of the same cycle are left out, since they run together with this record and
        // have no order among themselves here.
        for (Mask leaders = before[m] & ~members; leaders != 0; leaders &= leaders - 1)
            placeWithLeaders(std::countr_zero(leaders), before, cycleOf, placed, order, count);
    }
    // Stands for the whole cycle if there is one, under the number of the member reached first.
    order[count++] = record;
}

void TapNetworkSimd::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                             float* out2, float* out3)
{
    if (sampleBySample) {
        // In this mode the records hold the state at all times, so neither of the flags for
        // lagging records is set.
        run<false>(frames, inLeft, inRight, out0, out1, out2, out3);
        return;
    }
    if (frames < 1)
        return;
    // Noted before the loop, because the ramp may end within this block and its count would then
    // no longer show that the coefficients had moved. An earlier block's note is kept until the
    // next sync.
    coefficientsBehind = coefficientsBehind || coefRampCount > 0;
    for (int done = 0; done < frames; done += kStretchFrames) {
        const int m = std::min(frames - done, kStretchFrames);
        runStretch(m, inLeft + done, inRight + done, out0 + done, out1 + done, out2 + done, out3 + done);
    }
    // The block routines call once per sub-block; the records are brought up
    // to date only when something asks for them.
    recordsBehind = true;
}

// Copies the lanes' state back to the records when a block has been processed since the last sync.
// The lanes stay current afterwards, so reading a record does not force them to be reloaded.
void TapNetworkSimd::syncRecords()
{
    if (!recordsBehind)
        return;
    storeLaneFields(coefficientsBehind);
    recordsBehind = coefficientsBehind = false;
}

const TapRecord& TapNetworkSimd::getRecord(int index) const
{
    // Logically const: the records and the lanes hold one state between them.
    const_cast<TapNetworkSimd*>(this)->syncRecords();
    return TapNetwork::getRecord(index);
}

void TapNetworkSimd::setCoefficients(const float* gain1, const float* zero1, const float* pole1,
                                     const float* gain2, const float* zero2, const float* pole2, int rampSamples)
{
    // The base class works out its increments from the coefficients in the records, so a ramp
    // interrupted halfway has to be written back first or the new one would start from old values.
    syncRecords();
    TapNetwork::setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, rampSamples);
    laneFieldsCurrent = false;
}

void TapNetworkSimd::skip(int frames)
{
    // Only a running coefficient ramp changes the records.
    if (coefRampCount > 0 && frames > 0) {
        // The skipped steps are applied to the records, which need the present values first; the
        // lanes are then out of date. With just a gain ramp running, both copies stay valid.
        syncRecords();
        laneFieldsCurrent = false;
    }
    TapNetwork::skip(frames);
}

void TapNetworkSimd::clear()
{
    // The base class zeroes the filter states in the records but leaves the coefficients. Without
    // the sync, coefficients that had been ramped in the lanes would be lost when these are
    // reloaded.
    syncRecords();
    TapNetwork::clear();
    laneFieldsCurrent = false;
}

// Gathers the records of each vector unit into arrays with one element per lane, side 0 left and
// side 1 right. Records in sequential units are left out, as runSequential works on them directly.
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
            // With zero gains, states and targets and factors of 1, a ramp leaves an empty lane at
            // zero, and its gain of 0 suppresses the input that is added to all lanes.
            const TapRecord& r = k < 0 ? kEmpty : records[k];
            const float* inc = k < 0 ? kNoSteps : increments[k];
            const float* target = k < 0 ? kNoSteps : rampTargets[k];
            static const float kUnitRatios[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float* ratio = k < 0 ? kUnitRatios : gainRatios[k];
            // The ratios come as gain1 left, gain1 right, gain2 left, gain2 right and are stored
            // by side first, then by gain.
            f.ratios[0][0][j] = ratio[0];
            f.ratios[1][0][j] = ratio[1];
            f.ratios[0][1][j] = ratio[2];
            f.ratios[1][1][j] = ratio[3];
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
                // Increments and targets hold left and right in pairs, in the same field order as
                // the arrays above: field 2, pole1, comes from entries 4 and 5.
                f.steps[0][field][j] = inc[2 * field];
                f.steps[1][field][j] = inc[2 * field + 1];
                f.targets[0][field][j] = target[2 * field];
                f.targets[1][field][j] = target[2 * field + 1];
            }
        }
    }
    laneFieldsCurrent = true;
}

// The reverse of loadLaneFields. Coefficients are copied only on request, as they change in the
// lanes only during a ramp; the states change with every block.
void TapNetworkSimd::storeLaneFields(bool coefficientsToo)
{
    // Lanes that are not current hold older values than the records, and storing them would undo
    // what has been set since.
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

// Runs a cycle with time as the outer loop, so each member sees what the others wrote a few
// samples before. Coefficients and states are updated in the records themselves, which therefore
// stay up to date for these units.
void TapNetworkSimd::runSequential(const Unit& unit, int frames, int rampSteps)
{
    const std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
    const float c = diffusion;
    const int* members = scheduledRecords + unit.first;
    for (int t = 0; t < frames; ++t) {
        for (int n = 0; n < unit.count; ++n) {
            const int k = members[n];
            TapRecord& r = records[k];
            // The last ramp sample, provided the ramp ends in this stretch. The test needs
            // coefRampCount as it was at the start of the stretch, so runStretch lowers it after
            // all units have run.
            if (t == rampSteps - 1 && rampSteps == coefRampCount) {
                setRampedCoefficients(r, rampTargets[k]);
            } else if (t < rampSteps) {
                const float* inc = increments[k];
                const float* ratio = gainRatios[k];
                // Has to stay in step with TapNetwork::stepCoefficientRamp for a single step:
                // gains are multiplied by their factor first, and the remaining fields move
                // linearly.
                r.gain1Left = r.gain1Left * ratio[0] + inc[0];
                r.gain1Right = r.gain1Right * ratio[1] + inc[1];
                r.zeroPole1Left += 1.0f * inc[2];
                r.zeroPole1Right += 1.0f * inc[3];
                r.pole1Left += 1.0f * inc[4];
                r.pole1Right += 1.0f * inc[5];
                r.gain2Left = r.gain2Left * ratio[2] + inc[6];
                r.gain2Right = r.gain2Right * ratio[3] + inc[7];
                r.zeroPole2Left += 1.0f * inc[8];
                r.zeroPole2Right += 1.0f * inc[9];
                r.pole2Left += 1.0f * inc[10];
                r.pole2Right += 1.0f * inc[11];
            }
            // Offsets stay fixed during the stretch, so a tap that passes the buffer's end is
            // wrapped here, sample by sample; advanceTaps makes the move permanent later.
            const std::uint32_t at = position + static_cast<std::uint32_t>(t);
            std::uint32_t indexLeft = at + r.offsetLeft;
            std::uint32_t indexRight = at + r.offsetRight;
            indexLeft -= indexLeft >= length ? length : 0;
            indexRight -= indexRight >= length ? length : 0;
            const float rL = buffer[indexLeft];
            const float rR = buffer[indexRight];
            // Kept for every member, since a sequential unit adds nothing to the output itself: a
            // later group or sumOutputs picks these rows up.
            scratch->reads[2 * k][t] = rL;
            scratch->reads[2 * k + 1][t] = rR;
            // Taken from the record's number, because the members of a cycle need not be
            // neighbours and a sign toggled per step would come out wrong.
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
    // As in TapNetwork::run, the input is scaled with the gain from before the step and the output
    // with the gain after it, so each sample's two gains are recorded on either side of
    // stepGainRamp.
    for (int t = 0; t < frames; ++t) {
        scratch->scaledLeft[t] = inputGain * inLeft[t];
        scratch->scaledRight[t] = inputGain * inRight[t];
        if (gainRampCount > 0)
            stepGainRamp(1);
        scratch->outputGains[t] = outputGain;
    }
    const int rampSteps = std::max(0, std::min(coefRampCount, frames));

    GroupContext g{};
    // Happens after a new layout, new coefficients, a clear or a skip within a ramp; otherwise the
    // lanes carry on from the previous stretch.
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
    g.sums = scratch->sums;
    g.frames = frames;
    g.rampSteps = rampSteps;
    // True when the remaining ramp fits into the stretch, a ramp ending exactly on its last sample
    // included.
    g.rampLands = rampSteps > 0 && rampSteps == coefRampCount;
    g.diffusion = diffusion;
    // Schedule order is essential: units later in the list read samples that earlier ones have
    // just written to the buffer, and continue their sums.
    for (int u = 0; u < unitCount; ++u) {
        const Unit& unit = units[u];
        if (!unit.vector) {
            runSequential(unit, frames, rampSteps);
            continue;
        }
        g.lanes = scheduledRecords + unit.first;
        // Lane fields are indexed by unit number, as in loadLaneFields, so the entries of
        // sequential units stay unused.
        g.fields = &scratch->laneFields[u];
        g.keepMask = unit.keepMask;
        g.steps = sumSteps + unit.sumFirst;
        g.stepCoefs = scratch->stepCoefs + unit.sumFirst;
        g.stepCount = unit.sumCount;
#if SONAVILLA_AVX2
        if (level == SimdLevel::Avx2Fma) {
            runGroupAvx2Fma(g);
            continue;
        }
        if (level == SimdLevel::Avx2) {
            runGroupAvx2(g);
            continue;
        }
#endif
        runGroupSse2(g);
    }
    // Lowered once for all units, since each of them covers the same ramp samples.
    coefRampCount -= rampSteps;

    float* const outs[4] = {out0, out1, out2, out3};
#if SONAVILLA_AVX2
    if (level != SimdLevel::Sse2)
        sumOutputsAvx2(records, finalSumFrom, numTaps / 2, scratch->reads, scratch->sums, scratch->outputGains,
                       frames, outs);
    else
#endif
        sumOutputsSse2(records, finalSumFrom, numTaps / 2, scratch->reads, scratch->sums, scratch->outputGains,
                       frames, outs);
    // Comes last because every unit worked from the position and offsets at the start of the
    // stretch. It leaves the wrapped offsets as single steps would, which the plain loop and the
    // next stretch build on.
    advanceTaps(frames);
#else
    run<false>(frames, inLeft, inRight, out0, out1, out2, out3);
#endif
}
