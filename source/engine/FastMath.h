#pragma once

#include "engine/ForceInline.h"

#include <cmath>
#include <cstdint>
#include <cstring>

/**
    Inline replacements for the library's transcendental functions on the sample path. Each one works
    in double precision with a short polynomial and returns within one float step of the exact value
    for every argument the engine passes (the tests sweep each range against the library's double
    result). No branch on the common path, so loops over unison copies or partials can be vectorised;
    each falls back to the library outside the range it was made for.

    Built with VE1_PLAIN_MATH, every function is the library's double-precision result rounded to the
    return type: the exact formula that the reference renders are recorded with.
*/
namespace fastmath
{
#if VE1_PLAIN_MATH
inline float sinSmall (float x) noexcept  { return (float) std::sin ((double) x); }
inline float sin (float x) noexcept       { return (float) std::sin ((double) x); }
inline float cos (float x) noexcept       { return (float) std::cos ((double) x); }
inline double sinTurns (double t) noexcept { return std::sin (6.28318530717958647693 * t); }
inline double sinRadians (double x) noexcept { return std::sin (x); }
inline double exp2 (double x) noexcept    { return std::exp2 (x); }
inline double exp2Small (double x) noexcept { return std::exp2 (x); }
inline float exp2Float (float x) noexcept { return (float) std::exp2 ((double) x); }
inline float tanh (float x) noexcept      { return (float) std::tanh ((double) x); }
inline float tan (float x) noexcept       { return (float) std::tan ((double) x); }
#else
namespace detail
{
    constexpr double twoOverPi = 0.63661977236758134308;
    // pi/2 split so that k * halfPiHigh is exact for the k a sample-path argument can reach
    constexpr double halfPiHigh = 1.5707963267341256;
    constexpr double halfPiLow = 6.077100506506192e-11;

    // The kernels are templates so that the four-voice code (engine/voice/Lanes.h types) evaluates the
    // very same expressions lane by lane: same operations in the same order, so the same bits. They
    // are always inlined (see ForceInline.h).

    /** sin r for |r| <= pi/4, within 2e-9. */
    template <typename T>
    VE1_FORCE_INLINE T sinKernel (T r) noexcept
    {
        const T r2 = r * r;
        return r + r * r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0)))));
    }

    /** cos r for |r| <= pi/4, within 2e-11. */
    template <typename T>
    VE1_FORCE_INLINE T cosKernel (T r) noexcept
    {
        const T r2 = r * r;
        return 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0 + r2 * (1.0 / 479001600.0))))));
    }

    /** 2^f for |f| <= 0.5, within 1e-13 relative. */
    template <typename T>
    VE1_FORCE_INLINE T exp2Kernel (T f) noexcept
    {
        const T x = f * 0.69314718055994530942;
        return 1.0 + x * (1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0
                   + x * (1.0 / 5040.0 + x * (1.0 / 40320.0 + x * (1.0 / 362880.0 + x * (1.0 / 3628800.0))))))))));
    }

    /** x rounded to the nearest integer (ties to even) for |x| < 2^51 without a library call: adding
        and taking away 1.5 x 2^52 leaves no fraction bits (IEEE arithmetic in the default rounding
        mode; the compiler may not fold the pair without -ffast-math, which this code never gets). */
    template <typename T>
    VE1_FORCE_INLINE T roundToInteger (T x) noexcept
    {
        constexpr double shifter = 6755399441055744.0;
        return (x + shifter) - shifter;
    }

    /** 2^x for |x| <= 1/64, within 1e-15 relative. */
    template <typename T>
    VE1_FORCE_INLINE T exp2SmallKernel (T x) noexcept
    {
        const T y = x * 0.69314718055994530942;
        return 1.0 + y * (1.0 + y * (1.0 / 2.0 + y * (1.0 / 6.0 + y * (1.0 / 24.0 + y * (1.0 / 120.0 + y * (1.0 / 720.0))))));
    }

    /** tanh d for |d| < 0.0625, where the quotient form would lose digits to cancellation. */
    template <typename T>
    VE1_FORCE_INLINE T tanhSeries (T d) noexcept
    {
        const T d2 = d * d;
        return d + d * d2 * (-1.0 / 3.0 + d2 * (2.0 / 15.0 + d2 * (-17.0 / 315.0 + d2 * (62.0 / 2835.0 + d2 * (-1382.0 / 155925.0)))));
    }

    /** 2^n for an integer n in -1022..1023, built from the exponent bits. */
    inline double powerOfTwo (int n) noexcept
    {
        const auto bits = (uint64_t) (int64_t) (n + 1023) << 52;
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }

    /** sin x for |x| < 2^20 by reduction to a quarter turn. */
    inline double sinReduced (double x) noexcept
    {
        const double k = roundToInteger (x * twoOverPi);
        const double r = (x - k * halfPiHigh) - k * halfPiLow;
        const auto quadrant = (int) ((int64_t) k & 3);
        const double s = sinKernel (r), c = cosKernel (r);
        const double v = (quadrant & 1) != 0 ? c : s;
        return (quadrant & 2) != 0 ? -v : v;
    }

    /** sin r for |r| <= pi/2, within 1.1e-10: sinSmall's odd polynomial of degree 11. */
    template <typename T>
    VE1_FORCE_INLINE T sinHalfTurnKernel (T r) noexcept
    {
        const T r2 = r * r;
        return r + r * r2 * (-0.16666666663881236 + r2 * (0.008333332768753579 + r2 * (-0.000198410865614788
                   + r2 * (2.75364635625748e-06 + r2 * -2.4080190432969638e-08))));
    }

    /** sin d for |d| < 10^3 as sinSmall below works it out, before the rounding to float. */
    inline double sinSmallArgument (double d) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double invPi = 0.31830988618379067154;
        constexpr double roundingShift = 6755399441055744.0;   // as in roundToInteger

        const double shifted = d * invPi + roundingShift;        // k sits in the low mantissa bits
        const double k = shifted - roundingShift;
        const double r = d - k * pi;
        double s = sinHalfTurnKernel (r);

        uint64_t kBits, sBits;
        std::memcpy (&kBits, &shifted, sizeof kBits);
        std::memcpy (&sBits, &s, sizeof sBits);
        sBits ^= kBits << 63;                                      // odd k: sin (r + k pi) = -sin r
        std::memcpy (&s, &sBits, sizeof s);
        return s;
    }
} // namespace detail

/** sin x for |x| < 10^3 (NaN gives NaN), without a branch or a library call so that loops over many
    sines vectorise. The argument is reduced by the nearest multiple k of pi to |r| <= pi/2, where an
    odd polynomial of degree 11 is within 1.1e-10 of sin r; sin x is that with the sign flipped for
    odd k. The result is the correctly rounded float for all but about 3 arguments in 10000. */
inline float sinSmall (float x) noexcept
{
    return (float) detail::sinSmallArgument ((double) x);
}

/** cos x for |x| < 100 (a window's phase), as sin (x + pi/2) by sinSmall's method in double precision;
    the library beyond. Within one float step of the exact value. */
inline float cos (float x) noexcept
{
    if (! (std::abs (x) < 100.0f))
        return std::cos (x);

    return (float) detail::sinSmallArgument ((double) x + 1.57079632679489661923);
}

/** sin x for a float argument in radians; the library's sinf beyond |x| = 10^5. */
inline float sin (float x) noexcept
{
    if (! (std::abs (x) < 1.0e5f))
        return std::sin (x);

    return (float) detail::sinReduced ((double) x);
}

/** sin x for a double argument in radians (an effect's LFO phase), within 2e-9; the library
    beyond |x| = 2^20. */
inline double sinRadians (double x) noexcept
{
    if (! (std::abs (x) < 1048576.0))
        return std::sin (x);

    return detail::sinReduced (x);
}

/** sin(2 pi t) for t in turns, |t| < 10^4 (a phase, usually 0..1); the library beyond. */
inline double sinTurns (double t) noexcept
{
    if (! (std::abs (t) < 1.0e4))
        return std::sin (6.28318530717958647693 * t);

    // A quarter turn is exact in turns: reduce there, then scale the remainder to radians.
    const double k = detail::roundToInteger (4.0 * t);
    const double r = (t - 0.25 * k) * 6.28318530717958647693;
    const auto quadrant = (int) ((int64_t) k & 3);
    const double s = detail::sinKernel (r), c = detail::cosKernel (r);
    const double v = (quadrant & 1) != 0 ? c : s;
    return (quadrant & 2) != 0 ? -v : v;
}

/** 2^x for |x| <= 1000 in double precision (within 1e-13 relative); the library beyond. */
inline double exp2 (double x) noexcept
{
    if (! (std::abs (x) <= 1000.0))
        return std::exp2 (x);

    const double n = detail::roundToInteger (x);
    return detail::exp2Kernel (x - n) * detail::powerOfTwo ((int) n);
}

/** 2^x for a float exponent: exp2 in double precision rounded to float. */
inline float exp2Float (float x) noexcept
{
    return (float) exp2 ((double) x);
}

/** 2^x for |x| <= 1/64 (a pitch offset of up to 18 cents), within 1e-15 relative; exp2 beyond. */
inline double exp2Small (double x) noexcept
{
    if (! (std::abs (x) <= 0.015625))
        return exp2 (x);

    return detail::exp2SmallKernel (x);
}

/** tanh x for a float argument. */
inline float tanh (float x) noexcept
{
    // Beyond 9.1 tanh rounds to +-1 in float; NaN passes through the library.
    if (! (std::abs (x) < 9.1f))
        return std::tanh (x);

    const double d = (double) x;

    // Near zero the quotient below would lose digits to cancellation: use the series.
    if (std::abs (x) < 0.0625f)
        return (float) detail::tanhSeries (d);

    const double e = exp2 (2.88539008177792681472 * d);   // e^(2x)
    return (float) ((e - 1.0) / (e + 1.0));
}

/** tan x for 0 <= x <= 1.5 (a filter's pi fc / sr); the library beyond. */
inline float tan (float x) noexcept
{
    if (! (x >= 0.0f && x <= 1.5f))
        return std::tan (x);

    // Reduced about pi/4, where tan(pi/4 + r) = (1 + tan r) / (1 - tan r) keeps the quotient well
    // conditioned right up to the top of the range.
    const double d = (double) x;

    if (d <= 0.78539816339744830962)
        return (float) (detail::sinKernel (d) / detail::cosKernel (d));

    const double r = d - 0.78539816339744830962;
    const double t = detail::sinKernel (r) / detail::cosKernel (r);
    return (float) ((1.0 + t) / (1.0 - t));
}
#endif

/** tanh of numValues floats (in and out may be the same array): the very same floats as tanh() gives
    one by one, worked out several at a time (four per instruction where the processor has AVX2, two
    on the x86-64 baseline). For a run of an engine's output curve. */
void tanhRun (const float* in, float* out, int numValues) noexcept;

/** True on an x86-64 processor with AVX2, where the run loops use their 256-bit builds. */
bool processorHasAvx2() noexcept;

namespace detail
{
    /** The two builds of tanhRun, for the tests; the wide one only where processorHasAvx2(). */
    void tanhRunBaseline (const float* in, float* out, int numValues) noexcept;
    void tanhRunWide (const float* in, float* out, int numValues) noexcept;
} // namespace detail
} // namespace fastmath
