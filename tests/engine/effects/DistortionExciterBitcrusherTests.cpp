// The distortion's curves and tone control, the exciter and the bitcrusher.

#include "EffectTestSupport.h"

#include "engine/effects/BitcrusherState.h"
#include "engine/effects/DistortionState.h"
#include "engine/effects/ExciterState.h"

#include <gtest/gtest.h>

#include <set>

using namespace effect_test;

namespace
{
/** RMS gain in dB of a steady tone through process, measured over its second half. */
template <typename Unit>
double steadyToneGainDb (Unit& unit, double frequency, float amplitude)
{
    // The tone is 0.2 s long. Power is summed only from sample 4800 on, so the filter's start-up
    // is left out. The gain is 10 log10 of the output power over the input power.
    const auto input = sine (frequency, 48000.0, 9600, amplitude);
    const auto output = runMono (unit, input);
    double in = 0.0, out = 0.0;

    for (size_t n = 4800; n < input.size(); ++n)
    {
        in += (double) input[n] * input[n];
        out += (double) output[n] * output[n];
    }

    return 10.0 * std::log10 (out / in);
}

/** Sample indices at which the output moves away from the previous sample (more than rounding error). */
std::vector<int> changePositions (const std::vector<float>& output)
{
    // A change is a step larger than 1e-5 from one sample to the next. The held stretches in
    // between do not count.
    std::vector<int> positions;

    for (size_t n = 1; n < output.size(); ++n)
        if (std::abs (output[n] - output[n - 1]) > 1.0e-5f)
            positions.push_back ((int) n);

    return positions;
}
} // namespace

TEST (Distortion, CurvesDriveAsymmetryAndMix)
{
    struct Case { const char* name; float type, drive, mix, asymmetry, in, expected; };
    // A type of 9.6 gives the same value as type 3, and a drive of 3 gives the same value as drive
    // 1, so both are held at their top value. Tone is 0.5 in every case, which the next test shows
    // to be neutral.
    const Case cases[] {
        { "Tape, no drive",                   0.0f, 0.0f,  1.0f,  0.0f,  0.5f,  0.4101608f },
        { "Tube, negative half softer",       1.0f, 0.5f,  1.0f,  0.0f, -0.4f, -0.3573959f },
        { "Tube, asymmetry +1 scales by 0.3", 1.0f, 0.0f,  1.0f,  1.0f, -0.4f, -0.0836264f },
        { "Tube, asymmetry +1 keeps positives", 1.0f, 0.0f, 1.0f, 1.0f,  0.4f,  0.3642651f },
        { "Fuzz at full drive saturates at 0.85/sqrt 12", 2.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.2410240f },
        { "Fuzz, asymmetry -1 on a positive", 2.0f, 0.0f,  1.0f, -1.0f,  0.5f,  0.3898628f },
        { "mix 0 still saturates gently",     2.0f, 1.0f,  0.0f,  0.0f,  0.8f,  0.6748179f },
        { "Bitcrusher curve at drive 0",      3.0f, 0.0f,  1.0f,  0.0f,  0.3f,  0.2921781f },
        { "Tape, default drive, half mix",    0.0f, 0.3f,  0.5f,  0.0f,  0.6f,  0.4955305f },
        { "Tape, asymmetry -0.5 on a negative", 0.0f, 0.0f, 1.0f, -0.5f, -0.3f, -0.2642167f },
        { "Fuzz, mixed settings",             2.0f, 0.25f, 0.75f, 0.5f, -0.2f, -0.3449817f },
        { "type 9.6 held at Bitcrusher",      9.6f, 0.0f,  1.0f,  0.0f,  0.3f,  0.2921781f },
        { "drive 3 held at 1",                2.0f, 3.0f,  1.0f,  0.0f,  1.0f,  0.2410240f },
    };

    for (const auto& c : cases)
    {
        DistortionState distortion;
        distortion.prepare (48000.0);
        distortion.update (c.type, c.drive, 0.5f, c.mix, c.asymmetry);
        // The right channel gets the negated input.
        auto left = c.in, right = -c.in;
        distortion.process (left, right);
        EXPECT_NEAR (left, c.expected, 2.0e-6f) << c.name;

        // The right channel is checked as a mirror image only for Tape and Fuzz without asymmetry.
        if (c.asymmetry == 0.0f && (c.type == 0.0f || c.type == 2.0f))
        {
            EXPECT_NEAR (right, -c.expected, 2.0e-6f) << c.name << " (symmetric curve)";
        }
    }
}

TEST (Distortion, ToneIsNeutralAtHalfAndTiltsAroundTwoKilohertz)
{
    DistortionState distortion;
    distortion.prepare (48000.0);
    distortion.update (0.0f, 0.0f, 0.5f, 1.0f, 0.0f);
    float state = 0.0f;

    // At tone 0.5 every sample must come back bit for bit, whatever the filter state holds.
    for (auto x : noise (4800, 1.0f, 21))
        ASSERT_EQ (distortion.tone (x, state), x);

    // Small tones through "Tape" without drive: the curve's own small-signal gain is 0.92 (-0.724 dB), and the
    // tone control acts on top of it
    const auto tapeGainDb = 20.0 * std::log10 (0.92);

    struct Case { float tone; double frequency, expectedDb, tolerance; };
    const Case cases[] {
        { 0.0f,   200.0,  0.0, 0.1 },   // the 2 kHz low-pass alone
        { 0.0f,  2000.0, -3.0, 0.1 },
        { 0.5f,   200.0,  0.0, 0.001 },
        { 0.5f, 10000.0,  0.0, 0.001 },
        { 1.0f,   200.0,  0.0, 0.1 },   // plus 0.6 x the part above 2 kHz
        { 1.0f, 10000.0,  3.58, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone << " at " << c.frequency << " Hz");
        // The filter state is cleared so that no case inherits the previous one's tail.
        distortion.reset();
        distortion.update (0.0f, 0.0f, c.tone, 1.0f, 0.0f);

        // at 0.002 the curve and the final saturation are linear to within 0.001 dB
        EXPECT_NEAR (steadyToneGainDb (distortion, c.frequency, 0.002f) - tapeGainDb, c.expectedDb, c.tolerance);
    }
}

TEST (Distortion, BitcrusherCurveAtFullDriveHoldsSixteenLevelsForTenSamples)
{
    DistortionState distortion;
    distortion.prepare (48000.0);
    distortion.update (3.0f, 1.0f, 0.5f, 1.0f, 0.0f);

    // the reducer takes a fresh value at every twentieth call, from that call's input, in steps of 1/16
    std::vector<float> held;
    for (int call = 1; call <= 60; ++call)
        held.push_back (distortion.shape (0.01f * (float) call));

    for (int call = 1; call <= 60; ++call)
    {
        // Worked values: calls 1 to 19 give 0. Calls 20 to 39 hold round(16 x 0.2) / 16 = 3/16.
        // Calls 40 to 59 hold round(6.4) / 16 = 6/16. Call 60 takes round(9.6) / 16 = 10/16.
        const auto wrapCall = (call / 20) * 20;
        const auto expected = wrapCall == 0 ? 0.0f : std::round (16.0f * 0.01f * (float) wrapCall) / 16.0f;
        EXPECT_EQ (held[(size_t) call - 1], expected) << "call " << call;
    }

    // through the stage, with two calls per sample: a new value every tenth sample
    distortion.reset();
    std::vector<float> ramp;
    // The ramp climbs by 0.005 per sample, so every held stretch is flat and every new value is a
    // visible step.
    for (int n = 0; n < 400; ++n)
        ramp.push_back (-1.0f + 0.005f * (float) n);

    const auto changes = changePositions (runMono (distortion, ramp));
    // A 400-sample ramp at one change every 10 samples gives about 40 changes. The gap between
    // every pair of changes must be exactly 10.
    ASSERT_GE (changes.size(), 30u);
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ (changes[i] - changes[i - 1], 10);
}

//==============================================================================
TEST (Exciter, AmountOrMixZeroPassesTheInputAndFreezesTheFilter)
{
    const auto first = noise (4800, 0.8f, 31);
    const auto second = noise (4800, 0.8f, 32);

    // Amount 0, mix 0, and an amount of 0.00005 all count as off.
    for (const auto& [amount, mix] : { std::pair { 0.0f, 0.5f }, std::pair { 0.5f, 0.0f }, std::pair { 0.00005f, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "amount " << amount << " mix " << mix);
        ExciterState exciter, fresh;
        exciter.prepare (48000.0);
        fresh.prepare (48000.0);

        exciter.update (6000.0f, amount, mix);
        EXPECT_EQ (runMono (exciter, first), first);

        // switched back on, it continues exactly like a unit that never ran
        exciter.update (6000.0f, 0.5f, 0.5f);
        fresh.update (6000.0f, 0.5f, 0.5f);
        EXPECT_EQ (runMono (exciter, second), runMono (fresh, second));
    }
}

TEST (Exciter, AddsToTheHighsAndLeavesTheLowsAndDc)
{
    ExciterState exciter;
    exciter.prepare (48000.0);
    exciter.update (3000.0f, 1.0f, 1.0f);

    // The same settings must give three results: 100 Hz within 0.2 dB of unity, 10 kHz raised by
    // more than 3 dB, and DC of 0.3 passed through within 1e-6.
    EXPECT_LT (std::abs (steadyToneGainDb (exciter, 100.0, 0.1f)), 0.2);
    EXPECT_GT (steadyToneGainDb (exciter, 10000.0, 0.1f), 3.0);
    EXPECT_NEAR (runMono (exciter, constant (0.3f, 4800)).back(), 0.3f, 1.0e-6f);
}

//==============================================================================
TEST (Bitcrusher, QuantisesToTheGivenBitsAndMixes)
{
    struct Case { float bits, mix, in, expected; };
    // At 1 bit the output is the nearest whole number: 0.49 gives 0, 0.5 gives 1, and -1.2 is held
    // at -1. At 16 bits, 0.1 x 32768 = 3276.8 rounds to 3277.
    const Case cases[] {
        { 1.0f, 1.0f,  0.4f,  0.0f }, { 1.0f, 1.0f, 0.49f, 0.0f }, { 1.0f, 1.0f, 0.5f, 1.0f }, { 1.0f, 1.0f, -0.5f, -1.0f },
        { 1.0f, 1.0f,  0.7f,  1.0f }, { 1.0f, 1.0f, -1.2f, -1.0f }, { 1.0f, 1.0f, 1.49f, 1.0f },
        { 1.0f, 0.5f,  0.3f,  0.15f },                       // half the held value, half the input
        { 0.0f, 1.0f,  0.7f,  1.0f },                        // bits held at 1
        { 3.0f, 1.0f,  0.3f,  0.25f },                       // 4 levels per unit
        { 16.0f, 1.0f, 0.1f,  3277.0f / 32768.0f },
        { 24.0f, 1.0f, 0.1f,  3277.0f / 32768.0f },          // bits held at 16
    };

    for (const auto& c : cases)
    {
        BitcrusherState crusher;
        crusher.prepare (48000.0);
        crusher.update (c.bits, 0.0f, c.mix);
        auto left = c.in, right = -c.in;
        crusher.process (left, right);
        EXPECT_FLOAT_EQ (left, c.expected) << c.bits << " bits, mix " << c.mix << ", in " << c.in;
        EXPECT_FLOAT_EQ (right, -c.expected) << c.bits << " bits, mix " << c.mix << ", in " << -c.in;
    }

    // 1 bit gives whole numbers only; 16 bits at rate 0 tracks every sample in steps of 1/32768
    const auto input = noise (4800, 1.0f, 41);
    BitcrusherState oneBit, sixteenBits;
    oneBit.prepare (48000.0);
    sixteenBits.prepare (48000.0);
    oneBit.update (1.0f, 0.0f, 1.0f);
    sixteenBits.update (16.0f, 0.0f, 1.0f);
    const auto coarse = runMono (oneBit, input);
    const auto fine = runMono (sixteenBits, input);

    for (size_t n = 0; n < input.size(); ++n)
    {
        ASSERT_NEAR (coarse[n], std::round (coarse[n]), 1.0e-6f);
        ASSERT_LE (std::abs (coarse[n]), 1.0f + 1.0e-6f);
        // Every 16-bit output must be a multiple of 1/32768 and lie within half a step of the
        // input.
        ASSERT_NEAR (fine[n] * 32768.0f, std::round (fine[n] * 32768.0f), 1.0e-3f);
        ASSERT_LE (std::abs (fine[n] - input[n]), 1.0f / 65536.0f);
    }
}

TEST (Bitcrusher, RateHoldsEachSampleForOneOverTheIncrement)
{
    struct Case { float rate; double expectedHold; };
    // The expected hold is 1 over the per-sample increment. Rate 0 changes on every sample, rate
    // 0.5 holds about 1.96 samples and rate 0.9 about 8.47. Rate 1 holds 50 samples, and rate 2 is
    // held at rate 1's 50.
    const Case cases[] { { 0.0f, 1.0 }, { 0.5f, 1.0 / 0.51 }, { 0.9f, 1.0 / 0.118 }, { 1.0f, 50.0 }, { 2.0f, 50.0 } };

    std::vector<float> ramp;
    for (int n = 0; n < 10000; ++n)
        ramp.push_back (-1.0f + 0.0002f * (float) n);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        BitcrusherState crusher;
        crusher.prepare (48000.0);
        crusher.update (16.0f, c.rate, 1.0f);
        const auto changes = changePositions (runMono (crusher, ramp));

        // The count must be within 1.5 of 10000 over the hold, for example 200 changes at a hold
        // of 50. Every single hold must lie between floor(hold) and ceil(hold) + 1.
        EXPECT_NEAR ((double) changes.size(), (double) ramp.size() / c.expectedHold, 1.5);

        std::set<int> holds;
        for (size_t i = 1; i < changes.size(); ++i)
            holds.insert (changes[i] - changes[i - 1]);
        EXPECT_GE ((double) *holds.begin(), std::floor (c.expectedHold));
        EXPECT_LE ((double) *holds.rbegin(), std::ceil (c.expectedHold) + 1.0);
    }
}
