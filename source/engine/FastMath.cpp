#include "FastMath.h"

#include <cstdint>
#include <cstring>

// On x86-64 with GCC or Clang the run loops also exist in an AVX2 build, chosen at run time. AVX2
// without FMA performs the very same roundings as the baseline code, so the values are the same.
#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #define VE1_FASTMATH_WIDE_VECTORS 1
 #define VE1_FASTMATH_ALWAYS_INLINE __attribute__ ((always_inline)) inline
 #define VE1_FASTMATH_NOINLINE __attribute__ ((noinline))
#else
 #define VE1_FASTMATH_WIDE_VECTORS 0
 #define VE1_FASTMATH_ALWAYS_INLINE inline
 #define VE1_FASTMATH_NOINLINE
#endif

namespace fastmath
{
namespace
{
#if VE1_PLAIN_MATH
VE1_FASTMATH_ALWAYS_INLINE float tanhOfOne (float x) noexcept
{
    return tanh (x);
}
#else
/** tanh (x) exactly as tanh() gives it, with each of its branches replaced by a selection so that a
    loop over many values vectorises:
      - beyond 9.1 tanh() takes the library's +-1; the quotient form gives the same +-1 at 9.1 itself
        (tanh 9.1 = 1 - 2.5e-8 rounds to 1 in float), so larger arguments are clamped there, and a
        NaN passes the clamp and the quotient unchanged;
      - 2^n of exp2() comes from the bits of the rounding sum, whose lowest bits hold n (|n| <= 27
        here): shifted into the exponent field and offset by the bias, they make 2^n exactly;
      - the series and the quotient are both worked out and the one tanh() would take is kept. */
VE1_FASTMATH_ALWAYS_INLINE float tanhOfOne (float x) noexcept
{
    constexpr double limit = (double) 9.1f;
    constexpr double shifter = 6755399441055744.0;   // as in detail::roundToInteger

    const double d = (double) x;
    const double clamped = d > limit ? limit : (d < -limit ? -limit : d);

    const double y = 2.88539008177792681472 * clamped;   // e^(2x) = 2^y
    const double shifted = y + shifter;
    const double n = shifted - shifter;

    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits << 52) + ((std::uint64_t) 1023 << 52);
    double powerOfTwo;
    std::memcpy (&powerOfTwo, &bits, sizeof powerOfTwo);

    const double e = detail::exp2Kernel (y - n) * powerOfTwo;
    const auto quotient = (float) ((e - 1.0) / (e + 1.0));
    const auto series = (float) detail::tanhSeries (d);
    return std::abs (x) < 0.0625f ? series : quotient;
}
#endif

VE1_FASTMATH_ALWAYS_INLINE void tanhLoop (const float* in, float* out, int numValues) noexcept
{
    for (int i = 0; i < numValues; ++i)
        out[i] = tanhOfOne (in[i]);
}
} // namespace

namespace detail
{
VE1_FASTMATH_NOINLINE void tanhRunBaseline (const float* in, float* out, int numValues) noexcept
{
    tanhLoop (in, out, numValues);
}

#if VE1_FASTMATH_WIDE_VECTORS
__attribute__ ((target ("avx2"))) VE1_FASTMATH_NOINLINE void tanhRunWide (const float* in, float* out, int numValues) noexcept
{
    tanhLoop (in, out, numValues);
}
#else
void tanhRunWide (const float* in, float* out, int numValues) noexcept { tanhLoop (in, out, numValues); }
#endif
} // namespace detail

#if VE1_FASTMATH_WIDE_VECTORS
bool processorHasAvx2() noexcept
{
    // The explicit init makes the query valid even from a static object's constructor.
    static const bool avx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();
    return avx2;
}
#else
bool processorHasAvx2() noexcept { return false; }
#endif

void tanhRun (const float* in, float* out, int numValues) noexcept
{
    if (processorHasAvx2())
        detail::tanhRunWide (in, out, numValues);
    else
        detail::tanhRunBaseline (in, out, numValues);
}
} // namespace fastmath
