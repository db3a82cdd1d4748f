// The granular engine: the shared source tables, grain spawning and its limit, the read path
// forwards and reversed, and the note life cycle.

#include "engine/engines/GranularEngine.h"
#include "EngineTestSupport.h"
#include "parameters/ChoiceLists.h"

#include <gtest/gtest.h>

using namespace engine_tests;

namespace
{
// Each test gets a fresh engine; the fixed random seed makes spawn timing and jitter repeat from
// run to run.
class GranularEngineTest : public ::testing::Test
{
protected:
    Parameters params;
    GranularEngine granular;

    void SetUp() override
    {
        granular.prepare (sampleRate);
        granular.setRandomSeed (5);
    }

    // The parameters are applied before noteOn so that the first grain already uses them.
    void start()
    {
        granular.updateParameters (params.table());
        granular.noteOn();
    }
};
} // namespace

// The source tables are shared per sample rate: engines prepared at the same rate hold the same
// pointer, and a different rate gets its own set.
TEST (GranularSourceTables, OneSharedSetPerSampleRate)
{
    GranularEngine a, b, c;
    a.prepare (48000.0);
    b.prepare (48000.0);
    c.prepare (44100.0);

    ASSERT_NE (a.getSourceTables(), nullptr);
    EXPECT_EQ (a.getSourceTables(), b.getSourceTables());
    EXPECT_NE (a.getSourceTables(), c.getSourceTables());
    EXPECT_EQ (c.getSourceTables()->sampleRate, 44100.0);

    b.prepare (48000.0);   // preparing again reuses the set
    EXPECT_EQ (a.getSourceTables(), b.getSourceTables());

    // 96000 samples is two seconds at 48 kHz for every source.
    for (const auto& source : a.getSourceTables()->sources)
        EXPECT_EQ (source.size(), 96000u);
}

TEST (GranularSourceTables, SamplesFollowTheirFormulasAndTheNoiseIsFixed)
{
    const auto set = GranularSourceTables::build (48000.0);
    // A second, independent build at the same rate; the noise sources must match it exactly, so
    // their noise does not come from a random seed.
    const auto again = GranularSourceTables::build (48000.0);

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    // Angular frequency of 110 Hz raised by i semitones; for example, v (3) is about 2π times
    // 130.8 Hz.
    const auto v = [&] (int i) { return twoPi * 110.0 * std::pow (2.0, i / 12.0); };

    struct Case { int source, index; double expected; };
    // Time of sample 1000 at 48 kHz, about 0.0208 s.
    const double t = 1000.0 / 48000.0;
    const Case cases[] = {
        { 0, 1000, 0.7 * (0.6 * std::sin (v (0) * t) + 0.3 * std::sin (2.01 * v (0) * t) + 0.15 * std::sin (3.02 * v (0) * t)) },
        { 3, 1000, 0.7 * (0.4 * std::sin (v (3) * t) + 0.3 * std::sin (5026.5483 * t) + 0.2 * std::sin (7539.8228 * t)) },
        { 5, 1000, 0.7 * std::sin (v (5) * t) * std::exp (-t) },
        { 5, 0, 0.0 },
        { 9, 1000, 0.7 * (0.35 * std::sin (2.41 * v (9) * t) + 0.4 * std::sin (v (9) * t) + 0.3 * std::sin (4.18 * v (9) * t)
                          + 0.2 * std::sin (7.32 * v (9) * t)) * std::exp (-0.3 * t) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (set->sources[(size_t) c.source][(size_t) c.index], c.expected, 1.0e-5) << grSourceNames[c.source].toStdString();

    EXPECT_EQ (set->sources[2], again->sources[2]) << "Noise Tone";
    EXPECT_EQ (set->sources[6], again->sources[6]) << "Wind";
    // Each source is scaled by 0.7, so its peak stays below 0.7 times the largest sum of partial
    // levels.
    for (const auto& source : set->sources)
        EXPECT_LE (peak (source), 0.7f * 1.3f);   // the largest sum of partial levels is 1.28
}

TEST_F (GranularEngineTest, HeldNoteSoundsAndReleaseEndsInSilence)
{
    start();
    const auto held = render (granular, 48000, 220.0f);
    EXPECT_TRUE (allFinite (held));
    EXPECT_LE (peak (held), 1.0f / 0.9f);
    EXPECT_GT (rms (slice (held, 24000, 24000)), 0.05f);

    granular.noteOff();
    // After a 500 ms maximum grain length, the second half of this one-second render must hold no
    // active grain and be exactly zero.
    const auto released = render (granular, 48000, 220.0f);   // grains end within 500 ms
    EXPECT_TRUE (allFinite (released));
    EXPECT_EQ (granular.getActiveGrainCount(), 0);
    EXPECT_EQ (peak (slice (released, 24000, 24000)), 0.0f);
}

TEST_F (GranularEngineTest, SixteenGrainsAtMostAndFurtherSpawnsAreDropped)
{
    // At 80 spawns per second and 500 ms grains, about 40 would overlap without a limit, so the
    // count reaches maxGrains and stays there.
    params.set ("grDensity", 80.0f);
    params.set ("grSize", 500.0f);
    start();

    int most = 0;
    for (int n = 0; n < 48000; ++n)
    {
        granular.setFrequency (220.0f);
        granular.process();
        most = std::max (most, granular.getActiveGrainCount());
    }
    EXPECT_EQ (most, GranularEngine::maxGrains);
    EXPECT_EQ (granular.getActiveGrainCount(), GranularEngine::maxGrains);
}

TEST_F (GranularEngineTest, OneGrainReadsTheSourceAtRateOneForwardsOrBackwards)
{
    // Density 1, a 5 ms grain from the middle of "Pad" at 220 Hz: one grain, rate 1, no jitter.
    params.set ("grDensity", 1.0f);
    // 5 ms at 48 kHz is 240 samples, the span of the window phase n / 240 below.
    params.set ("grSize", 5.0f);
    params.set ("grPosition", 0.5f);
    params.set ("grPositionJitter", 0.0f);

    const auto& pad = granular.getSourceTables()->sources[0];
    const int middle = (int) pad.size() / 2;

    for (const bool reversed : { false, true })
    {
        params.set ("grReverse", reversed ? 1.0f : 0.0f);
        granular.reset();
        start();

        int spawnedAt = -1;
        // At one grain per second the spawn comes near sample 48000, and the 49000 bound stops the
        // search if it never comes.
        for (int n = 0; n < 49000 && spawnedAt < 0; ++n)
        {
            granular.setFrequency (220.0f);
            // The Hann window is 0 at phase 0, so even the spawn sample outputs 0.
            EXPECT_EQ (granular.process(), 0.0f);   // silence until the grain starts, and its first window value is 0
            if (granular.getActiveGrainCount() == 1)
                spawnedAt = n;
        }
        ASSERT_GT (spawnedAt, 47000) << "one grain per second";

        for (int n = 1; n < 200; ++n)
        {
            granular.setFrequency (220.0f);
            const float out = granular.process();
            // Forwards the grain reads middle + n; reversed it starts just below the middle and
            // steps down.
            const int index = reversed ? middle - 1 - n : middle + n;
            const float w = GranularEngine::window (GranularEngine::hann, (float) n / 240.0f);
            // 0.45 is 0.9 times a grain gain of 0.5 inside the same tanh (0.9 x) / 0.9 soft clip.
            ASSERT_NEAR (out, std::tanh (0.45f * pad[(size_t) index] * w) / 0.9f, 1.0e-5f)
                << (reversed ? "reversed" : "forwards") << ", sample " << n;
        }
    }
}

// With full position jitter and reversed reading at high rates, read positions run past both ends
// of the table and must wrap rather than read outside it.
TEST_F (GranularEngineTest, ReversedGrainsAtTheTopOfTheKeyboardStayInTheTable)
{
    params.set ("grReverse", 1.0f);
    params.set ("grSize", 500.0f);
    params.set ("grDensity", 80.0f);
    params.set ("grPitchSpread", 1200.0f);
    params.set ("grPositionJitter", 1.0f);
    start();

    const auto out = render (granular, 2 * 48000, 4186.0f);   // C8: grains run 19 times faster than the table
    EXPECT_TRUE (allFinite (out));
    EXPECT_LE (peak (out), 1.0f / 0.9f);
    EXPECT_GT (rms (out), 0.05f);
}

TEST (GranularReadPosition, WrapsIntoTheTableWhateverTheSign)
{
    const float length = 96000.0f;
    struct Case { float r, expected; };
    // Examples: -1e6 - 0.5 plus 11 lengths (1056000) gives 55999.5, and 2e6 minus 20 lengths
    // (1920000) gives 80000. Adding the length to -1e-9 rounds to exactly 96000 in float, which
    // must still come back as 0 to stay below the length.
    const Case cases[] = {
        { 0.0f, 0.0f },          { 95999.5f, 95999.5f },   { 96000.0f, 0.0f },
        { 96000.0f + 10.25f, 10.25f }, { -0.5f, 95999.5f }, { -1.0e-9f, 0.0f },
        { -96000.0f, 0.0f },     { -1.0e6f - 0.5f, 55999.5f }, { 2.0e6f, 80000.0f },
    };

    for (const auto& c : cases)
    {
        const float r = GranularEngine::wrapReadPosition (c.r, length);
        EXPECT_GE (r, 0.0f) << c.r;
        EXPECT_LT (r, length) << c.r;
        // The 0.07 tolerance allows for float spacing near 1e6, which is 0.0625.
        EXPECT_NEAR (r, c.expected, 0.07f) << c.r;
    }
}

TEST (GranularWindow, ShapesAtTheirKeyPoints)
{
    struct Case { int shape; float e, expected; };
    // Tukey reaches half level at 0.125 and 0.875 and full level by 0.5; the triangle rises
    // linearly to 1 at 0.5.
    const Case cases[] = {
        { GranularEngine::hann, 0.0f, 0.0f },     { GranularEngine::hann, 0.5f, 1.0f },     { GranularEngine::hann, 0.25f, 0.5f },
        { GranularEngine::tukey, 0.0f, 0.0f },    { GranularEngine::tukey, 0.125f, 0.5f },  { GranularEngine::tukey, 0.5f, 1.0f },
        { GranularEngine::tukey, 0.875f, 0.5f },  { GranularEngine::tukey, 1.0f, 0.0f },
        { GranularEngine::triangle, 0.25f, 0.5f }, { GranularEngine::triangle, 0.5f, 1.0f }, { GranularEngine::triangle, 1.0f, 0.0f },
        { GranularEngine::hann, 1.5f, 0.0f },     // phases beyond the grain are clamped
    };
    for (const auto& c : cases)
        EXPECT_NEAR (GranularEngine::window (c.shape, c.e), c.expected, 1.0e-6f) << grEnvShapeNames[c.shape].toStdString() << " at " << c.e;
}
