#pragma once

// The vector types the tap network's kernels are written over: one traits
// struct per instruction set, with the same operations, so that a kernel is
// one template for every level. Only the vector network includes this.

#include "engine/TapNetworkSchedule.h"

#if defined(__SSE2__)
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
// The sixteen-lane code likewise, for AVX-512F. The target allows fused
// multiply-adds, but the build does not contract (ISO C++ mode), and the
// kernels spell out every product and sum.
#define SONAVILLA_AVX512 1
#define SONAVILLA_TARGET_AVX512 __attribute__((target("avx512f")))
#endif
#endif

#if SONAVILLA_SIMD
#if defined(__GNUC__) && !defined(__clang__)
// The lane templates pass eight-lane vectors between functions that are all
// inlined into one AVX2 function; the calling convention never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace tap_lanes {

constexpr int kMaxLanes = TapSchedule::kMaxLanes;

struct Sse2Lanes {
    using V = __m128;
    static constexpr int kWidth = 4;
    static constexpr bool kFused = false;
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
    // is sample t0 + i of row j. What the rows held is kept in copies, where
    // a row has one.
    static void rowsToLanes(const float* const* rows, float* const* copies, int t0, float (*lanes)[kMaxLanes])
    {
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
        _mm_storeu_ps(rows[0] + t0, r0);
        _mm_storeu_ps(rows[1] + t0, r1);
        _mm_storeu_ps(rows[2] + t0, r2);
        _mm_storeu_ps(rows[3] + t0, r3);
    }

    // The same for the first count samples (0 < count < 4) of the span only:
    // what follows them in a row is not the stretch's to write.
    static void lanesToRowsPart(const float (*lanes)[kMaxLanes], float* const* rows, int t0, int count)
    {
        V r[4] = {_mm_load_ps(lanes[t0 + 0]), _mm_load_ps(lanes[t0 + 1]), _mm_load_ps(lanes[t0 + 2]),
                  _mm_load_ps(lanes[t0 + 3])};
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        for (int j = 0; j < 4; ++j) {
            alignas(16) float part[4];
            _mm_store_ps(part, r[j]);
            rows[j][t0] = part[0];
            if (count > 1)
                rows[j][t0 + 1] = part[1];
            if (count > 2)
                rows[j][t0 + 2] = part[2];
        }
    }
};

#if SONAVILLA_AVX2
// The row-to-lane turns of the wide levels, one template over the traits
// D: W rows of W samples each way through D::transpose, and the last part
// span through D::storePart. Inlined into each level's target functions.
template <class D>
struct WideTurns {
    // W samples from t0 on of W rows, turned lane-major: lanes[t0 + i][j]
    // is sample t0 + i of row j. What the rows held is kept in copies, where
    // a row has one.
    template <class E = D>
    static void rowsToLanes(const float* const* rows, float* const* copies, int t0, float (*lanes)[kMaxLanes])
    {
        using V = typename E::V;
        constexpr int W = E::kWidth;
        V r[W];
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i) {
            r[i] = E::loadUnaligned(rows[i] + t0);
            if (copies[i])
                E::store(copies[i] + t0, r[i]);
        }
        E::transpose(r);
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i)
            E::store(lanes[t0 + i], r[i]);
    }

    // The way back: lane j of lanes[t0 + i] becomes sample t0 + i of row j.
    template <class E = D>
    static void lanesToRows(const float (*lanes)[kMaxLanes], float* const* rows, int t0)
    {
        using V = typename E::V;
        constexpr int W = E::kWidth;
        V r[W];
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i)
            r[i] = E::load(lanes[t0 + i]);
        E::transpose(r);
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i)
            E::storeUnaligned(rows[i] + t0, r[i]);
    }

    // The same for the first count samples (0 < count < W) of the span only:
    // what follows them in a row is not the stretch's to write.
    template <class E = D>
    static void lanesToRowsPart(const float (*lanes)[kMaxLanes], float* const* rows, int t0, int count)
    {
        using V = typename E::V;
        constexpr int W = E::kWidth;
        V r[W];
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i)
            r[i] = E::load(lanes[t0 + i]);
        E::transpose(r);
        const auto part = E::partMask(count);
#pragma GCC unroll 16
        for (int i = 0; i < W; ++i)
            E::storePart(rows[i] + t0, part, r[i]);
    }
};
#endif

#if SONAVILLA_AVX2
struct Avx2Lanes : WideTurns<Avx2Lanes> {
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

    // Eight rows of eight turned: r[i] lane j becomes r[j] lane i.
    SONAVILLA_TARGET_AVX2 static void transpose(V (&r)[8])
    {
        V& r0 = r[0];
        V& r1 = r[1];
        V& r2 = r[2];
        V& r3 = r[3];
        V& r4 = r[4];
        V& r5 = r[5];
        V& r6 = r[6];
        V& r7 = r[7];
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

    // The last part span's stores: the first count lanes only.
    SONAVILLA_TARGET_AVX2 static __m256i partMask(int count)
    {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    SONAVILLA_TARGET_AVX2 static void storePart(float* p, __m256i mask, V v) { _mm256_maskstore_ps(p, mask, v); }
};

// The same lanes with fused multiply-adds for the filter chains. The output
// sums stay unfused, in record order.
struct Avx2FmaLanes : Avx2Lanes {
    static constexpr bool kFused = true;
    // a * b + c and c - a * b, rounded once.
    SONAVILLA_TARGET_AVX2_FMA static V multiplyAdd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    SONAVILLA_TARGET_AVX2_FMA static V negMultiplyAdd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
};
#endif

#if SONAVILLA_AVX512
struct Avx512Lanes : WideTurns<Avx512Lanes> {
    using V = __m512;
    static constexpr int kWidth = 16;
    static constexpr bool kFused = false;
    SONAVILLA_TARGET_AVX512 static V load(const float* p) { return _mm512_load_ps(p); }
    SONAVILLA_TARGET_AVX512 static V loadUnaligned(const float* p) { return _mm512_loadu_ps(p); }
    SONAVILLA_TARGET_AVX512 static void store(float* p, V v) { _mm512_store_ps(p, v); }
    SONAVILLA_TARGET_AVX512 static void storeUnaligned(float* p, V v) { _mm512_storeu_ps(p, v); }
    SONAVILLA_TARGET_AVX512 static V broadcast(float x) { return _mm512_set1_ps(x); }
    SONAVILLA_TARGET_AVX512 static V zero() { return _mm512_setzero_ps(); }
    SONAVILLA_TARGET_AVX512 static V add(V a, V b) { return _mm512_add_ps(a, b); }
    SONAVILLA_TARGET_AVX512 static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    SONAVILLA_TARGET_AVX512 static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    // The float XOR is AVX-512DQ; the integer one is in the base set.
    SONAVILLA_TARGET_AVX512 static V flipSigns(V a, V signs)
    {
        return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(a), _mm512_castps_si512(signs)));
    }

    // The shuffles in their zero-masked forms with every lane kept: the same
    // instructions, without the unmasked forms' undefined source, which
    // GCC 12 warns about.
    static constexpr __mmask16 kAll = 0xffff;
    SONAVILLA_TARGET_AVX512 static V unpackLow(V a, V b) { return _mm512_maskz_unpacklo_ps(kAll, a, b); }
    SONAVILLA_TARGET_AVX512 static V unpackHigh(V a, V b) { return _mm512_maskz_unpackhi_ps(kAll, a, b); }
    template <int kImm>
    SONAVILLA_TARGET_AVX512 static V shuffle(V a, V b)
    {
        return _mm512_maskz_shuffle_ps(kAll, a, b, kImm);
    }
    template <int kImm>
    SONAVILLA_TARGET_AVX512 static V shuffleBlocks(V a, V b)
    {
        return _mm512_maskz_shuffle_f32x4(kAll, a, b, kImm);
    }

    // Sixteen rows of sixteen turned: r[i] lane j becomes r[j] lane i. Pairs
    // and quads within each 128-bit block first, then the blocks.
    SONAVILLA_TARGET_AVX512 static void transpose(V (&r)[16])
    {
        V t[16], u[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; i += 2) {
            t[i] = unpackLow(r[i], r[i + 1]);
            t[i + 1] = unpackHigh(r[i], r[i + 1]);
        }
        // u[4q + m] holds column 4k + m of rows 4q..4q+3 in block k.
#pragma GCC unroll 4
        for (int q = 0; q < 16; q += 4) {
            u[q + 0] = shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(t[q + 0], t[q + 2]);
            u[q + 1] = shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(t[q + 0], t[q + 2]);
            u[q + 2] = shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(t[q + 1], t[q + 3]);
            u[q + 3] = shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(t[q + 1], t[q + 3]);
        }
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            const V x0 = shuffleBlocks<0x44>(u[m], u[4 + m]);
            const V x1 = shuffleBlocks<0xee>(u[m], u[4 + m]);
            const V y0 = shuffleBlocks<0x44>(u[8 + m], u[12 + m]);
            const V y1 = shuffleBlocks<0xee>(u[8 + m], u[12 + m]);
            r[m] = shuffleBlocks<0x88>(x0, y0);
            r[4 + m] = shuffleBlocks<0xdd>(x0, y0);
            r[8 + m] = shuffleBlocks<0x88>(x1, y1);
            r[12 + m] = shuffleBlocks<0xdd>(x1, y1);
        }
    }

    SONAVILLA_TARGET_AVX512 static __mmask16 partMask(int count)
    {
        return static_cast<__mmask16>((1u << count) - 1u);
    }
    SONAVILLA_TARGET_AVX512 static void storePart(float* p, __mmask16 mask, V v)
    {
        _mm512_mask_storeu_ps(p, mask, v);
    }
};
#endif

} // namespace tap_lanes
#endif
