// One non-finite input sample must not silence or poison an effect unit for good.

#include "EffectTestSupport.h"

#include "engine/effects/BitcrusherState.h"
#include "engine/effects/CompressorState.h"
#include "engine/effects/DistortionState.h"
#include "engine/effects/DuckingState.h"
#include "engine/effects/EqualiserState.h"
#include "engine/effects/ExciterState.h"
#include "engine/effects/LimiterState.h"

#include <gtest/gtest.h>

#include <limits>

using namespace effect_test;

namespace
{
/**
    Runs two units on the same tone in blocks of 512, with the per-block update before each block; one of
    them gets a NaN and an infinity in place of two samples, the other gets silence there. A second later
    both must give the same output.
*/
template <typename Unit, typename Update>
void expectRecoveryFromNonFiniteSamples (const char* name, Update update)
{
    SCOPED_TRACE (name);
    constexpr double sampleRate = 48000.0;
    Unit poisoned, reference;
    poisoned.prepare (sampleRate);
    reference.prepare (sampleRate);

    const auto tone = sine (997.0, sampleRate, (int) sampleRate, 0.5f);
    auto maxDifference = 0.0f;

    for (size_t n = 0; n < tone.size(); ++n)
    {
        if (n % 512 == 0)
        {
            update (poisoned);
            update (reference);
        }

        const auto bad = n == 1000 ? std::numeric_limits<float>::quiet_NaN()
                       : n == 2000 ? std::numeric_limits<float>::infinity() : tone[n];
        const auto isBad = n == 1000 || n == 2000;

        auto left = bad, right = bad;
        poisoned.process (left, right);

        auto referenceLeft = isBad ? 0.0f : tone[n], referenceRight = referenceLeft;
        reference.process (referenceLeft, referenceRight);

        if (n >= tone.size() - 4800)
        {
            maxDifference = std::max ({ maxDifference, std::abs (left - referenceLeft), std::abs (right - referenceRight) });
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << "sample " << n;
        }
    }

    EXPECT_LT (maxDifference, 1.0e-4f);
}
} // namespace

TEST (EffectUnits, RecoverFromANonFiniteSample)
{
    expectRecoveryFromNonFiniteSamples<DuckingState> ("ducking", [] (auto& u) { u.update (120.0, 1.0f, 0.7f); });
    expectRecoveryFromNonFiniteSamples<CompressorState> ("compressor", [] (auto& u) { u.update (-30.0f, 4.0f, 10.0f, 100.0f, 0.0f, 20.0f); });
    expectRecoveryFromNonFiniteSamples<CompressorState> ("compressor with side-chain filter",
                                                         [] (auto& u) { u.update (-30.0f, 4.0f, 10.0f, 100.0f, 0.0f, 200.0f); });
    expectRecoveryFromNonFiniteSamples<LimiterState> ("limiter", [] (auto& u) { u.update (-12.0f, -1.0f, 6.0f); });
    expectRecoveryFromNonFiniteSamples<DistortionState> ("distortion", [] (auto& u) { u.update (0.0f, 0.5f, 0.0f, 1.0f, 0.3f); });
    expectRecoveryFromNonFiniteSamples<ExciterState> ("exciter", [] (auto& u) { u.update (3000.0f, 0.5f, 0.5f); });
    expectRecoveryFromNonFiniteSamples<BitcrusherState> ("bitcrusher", [] (auto& u) { u.update (8.0f, 0.5f, 1.0f); });
    expectRecoveryFromNonFiniteSamples<EqualiserState> ("equaliser", [] (auto& u) {
        u.update (true, true, 100.0f, 2.0f, 400.0f, 6.0f, 2.0f, 5000.0f, -6.0f, 1.0f, 8000.0f, 1.0f);
    });
}
