// The sample path's replacements for the library's transcendental functions, swept densely across
// the ranges the engine uses and compared with the library's double-precision result rounded to float.

#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
/** Largest difference in float steps (of the reference, or at least absoluteFloor) over n evenly spread arguments. */
double worstSteps (const std::function<float (float)>& fast, const std::function<float (float)>& reference,
                   float from, float to, float absoluteFloor = FLT_MIN, int n = 2'000'000)
{
    // The largest error found so far, in float steps; it stays 0 if every sample matches exactly.
    double worst = 0.0;

    // Because the loop runs while i <= n, both ends of the range are tested, which makes n + 1
    // samples.
    for (int i = 0; i <= n; ++i)
    {
        // The argument is computed in float, so both functions get the same float x. For example,
        // with -30..30 and n = 2,000,000, the samples are about 3e-5 apart.
        const auto x = from + (to - from) * (float) i / (float) n;
        const auto expected = reference (x);
        // The step is the gap between the expected result and the next float above it, for example
        // about 1.19e-7 when the result is 1.0. The floor stops results near zero from being
        // judged against their own tiny step. The "sin in turns" case uses a floor of 1e-12, so
        // near zero it is held to that absolute error instead.
        const auto step = std::max (std::abs (std::nextafter (expected, INFINITY) - expected), absoluteFloor);
        // The difference is taken in double, so the subtraction itself adds no rounding. Dividing
        // by the step gives the error in float steps: an error of 6e-8 at a result of 1.0 counts
        // as about 0.5.
        worst = std::max (worst, std::abs ((double) fast (x) - (double) expected) / (double) step);
    }

    return worst;
}
} // namespace

TEST (FastMath, AgreesWithTheLibraryWithinAFloatStepAcrossTheEnginesRanges)
{
    // The floor defaults to FLT_MIN, so only a case that gives its own floor changes it.
    struct Case { const char* name; std::function<float (float)> fast, reference; float from, to, absoluteFloor = FLT_MIN; };
    // Each reference works in double and rounds the result to float, so the fast functions are
    // measured against the float nearest the exact result.
    const auto sinRef = [] (float x) { return (float) std::sin ((double) x); };
    const auto cosRef = [] (float x) { return (float) std::cos ((double) x); };
    const auto tanhRef = [] (float x) { return (float) std::tanh ((double) x); };
    const auto tanRef = [] (float x) { return (float) std::tan ((double) x); };
    // sinTurns takes its argument in turns, so its reference multiplies by 2π in double. Both exp2
    // offset functions subtract 1, so the comparison measures the small offset itself and not a
    // value near 1, where float steps are much coarser.
    const Case cases[] {
        { "sin, partial phases",   [] (float x) { return fastmath::sin (x); },  sinRef, -30.0f, 30.0f },
        { "sin, large arguments",  [] (float x) { return fastmath::sin (x); },  sinRef, 1000.0f, 60000.0f },
        { "sin of a small argument", [] (float x) { return fastmath::sinSmall (x); }, sinRef, -1000.0f, 1000.0f },
        { "sin in turns",          [] (float x) { return (float) fastmath::sinTurns (x); },
                                   [] (float x) { return (float) std::sin (6.28318530717958647693 * (double) x); }, -3.0f, 3.0f, 1.0e-12f },
        { "cos, window phases",    [] (float x) { return fastmath::cos (x); },  cosRef, -7.0f, 7.0f },
        { "cos, wider arguments",  [] (float x) { return fastmath::cos (x); },  cosRef, -99.0f, 99.0f },
        { "sin of a double phase", [] (float x) { return (float) fastmath::sinRadians (x); }, sinRef, -1.0f, 13.0f },
        { "tanh",                  [] (float x) { return fastmath::tanh (x); }, tanhRef, -12.0f, 12.0f },
        { "tanh near zero",        [] (float x) { return fastmath::tanh (x); }, tanhRef, -0.1f, 0.1f },
        { "tan, filter range",     [] (float x) { return fastmath::tan (x); },  tanRef, 0.0f, 1.5f },
        { "exp2 of a pitch offset", [] (float x) { return (float) (fastmath::exp2Small (x) - 1.0); },
                                   [] (float x) { return (float) (std::exp2 ((double) x) - 1.0); }, -0.02f, 0.02f },
        { "exp2",                  [] (float x) { return (float) fastmath::exp2 (x); },
                                   [] (float x) { return (float) std::exp2 ((double) x); }, -20.0f, 20.0f },
    };

    for (const auto& c : cases)
        EXPECT_LE (worstSteps (c.fast, c.reference, c.from, c.to, c.absoluteFloor), 1.0) << c.name;

    // tiny arguments keep their value and sign
    for (const float x : { 1.0e-30f, -1.0e-12f, 0.0f, -0.0f })
    {
        // At these magnitudes the exact tanh and sin round to x itself.
        EXPECT_EQ (fastmath::tanh (x), x);
        EXPECT_EQ (fastmath::sin (x), x);
    }
}

TEST (FastMath, OutOfRangeAndNonFiniteArgumentsBehaveLikeTheLibrary)
{
    // NaN compares unequal to everything, so the NaN results are checked with isnan.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    EXPECT_TRUE (std::isnan (fastmath::sin (nan)));
    EXPECT_TRUE (std::isnan (fastmath::sinSmall (nan)));
    EXPECT_TRUE (std::isnan (fastmath::sin (INFINITY)));
    EXPECT_TRUE (std::isnan (fastmath::tanh (nan)));
    EXPECT_TRUE (std::isnan (fastmath::cos (nan)));
    EXPECT_TRUE (std::isnan (fastmath::cos (INFINITY)));
    EXPECT_EQ (fastmath::cos (0.0f), 1.0f);
    EXPECT_EQ (fastmath::cos (-0.0f), 1.0f);
    // Outside the swept ranges the results must equal the library's float overloads exactly.
    EXPECT_EQ (fastmath::cos (300.0f), std::cos (300.0f));
    EXPECT_TRUE (std::isnan (fastmath::tan (nan)));
    EXPECT_TRUE (std::isnan (fastmath::sinTurns (std::nan (""))));
    EXPECT_TRUE (std::isnan (fastmath::sinRadians (std::nan (""))));
    EXPECT_EQ (fastmath::sinRadians (3.0e6), std::sin (3.0e6));
    EXPECT_EQ (fastmath::tanh (INFINITY), 1.0f);
    EXPECT_EQ (fastmath::tanh (-50.0f), -1.0f);
    EXPECT_EQ (fastmath::sin (3.0e6f), std::sin (3.0e6f));
    EXPECT_EQ (fastmath::tan (2.0f), std::tan (2.0f));
    EXPECT_EQ (fastmath::exp2 (-2000.0), 0.0);
    EXPECT_EQ (fastmath::exp2 (0.0), 1.0);
    EXPECT_EQ (fastmath::exp2 (10.0), 1024.0);
}

TEST (FastMath, TanhOfARunGivesTheVeryFloatsOfTanhOneByOne)
{
    // A dense sweep across the output curves' range, the places where tanh() changes its form
    // (0.0625, 9.1), zeros, tiny and huge arguments and infinities.
    std::vector<float> values;
    // These are 4,000,001 evenly spread values from -12 to 12, about 6e-6 apart.
    for (int i = -2'000'000; i <= 2'000'000; ++i)
        values.push_back (12.0f * (float) i / 2'000'000.0f);
    // For each edge, x climbs one float at a time to 0.1% above it while below walks toward zero;
    // both values are pushed with both signs. At 1.0 this takes about 8,400 steps.
    for (const float edge : { 0.0625f, 9.1f, 1.0f })
        for (float x = edge, below = edge; x < edge * 1.001f; x = std::nextafter (x, INFINITY), below = std::nextafter (below, 0.0f))
            for (const float v : { x, -x, below, -below })
                values.push_back (v);
    // -1e-38 lies below FLT_MIN, so it is a subnormal argument.
    for (const float x : { 0.0f, -0.0f, 1.0e-30f, -1.0e-38f, FLT_MIN, 20.0f, -88.0f, 1.0e30f, -FLT_MAX, INFINITY, -INFINITY })
        values.push_back (x);

    // Results are compared by their bits, so a sign of zero that differs counts as a mismatch, and
    // memcpy reads the bits without breaking aliasing rules.
    const auto bitsOf = [] (float f) { std::uint32_t b; std::memcpy (&b, &f, sizeof b); return b; };

    using RunFunction = void (*) (const float*, float*, int) noexcept;
    std::vector<std::pair<const char*, RunFunction>> builds { { "dispatched", fastmath::tanhRun }, { "baseline", fastmath::detail::tanhRunBaseline } };
    // The wide build is only run on a processor that reports AVX2.
    if (fastmath::processorHasAvx2())
        builds.push_back ({ "wide", fastmath::detail::tanhRunWide });

    for (const auto& [name, run] : builds)
    {
        // Runs of every length up to 67 (whole vectors and the remainders after them), then one long run in place.
        std::vector<float> out (values.size());
        size_t start = 0;
        // The length cycles 1, 2, …, 67, 1, … (67 % 67 + 1 = 1). The loop stops once start reaches
        // 100,000, far below the number of values.
        for (int length = 1; start < 100'000; length = length % 67 + 1)
        {
            run (values.data() + start, out.data() + start, length);
            start += (size_t) length;
        }

        // The rest of the values go into their own buffer, so the same pointer is passed as input
        // and output.
        std::vector<float> inPlace (values.begin() + (std::ptrdiff_t) start, values.end());
        run (inPlace.data(), inPlace.data(), (int) inPlace.size());
        std::copy (inPlace.begin(), inPlace.end(), out.begin() + (std::ptrdiff_t) start);

        int mismatches = 0;
        // The check stops after five mismatches, which keeps the failure output short.
        for (size_t i = 0; i < values.size() && mismatches < 5; ++i)
            if (bitsOf (out[i]) != bitsOf (fastmath::tanh (values[i])))
            {
                ADD_FAILURE() << name << ": tanh (" << values[i] << ") = " << fastmath::tanh (values[i]) << ", the run gives " << out[i];
                ++mismatches;
            }

        float nan = std::numeric_limits<float>::quiet_NaN(), result = 0.0f;
        run (&nan, &result, 1);
        EXPECT_TRUE (std::isnan (result)) << name;
        // Nine NaNs are run in place, which checks a NaN in a run longer than one value.
        std::vector<float> nans (9, nan);
        run (nans.data(), nans.data(), (int) nans.size());
        for (const float r : nans)
            EXPECT_TRUE (std::isnan (r)) << name;
    }
}
