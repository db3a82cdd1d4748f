// The Karplus-Strong string: excitation bursts, pitch, decay, bowing and the delay range.

#include "engine/engines/KarplusStrong.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_tests;

namespace
{
// Labels for ksExcite values 0 to 2 in failure messages.
const char* const excitationNames[] = { "Noise", "Pluck", "Bow" };

class KarplusStrongTest : public ::testing::Test
{
protected:
    Parameters params;
    KarplusStrong ks;

    void SetUp() override
    {
        ks.prepare (sampleRate);
        // A fixed seed makes the noise bursts repeat from run to run.
        ks.setRandomSeed (7);
    }

    /** Applies the parameters and plucks a note at the given frequency (as if a sample had been
        rendered at that pitch already, so the burst spans one period). */
    void strike (float frequency)
    {
        // The frequency is set before noteOn, so the burst is sized from the delay for this pitch.
        ks.updateParameters (params.table());
        ks.setFrequency (frequency);
        ks.noteOn();
    }

    /** The excitation span that the next reads return, oldest first. */
    std::vector<float> burst() const
    {
        // The burst covers the whole-sample delay, at least 2, read backwards from the write
        // index; adding the length keeps the modulo index non-negative. At 440 Hz and 48 kHz the
        // delay is 109.09, giving 109 samples.
        const int count = std::max (2, (int) ks.getDelay());
        std::vector<float> span;
        for (int i = 0; i < count; ++i)
            span.push_back (ks.getLine()[(size_t) ((ks.getLength() + ks.getWriteIndex() - count + i) % ks.getLength())]);
        return span;
    }
};
} // namespace

TEST_F (KarplusStrongTest, HeldNoteSoundsForEachExcitationAndReleaseEndsInSilence)
{
    for (int excitation = 0; excitation < 3; ++excitation)
    {
        params.set ("ksExcite", (float) excitation);
        ks.reset();
        strike (220.0f);

        const auto held = render (ks, 24000, 220.0f);
        EXPECT_TRUE (allFinite (held)) << excitationNames[excitation];
        // Upper bound on output level for every excitation.
        EXPECT_LE (peak (held), 1.0f / 0.85f);
        EXPECT_GT (rms (slice (held, 0, 4800)), 0.05f) << excitationNames[excitation];

        ks.noteOff();
        const auto released = render (ks, 4 * 48000, 220.0f);
        EXPECT_TRUE (allFinite (released));
        // The last second of a four-second release must have died below 1e-4.
        EXPECT_LT (peak (slice (released, 3 * 48000, 48000)), 1.0e-4f) << excitationNames[excitation];
    }
}

TEST_F (KarplusStrongTest, PitchIsSlightlyFlatOfTheNote)
{
    // The loop is the whole-sample delay plus the filters' own delay, so the string sounds a little
    // flat: about 30 cents at A4.
    for (const double rate : { 44100.0, 48000.0 })
    {
        ks.prepare (rate);
        ks.setRandomSeed (3);
        strike (440.0f);

        const auto out = render (ks, (int) (rate * 0.5), 440.0f);
        // The period is measured between 0.1 s and 0.4 s, searched near the ideal rate / 440
        // samples.
        const double period = periodNear (slice (out, (int) (rate * 0.1), (int) (rate * 0.3)), rate / 440.0);
        const double cents = centsBetween (rate / period, 440.0);
        EXPECT_GT (cents, -45.0) << rate;
        EXPECT_LT (cents, -10.0) << rate;
    }
}

TEST_F (KarplusStrongTest, DecayAndDampingShortenTheRing)
{
    // Level left from 0.2 s to 0.5 s, and the share of highs (slope over level) at 0.3 s.
    struct Ring { float remaining, highs; };
    // Remaining is the level at 0.5 s divided by the level at 0.2 s, both over 0.1 s. Highs is the
    // RMS of the first difference over the RMS of the signal, and a difference grows with
    // frequency.
    const auto ring = [this] (float decay, float damping)
    {
        params.set ("ksDecay", decay);
        params.set ("ksDamping", damping);
        ks.reset();
        // Reseeding gives every setting the same burst, so the results differ only by decay and
        // damping.
        ks.setRandomSeed (11);
        strike (220.0f);
        const auto out = render (ks, 30000, 220.0f);

        const auto late = slice (out, 14400, 4800);
        std::vector<float> slope;
        for (size_t i = 1; i < late.size(); ++i)
            slope.push_back (late[i] - late[i - 1]);

        return Ring { rms (slice (out, 24000, 4800)) / rms (slice (out, 9600, 4800)), rms (slope) / rms (late) };
    };

    const auto longest = ring (1.0f, 1.0f);
    const auto shortDecay = ring (0.0f, 1.0f);
    const auto damped = ring (1.0f, 0.0f);
    EXPECT_LT (longest.remaining, 1.0f) << "even the longest setting dies away";
    EXPECT_LT (shortDecay.remaining, 0.1f * longest.remaining) << "decay 0";
    EXPECT_LT (damped.highs, 0.5f * longest.highs) << "damping 0 takes the highs out first";
    EXPECT_LT (damped.remaining, longest.remaining);
}

TEST_F (KarplusStrongTest, PluckBurstIsWindowedNoiseAndBowIsNot)
{
    for (int excitation = 0; excitation < 3; ++excitation)
    {
        params.set ("ksExcite", (float) excitation);
        ks.reset();
        strike (440.0f);

        const auto span = burst();
        // The span length is the truncated delay: 48000 / 440 = 109.09 gives 109.
        ASSERT_EQ ((int) span.size(), (int) (48000.0f / 440.0f));
        EXPECT_LE (peak (span), 1.0f);

        const bool windowed = excitation == KarplusStrong::pluck;
        // Only pluck is windowed, so only its burst starts at exactly 0 and ends near 0.
        EXPECT_EQ (span.front() == 0.0f && std::abs (span.back()) < 1.0e-6f, windowed) << excitationNames[excitation];
        EXPECT_GT (rms (span), windowed ? 0.15f : 0.4f) << excitationNames[excitation];
    }
}

TEST_F (KarplusStrongTest, HarmonicsAddTheirShapeToTheSameNoise)
{
    params.set ("ksExcite", (float) KarplusStrong::noise);
    strike (440.0f);
    const auto plain = burst();

    params.set ("ksHarmonics", 0.5f);
    ks.reset();
    // Reseeding to the seed used before the first strike repeats the same noise, so the difference
    // between the bursts is the harmonic shape alone.
    ks.setRandomSeed (7);
    strike (440.0f);
    const auto shaped = burst();

    // Dividing by size - 1 makes x run from 0 at the first sample to 1 at the last.
    const float span = (float) (plain.size() - 1);
    for (size_t i = 0; i < plain.size(); ++i)
    {
        const float x = (float) i / span;
        const float added = (0.25f * std::sin (43.9823f * x) + 0.4f * std::sin (31.415928f * x))
                            * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * x)) * 0.5f;
        ASSERT_NEAR (shaped[i] - plain[i], added, 1.0e-5f) << i;
    }
}

TEST_F (KarplusStrongTest, BowKeepsTheStringSoundingOnlyWhileHeld)
{
    const auto levelAfterTwoSeconds = [this] (int excitation)
    {
        params.set ("ksExcite", (float) excitation);
        ks.reset();
        strike (220.0f);
        // Level around 1.9 s into the held note, taken over 0.1 s.
        return rms (slice (render (ks, 2 * 48000, 220.0f), 90000, 4800));
    };

    const float plucked = levelAfterTwoSeconds (KarplusStrong::pluck);
    const float bowed = levelAfterTwoSeconds (KarplusStrong::bow);
    // The last strike was the bowed one, so bowing is still on while the note is held.
    EXPECT_TRUE (ks.isBowing());
    EXPECT_GT (bowed, 0.01f);
    EXPECT_GT (bowed, 10.0f * plucked);

    ks.noteOff();
    EXPECT_FALSE (ks.isBowing());
}

TEST_F (KarplusStrongTest, DelayFollowsTheClampedFrequency)
{
    struct Case { double rate; float frequency, delay; };
    // The delay is the sample rate over the frequency clamped to 20 Hz..8 kHz: 44100 / 8000 =
    // 5.5125, 44100 / 20 = 2205, 44100 / 441 = 100 and 48000 / 440 = 109.0909.
    const Case cases[] = {
        { 44100.0, 10000.0f, 5.5125f },   // above 8 kHz counts as 8 kHz
        { 44100.0, 5.0f, 2205.0f },       // below 20 Hz counts as 20 Hz
        { 44100.0, 441.0f, 100.0f },
        { 48000.0, 440.0f, 109.09091f },
    };

    for (const auto& c : cases)
    {
        ks.prepare (c.rate);
        // The line holds the longest delay, at 20 Hz, plus 8 samples: 44100 / 20 = 2205 gives
        // 2213.
        EXPECT_EQ (ks.getLength(), (int) std::ceil (c.rate / 20.0) + 8);
        ks.setFrequency (c.frequency);
        EXPECT_NEAR (ks.getDelay(), c.delay, 1.0e-3f) << c.rate << " Hz, " << c.frequency;
    }
}
