// The tempo-synced delay and the reverb with pre-delay and shimmer, each driven alone.

#include "engine/effects/DelayState.h"
#include "engine/effects/ReverbState.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace effect_test;

namespace
{
// Every unit in this file is prepared at this rate, so each expected position below comes from it.
// For example, a quarter note at 120 BPM is 0.5 s, which is 24000 samples.
constexpr double sr = 48000.0;

// Each value is handed to DelayState::update as a float, in the note-value slot.
enum NoteValue { sixteenth = 0, eighth = 1, dottedEighth = 2, quarter = 3, dottedQuarter = 4, half = 5 };

// Prepares first and then applies the settings. The two fixed arguments, 100 and 8000, are the
// same for every delay in this file.
DelayState makeDelay (double tempo, NoteValue note, float feedback, float mix, bool pingPong)
{
    DelayState d;
    d.prepare (sr);
    d.update (tempo, (float) note, feedback, mix, 100.0f, 8000.0f, pingPong);
    return d;
}
} // namespace

//==============================================================================
TEST (DelayEffect, EchoesAtTheNoteValueOfTheTempo)
{
    // Without ping-pong the right echo comes at three quarters of the left one's time.
    struct Case { const char* name; double tempo; NoteValue note; std::size_t left, right; };
    // Worked numbers at 48 kHz. 90 BPM 1/8D is 0.75 of a 0.333 s eighth, which is 0.5 s or 24000
    // samples. 30 BPM 1/2 would be 4 s, but it is held at 2.5 s, which is 120000 samples. At 21
    // BPM a sixteenth is 60 / 21 / 4 = 0.714 s, or 34285.7 samples. The first sample of that echo
    // is 34285, and the right side's three quarters of it gives 25714.
    const Case cases[] = {
        { "120 BPM 1/4",                  120.0, quarter,       24000,  18000 },
        { "120 BPM 1/16",                 120.0, sixteenth,     6000,   4500 },
        { "90 BPM 1/8D",                  90.0,  dottedEighth,  24000,  18000 },
        { "60 BPM 1/2",                   60.0,  half,          96000,  72000 },
        { "30 BPM 1/2 held at 2.5 s",     30.0,  half,          120000, 90000 },
        { "20 BPM counts as 120",         20.0,  quarter,       24000,  18000 },
        { "no tempo counts as 120",       0.0,   quarter,       24000,  18000 },
        { "21 BPM 1/16 (34285.7 samples)", 21.0, sixteenth,     34285,  25714 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto delay = makeDelay (c.tempo, c.note, 0.0f, 0.5f, false);
        // 125000 samples reach past the longest echo in the table, which is the 120000 of the held
        // 2.5 s.
        const auto out = run (delay, impulse (125000));

        // Feedback 0: the dry click, then exactly one unfiltered echo per channel at half level (mix 0.5).
        EXPECT_EQ (out.left[0], 1.0f);
        EXPECT_EQ (out.right[0], 1.0f);
        EXPECT_EQ (onsets (out.left, 1), std::vector<std::size_t> { c.left });
        EXPECT_EQ (onsets (out.right, 1), std::vector<std::size_t> { c.right });
        float echoLeft = 0.0f, echoRight = 0.0f;   // the interpolation's two weights add up to 1
        // The loop starts at 1 so that the dry click is left out of the echo's energy.
        for (std::size_t i = 1; i < out.left.size(); ++i)
        {
            echoLeft += out.left[i];
            echoRight += out.right[i];
        }
        EXPECT_NEAR (echoLeft, 0.5f, 0.005f);
        EXPECT_NEAR (echoRight, 0.5f, 0.005f);
    }
}

TEST (DelayEffect, WholeSampleDelaysGiveOneExactEcho)
{
    // At 120 BPM both delays (24000 and 18000) are whole samples, so each echo falls on a single
    // sample at the full 0.5. Every other sample after the click must be exactly 0.
    auto delay = makeDelay (120.0, quarter, 0.0f, 0.5f, false);
    const auto out = run (delay, impulse (60000));

    for (std::size_t i = 1; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], i == 24000 ? 0.5f : 0.0f) << i;
        ASSERT_EQ (out.right[i], i == 18000 ? 0.5f : 0.0f) << i;
    }
}

TEST (DelayEffect, PingPongAlternatesSidesWithBandLimitedRepeats)
{
    // Ping-pong with feedback 0.6 and mix 1. The second signal passed to run is silence.
    auto delay = makeDelay (120.0, quarter, 0.6f, 1.0f, true);
    const auto out = run (delay, impulse (100000), silence (100000));

    // Echoes come every 24000 samples and swap sides each time: left at 24000 and 72000, right at
    // 48000 and 96000.
    EXPECT_EQ (onsets (out.left, 1), (std::vector<std::size_t> { 24000, 72000 }));
    EXPECT_EQ (onsets (out.right), (std::vector<std::size_t> { 48000, 96000 }));

    // The first echo is the unfiltered click; each later one has passed the band limit once more.
    EXPECT_EQ (out.left[24000], 1.0f);
    const auto first = peak (out.left, 24000, 24000);
    const auto second = peak (out.right, 48000, 24000);
    const auto third = peak (out.left, 72000, 24000);
    // Each repeat must be quieter than 0.6 of the one before, which is more than the feedback
    // alone takes off. The check that the third repeat is above zero makes sure the loop did not
    // simply stop.
    EXPECT_LT (second, 0.6f * first);
    EXPECT_LT (third, 0.6f * second);
    EXPECT_GT (third, 0.0f);
}

TEST (DelayEffect, WithoutPingPongEachSideFeedsItself)
{
    // Without ping-pong the left echoes keep repeating every 24000 samples. The right output must
    // stay exactly 0 when its input is silence, which shows that no signal crosses between the
    // sides.
    auto delay = makeDelay (120.0, quarter, 0.5f, 1.0f, false);
    const auto out = run (delay, impulse (80000), silence (80000));

    EXPECT_EQ (onsets (out.left, 1), (std::vector<std::size_t> { 24000, 48000, 72000 }));
    EXPECT_EQ (peak (out.right), 0.0f);
}

TEST (DelayEffect, RingSizeCoversTheLongestDelay)
{
    struct Case { double rate; std::size_t samples; };
    // Each ring length is 2.5 s at its rate: 44100 x 2.5 = 110250, 48000 x 2.5 = 120000 and 96000
    // x 2.5 = 240000. The same 2.5 s is the longest delay held in the tempo test.
    for (const auto& c : { Case { 44100.0, 110250 }, Case { 48000.0, 120000 }, Case { 96000.0, 240000 } })
    {
        DelayState d;
        d.prepare (c.rate);
        EXPECT_EQ (d.ringLength(), c.samples) << c.rate;
    }
}

TEST (DelayEffect, PassesItsInputBeforePreparation)
{
    // prepare is never called here, and the input must come out bit for bit.
    DelayState d;
    d.update (120.0, quarter, 0.5f, 1.0f, 100.0f, 8000.0f, false);
    const auto in = noise (100);
    EXPECT_EQ (run (d, in).left, in);
}

//==============================================================================
namespace
{
std::unique_ptr<ReverbState> makeReverb (float mix, float preDelayMs, float shimmer = 0.0f, float size = 0.55f,
                                         float damping = 0.5f)
{
    auto r = std::make_unique<ReverbState>();
    // The arguments are size, mix, damping, 1.0 in the slot the mapping test reads back as width,
    // freeze off, shimmer and pre-delay in ms.
    r->update (size, mix, damping, 1.0f, false, shimmer, preDelayMs);
    r->prepare (sr);   // starts with its gains at the settings, not ramping towards them
    return r;
}
} // namespace

TEST (ReverbEffect, DryGainFollowsTheMix)
{
    // The dry signal passes at twice (1 - mix / 2): double level at mix 0, unit gain at mix 1.
    struct Case { float mix; float dry; };
    // Working the formula through: mix 0.5 gives 2 x 0.75 = 1.5. At mix 0 nothing at all may
    // follow the click, while the other mixes must produce a wet tail.
    for (const auto& c : { Case { 0.0f, 2.0f }, Case { 0.5f, 1.5f }, Case { 1.0f, 1.0f } })
    {
        auto reverb = makeReverb (c.mix, 0.0f);
        const auto out = run (*reverb, impulse (48000));
        EXPECT_FLOAT_EQ (out.left[0], c.dry) << c.mix;

        if (c.mix == 0.0f)
            EXPECT_EQ (peak (out.left, 1), 0.0f);
        else
            EXPECT_GT (peak (out.left, 1), 0.01f);
    }
}

TEST (ReverbEffect, PreDelayDelaysOnlyTheWetSignal)
{
    auto plain = makeReverb (0.5f, 0.0f);
    auto delayed = makeReverb (0.5f, 200.0f);
    // 200 ms at 48 kHz is 0.2 x 48000 = 9600 samples.
    EXPECT_FLOAT_EQ (delayed->getPreDelaySamples(), 9600.0f);

    const std::size_t n = 48000;
    const auto reference = run (*plain, impulse (n));
    const auto out = run (*delayed, impulse (n));

    // The dry click stays at sample 0; the wet part is the undelayed reverb's, 9600 samples later.
    EXPECT_FLOAT_EQ (out.left[0], 1.5f);
    const auto wetStart = onsets (reference.left, 1).front();
    EXPECT_EQ (onsets (out.left, 1).front(), wetStart + 9600);

    // The wet signal must match the undelayed reverb's output exactly, shifted by 9600 samples, on
    // both channels.
    for (std::size_t i = 1; i + 9600 < n; ++i)
    {
        ASSERT_EQ (out.left[i + 9600], reference.left[i]) << i;
        ASSERT_EQ (out.right[i + 9600], reference.right[i]) << i;
    }
}

TEST (ReverbEffect, ParametersMapOntoTheEngine)
{
    ReverbState r;
    r.prepare (sr);
    r.update (1.0f, 0.4f, 0.25f, 0.5f, true, 0.0f, 0.0f);

    const auto& p = r.getEngineParameters();
    // Size 1 maps to 0.8 and size 0 maps to 0.2. Both points lie on 0.2 + 0.6 x size.
    EXPECT_FLOAT_EQ (p.roomSize, 0.8f);
    EXPECT_FLOAT_EQ (p.damping, 0.25f);
    EXPECT_FLOAT_EQ (p.width, 0.5f);
    EXPECT_FLOAT_EQ (p.freezeMode, 1.0f);

    r.update (0.0f, 0.4f, 0.25f, 0.5f, false, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (r.getEngineParameters().roomSize, 0.2f);
    EXPECT_FLOAT_EQ (r.getEngineParameters().freezeMode, 0.0f);
}

TEST (ReverbEffect, RingSizes)
{
    struct Case { double rate; std::size_t shimmer, preDelay; };
    // The shimmer ring is 0.18 s at each rate (48000 x 0.18 = 8640). The pre-delay ring is 0.25 s
    // (48000 x 0.25 = 12000).
    for (const auto& c : { Case { 44100.0, 7938, 11025 }, Case { 48000.0, 8640, 12000 }, Case { 96000.0, 17280, 24000 } })
    {
        ReverbState r;
        r.prepare (c.rate);
        EXPECT_EQ (r.shimmerRingLength(), c.shimmer) << c.rate;
        EXPECT_EQ (r.preDelayRingLength(), c.preDelay) << c.rate;
    }
}

TEST (ReverbEffect, ShimmerLoopStaysBoundedAndDiesAwayAtFullMixAndShimmer)
{
    // The largest room with no damping is where the engine's gain is highest.
    struct Case { const char* name; Signal input; };
    // The input is 60 s long. The burst is noise for its first 0.5 s, and the step is 1.0 for its
    // first 0.5 s. Both are zero after that.
    const std::size_t n = 60 * (std::size_t) sr;
    auto burst = noise (n);
    std::fill (burst.begin() + 24000, burst.end(), 0.0f);
    auto step = Signal (n, 0.0f);
    std::fill (step.begin(), step.begin() + 24000, 1.0f);

    for (const auto& c : { Case { "noise burst", burst }, Case { "DC step", step } })
    {
        SCOPED_TRACE (c.name);
        auto reverb = makeReverb (1.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        const auto out = run (*reverb, c.input);

        EXPECT_TRUE (allFinite (out.left));
        EXPECT_TRUE (allFinite (out.right));
        EXPECT_LT (peak (out.left), 20.0f);
        // The last second must be more than 80 dB below the first one, because its RMS has to be
        // under 1e-4 of it.
        EXPECT_LT (rms (out.left, n - 48000, 48000), 1e-4 * rms (out.left, 0, 48000));
    }

    // A sustained loud input for the whole minute.
    auto reverb = makeReverb (1.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    const auto out = run (*reverb, noise (n));
    EXPECT_TRUE (allFinite (out.left));
    EXPECT_LT (peak (out.left), 20.0f);
    // Under sustained input the last second's RMS must stay below twice the second second's, so
    // the loop does not keep growing.
    EXPECT_LT (rms (out.left, n - 48000, 48000), 2.0 * rms (out.left, 48000, 48000));
}

TEST (ReverbEffect, ShimmerAddsTheOctaveAboveToTheTail)
{
    auto plain = makeReverb (1.0f, 0.0f, 0.0f);
    auto shimmering = makeReverb (1.0f, 0.0f, 1.0f);

    // A 220 Hz tone sounds for 1 s and is followed by 2 s of silence. The tail is measured in the
    // second after the tone stops, at 440 Hz and 880 Hz.
    auto in = sine (220.0, sr, 144000, 0.5f);
    std::fill (in.begin() + 48000, in.end(), 0.0f);
    const auto a = run (*plain, in);
    const auto b = run (*shimmering, in);

    const auto tail = [] (const Signal& s, double frequency) { return toneLevel (s, 48000, 48000, frequency, sr); };
    EXPECT_GT (tail (b.left, 440.0), 4.0 * tail (a.left, 440.0));
    EXPECT_GT (tail (b.left, 880.0), 4.0 * tail (a.left, 880.0));
}

TEST (ReverbEffect, NonFiniteInputDoesNotStickInTheEngine)
{
    auto reverb = makeReverb (0.5f, 50.0f, 0.5f);
    auto fresh = makeReverb (0.5f, 50.0f, 0.5f);

    float l = std::numeric_limits<float>::quiet_NaN(), r = std::numeric_limits<float>::infinity();
    // One NaN/infinity sample goes in before the run. The 50 ms pre-delay holds it for 2400
    // samples.
    reverb->process (l, r);
    // The pre-delay ring releases the bad sample 2400 samples later; after that the reverb sounds as a fresh one.
    const auto in = sine (330.0, sr, 48000, 0.5f);
    const auto out = run (*reverb, in);
    const auto expected = run (*fresh, in);

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // The bad sample was processed before the run, so it comes out of the ring at run index
        // 2399. That is the only sample allowed to be non-finite.
        if (i == 2399)
            continue;
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    }
    // Over the second half, the level must be within 1 % of a reverb that never saw the bad
    // sample.
    EXPECT_NEAR (rms (out.left, 24000, 24000), rms (expected.left, 24000, 24000), 0.01 * rms (expected.left, 24000, 24000));
}
