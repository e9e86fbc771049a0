#include "engine/TapNetworkSimd.h"

#include "engine/TapNetworkLanes.h"

#if SONAVILLA_AVX2
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>

#if SONAVILLA_SIMD
namespace {

using namespace tap_lanes;
static_assert(kMaxLanes == TapNetworkSimd::kMaxLanes);
constexpr int kStretch = TapNetworkSimd::kStretchFrames;

// Everything one vector group needs for one stretch.
struct GroupContext {
    const TapRecord* records;
    TapNetworkSimd::LaneFields* fields;
    const int* lanes; // record per lane, -1 for an empty lane
    unsigned keepMask;
    const TapNetworkSimd::SumStep* steps;
    const float (*stepCoefs)[4];
    int stepCount;
    float (*sums)[kStretch];
    float* buffer;
    uint32_t length;
    uint32_t position;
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
    // The ramp's last step falls in this stretch, at rampSteps - 1.
    bool rampLands;
    // The lines a stretch ahead are asked for: once per kStretch frames.
    bool prefetch;
    float diffusion;
};

using LaneFields = TapNetworkSimd::LaneFields;
constexpr int kStateField = LaneFields::kStateField;

// One tap in each lane: its coefficients and states as vectors.
template <class L>
struct TapLanes {
    using V = typename L::V;
    V gain1, zeroPole1, pole1, gain2, zeroPole2, pole2, state1, state2, allpass;
    V stepGain1, stepZeroPole1, stepPole1, stepGain2, stepZeroPole2, stepPole2;
    V ratio1, ratio2;

    void load(const LaneFields& fields, int side, bool ramping)
    {
        const auto& f = fields.values[side];
        gain1 = L::load(f[kGain1]);
        zeroPole1 = L::load(f[kZeroPole1]);
        pole1 = L::load(f[kPole1]);
        gain2 = L::load(f[kGain2]);
        zeroPole2 = L::load(f[kZeroPole2]);
        pole2 = L::load(f[kPole2]);
        state1 = L::load(f[kStateField + kState1]);
        state2 = L::load(f[kStateField + kState2]);
        allpass = L::load(f[kStateField + kAllpass]);
        if (ramping) {
            const auto& steps = fields.steps[side];
            stepGain1 = L::load(steps[kGain1]);
            stepZeroPole1 = L::load(steps[kZeroPole1]);
            stepPole1 = L::load(steps[kPole1]);
            stepGain2 = L::load(steps[kGain2]);
            stepZeroPole2 = L::load(steps[kZeroPole2]);
            stepPole2 = L::load(steps[kPole2]);
            ratio1 = L::load(fields.ratios[side][LaneFields::kRatio1]);
            ratio2 = L::load(fields.ratios[side][LaneFields::kRatio2]);
        } else {
            stepGain1 = stepZeroPole1 = stepPole1 = stepGain2 = stepZeroPole2 = stepPole2 = L::zero();
            ratio1 = ratio2 = L::broadcast(1.0f);
        }
    }

    void save(LaneFields& fields, int side) const
    {
        auto& f = fields.values[side];
        L::store(f[kGain1], gain1);
        L::store(f[kZeroPole1], zeroPole1);
        L::store(f[kPole1], pole1);
        L::store(f[kGain2], gain2);
        L::store(f[kZeroPole2], zeroPole2);
        L::store(f[kPole2], pole2);
        L::store(f[kStateField + kState1], state1);
        L::store(f[kStateField + kState2], state2);
        L::store(f[kStateField + kAllpass], allpass);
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
        gain1 = L::load(targets[kGain1]);
        zeroPole1 = L::load(targets[kZeroPole1]);
        pole1 = L::load(targets[kPole1]);
        gain2 = L::load(targets[kGain2]);
        zeroPole2 = L::load(targets[kZeroPole2]);
        pole2 = L::load(targets[kPole2]);
    }

    // One step of the coefficient ramp as TapNetwork's: each increment
    // added, the gains first multiplied by their factors.
    void rampStep()
    {
        gain1 = L::add(L::mul(gain1, ratio1), stepGain1);
        zeroPole1 = L::add(zeroPole1, stepZeroPole1);
        pole1 = L::add(pole1, stepPole1);
        gain2 = L::add(L::mul(gain2, ratio2), stepGain2);
        zeroPole2 = L::add(zeroPole2, stepZeroPole2);
        pole2 = L::add(pole2, stepPole2);
    }
};

// Floats in a cache line.
constexpr int kLineFloats = 16;

inline void prefetchLine(const float* p)
{
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

// frames samples of the circular buffer from start on, wrapping at length.
inline void copyFromBuffer(const float* buffer, uint32_t length, uint32_t start, float* row, int frames)
{
    for (int i = 0; i < frames; ++i) {
        uint32_t at = start + static_cast<uint32_t>(i);
        at -= at >= length ? length : 0;
        row[i] = buffer[at];
    }
}

inline void copyToBuffer(float* buffer, uint32_t length, uint32_t start, const float* row, int frames)
{
    for (int i = 0; i < frames; ++i) {
        uint32_t at = start + static_cast<uint32_t>(i);
        at -= at >= length ? length : 0;
        buffer[at] = row[i];
    }
}

// The four output sums over one span of W samples (a) or two (a and b).
template <class L>
struct SpanSums {
    using V = typename L::V;
    V a0, a1, a2, a3, b0, b1, b2, b3;
};

// Adds, step by step in the order given, step n's left read times the
// coefficients of sums 0 and 1 and its right read times those of sums 2 and
// 3, over one span of W samples from t0 on or two. Each sum sees its
// products in step order either way, so the rounding is TapNetwork's.
template <class L, bool kTwoSpans, class Reads, class Coefficients>
inline void addReads(SpanSums<L>& sums, int count, int t0, Reads reads, Coefficients coefficients)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    for (int n = 0; n < count; ++n) {
        const float* const left = reads(n, 0) + t0;
        const float* const right = reads(n, 1) + t0;
        const V k0 = coefficients(n, 0), k1 = coefficients(n, 1), k2 = coefficients(n, 2), k3 = coefficients(n, 3);
        const V l0 = L::loadUnaligned(left), r0 = L::loadUnaligned(right);
        sums.a0 = L::add(sums.a0, L::mul(l0, k0));
        sums.a1 = L::add(sums.a1, L::mul(l0, k1));
        sums.a2 = L::add(sums.a2, L::mul(r0, k2));
        sums.a3 = L::add(sums.a3, L::mul(r0, k3));
        if constexpr (kTwoSpans) {
            const V l1 = L::loadUnaligned(left + W), r1 = L::loadUnaligned(right + W);
            sums.b0 = L::add(sums.b0, L::mul(l1, k0));
            sums.b1 = L::add(sums.b1, L::mul(l1, k1));
            sums.b2 = L::add(sums.b2, L::mul(r1, k2));
            sums.b3 = L::add(sums.b3, L::mul(r1, k3));
        }
    }
}

// The sums of one or two spans from t0 on: loaded (or zero when nothing has
// been summed yet), and stored back.
template <class L, bool kTwoSpans>
inline SpanSums<L> loadSums(const float (*sums)[kStretch], int t0, bool fromZero)
{
    constexpr int W = L::kWidth;
    auto at = [&](int ch, int offset) { return fromZero ? L::zero() : L::load(sums[ch] + t0 + offset); };
    SpanSums<L> s{};
    s.a0 = at(0, 0), s.a1 = at(1, 0), s.a2 = at(2, 0), s.a3 = at(3, 0);
    if constexpr (kTwoSpans)
        s.b0 = at(0, W), s.b1 = at(1, W), s.b2 = at(2, W), s.b3 = at(3, W);
    return s;
}

template <class L, bool kTwoSpans>
inline void storeSums(float (*sums)[kStretch], int t0, const SpanSums<L>& s)
{
    constexpr int W = L::kWidth;
    L::store(sums[0] + t0, s.a0);
    L::store(sums[1] + t0, s.a1);
    L::store(sums[2] + t0, s.a2);
    L::store(sums[3] + t0, s.a3);
    if constexpr (kTwoSpans) {
        L::store(sums[0] + t0 + W, s.b0);
        L::store(sums[1] + t0 + W, s.b1);
        L::store(sums[2] + t0 + W, s.b2);
        L::store(sums[3] + t0 + W, s.b3);
    }
}

template <class L>
inline void runVectorGroup(const GroupContext& g)
{
    using V = typename L::V;
    constexpr int W = L::kWidth;
    const int frames = g.frames;
    // The vectors cover whole multiples of W samples.
    const uint32_t covered = static_cast<uint32_t>((frames + W - 1) / W * W);

    // What each tap reads over the stretch: its leaders, if they are near,
    // have written their part already. A tap whose stretch reaches the buffer
    // end is copied out piece by piece; the others are read in place and,
    // when whole vectors fill the stretch, written back in place. Only a
    // record summed after this group keeps a copy of what it read.
    const float* rowsIn[2][kMaxLanes];
    float* copies[2][kMaxLanes];
    float* rowsOut[2][kMaxLanes];
    uint32_t starts[2][kMaxLanes];
    alignas(64) uint32_t signBits[kMaxLanes];
    // A row read in place is written in place, a last part span too.
    uint32_t wrapped[2] = {0u, 0u};
    const auto placeRow = [&](int side, int j, uint32_t offset, float* row, bool keep) {
        const uint32_t start = g.position + offset;
        starts[side][j] = start;
        if (start + covered <= g.length) [[likely]] {
            rowsIn[side][j] = g.buffer + start;
            rowsOut[side][j] = g.buffer + start;
            copies[side][j] = keep ? row : nullptr;
        } else {
            copyFromBuffer(g.buffer, g.length, start, row, frames);
            rowsIn[side][j] = row;
            rowsOut[side][j] = g.writes[side * kMaxLanes + j];
            copies[side][j] = nullptr;
            wrapped[side] |= 1u << j;
        }
    };
    for (int j = 0; j < W; ++j) {
        const int k = g.lanes[j];
        if (k < 0) {
            signBits[j] = 0u;
            for (int side = 0; side < 2; ++side) {
                rowsIn[side][j] = g.silentRow;
                copies[side][j] = nullptr;
                rowsOut[side][j] = g.discardRow;
                starts[side][j] = 0;
            }
            continue;
        }
        signBits[j] = k % 2 != 0 ? 0x80000000u : 0u;
        const TapRecord& r = g.records[k];
        const bool keep = ((g.keepMask >> j) & 1u) != 0;
        placeRow(0, j, r.offsetLeft, g.reads[2 * k], keep);
        placeRow(1, j, r.offsetRight, g.reads[2 * k + 1], keep);
    }

    // What each tap reads in the next stretch, asked for a stretch ahead. Its
    // leader wrote it a gap ago; with many instances in a process the lines
    // have left the caches for memory since, and 128 streams are more than
    // the processor's own prefetchers follow. Only then is it asked for
    // (see kPrefetchAboveLines).
    // A stretch that reaches the buffer end is left to the processor.
    // Short stretches ask once per kStretch frames, for the same lines
    // ahead: each time they cost a group as much as for a whole stretch.
    const uint32_t ahead = static_cast<uint32_t>(frames + kStretch + kLineFloats);
    for (int j = 0; j < (g.prefetch ? W : 0); ++j) {
        if (g.lanes[j] < 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            if (starts[side][j] + ahead > g.length)
                continue;
            const float* next = g.buffer + starts[side][j] + frames;
            for (int line = 0; line <= kStretch; line += kLineFloats)
                prefetchLine(next + line);
        }
    }

    // The output sums this group adds, in record order: each record from the
    // row it reads here, or from what an earlier unit kept.
    const float* sources[2][TapNetwork::kMaxRecords];
    for (int n = 0; n < g.stepCount; ++n) {
        const TapNetworkSimd::SumStep step = g.steps[n];
        for (int side = 0; side < 2; ++side)
            sources[side][n] = step.lane >= 0 ? rowsIn[side][step.lane] : g.reads[2 * step.record + side];
    }

    float(*const lanesLeft)[kMaxLanes] = g.lanesLeft;
    float(*const lanesRight)[kMaxLanes] = g.lanesRight;
    for (int t0 = 0; t0 < frames; t0 += W) {
        L::rowsToLanes(rowsIn[0], copies[0], t0, lanesLeft);
        L::rowsToLanes(rowsIn[1], copies[1], t0, lanesRight);
    }
    // Two spans of W samples at a time keep eight sums in flight; a last
    // lone span goes on its own, so no read passes the stretch. The group
    // that adds record 0 starts the sums from zero, as TapNetwork does.
    const bool first = g.stepCount > 0 && g.steps[0].record == 0;
    const auto addSpans = [&]<bool kTwoSpans>(int t0) {
        SpanSums<L> sums = loadSums<L, kTwoSpans>(g.sums, t0, first);
        addReads<L, kTwoSpans>(
            sums, g.stepCount, t0, [&](int n, int side) { return sources[side][n]; },
            [&](int n, int ch) { return L::broadcast(g.stepCoefs[n][ch]); });
        storeSums<L, kTwoSpans>(g.sums, t0, sums);
    };
    int t0 = 0;
    for (; t0 + 2 * W <= static_cast<int>(covered); t0 += 2 * W)
        addSpans.template operator()<true>(t0);
    if (t0 < frames)
        addSpans.template operator()<false>(t0);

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
    auto runSample = [&](int t) {
        const V rL = L::load(lanesLeft[t]);
        const V rR = L::load(lanesRight[t]);
        const V u = L::add(L::add(rL, L::flipSigns(rR, signs)), L::broadcast(scaledLeft[t]));
        const V v = L::add(L::sub(rR, L::flipSigns(rL, signs)), L::broadcast(scaledRight[t]));
        L::store(lanesLeft[t], left.run(u, c));
        L::store(lanesRight[t], right.run(v, c));
    };
    const int rampSteps = std::min(g.rampSteps, frames);
    const int glide = g.rampLands ? rampSteps - 1 : rampSteps;
    int t = 0;
    for (; t < glide; ++t) {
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

    const int whole = frames / W * W;
    for (int t0 = 0; t0 < whole; t0 += W) {
        L::lanesToRows(lanesLeft, rowsOut[0], t0);
        L::lanesToRows(lanesRight, rowsOut[1], t0);
    }
    // Of the last part span only the samples before frames: what follows
    // them in a row written in place is not this stretch's.
    if (whole < frames) {
        L::lanesToRowsPart(lanesLeft, rowsOut[0], whole, frames - whole);
        L::lanesToRowsPart(lanesRight, rowsOut[1], whole, frames - whole);
    }
    // The rows that reached the buffer end go back piece by piece.
    for (int side = 0; side < 2; ++side) {
        for (uint32_t rest = wrapped[side]; rest != 0; rest &= rest - 1) {
            const int j = std::countr_zero(rest);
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
    // Two spans of W samples at a time keep eight sums in flight; the reads
    // and sums are whole stretches long, so the second span may pass frames.
    for (int t0 = 0; t0 < frames; t0 += 2 * W) {
        // Nothing summed yet when the units added no record at all.
        SpanSums<L> acc = loadSums<L, true>(sums, t0, firstRecord == 0);
        addReads<L, true>(
            acc, numRecords - firstRecord, t0, [&](int n, int side) { return reads[2 * (firstRecord + n) + side]; },
            [&](int n, int ch) {
                const TapRecord& r = records[firstRecord + n];
                const float coefs[4] = {r.outALeft, r.outBLeft, r.outARight, r.outBRight};
                return L::broadcast(coefs[ch]);
            });
        const V spans[2][4] = {{acc.a0, acc.a1, acc.a2, acc.a3}, {acc.b0, acc.b1, acc.b2, acc.b3}};
        for (int s = 0; s < 2; ++s) {
            const int at = t0 + s * W;
            if (at >= frames)
                break;
            const V gain = L::load(outputGains + at);
            for (int ch = 0; ch < 4; ++ch) {
                const V y = L::mul(spans[s][ch], gain);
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

SONAVILLA_TARGET_AVX2 __attribute__((flatten)) void sumOutputsAvx2(const TapRecord* records, int firstRecord,
                                                                   int numRecords, const float (*reads)[kStretch],
                                                                   const float (*sums)[kStretch],
                                                                   const float* outputGains, int frames,
                                                                   float* const* outs)
{
    sumOutputs<Avx2Lanes>(records, firstRecord, numRecords, reads, sums, outputGains, frames, outs);
}
#endif

#if SONAVILLA_AVX512
SONAVILLA_TARGET_AVX512 __attribute__((flatten)) void runGroupAvx512(const GroupContext& g)
{
    runVectorGroup<Avx512Lanes>(g);
}

SONAVILLA_TARGET_AVX512 __attribute__((flatten)) void sumOutputsAvx512(const TapRecord* records, int firstRecord,
                                                                       int numRecords, const float (*reads)[kStretch],
                                                                       const float (*sums)[kStretch],
                                                                       const float* outputGains, int frames,
                                                                       float* const* outs)
{
    sumOutputs<Avx512Lanes>(records, firstRecord, numRecords, reads, sums, outputGains, frames, outs);
}
#endif

// The kernels of one level, picked once per stretch.
struct Kernels {
    void (*runGroup)(const GroupContext&);
    void (*sumOutputs)(const TapRecord*, int, int, const float (*)[kStretch], const float (*)[kStretch], const float*,
                       int, float* const*);
};

const Kernels& kernelsFor(SimdLevel level)
{
    static constexpr Kernels kSse2{runGroupSse2, sumOutputsSse2};
#if SONAVILLA_AVX2
    static constexpr Kernels kAvx2{runGroupAvx2, sumOutputsAvx2};
    // Fused filter chains; the output sums stay unfused, as at AVX2.
    static constexpr Kernels kAvx2Fma{runGroupAvx2Fma, sumOutputsAvx2};
    if (level == SimdLevel::Avx2Fma)
        return kAvx2Fma;
    if (level == SimdLevel::Avx2)
        return kAvx2;
#if SONAVILLA_AVX512
    static constexpr Kernels kAvx512{runGroupAvx512, sumOutputsAvx512};
    if (level == SimdLevel::Avx512)
        return kAvx512;
#endif
#else
    (void)level;
#endif
    return kSse2;
}

} // namespace
#endif

namespace {
// Lines rather than floats, so that a 32-bit count (lock-free on the
// Windows build too) holds thousands of the largest layouts.
std::atomic<int> liveLines{0};
constexpr int kFloatsPerLine = 16;
} // namespace

int TapNetworkSimd::liveBufferLines()
{
    return liveLines.load(std::memory_order_relaxed);
}

void TapNetworkSimd::countBufferLines()
{
    // A parked network touches none of its layout (the spare beside the
    // running one, between layout changes).
    const int lines = parked ? 0 : (bufferLength + kFloatsPerLine - 1) / kFloatsPerLine;
    liveLines.fetch_add(lines - countedLines, std::memory_order_relaxed);
    countedLines = lines;
}

TapNetworkSimd::~TapNetworkSimd()
{
    liveLines.fetch_sub(countedLines, std::memory_order_relaxed);
}

TapNetworkSimd::TapNetworkSimd(SimdLevel requested) : TapNetworkSimd(requested, nullptr) {}

TapNetworkSimd::TapNetworkSimd(SimdLevel requested, float* sharedBuffer)
    : TapNetwork(sharedBuffer), level(requested), laneCount(4)
{
    void* place = scratchStorage;
    std::size_t room = sizeof scratchStorage;
    scratch = new (std::align(kScratchAlignment, sizeof(Scratch), place, room)) Scratch{};
#if !SONAVILLA_AVX2
    level = SimdLevel::Sse2;
#elif !SONAVILLA_AVX512
    if (level == SimdLevel::Avx512)
        level = SimdLevel::Avx2;
#endif
    laneCount = laneCountOf(level);
    // Measured at every level: below 8 samples (6 at sixteen lanes) the plain
    // loop is the cheaper (a 1-sample stretch costs a group some 5 times the
    // plain loop's work).
    // The fused level keeps to its own rounding at every block size.
    shortStretchFrames = level == SimdLevel::Avx2Fma ? 0
                         : laneCount == 16           ? kShortStretchFramesWide
                                                     : kShortStretchFrames;
}

int TapNetworkSimd::laneCountOf(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Avx2:
    case SimdLevel::Avx2Fma:
        return 8;
    case SimdLevel::Avx512:
        return 16;
    default:
        return 4;
    }
}

namespace {

// The bits the levels need, as the processor manuals number them.
constexpr uint32_t kLeaf1Fma = 1u << 12;
constexpr uint32_t kLeaf1OsXsave = 1u << 27;
constexpr uint32_t kLeaf1Avx = 1u << 28;
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Avx512F = 1u << 16;
// XCR0: the system saves the SSE and the 256-bit registers; and the
// opmask registers and both halves of the 512-bit state.
constexpr uint64_t kXcr0Ymm = 0x6;
constexpr uint64_t kXcr0Zmm = 0xe6;

} // namespace

CpuFeatures CpuFeatures::ofThisProcessor()
{
    CpuFeatures f;
#if SONAVILLA_AVX2
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d))
        f.leaf1Ecx = c;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.leaf7Ebx = b;
    }
    // XGETBV faults unless the system has turned XSAVE on.
    if (f.leaf1Ecx & kLeaf1OsXsave) {
        uint32_t low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        f.xcr0 = (static_cast<uint64_t>(high) << 32) | low;
    }
#endif
    return f;
}

bool CpuFeatures::supports(SimdLevel level) const
{
    if (level == SimdLevel::Sse2)
        return true;
    const bool avx2 = (leaf1Ecx & kLeaf1OsXsave) && (leaf1Ecx & kLeaf1Avx) && (leaf7Ebx & kLeaf7Avx2) &&
                      (xcr0 & kXcr0Ymm) == kXcr0Ymm;
    switch (level) {
    case SimdLevel::Avx2:
        return avx2;
    case SimdLevel::Avx2Fma:
        return avx2 && (leaf1Ecx & kLeaf1Fma);
    case SimdLevel::Avx512:
        return avx2 && (leaf7Ebx & kLeaf7Avx512F) && (xcr0 & kXcr0Zmm) == kXcr0Zmm;
    default:
        return false;
    }
}

SimdLevel TapNetworkSimd::chooseSimdLevel(const CpuFeatures& features, const char* forced)
{
    // The build decides which levels exist at all.
#if SONAVILLA_AVX512
    constexpr SimdLevel kFastestFirst[] = {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Sse2};
#elif SONAVILLA_AVX2
    constexpr SimdLevel kFastestFirst[] = {SimdLevel::Avx2, SimdLevel::Sse2};
#else
    constexpr SimdLevel kFastestFirst[] = {SimdLevel::Sse2};
#endif
    static constexpr struct {
        const char* name;
        SimdLevel level;
    } kNames[] = {{"sse2", SimdLevel::Sse2}, {"avx2", SimdLevel::Avx2}, {"avx512", SimdLevel::Avx512}};
    if (forced != nullptr) {
        for (const auto& n : kNames) {
            if (std::strcmp(forced, n.name) != 0)
                continue;
            for (SimdLevel built : kFastestFirst) {
                if (built == n.level && features.supports(built))
                    return built;
            }
        }
    }
    for (SimdLevel level : kFastestFirst) {
        if (features.supports(level))
            return level;
    }
    return SimdLevel::Sse2;
}

SimdLevel TapNetworkSimd::detectSimdLevel()
{
    return chooseSimdLevel(CpuFeatures::ofThisProcessor(), std::getenv("SONAVILLA_SIMD"));
}

bool TapNetworkSimd::levelAvailable(SimdLevel level)
{
#if !SONAVILLA_AVX2
    if (level != SimdLevel::Sse2)
        return false;
#elif !SONAVILLA_AVX512
    if (level == SimdLevel::Avx512)
        return false;
#endif
    return CpuFeatures::ofThisProcessor().supports(level);
}

void TapNetworkSimd::configure(int numTapsIn, int bufferLengthIn, const int* positions, const float* outA,
                               const float* outB)
{
    // The coefficients outlive a new layout, ramped as far as they got.
    syncRecords();
    TapNetwork::configure(numTapsIn, bufferLengthIn, positions, outA, outB);
    countBufferLines();
    laneFieldsCurrent = false;
    if (parked) {
        // The sub-blocks until the network runs again cost next to nothing.
        std::copy(positions, positions + numTaps, pendingPositions);
        schedulePending = true;
        return;
    }
    schedulePending = false;
    buildSchedule(positions);
}

void TapNetworkSimd::buildPendingSchedule()
{
    if (!schedulePending)
        return;
    schedulePending = false;
    buildSchedule(pendingPositions);
}

void TapNetworkSimd::completeConfiguration()
{
    buildPendingSchedule();
    if (!laneFieldsCurrent)
        loadLaneFields();
}

void TapNetworkSimd::setParked(bool parkedIn)
{
    if (!parkedIn)
        buildPendingSchedule();
    TapNetwork::setParked(parkedIn);
    countBufferLines();
}

void TapNetworkSimd::buildSchedule(const int* positions)
{
    buildTapSchedule(positions, numTaps, bufferLength, laneCount, kStretchFrames, schedule);
    for (int n = 0; n < schedule.sumStepCount; ++n) {
        const TapRecord& r = records[schedule.sumSteps[n].record];
        const float coefs[4] = {r.outALeft, r.outBLeft, r.outARight, r.outBRight};
        std::copy(coefs, coefs + 4, scratch->stepCoefs[n]);
    }
#if SONAVILLA_SIMD
    // A group costs about as much as four records run sample by sample, so
    // a network of a quarter group or less runs as TapNetwork does.
    sampleBySample = schedule.vectorGroupCount() == 0 || 4 * (numTaps / 2) <= laneCount;
#else
    sampleBySample = true;
#endif
}

void TapNetworkSimd::process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1,
                             float* out2, float* out3)
{
    if (parked) {
        buildPendingSchedule();
        writeSilence(frames, out0, out1, out2, out3);
        return;
    }
    advanceLineScaling(frames);
    if (sampleBySample) {
        run(frames, inLeft, inRight, out0, out1, out2, out3);
        return;
    }
    for (int done = 0; done < frames; done += kStretchFrames) {
        const int m = std::min(frames - done, kStretchFrames);
        if (m < shortStretchFrames) {
            // Each group costs about as much for one sample as for many; the
            // plain loop costs per sample only. It runs on the records, which
            // take the lanes' state first, and the lanes take theirs back
            // when a longer stretch comes.
            syncRecords();
            // Without a ramp the lanes' coefficients stay right; only the
            // filter states are to be read back.
            if (coefRampCount > 0)
                laneFieldsCurrent = false;
            else
                laneStatesBehind = laneFieldsCurrent;
            run(m, inLeft + done, inRight + done, out0 + done, out1 + done, out2 + done, out3 + done);
            continue;
        }
        coefficientsBehind = coefficientsBehind || coefRampCount > 0;
        runStretch(m, inLeft + done, inRight + done, out0 + done, out1 + done, out2 + done, out3 + done);
        // The block routines call once per sub-block; the records are brought
        // up to date only when something asks for them.
        recordsBehind = true;
    }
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

void TapNetworkSimd::setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                                     const float* zero2, const float* pole2, int rampSamples)
{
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

bool TapNetworkSimd::scaleLines(const float* ratios, const int* lengths, int fadeSamples)
{
    if (scaling)
        return false;
    syncRecords();
    TapNetwork::scaleLines(ratios, lengths, fadeSamples);
    laneFieldsCurrent = false;
    return true;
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

void TapNetworkSimd::loadLaneFields()
{
    for (int u = 0; u < schedule.unitCount; ++u) {
        const Unit& unit = schedule.units[u];
        if (!unit.vector)
            continue;
        LaneFields& f = scratch->laneFields[u];
        for (int j = 0; j < laneCount; ++j) {
            const int k = schedule.scheduledRecords[unit.first + j];
            // Empty lanes hold zeros, and zeros stay zeros.
            static const TapRecord kEmpty{};
            static const float kNoSteps[kRampedPerRecord] = {};
            static const float kUnitRatios[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const TapRecord& r = k < 0 ? kEmpty : records[k];
            const float* inc = k < 0 ? kNoSteps : increments[k];
            const float* target = k < 0 ? kNoSteps : rampTargets[k];
            const float* ratio = k < 0 ? kUnitRatios : gainRatios[k];
            for (int side = 0; side < 2; ++side) {
                f.ratios[side][LaneFields::kRatio1][j] = ratio[gainRatioSlot(kGain1, side)];
                f.ratios[side][LaneFields::kRatio2][j] = ratio[gainRatioSlot(kGain2, side)];
                for (int c = 0; c < kTapCoefficients; ++c) {
                    f.values[side][c][j] = r.*kTapCoefficientFields[c][side];
                    f.steps[side][c][j] = inc[rampedSlot(c, side)];
                    f.targets[side][c][j] = target[rampedSlot(c, side)];
                }
                for (int state = 0; state < kTapStates; ++state)
                    f.values[side][LaneFields::kStateField + state][j] = r.*kTapStateFields[state][side];
            }
        }
    }
    laneFieldsCurrent = true;
    laneStatesBehind = false;
}

void TapNetworkSimd::loadLaneStates()
{
    for (int u = 0; u < schedule.unitCount; ++u) {
        const Unit& unit = schedule.units[u];
        if (!unit.vector)
            continue;
        LaneFields& f = scratch->laneFields[u];
        for (int j = 0; j < laneCount; ++j) {
            const int k = schedule.scheduledRecords[unit.first + j];
            if (k < 0)
                continue;
            const TapRecord& r = records[k];
            for (int side = 0; side < 2; ++side) {
                for (int state = 0; state < kTapStates; ++state)
                    f.values[side][LaneFields::kStateField + state][j] = r.*kTapStateFields[state][side];
            }
        }
    }
    laneStatesBehind = false;
}

void TapNetworkSimd::storeLaneFields(bool coefficientsToo)
{
    if (!laneFieldsCurrent)
        return;
    for (int u = 0; u < schedule.unitCount; ++u) {
        const Unit& unit = schedule.units[u];
        if (!unit.vector)
            continue;
        const LaneFields& f = scratch->laneFields[u];
        for (int j = 0; j < laneCount; ++j) {
            const int k = schedule.scheduledRecords[unit.first + j];
            if (k < 0)
                continue;
            TapRecord& r = records[k];
            for (int side = 0; side < 2; ++side) {
                if (coefficientsToo) {
                    for (int c = 0; c < kTapCoefficients; ++c)
                        r.*kTapCoefficientFields[c][side] = f.values[side][c][j];
                }
                for (int state = 0; state < kTapStates; ++state)
                    r.*kTapStateFields[state][side] = f.values[side][LaneFields::kStateField + state][j];
            }
        }
    }
}

void TapNetworkSimd::runSequential(const Unit& unit, int frames, int rampSteps)
{
    const uint32_t length = static_cast<uint32_t>(bufferLength);
    const float c = diffusion;
    const int* members = schedule.scheduledRecords + unit.first;
    for (int t = 0; t < frames; ++t) {
        for (int n = 0; n < unit.count; ++n) {
            const int k = members[n];
            TapRecord& r = records[k];
            if (t == rampSteps - 1 && rampSteps == coefRampCount)
                setRampedCoefficients(r, rampTargets[k]);
            else if (t < rampSteps)
                stepRecordRamp(k, 1);
            const uint32_t at = position + static_cast<uint32_t>(t);
            uint32_t indexLeft = at + r.offsetLeft;
            uint32_t indexRight = at + r.offsetRight;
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
            buffer[indexRight] = runTap(v, r.gain1Right, r.zeroPole1Right, r.pole1Right, r.state1Right, r.gain2Right,
                                        r.zeroPole2Right, r.pole2Right, r.state2Right, c, r.allpassRight);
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
        if (gainRampCount > 0)
            stepGainRamp(1);
        scratch->outputGains[t] = outputGain;
    }
    const int rampSteps = std::max(0, std::min(coefRampCount, frames));

    GroupContext g{};
    if (!laneFieldsCurrent)
        loadLaneFields();
    else if (laneStatesBehind)
        loadLaneStates();
    g.records = records;
    g.buffer = buffer;
    g.length = static_cast<uint32_t>(bufferLength);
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
    g.rampLands = rampSteps > 0 && rampSteps == coefRampCount;
    // Whether the stretch passes a multiple of kStretch frames: every stretch
    // of a whole kStretch does.
    constexpr uint32_t kStretchCount = ~static_cast<uint32_t>(kStretchFrames - 1);
    g.prefetch = ((position + static_cast<uint32_t>(frames)) & kStretchCount) != (position & kStretchCount) &&
                 liveBufferLines() > kPrefetchAboveLines;
    g.diffusion = diffusion;
    const Kernels& kernels = kernelsFor(level);
    for (int u = 0; u < schedule.unitCount; ++u) {
        const Unit& unit = schedule.units[u];
        if (!unit.vector) {
            runSequential(unit, frames, rampSteps);
            continue;
        }
        g.lanes = schedule.scheduledRecords + unit.first;
        g.fields = &scratch->laneFields[u];
        g.keepMask = unit.keepMask;
        g.steps = schedule.sumSteps + unit.sumFirst;
        g.stepCoefs = scratch->stepCoefs + unit.sumFirst;
        g.stepCount = unit.sumCount;
        kernels.runGroup(g);
    }
    coefRampCount -= rampSteps;

    float* const outs[4] = {out0, out1, out2, out3};
    kernels.sumOutputs(records, schedule.finalSumFrom, numTaps / 2, scratch->reads, scratch->sums, scratch->outputGains,
                       frames, outs);
    advanceTaps(frames);
#else
    run(frames, inLeft, inRight, out0, out1, out2, out3);
#endif
}