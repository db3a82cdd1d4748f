// Chorus, flanger, phaser, tremolo and wah, each driven alone at 48 kHz.

#include "engine/effects/ChorusState.h"
#include "engine/effects/FlangerState.h"
#include "engine/effects/PhaserState.h"
#include "engine/effects/TremoloState.h"
#include "engine/effects/WahState.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace effect_test;

namespace
{
// The rate every test here runs at, except the last-but-one wah test, which uses 16 kHz.
constexpr double sr = 48000.0;
}

//==============================================================================
TEST (ChorusEffect, DepthZeroDelaysBothChannelsByTwelveMillisecondsThroughTheSmoothing)
{
    // By the test names, the second argument of update is the depth and the third the mix.
    ChorusState chorus;
    chorus.prepare (sr);
    chorus.update (0.6f, 0.0f, 1.0f, 0.0f);

    const auto out = run (chorus, impulse (2000));
    // 1 - exp (-2π × 6000 / 48000) is about 0.544.
    const auto c = (float) (1.0 - std::exp (-2.0 * M_PI * 6000.0 / sr));   // the 6 kHz smoothing pole
    const std::size_t delay = 576;                                          // 12 ms at 48 kHz

    for (const auto* channel : { &out.left, &out.right })
    {
        EXPECT_EQ (peak (*channel, 0, delay), 0.0f);
        // An impulse through two equal one-pole smoothers gives c² (n + 1)(1 - c)^n at step n, so
        // c² at n = 0 and 2c²(1 - c) at n = 1.
        EXPECT_FLOAT_EQ ((*channel)[delay], c * c);
        EXPECT_FLOAT_EQ ((*channel)[delay + 1], c * c * (1.0f - c) * 2.0f);   // second step of two one-poles
    }
}

// With mix 0 the output must equal the input exactly, not just within a tolerance.
TEST (ChorusEffect, MixZeroPassesTheInputWhileTheRingKeepsBeingWritten)
{
    ChorusState chorus;
    chorus.prepare (sr);
    chorus.update (0.6f, 0.0f, 0.0f, 0.0f);

    const auto in = noise (300);
    const auto dry = run (chorus, in);
    EXPECT_EQ (dry.left, in);
    EXPECT_EQ (dry.right, in);

    // What was written at mix 0 is heard once the mix is raised.
    chorus.update (0.6f, 0.0f, 1.0f, 0.0f);
    // The 300 noise samples were written 576 samples before they are read, so they reach the
    // output from sample 276 of this silent run onward, inside its 400 samples.
    const auto wet = run (chorus, silence (400));
    EXPECT_GT (peak (wet.left), 0.01f);
}

//==============================================================================
TEST (FlangerEffect, SweepsThreeMillisecondsPlusMinusTwoTimesDepthInOppositePhase)
{
    // With a 3 ms centre and ±2·depth ms swing, depth 1 gives 1 to 5 ms (48 to 240 samples), depth
    // 0.5 gives 2 to 4 ms, and depth 0 a fixed 3 ms.
    struct Case { float depth; double minMs, maxMs; };
    const Case cases[] = { { 1.0f, 1.0, 5.0 }, { 0.5f, 2.0, 4.0 }, { 0.0f, 3.0, 3.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        FlangerState flanger;
        flanger.prepare (sr);
        flanger.update (0.5f, c.depth, 0.0f, 1.0f);

        // A ramp read through a linear interpolator gives back its own delay: delay = (in - out) / slope.
        const std::size_t n = 2 * (std::size_t) sr + 400;   // one whole LFO cycle after the ring has filled
        // A power-of-two slope keeps every ramp value i / 1024 exact in float for the 96400
        // samples.
        const float slope = 1.0f / 1024.0f;
        Signal ramp (n);
        for (std::size_t i = 0; i < n; ++i)
            ramp[i] = (float) i * slope;

        const auto out = run (flanger, ramp);

        // The first 400 samples are skipped while the delay ring has not yet filled.
        double lo = 1e9, hi = -1e9;
        for (std::size_t i = 400; i < n; ++i)
        {
            const auto delayLeft = (ramp[i] - out.left[i]) / slope;
            const auto delayRight = (ramp[i] - out.right[i]) / slope;
            lo = std::min (lo, (double) delayLeft);
            hi = std::max (hi, (double) delayLeft);
            // The left and right delays sum to 2 × 144 samples at every sample, so they swing
            // about the 3 ms centre in opposite phase.
            ASSERT_NEAR (delayLeft + delayRight, 2.0 * 0.003 * sr, 0.05) << "at sample " << i;
        }

        EXPECT_NEAR (lo, c.minMs * 0.001 * sr, 0.05);
        EXPECT_NEAR (hi, c.maxMs * 0.001 * sr, 0.05);
    }
}

//==============================================================================
namespace
{
/** Frequency at which the four first-order all-passes with coefficient a turn the phase by quarterTurns x pi / 2
    (so that, mixed half and half with the dry signal, an odd multiple of pi cancels). */
double phaserFrequency (double a, double totalPhase)
{
    // For example, a = 0.55 and a total of π give π/4 per stage: tan (π/8) × 0.45 / 1.55 ≈ 0.120,
    // atan ≈ 0.120 rad, × 48000 / π ≈ 1829 Hz.
    const double perStage = totalPhase / PhaserState::numStages;
    return sr / M_PI * std::atan (std::tan (perStage / 2.0) * (1.0 - a) / (1.0 + a));
}
} // namespace

TEST (PhaserEffect, NotchesWhereTheFourAllPassesTurnThePhaseByOddMultiplesOfPi)
{
    // The LFO runs at 0.5 Hz: sin (phase) is +1 after 0.5 s and -1 after 1.5 s.
    struct Case { const char* name; float depth; double seconds; double a; double totalPhase; double gain; };
    // At a total of 2π the all-pass output is back in phase with the dry signal, so half and half
    // gives a gain of 1; at π and 3π they cancel to 0.
    const Case cases[] = {
        { "depth 0, first notch",         0.0f, 0.5, 0.55, M_PI,       0.0 },
        { "depth 0, second notch",        0.0f, 0.5, 0.55, 3.0 * M_PI, 0.0 },
        { "depth 0, between the notches", 0.0f, 0.5, 0.55, 2.0 * M_PI, 1.0 },
        { "depth 1, LFO at +1",           1.0f, 0.5, 0.95, M_PI,       0.0 },
        { "depth 1, LFO at -1",           1.0f, 1.5, 0.15, M_PI,       0.0 },
    };

    for (const auto& c : cases)
    {
        const auto frequency = phaserFrequency (c.a, c.totalPhase);
        SCOPED_TRACE (testing::Message() << c.name << ", " << frequency << " Hz");

        PhaserState phaser;
        phaser.prepare (sr);
        phaser.update (0.5f, c.depth, 0.0f, 0.5f);

        // The checked window is centred here, where the LFO is at its extreme and the coefficient
        // is closest to the value in the table.
        const auto centre = (std::size_t) (c.seconds * sr) - 1;   // the LFO moves before each sample
        // A window of two whole periods gives an RMS free of where the tone starts within its
        // cycle.
        const auto window = (std::size_t) std::lround (2.0 * sr / frequency);   // two periods of the tone
        const auto in = sine (frequency, sr, centre + window);
        const auto out = run (phaser, in);

        const auto start = centre - window / 2;
        EXPECT_NEAR (rms (out.left, start, window) / rms (in, start, window), c.gain, 0.01);
        // Both channels are expected to come out identical, sample for sample.
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (PhaserEffect, CoefficientFollowsTheLfoWithinItsLimits)
{
    // The first argument is the LFO value and the second the depth: with depth 0 the coefficient
    // is 0.55, and with depth 1 it reaches 0.15 and 0.95 at the LFO's extremes.
    EXPECT_FLOAT_EQ (PhaserState::coefficientFor (0.3f, 0.0f), 0.55f);
    EXPECT_FLOAT_EQ (PhaserState::coefficientFor (-1.0f, 1.0f), 0.15f);
    EXPECT_FLOAT_EQ (PhaserState::coefficientFor (1.0f, 1.0f), 0.95f);
}

//==============================================================================
TEST (TremoloEffect, GainsFollowShapeDepthAndStereo)
{
    // 20 Hz at 48 kHz: 2400 samples per cycle, so samples 0, 600, 1200 and 1800 sit at phases 0, pi/2, pi, 3 pi/2.
    struct Case { const char* name; float rawShape; float depth; float stereo; std::size_t at; float left, right; };
    // The input is constant 1, so each output sample is the gain itself; a stereo of 1 puts the
    // right channel half a cycle behind (its bottom at 600), and at 0.5 it sits midway at 0.5.
    const Case cases[] = {
        { "sine top",               0.0f, 1.0f, 0.0f, 600,  1.0f,  1.0f },
        { "sine bottom",            0.0f, 1.0f, 0.0f, 1800, 0.0f,  0.0f },
        { "sine half depth",        0.0f, 0.5f, 0.0f, 1800, 0.5f,  0.5f },
        { "sine stereo",            0.0f, 1.0f, 1.0f, 600,  1.0f,  0.0f },
        { "sine half stereo",       0.0f, 1.0f, 0.5f, 600,  1.0f,  0.5f },
        { "triangle start",         1.0f, 1.0f, 0.0f, 0,    0.0f,  0.0f },
        { "triangle middle",        1.0f, 0.8f, 0.0f, 1200, 1.0f,  1.0f },
        { "triangle stereo",        1.0f, 0.8f, 1.0f, 1200, 1.0f,  0.2f },
        { "square first half",      2.0f, 1.0f, 0.0f, 599,  1.0f,  1.0f },
        { "square second half",     2.0f, 1.0f, 0.0f, 1801, 0.0f,  0.0f },
        { "square stereo",          2.0f, 1.0f, 1.0f, 599,  1.0f,  0.0f },
        { "depth 0",                0.0f, 0.0f, 1.0f, 1800, 1.0f,  1.0f },
        { "shape beyond the list",  7.0f, 1.0f, 0.0f, 1801, 0.0f,  0.0f },   // read as "Square"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TremoloState tremolo;
        tremolo.prepare (sr);
        tremolo.update (20.0f, c.depth, c.stereo, c.rawShape);

        // One full 20 Hz cycle of 2400 samples covers every checked index.
        const auto out = run (tremolo, Signal (2400, 1.0f));
        EXPECT_NEAR (out.left[c.at], c.left, 1e-4f);
        EXPECT_NEAR (out.right[c.at], c.right, 1e-4f);
    }
}

TEST (TremoloEffect, SquareAtFullDepthSwitchesBetweenOneAndZero)
{
    // Two cycles of 2400 samples each, with only the left channel counted.
    TremoloState tremolo;
    tremolo.prepare (sr);
    tremolo.update (20.0f, 1.0f, 0.0f, 2.0f);

    const auto out = run (tremolo, Signal (4800, 1.0f));
    int ones = 0;
    for (auto g : out.left)
    {
        EXPECT_TRUE (g == 1.0f || g == 0.0f) << g;
        ones += g == 1.0f ? 1 : 0;
    }
    // The tolerance of 2 allows for the samples at the switching edges.
    EXPECT_NEAR (ones, 2400, 2);   // half of each cycle
}

//==============================================================================
namespace
{
/** Magnitude of the wah's band-pass (its bp output) at frequency f with its cutoff at fc and damping k. */
double bandPassGain (double f, double fc, double k)
{
    // Both frequencies are prewarped with tan, as for a bilinear-transform design, so the gain
    // matches the digital filter rather than an analogue one.
    const auto w = std::tan (M_PI * f / sr) / std::tan (M_PI * fc / sr);
    // At w = 1 the expression reduces to 1 / k.
    return w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
}
} // namespace

TEST (WahEffect, BandPassGainAtAFixedCutoff)
{
    // A range of 0 holds the cutoff at the minimum frequency, whatever the envelope does.
    struct Case { float resonance; double frequency; };
    // The cases cover no, half and full resonance at the cutoff, and half resonance one octave
    // above and below it.
    const Case cases[] = { { 0.0f, 1000.0 }, { 0.5f, 1000.0 }, { 1.0f, 1000.0 }, { 0.5f, 2000.0 }, { 0.5f, 500.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "resonance " << c.resonance << ", " << c.frequency << " Hz");
        WahState wah;
        wah.prepare (sr);
        wah.update (0.5f, 1000.0f, 0.0f, c.resonance, 1.0f);

        const auto in = sine (c.frequency, sr, 24000, 0.1f);
        const auto out = run (wah, in);

        // Resonance 0 gives a damping of 1, 0.5 gives 0.525, and 1 gives 0.05.
        const auto damping = 1.0 - 0.95 * c.resonance;
        // The RMS is taken over the second half, samples 12000 to 24000, after the filter has
        // settled, and must match within 0.2 % of the expected gain.
        EXPECT_NEAR (rms (out.left, 12000, 12000) / rms (in, 12000, 12000), bandPassGain (c.frequency, 1000.0, damping),
                     0.002 * bandPassGain (c.frequency, 1000.0, damping));
        EXPECT_FLOAT_EQ (wah.getCutoff(), 1000.0f);
    }

    // At the cutoff the band-pass gain is 1 / damping: 1 at resonance 0, 20 at resonance 1.
    EXPECT_DOUBLE_EQ (bandPassGain (1000.0, 1000.0, 1.0), 1.0);
    // 1 / 0.05 = 20, the gain at the cutoff at full resonance.
    EXPECT_NEAR (bandPassGain (1000.0, 1000.0, 0.05), 20.0, 1e-9);
}

TEST (WahEffect, CutoffFollowsTheEnvelopeAndSettlesAtTheMinimumInSilence)
{
    // The cutoff ranges from a 300 Hz minimum over a 4000 Hz range, with the envelope driving it.
    WahState wah;
    wah.prepare (sr);
    wah.update (1.0f, 300.0f, 4000.0f, 0.5f, 1.0f);

    run (wah, sine (440.0, sr, 9600, 0.5f));
    EXPECT_GT (wah.getCutoff(), 1000.0f);

    // Two seconds of silence let the envelope fall below 1e-6 and the cutoff return to within 1 Hz
    // of its minimum.
    run (wah, silence (96000));
    EXPECT_NEAR (wah.getCutoff(), 300.0f, 1.0f);
    EXPECT_LT (wah.getEnvelope(), 1e-6f);
}

TEST (WahEffect, MixBelowTheThresholdPassesTheInputAndHoldsTheState)
{
    WahState wah;
    wah.prepare (sr);
    // A mix of 0.00005 is below the level at which the wah runs at all.
    wah.update (1.0f, 300.0f, 4000.0f, 0.5f, 0.00005f);

    const auto in = noise (4800);
    const auto out = run (wah, in);
    EXPECT_EQ (out.left, in);
    EXPECT_EQ (wah.getEnvelope(), 0.0f);
    // The expected 500 Hz differs from the 300 Hz minimum passed in, so the cutoff keeps the value
    // it had before any sample was processed.
    EXPECT_EQ (wah.getCutoff(), 500.0f);
}

TEST (WahEffect, CutoffStaysBelowTheNyquistLimitAtLowSampleRates)
{
    // At 16 kHz a 2000 Hz minimum plus an 8000 Hz range would reach 10 kHz, above the 8 kHz
    // Nyquist frequency.
    const double lowRate = 16000.0;
    WahState wah;
    wah.prepare (lowRate);
    // Two seconds of full-scale noise drive the envelope, and with it the cutoff, to the top of
    // the range.
    wah.update (1.0f, 2000.0f, 8000.0f, 1.0f, 1.0f);   // asks for up to 10 kHz

    const auto out = run (wah, noise (32000, 1.0f));
    // 0.45 × 16000 = 7200 Hz.
    EXPECT_FLOAT_EQ (wah.getCutoff(), (float) (0.45 * lowRate));
    EXPECT_TRUE (allFinite (out.left));
    EXPECT_LT (peak (out.left), 100.0f);
}

// A single NaN and infinity pair goes in, and then the same sine is run through this state and
// through a fresh one.
TEST (WahEffect, RecoversFromANonFiniteInput)
{
    WahState wah;
    wah.prepare (sr);
    wah.update (0.5f, 300.0f, 2000.0f, 0.5f, 1.0f);

    float l = std::numeric_limits<float>::quiet_NaN(), r = std::numeric_limits<float>::infinity();
    // Only one stereo sample is processed, with NaN on the left and infinity on the right.
    wah.process (l, r);

    WahState fresh;
    fresh.prepare (sr);
    fresh.update (0.5f, 300.0f, 2000.0f, 0.5f, 1.0f);

    const auto in = sine (440.0, sr, 4800, 0.5f);
    const auto out = run (wah, in);
    const auto expected = run (fresh, in);
    EXPECT_TRUE (allFinite (out.left));
    EXPECT_TRUE (allFinite (out.right));
    // Recovery is judged by the RMS of the second half, samples 2400 to 4800, rather than sample
    // for sample.
    EXPECT_NEAR (rms (out.left, 2400, 2400), rms (expected.left, 2400, 2400), 1e-3);
}
