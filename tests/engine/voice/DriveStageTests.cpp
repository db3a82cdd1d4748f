/*
 * Checks the drive stage against closed-form figures: the gains the amount sets, each shaper's
 * curve, a tone tilt built on a 700 Hz one-pole split, silence in, recovery after NaN, and reset.
 * makeDrive prepares a fresh stage at the sample rate before it sets the type and tone. The
 * frequency tests read the stage's complex response to a small sine through measureResponse. The
 * sine is small so the shaper stays near linear and only the tilt is left to measure.
 */
#include "engine/voice/DriveStage.h"
#include "engine/SineResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <tuple>

namespace
{
constexpr double pi = 3.14159265358979323846;

DriveStage makeDrive (int type, float tone, double sampleRate = 48000.0)
{
    DriveStage drive;
    drive.prepare (sampleRate);
    drive.setType (type);
    drive.setTone (tone);
    return drive;
}
} // namespace

TEST (DriveStage, AmountSetsInputAndOutputGains)
{
    struct Case
    {
        float amount;
        double inputDb, outputDb;
    };

    // Both gains move linearly in decibels with the amount: the input gain is 24a dB and the
    // output gain -9a dB, so 0.25 gives +6 dB and -2.25 dB.
    const Case cases[] = {
        { 0.0f, 0.0, 0.0 }, { 0.25f, 6.0, -2.25 }, { 0.5f, 12.0, -4.5 }, { 1.0f, 24.0, -9.0 },
        { 1.7f, 24.0, -9.0 }, { -0.3f, 0.0, 0.0 },   // clamped to 0..1
    };

    for (const auto& c : cases)
    {
        DriveStage drive;
        setDriveAmount (drive, c.amount);
        // The tolerance scales with the gain, which reaches about 15.85 at +24 dB.
        EXPECT_NEAR (drive.getInputGain(), std::pow (10.0, c.inputDb / 20.0), 1.0e-5 * drive.getInputGain()) << c.amount;
        EXPECT_NEAR (drive.getOutputGain(), std::pow (10.0, c.outputDb / 20.0), 1.0e-6) << c.amount;
        EXPECT_GE (drive.getAmount(), 0.0f);
        EXPECT_LE (drive.getAmount(), 1.0f);
    }

    DriveStage full;
    setDriveAmount (full, 1.0f);
    EXPECT_NEAR (full.getInputGain(), 15.848932f, 1.0e-4f);   // +24 dB
    EXPECT_NEAR (full.getOutputGain(), 0.35481339f, 1.0e-6f); // -9 dB
}

TEST (DriveStage, ShapersFollowTheirCurves)
{
    struct Case
    {
        int type;
        double (*curve) (double);
    };

    // The tube curve subtracts tanh(0.3) so that zero maps to zero, and the fuzz curve's 2/pi
    // scaling keeps it within ±1. The input 15.85 is about the +24 dB input gain applied to a
    // full-scale sample.
    const Case cases[] = {
        { DriveStage::tape, [] (double z) { return std::tanh (z); } },
        { DriveStage::tube, [] (double z) { return std::tanh (z + 0.3) - std::tanh (0.3); } },
        { DriveStage::transistor, [] (double z) { return z / std::sqrt (z * z + 1.0); } },
        { DriveStage::fuzz, [] (double z) { return std::atan (3.0 * z) * 2.0 / pi; } },
        { 9, [] (double z) { return std::tanh (z); } },   // unknown types shape like Tape
    };

    for (const auto& c : cases)
        for (double z : { -20.0, -2.0, -0.5, -0.01, 0.0, 0.01, 0.3, 1.0, 4.0, 15.85 })
            EXPECT_NEAR (DriveStage::shape (c.type, (float) z), c.curve (z), 2.0e-6) << "type " << c.type << " z " << z;
}

TEST (DriveStage, SilenceStaysSilentForEveryShaper)
{
    for (int type = 0; type < 4; ++type)
    {
        auto drive = makeDrive (type, 0.8f);
        for (int n = 0; n < 1000; ++n)
            ASSERT_NEAR (drive.process (0.0f), 0.0f, 1.0e-7f) << "type " << type;   // Tube: tanh(0.3) - tanh(0.3)
    }
}

TEST (DriveStage, ToneTiltsAroundSevenHundredHertz)
{
    // A small sine keeps the shaper linear (tanh z ~ z), leaving the tilt:
    // high (1 - L) + low L, with L the one-pole (1 - k) / (1 - k/z), k = e^(-2 pi 700 / sr).
    constexpr double sampleRate = 48000.0;
    const double k = std::exp (-2.0 * pi * 700.0 / sampleRate);

    for (float tone : { 0.0f, 0.25f, 0.5f, 1.0f })
        for (double frequency : { 20.0, 200.0, 700.0, 3000.0, 12000.0, 20000.0 })
        {
            auto drive = makeDrive (DriveStage::tape, tone, sampleRate);
            const auto zInv = std::exp (std::complex<double> (0.0, -2.0 * pi * frequency / sampleRate));
            const auto lowPart = (1.0 - k) / (1.0 - k * zInv);
            // Tone 0.5 weighs both branches 1; each 0.25 of tone moves 0.375 between them, so tone
            // 1 gives the highs 1.75 and the lows 0.25.
            const double high = 1.0 + 1.5 * (tone - 0.5), low = 1.0 + 1.5 * (0.5 - tone);
            const auto expected = high * (1.0 - lowPart) + low * lowPart;

            const auto measured = testing_support::measureResponse ([&] (float z) { return drive.process (z); },
                                                                    frequency, sampleRate, 0.001);
            // Comparing complex values checks phase as well as gain, to within 0.2 % of the
            // expected magnitude.
            EXPECT_NEAR (std::abs (measured - expected), 0.0, 0.002 * std::abs (expected))
                << "tone " << tone << " at " << frequency << " Hz";
        }
}

TEST (DriveStage, ToneExtremesGiveTheStatedShelfGains)
{
    struct Case
    {
        float tone;
        double lowGain, highGain;
    };

    const Case cases[] = { { 1.0f, 0.25, 1.75 }, { 0.0f, 1.75, 0.25 }, { 0.5f, 1.0, 1.0 } };

    for (const auto& c : cases)
    {
        // 5 Hz is far below the split. Near Nyquist the digital one-pole still lets 4.6 % of the
        // low branch through ((1 - k) / (1 + k) at 48 kHz), so the highs land within 0.07 of their figure.
        for (auto [frequency, expected, tolerance] : { std::tuple { 5.0, c.lowGain, 0.005 },
                                                       std::tuple { 23900.0, c.highGain, 0.07 } })
        {
            auto drive = makeDrive (DriveStage::tape, c.tone);
            const double gain = std::abs (testing_support::measureResponse ([&] (float z) { return drive.process (z); },
                                                                            frequency, 48000.0, 0.001));
            EXPECT_NEAR (gain, expected, tolerance) << "tone " << c.tone << " at " << frequency;
        }
    }
}

TEST (DriveStage, ZeroAmountTapeAtNeutralToneIsPlainTanh)
{
    auto drive = makeDrive (DriveStage::tape, 0.5f);
    setDriveAmount (drive, 0.0f);
    // Amount 0 leaves both gains at exactly 1, and tone 0.5 makes the tilt high (1 - L) + low L
    // equal to its input, so only tanh remains.
    ASSERT_EQ (drive.getInputGain(), 1.0f);
    ASSERT_EQ (drive.getOutputGain(), 1.0f);

    for (int n = 0; n < 2000; ++n)
    {
        const float z = 3.0f * std::sin (0.013f * (float) n);
        ASSERT_NEAR (drive.process (z), std::tanh (z), 1.0e-6f) << n;
    }
}

TEST (DriveStage, RecoversFromANonFiniteInput)
{
    for (int type = 0; type < 4; ++type)
    {
        auto drive = makeDrive (type, 0.9f);
        drive.process (0.5f);
        // The hundred finite outputs after the NaN show that it does not linger in the stage's
        // state.
        drive.process (std::numeric_limits<float>::quiet_NaN());
        for (int n = 0; n < 100; ++n)
            ASSERT_TRUE (std::isfinite (drive.process (0.2f))) << "type " << type << " sample " << n;
    }
}

TEST (DriveStage, PrepareAndResetClearTheToneState)
{
    auto drive = makeDrive (DriveStage::tape, 1.0f);
    auto fresh = makeDrive (DriveStage::tape, 1.0f);
    for (int n = 0; n < 500; ++n)
        drive.process (0.7f);

    drive.reset();
    // The 500 samples at 0.7 charge the tone filter; exact equality with the fresh stage shows
    // that reset clears it completely, and so does prepare after it.
    EXPECT_EQ (drive.process (0.3f), fresh.process (0.3f));
    drive.prepare (48000.0);
    fresh.prepare (48000.0);
    EXPECT_EQ (drive.process (0.3f), fresh.process (0.3f));
}
