#pragma once

#include "engine/ForceInline.h"

#include <emmintrin.h>

#include <cstdint>

/**
    Four values side by side, one per voice, for the voice code that renders four voices at once.
    Written with the baseline x86-64 instruction set (SSE2) and generic vectors, so the same code
    builds for every 64-bit machine and, inlined into a function built for AVX or AVX2, takes the
    wider instructions. Every operation rounds exactly as the scalar operation it stands for: a lane
    computes the same bits as the one-voice code (there is no fused multiply-add here, as there is
    none in the scalar code).

    F4 holds four floats, I4 four 32-bit integers, D4 four doubles and U4 four 64-bit integers (D4 and
    U4 in two forms, below). A comparison gives a mask of the same type (all bits set in a lane where
    it holds); select (mask, a, b) takes a where the mask is set. min and max follow std::min and
    std::max, NaN included: min (a, b) is b < a ? b : a.
*/
// Lane helpers are forced inline: a D4 passed to a function that is not inlined travels through
// memory, and a function built for another instruction set must not receive one by a call.

namespace lanes
{
constexpr int width = 4;

struct F4
{
    __m128 v;

    VE1_FORCE_INLINE F4 () noexcept : v (_mm_setzero_ps()) {}
    VE1_FORCE_INLINE F4 (__m128 x) noexcept : v (x) {}
    VE1_FORCE_INLINE F4 (float x) noexcept : v (_mm_set1_ps (x)) {}

    VE1_FORCE_INLINE static F4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    VE1_FORCE_INLINE void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    VE1_FORCE_INLINE float operator[] (int i) const noexcept
    {
        alignas (16) float x[4];
        _mm_store_ps (x, v);
        return x[i];
    }
};

VE1_FORCE_INLINE F4 operator+ (F4 a, F4 b) noexcept { return _mm_add_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator- (F4 a, F4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator* (F4 a, F4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator/ (F4 a, F4 b) noexcept { return _mm_div_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator< (F4 a, F4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator> (F4 a, F4 b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator<= (F4 a, F4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator>= (F4 a, F4 b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator!= (F4 a, F4 b) noexcept { return _mm_cmpneq_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator== (F4 a, F4 b) noexcept { return _mm_cmpeq_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator& (F4 a, F4 b) noexcept { return _mm_and_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 operator| (F4 a, F4 b) noexcept { return _mm_or_ps (a.v, b.v); }
VE1_FORCE_INLINE F4 select (F4 mask, F4 a, F4 b) noexcept { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
VE1_FORCE_INLINE F4 min (F4 a, F4 b) noexcept { return _mm_min_ps (b.v, a.v); }
VE1_FORCE_INLINE F4 max (F4 a, F4 b) noexcept { return _mm_max_ps (b.v, a.v); }
VE1_FORCE_INLINE F4 abs (F4 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
VE1_FORCE_INLINE F4 sqrt (F4 a) noexcept { return _mm_sqrt_ps (a.v); }
/** One bit per lane, lane 0 lowest. */
VE1_FORCE_INLINE int bits (F4 mask) noexcept { return _mm_movemask_ps (mask.v); }
VE1_FORCE_INLINE bool any (F4 mask) noexcept { return bits (mask) != 0; }

/** v < lo ? lo : (v > hi ? hi : v), NaN kept (as the scalar clamp). */
VE1_FORCE_INLINE F4 clamp (F4 v, F4 lo, F4 hi) noexcept { return select (v < lo, lo, select (v > hi, hi, v)); }

/** Four 32-bit integers. A comparison gives a mask (all bits set where it holds). */
struct I4
{
    __m128i v;

    VE1_FORCE_INLINE I4() noexcept : v (_mm_setzero_si128()) {}
    VE1_FORCE_INLINE I4 (__m128i x) noexcept : v (x) {}
    VE1_FORCE_INLINE I4 (int x) noexcept : v (_mm_set1_epi32 (x)) {}

    VE1_FORCE_INLINE void store (int32_t* p) const noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
};

VE1_FORCE_INLINE I4 operator+ (I4 a, I4 b) noexcept { return _mm_add_epi32 (a.v, b.v); }
VE1_FORCE_INLINE I4 operator- (I4 a, I4 b) noexcept { return _mm_sub_epi32 (a.v, b.v); }
VE1_FORCE_INLINE I4 operator& (I4 a, I4 b) noexcept { return _mm_and_si128 (a.v, b.v); }
VE1_FORCE_INLINE I4 operator< (I4 a, I4 b) noexcept { return _mm_cmplt_epi32 (a.v, b.v); }
VE1_FORCE_INLINE I4 operator> (I4 a, I4 b) noexcept { return _mm_cmpgt_epi32 (a.v, b.v); }
VE1_FORCE_INLINE I4 operator== (I4 a, I4 b) noexcept { return _mm_cmpeq_epi32 (a.v, b.v); }
VE1_FORCE_INLINE I4 select (I4 mask, I4 a, I4 b) noexcept { return _mm_or_si128 (_mm_and_si128 (mask.v, a.v), _mm_andnot_si128 (mask.v, b.v)); }
VE1_FORCE_INLINE I4 shiftLeft (I4 a, int bitCount) noexcept { return _mm_slli_epi32 (a.v, bitCount); }
/** Shifted right, zeros coming in. */
VE1_FORCE_INLINE I4 shiftRight (I4 a, int bitCount) noexcept { return _mm_srli_epi32 (a.v, bitCount); }
VE1_FORCE_INLINE int bits (I4 mask) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (mask.v)); }
/** The bits of each float as an integer, and back. */
VE1_FORCE_INLINE I4 bitsOf (F4 a) noexcept { return _mm_castps_si128 (a.v); }
VE1_FORCE_INLINE F4 floatWithBits (I4 a) noexcept { return _mm_castsi128_ps (a.v); }
VE1_FORCE_INLINE I4 asIntegerMask (F4 mask) noexcept { return _mm_castps_si128 (mask.v); }

// Four doubles come in two forms, each with the same operations: wide::D4 for the AVX builds of the
// voice code, pairs::D4 for the baseline build (and for compilers without vector extensions).

#if defined (__GNUC__) || defined (__clang__)
//==============================================================================
// wide: one generic 32-byte vector. The compiler lowers each operation for the function it is inlined
// into: one instruction in the AVX and AVX2 builds. (Without AVX such a vector lives in memory.)
namespace wide
{
namespace detail
{
    typedef double Doubles __attribute__ ((vector_size (32)));
    typedef long long Words __attribute__ ((vector_size (32)));              // the same bits as 64-bit integers
    typedef unsigned long long UnsignedWords __attribute__ ((vector_size (32)));
    typedef int HalfWords __attribute__ ((vector_size (32)));                 // the same bits as 32-bit integers
    typedef int Ints __attribute__ ((vector_size (16)));
    typedef float Floats __attribute__ ((vector_size (16)));
}

struct D4
{
    detail::Doubles v;

    VE1_FORCE_INLINE D4 () noexcept : v {} {}
    VE1_FORCE_INLINE D4 (detail::Doubles x) noexcept : v (x) {}
    VE1_FORCE_INLINE D4 (double x) noexcept : v (detail::Doubles { x, x, x, x }) {}
    /** Each float widened (exact); each integer; a float mask as a double mask. */
    VE1_FORCE_INLINE static D4 from (F4 a) noexcept;
    VE1_FORCE_INLINE static D4 from (I4 a) noexcept;
    VE1_FORCE_INLINE static D4 fromMask (F4 m) noexcept;
    // Copies move the vector as one: a copy of the plain struct is two 16-byte moves where the
    // struct is laid out for the baseline.
    VE1_FORCE_INLINE D4 (const D4& other) noexcept : v (other.v) {}
    VE1_FORCE_INLINE D4& operator= (const D4& other) noexcept
    {
        v = other.v;
        return *this;
    }

    VE1_FORCE_INLINE static D4 load (const double* p) noexcept
    {
        D4 d;
        __builtin_memcpy (&d.v, p, sizeof d.v);
        return d;
    }
    VE1_FORCE_INLINE void store (double* p) const noexcept { __builtin_memcpy (p, &v, sizeof v); }
};

#define VE1_LANES_D4_ARITHMETIC(op) \
    VE1_FORCE_INLINE D4 operator op (D4 a, D4 b) noexcept { return a.v op b.v; }
#define VE1_LANES_D4_COMPARISON(op) \
    VE1_FORCE_INLINE D4 operator op (D4 a, D4 b) noexcept { return (detail::Doubles) (a.v op b.v); }
#define VE1_LANES_D4_BITWISE(op) \
    VE1_FORCE_INLINE D4 operator op (D4 a, D4 b) noexcept { return (detail::Doubles) ((detail::Words) a.v op (detail::Words) b.v); }
VE1_LANES_D4_ARITHMETIC (+)
VE1_LANES_D4_ARITHMETIC (-)
VE1_LANES_D4_ARITHMETIC (*)
VE1_LANES_D4_ARITHMETIC (/)
VE1_LANES_D4_COMPARISON (<)
VE1_LANES_D4_COMPARISON (>)
VE1_LANES_D4_COMPARISON (<=)
VE1_LANES_D4_COMPARISON (>=)
VE1_LANES_D4_COMPARISON (!=)
VE1_LANES_D4_BITWISE (&)
VE1_LANES_D4_BITWISE (|)
#undef VE1_LANES_D4_ARITHMETIC
#undef VE1_LANES_D4_COMPARISON
#undef VE1_LANES_D4_BITWISE

VE1_FORCE_INLINE D4 select (D4 mask, D4 a, D4 b) noexcept
{
    const auto m = (detail::Words) mask.v;
    return (detail::Doubles) ((m & (detail::Words) a.v) | (~m & (detail::Words) b.v));
}
VE1_FORCE_INLINE D4 abs (D4 a) noexcept
{
    constexpr long long magnitude = 0x7fffffffffffffffLL;
    return (detail::Doubles) ((detail::Words) a.v & magnitude);
}
/** -a: the sign flipped (also of zeros), as the scalar negation. */
VE1_FORCE_INLINE D4 negate (D4 a) noexcept
{
    constexpr long long sign = (long long) 0x8000000000000000ULL;
    return (detail::Doubles) ((detail::Words) a.v ^ sign);
}

// The widenings are written lane by lane: g++ 12 lowers __builtin_convertvector to a widening as two
// halves even in the AVX2 build, while this form becomes the one AVX2 instruction (and the same two
// SSE2 instructions in the baseline build).

/** Each float widened (exact). */
VE1_FORCE_INLINE D4 toDouble (F4 a) noexcept
{
    const auto f = (detail::Floats) a.v;
    return detail::Doubles { f[0], f[1], f[2], f[3] };
}
/** Each double rounded to the nearest float, as a scalar (float) cast. */
VE1_FORCE_INLINE F4 toFloat (D4 a) noexcept { return (__m128) __builtin_convertvector (a.v, detail::Floats); }
/** A double mask as a float mask. */
VE1_FORCE_INLINE F4 toFloatMask (D4 m) noexcept
{
    const auto words = (detail::HalfWords) m.v;
    return (__m128) __builtin_shufflevector (words, words, 0, 2, 4, 6);
}
/** A float mask as a double mask. */
VE1_FORCE_INLINE D4 toDoubleMask (F4 m) noexcept
{
    const auto words = (detail::Ints) m.v;
    return (detail::Doubles) __builtin_shufflevector (words, words, 0, 0, 1, 1, 2, 2, 3, 3);
}
VE1_FORCE_INLINE int bits (D4 mask) noexcept { return bits (toFloatMask (mask)); }
VE1_FORCE_INLINE bool any (D4 mask) noexcept { return bits (mask) != 0; }

/** Each double truncated toward zero, as a scalar (int) cast (for values within the int range). */
VE1_FORCE_INLINE I4 truncate (D4 a) noexcept { return { (__m128i) __builtin_convertvector (a.v, detail::Ints) }; }
/** Each integer as a double (exact). */
VE1_FORCE_INLINE D4 toDouble (I4 a) noexcept
{
    const auto i = (detail::Ints) a.v;
    return detail::Doubles { (double) i[0], (double) i[1], (double) i[2], (double) i[3] };
}

/** For doubles that came out of (x + 1.5 * 2^52), whose low bits hold the integer n: a mask of the
    lanes where n & bit is not zero (bit a power of two below 2^31). */
VE1_FORCE_INLINE D4 integerBitSet (D4 shifted, int bit) noexcept
{
    const auto set = ((detail::HalfWords) shifted.v & bit) == bit;
    return (detail::Doubles) __builtin_shufflevector (set, set, 0, 0, 2, 2, 4, 4, 6, 6);   // the low word's result over the lane
}

/** Four 64-bit unsigned integers. */
struct U4
{
    detail::UnsignedWords v;

    VE1_FORCE_INLINE static U4 load (const uint64_t* p) noexcept
    {
        U4 u;
        __builtin_memcpy (&u.v, p, sizeof u.v);
        return u;
    }
    VE1_FORCE_INLINE void store (uint64_t* p) const noexcept { __builtin_memcpy (p, &v, sizeof v); }
};

/** The 48-bit linear congruential step seed' = (seed * 0x5deece66d + 11) mod 2^48 on each lane. */
VE1_FORCE_INLINE U4 nextLcg48 (U4 seed) noexcept
{
    return { (seed.v * 0x5deece66dULL + 11ULL) & 0xffffffffffffULL };
}

/** Bits 16..47 of each lane as an unsigned 32-bit integer, converted to the nearest float (as a
    scalar (float) of the uint32): exactly through a double first. */
VE1_FORCE_INLINE F4 bits16To47AsFloat (U4 seed) noexcept
{
    // 2^52 in the exponent: the integer sits in the mantissa
    const auto asDouble = (detail::Doubles) (((seed.v >> 16) & 0xffffffffULL) | 0x4330000000000000ULL);
    return toFloat (D4 (asDouble - 4503599627370496.0));
}

/** 2^n for doubles that hold integers n within -1022..1023 that came out of (x + 1.5 * 2^52): the
    low bits of that sum are n, which shifted into the exponent field give the power. */
VE1_FORCE_INLINE D4 powerOfTwoFromShifted (D4 shifted) noexcept
{
    return (detail::Doubles) (((detail::Words) shifted.v + 1023) << 52);
}


VE1_FORCE_INLINE D4 D4::from (F4 a) noexcept { return toDouble (a); }
VE1_FORCE_INLINE D4 D4::from (I4 a) noexcept { return toDouble (a); }
VE1_FORCE_INLINE D4 D4::fromMask (F4 m) noexcept { return toDoubleMask (m); }
} // namespace wide
#endif

//==============================================================================
// pairs: two SSE2 registers.
namespace pairs
{
struct D4
{
    __m128d lo, hi;   // lanes 0 and 1, lanes 2 and 3

    VE1_FORCE_INLINE D4 () noexcept : lo (_mm_setzero_pd()), hi (_mm_setzero_pd()) {}
    VE1_FORCE_INLINE D4 (__m128d l, __m128d h) noexcept : lo (l), hi (h) {}
    VE1_FORCE_INLINE D4 (double x) noexcept : lo (_mm_set1_pd (x)), hi (_mm_set1_pd (x)) {}
    /** Each float widened (exact); each integer; a float mask as a double mask. */
    VE1_FORCE_INLINE static D4 from (F4 a) noexcept;
    VE1_FORCE_INLINE static D4 from (I4 a) noexcept;
    VE1_FORCE_INLINE static D4 fromMask (F4 m) noexcept;

    VE1_FORCE_INLINE static D4 load (const double* p) noexcept { return { _mm_loadu_pd (p), _mm_loadu_pd (p + 2) }; }
    VE1_FORCE_INLINE void store (double* p) const noexcept
    {
        _mm_storeu_pd (p, lo);
        _mm_storeu_pd (p + 2, hi);
    }
};

#define VE1_LANES_D4_BINARY(op, intrinsic) \
    VE1_FORCE_INLINE D4 operator op (D4 a, D4 b) noexcept { return { intrinsic (a.lo, b.lo), intrinsic (a.hi, b.hi) }; }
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

VE1_FORCE_INLINE D4 select (D4 mask, D4 a, D4 b) noexcept
{
    return { _mm_or_pd (_mm_and_pd (mask.lo, a.lo), _mm_andnot_pd (mask.lo, b.lo)),
             _mm_or_pd (_mm_and_pd (mask.hi, a.hi), _mm_andnot_pd (mask.hi, b.hi)) };
}
VE1_FORCE_INLINE D4 abs (D4 a) noexcept
{
    const auto sign = _mm_set1_pd (-0.0);
    return { _mm_andnot_pd (sign, a.lo), _mm_andnot_pd (sign, a.hi) };
}
/** -a: the sign flipped (also of zeros), as the scalar negation. */
VE1_FORCE_INLINE D4 negate (D4 a) noexcept
{
    const auto sign = _mm_set1_pd (-0.0);
    return { _mm_xor_pd (sign, a.lo), _mm_xor_pd (sign, a.hi) };
}
VE1_FORCE_INLINE int bits (D4 mask) noexcept { return _mm_movemask_pd (mask.lo) | (_mm_movemask_pd (mask.hi) << 2); }
VE1_FORCE_INLINE bool any (D4 mask) noexcept { return bits (mask) != 0; }

/** Each float widened (exact). */
VE1_FORCE_INLINE D4 toDouble (F4 a) noexcept { return { _mm_cvtps_pd (a.v), _mm_cvtps_pd (_mm_movehl_ps (a.v, a.v)) }; }
/** Each double rounded to the nearest float, as a scalar (float) cast. */
VE1_FORCE_INLINE F4 toFloat (D4 a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi)); }
/** A double mask as a float mask. */
VE1_FORCE_INLINE F4 toFloatMask (D4 m) noexcept
{
    return _mm_castsi128_ps (_mm_unpacklo_epi64 (_mm_shuffle_epi32 (_mm_castpd_si128 (m.lo), 0x08),
                                                 _mm_shuffle_epi32 (_mm_castpd_si128 (m.hi), 0x08)));
}
/** A float mask as a double mask. */
VE1_FORCE_INLINE D4 toDoubleMask (F4 m) noexcept
{
    const auto i = _mm_castps_si128 (m.v);
    return { _mm_castsi128_pd (_mm_unpacklo_epi32 (i, i)), _mm_castsi128_pd (_mm_unpackhi_epi32 (i, i)) };
}

/** Each double truncated toward zero, as a scalar (int) cast (for values within the int range). */
VE1_FORCE_INLINE I4 truncate (D4 a) noexcept { return { _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (a.lo), _mm_cvttpd_epi32 (a.hi)) }; }
/** Each integer as a double (exact). */
VE1_FORCE_INLINE D4 toDouble (I4 a) noexcept { return { _mm_cvtepi32_pd (a.v), _mm_cvtepi32_pd (_mm_shuffle_epi32 (a.v, 0x0e)) }; }

/** For doubles that came out of (x + 1.5 * 2^52), whose low bits hold the integer n: a mask of the
    lanes where n & bit is not zero (bit a power of two below 2^31). */
VE1_FORCE_INLINE D4 integerBitSet (D4 shifted, int bit) noexcept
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

    VE1_FORCE_INLINE static U4 load (const uint64_t* p) noexcept
    {
        return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 2)) };
    }
    VE1_FORCE_INLINE void store (uint64_t* p) const noexcept
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), lo);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p + 2), hi);
    }
};

/** The 48-bit linear congruential step seed' = (seed * 0x5deece66d + 11) mod 2^48 on each lane (seeds
    below 2^48), from 32 x 32-bit products: the multiplier is 5 * 2^32 + 0xdeece66d. */
VE1_FORCE_INLINE U4 nextLcg48 (U4 seed) noexcept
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
VE1_FORCE_INLINE F4 bits16To47AsFloat (U4 seed) noexcept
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
VE1_FORCE_INLINE D4 powerOfTwoFromShifted (D4 shifted) noexcept
{
    const auto bias = _mm_set1_epi64x (1023);
    return { _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted.lo), bias), 52)),
             _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted.hi), bias), 52)) };
}

VE1_FORCE_INLINE D4 D4::from (F4 a) noexcept { return toDouble (a); }
VE1_FORCE_INLINE D4 D4::from (I4 a) noexcept { return toDouble (a); }
VE1_FORCE_INLINE D4 D4::fromMask (F4 m) noexcept { return toDoubleMask (m); }
} // namespace pairs
} // namespace lanes
