#pragma once

#include <emmintrin.h>

#include <cstdint>

/**
    Four values side by side, one per voice, for the voice code that renders four voices at once.
    Only the baseline x86-64 instruction set (SSE2), so the plug-in runs on every 64-bit machine, and
    every operation rounds exactly as the scalar operation it stands for: a lane computes the same bits
    as the one-voice code (there is no fused multiply-add here, as there is none in the scalar code).

    F4 holds four floats, D4 four doubles (two SSE2 pairs). A comparison gives a mask of the same type
    (all bits set in a lane where it holds); select (mask, a, b) takes a where the mask is set.
    min and max follow std::min and std::max, NaN included: min (a, b) is b < a ? b : a.
*/
// Lane helpers are forced inline: a D4 passed to a function that is not inlined travels through memory.
#if defined (_MSC_VER)
 #define VE1_LANES_INLINE __forceinline
#else
 #define VE1_LANES_INLINE inline __attribute__ ((always_inline))
#endif

namespace lanes
{
constexpr int width = 4;

struct F4
{
    __m128 v;

    F4() noexcept : v (_mm_setzero_ps()) {}
    F4 (__m128 x) noexcept : v (x) {}
    F4 (float x) noexcept : v (_mm_set1_ps (x)) {}

    static F4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    float operator[] (int i) const noexcept
    {
        alignas (16) float x[4];
        _mm_store_ps (x, v);
        return x[i];
    }
};

inline F4 operator+ (F4 a, F4 b) noexcept { return _mm_add_ps (a.v, b.v); }
inline F4 operator- (F4 a, F4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
inline F4 operator* (F4 a, F4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
inline F4 operator/ (F4 a, F4 b) noexcept { return _mm_div_ps (a.v, b.v); }
inline F4 operator< (F4 a, F4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
inline F4 operator> (F4 a, F4 b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
inline F4 operator<= (F4 a, F4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
inline F4 operator>= (F4 a, F4 b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
inline F4 operator!= (F4 a, F4 b) noexcept { return _mm_cmpneq_ps (a.v, b.v); }
inline F4 operator== (F4 a, F4 b) noexcept { return _mm_cmpeq_ps (a.v, b.v); }
inline F4 operator& (F4 a, F4 b) noexcept { return _mm_and_ps (a.v, b.v); }
inline F4 operator| (F4 a, F4 b) noexcept { return _mm_or_ps (a.v, b.v); }
inline F4 select (F4 mask, F4 a, F4 b) noexcept { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
inline F4 min (F4 a, F4 b) noexcept { return _mm_min_ps (b.v, a.v); }
inline F4 max (F4 a, F4 b) noexcept { return _mm_max_ps (b.v, a.v); }
inline F4 abs (F4 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
inline F4 sqrt (F4 a) noexcept { return _mm_sqrt_ps (a.v); }
/** One bit per lane, lane 0 lowest. */
inline int bits (F4 mask) noexcept { return _mm_movemask_ps (mask.v); }
inline bool any (F4 mask) noexcept { return bits (mask) != 0; }

/** v < lo ? lo : (v > hi ? hi : v), NaN kept (as the scalar clamp). */
inline F4 clamp (F4 v, F4 lo, F4 hi) noexcept { return select (v < lo, lo, select (v > hi, hi, v)); }

struct D4
{
    __m128d lo, hi;   // lanes 0 and 1, lanes 2 and 3

    D4() noexcept : lo (_mm_setzero_pd()), hi (_mm_setzero_pd()) {}
    D4 (__m128d l, __m128d h) noexcept : lo (l), hi (h) {}
    D4 (double x) noexcept : lo (_mm_set1_pd (x)), hi (_mm_set1_pd (x)) {}

    static D4 load (const double* p) noexcept { return { _mm_loadu_pd (p), _mm_loadu_pd (p + 2) }; }
    void store (double* p) const noexcept
    {
        _mm_storeu_pd (p, lo);
        _mm_storeu_pd (p + 2, hi);
    }
};

#define VE1_LANES_D4_BINARY(op, intrinsic) \
    inline D4 operator op (D4 a, D4 b) noexcept { return { intrinsic (a.lo, b.lo), intrinsic (a.hi, b.hi) }; }
VE1_LANES_D4_BINARY (+, _mm_add_pd)
VE1_LANES_D4_BINARY (-, _mm_sub_pd)
VE1_LANES_D4_BINARY (*, _mm_mul_pd)
VE1_LANES_D4_BINARY (/, _mm_div_pd)
VE1_LANES_D4_BINARY (<, _mm_cmplt_pd)
VE1_LANES_D4_BINARY (>, _mm_cmpgt_pd)
VE1_LANES_D4_BINARY (<=, _mm_cmple_pd)
VE1_LANES_D4_BINARY (>=, _mm_cmpge_pd)
VE1_LANES_D4_BINARY (!=, _mm_cmpneq_pd)
VE1_LANES_D4_BINARY (&, _mm_and_pd)
VE1_LANES_D4_BINARY (|, _mm_or_pd)
#undef VE1_LANES_D4_BINARY

inline D4 select (D4 mask, D4 a, D4 b) noexcept
{
    return { _mm_or_pd (_mm_and_pd (mask.lo, a.lo), _mm_andnot_pd (mask.lo, b.lo)),
             _mm_or_pd (_mm_and_pd (mask.hi, a.hi), _mm_andnot_pd (mask.hi, b.hi)) };
}
inline D4 abs (D4 a) noexcept
{
    const auto sign = _mm_set1_pd (-0.0);
    return { _mm_andnot_pd (sign, a.lo), _mm_andnot_pd (sign, a.hi) };
}
/** -a: the sign flipped (also of zeros), as the scalar negation. */
inline D4 negate (D4 a) noexcept
{
    const auto sign = _mm_set1_pd (-0.0);
    return { _mm_xor_pd (sign, a.lo), _mm_xor_pd (sign, a.hi) };
}
inline int bits (D4 mask) noexcept { return _mm_movemask_pd (mask.lo) | (_mm_movemask_pd (mask.hi) << 2); }
inline bool any (D4 mask) noexcept { return bits (mask) != 0; }

/** Each float widened (exact). */
inline D4 toDouble (F4 a) noexcept { return { _mm_cvtps_pd (a.v), _mm_cvtps_pd (_mm_movehl_ps (a.v, a.v)) }; }
/** Each double rounded to the nearest float, as a scalar (float) cast. */
inline F4 toFloat (D4 a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi)); }
/** A double mask as a float mask. */
inline F4 toFloatMask (D4 m) noexcept
{
    return _mm_castsi128_ps (_mm_unpacklo_epi64 (_mm_shuffle_epi32 (_mm_castpd_si128 (m.lo), 0x08),
                                                 _mm_shuffle_epi32 (_mm_castpd_si128 (m.hi), 0x08)));
}
/** A float mask as a double mask. */
inline D4 toDoubleMask (F4 m) noexcept
{
    const auto i = _mm_castps_si128 (m.v);
    return { _mm_castsi128_pd (_mm_unpacklo_epi32 (i, i)), _mm_castsi128_pd (_mm_unpackhi_epi32 (i, i)) };
}

/** Four 32-bit integers. */
struct I4
{
    __m128i v;

    void store (int32_t* p) const noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
};

/** Each double truncated toward zero, as a scalar (int) cast (for values within the int range). */
inline I4 truncate (D4 a) noexcept { return { _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (a.lo), _mm_cvttpd_epi32 (a.hi)) }; }
/** Each integer as a double (exact). */
inline D4 toDouble (I4 a) noexcept { return { _mm_cvtepi32_pd (a.v), _mm_cvtepi32_pd (_mm_shuffle_epi32 (a.v, 0x0e)) }; }

/** For doubles that came out of (x + 1.5 * 2^52), whose low bits hold the integer n: a mask of the
    lanes where n & bit is not zero (bit a power of two below 2^31). */
inline D4 integerBitSet (D4 shifted, int bit) noexcept
{
    const auto b = _mm_set1_epi64x (bit);
    const auto half = [b] (__m128d x)
    {
        const auto set = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castpd_si128 (x), b), b);
        return _mm_castsi128_pd (_mm_shuffle_epi32 (set, 0xa0));   // the low word's result over the whole lane
    };
    return { half (shifted.lo), half (shifted.hi) };
}

/** Four 64-bit unsigned integers (two SSE2 pairs). */
struct U4
{
    __m128i lo, hi;

    static U4 load (const uint64_t* p) noexcept
    {
        return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 2)) };
    }
    void store (uint64_t* p) const noexcept
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), lo);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p + 2), hi);
    }
};

/** The 48-bit linear congruential step seed' = (seed * 0x5deece66d + 11) mod 2^48 on each lane (seeds
    below 2^48), from 32 x 32-bit products: the multiplier is 5 * 2^32 + 0xdeece66d. */
inline U4 nextLcg48 (U4 seed) noexcept
{
    const auto step = [] (__m128i x)
    {
        const auto low = _mm_set1_epi64x (0xdeece66d);
        const auto crossed = _mm_add_epi64 (_mm_mul_epu32 (_mm_srli_epi64 (x, 32), low), _mm_mul_epu32 (x, _mm_set1_epi64x (5)));
        const auto sum = _mm_add_epi64 (_mm_add_epi64 (_mm_mul_epu32 (x, low), _mm_slli_epi64 (crossed, 32)), _mm_set1_epi64x (11));
        return _mm_and_si128 (sum, _mm_set1_epi64x (0xffffffffffffLL));
    };
    return { step (seed.lo), step (seed.hi) };
}

/** Bits 16..47 of each lane as an unsigned 32-bit integer, converted to the nearest float (as a
    scalar (float) of the uint32): exactly through a double first. */
inline F4 bits16To47AsFloat (U4 seed) noexcept
{
    const auto exponent = _mm_set1_epi64x (0x4330000000000000LL);   // 2^52: the integer sits in the mantissa
    const auto asDouble = [exponent] (__m128i x)
    {
        return _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (x, 16), exponent)), _mm_set1_pd (4503599627370496.0));
    };
    return toFloat (D4 { asDouble (seed.lo), asDouble (seed.hi) });
}

/** 2^n for doubles that hold integers n within -1022..1023 that came out of (x + 1.5 * 2^52): the
    low bits of that sum are n, which shifted into the exponent field give the power. */
inline D4 powerOfTwoFromShifted (D4 shifted) noexcept
{
    const auto bias = _mm_set1_epi64x (1023);
    return { _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted.lo), bias), 52)),
             _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted.hi), bias), 52)) };
}
} // namespace lanes
