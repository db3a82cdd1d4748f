// The oscillator: pitch, unison spread and level, drift, the polyBLEP waves' level and bounds, and
// the wavetable read (mip choice, morph frames, warp and symmetry).

#include "engine/voice/Oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A fixed seed, so drift draws repeat from run to run.
constexpr juce::int64 testSeed = 20240611;

// The braced lists in the tests fill these fields in declaration order, so new fields belong at
// the end. The defaults are a single 440 Hz saw at 48 kHz with square width and no detune or
// drift.
struct Settings
{
    double sampleRate = 48000.0;
    int wave = Oscillator::saw;
    float frequency = 440.0f;
    int unison = 1;
    float detune = 0.0f;
    float pulseWidth = 0.5f;
    float drift = 0.0f;
};

// Sets the public fields directly after prepare. prepare starts copy k at phase 0.01*k, which
// spreads the unison copies.
Oscillator makeOscillator (const Settings& s, juce::int64 seed = testSeed)
{
    Oscillator osc (seed);
    osc.prepare (s.sampleRate);
    osc.wave = s.wave;
    osc.frequency = s.frequency;
    osc.unisonCount = s.unison;
    osc.detune = s.detune;
    osc.pulseWidth = s.pulseWidth;
    osc.driftAmount = s.drift;
    return osc;
}

std::vector<float> render (Oscillator& osc, int numSamples)
{
    std::vector<float> out ((size_t) numSamples);
    for (auto& v : out)
        v = osc.process();
    return out;
}

/** Frequency from the first and last upward zero crossings (linearly interpolated) after a start. */
double measureFrequency (const std::vector<float>& x, double sampleRate, size_t from = 1)
{
    double first = -1, last = -1;
    int crossings = 0;

    for (size_t i = std::max (from, (size_t) 1); i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolated crossing time, where the line through the two samples meets zero. For
            // -0.2 then 0.6 this is i-1 + 0.2/0.8 = i-1 + 0.25.
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }

    // (crossings - 1) whole cycles span last - first samples. With fewer than two crossings the
    // result is 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Averages the range [from, to). Callers choose whole cycles so the wave's shape does not bias the
// DC estimate.
double meanOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / (double) (to - from);
}

double centsBetween (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

/** Linear interpolation in one bank level at a phase, the way the oscillator reads it. */
float bankRead (int table, int frame, int mip, double phase)
{
    const auto* level = WavetableBank::get().getLevel (table, frame, mip);
    const double y = phase * WavetableBank::tableSize;
    // Phase times tableSize is a fractional index. Wrapping i1 lets a phase just below 1
    // interpolate between the last entry and the first.
    const int i0 = (int) y % WavetableBank::tableSize;
    const int i1 = (i0 + 1) % WavetableBank::tableSize;
    const auto r = (float) (y - std::floor (y));
    return level[i0] + (level[i1] - level[i0]) * r;
}

// A wavetable oscillator at 48 kHz and the other Settings defaults, which reads mip 4 at 440 Hz.
Oscillator makeWavetableOscillator (int table, float position)
{
    auto osc = makeOscillator ({ 48000.0, Oscillator::wavetable });
    osc.wavetableIndex = table;
    osc.wavetablePosition = position;
    return osc;
}
} // namespace

TEST (Oscillator, PitchIsExactWithoutDrift)
{
    struct Case { double sampleRate; int wave; };
    const Case cases[] = { { 44100.0, Oscillator::saw }, { 48000.0, Oscillator::saw }, { 96000.0, Oscillator::saw },
                           { 48000.0, Oscillator::pulse }, { 48000.0, Oscillator::triangle }, { 48000.0, Oscillator::wavetable } };

    for (const auto& c : cases)
    {
        auto osc = makeOscillator ({ c.sampleRate, c.wave, 440.0f });
        const auto out = render (osc, (int) (1.25 * c.sampleRate));
        // Measures over one second, starting a quarter second in, so the first samples are not
        // part of the estimate.
        EXPECT_NEAR (measureFrequency (out, c.sampleRate, (size_t) (0.25 * c.sampleRate)), 440.0, 0.002) << "wave " << c.wave << " at " << c.sampleRate;
    }
}

TEST (Oscillator, UnisonCopiesSpreadEvenlyBetweenMinusAndPlusTheDetune)
{
    struct Case { int count; float detune; };
    const Case cases[] = { { 1, 30.0f }, { 3, 30.0f }, { 5, 12.5f }, { 7, 30.0f }, { 7, 0.0f } };

    for (const auto& c : cases)
    {
        auto osc = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, c.count, c.detune });
        const auto before = osc.phase;
        osc.process();

        for (int k = 0; k < c.count; ++k)
        {
            // Copy offsets run evenly from -1 to +1. With 5 copies and 12.5 cents of detune, the
            // copies sit at -12.5, -6.25, 0, 6.25 and 12.5 cents.
            const float offset = c.count == 1 ? 0.0f : 2.0f * (float) k / (float) (c.count - 1) - 1.0f;
            // One process() call advances each phase by frequency over sample rate, so the
            // difference times 48000 recovers the copy's frequency.
            const double copyFrequency = (osc.phase[(size_t) k] - before[(size_t) k]) * 48000.0;
            EXPECT_NEAR (centsBetween (copyFrequency, 440.0), (double) offset * c.detune, 1e-7)
                << c.count << " copies, copy " << k;
        }

        // The outermost copies sit at exactly minus and plus the detune.
        EXPECT_NEAR (centsBetween ((osc.phase[0] - before[0]) * 48000.0, 440.0), c.count == 1 ? 0.0 : -c.detune, 1e-9);
        EXPECT_NEAR (centsBetween ((osc.phase[(size_t) c.count - 1] - before[(size_t) c.count - 1]) * 48000.0, 440.0),
                     c.count == 1 ? 0.0 : c.detune, 1e-9);
    }
}

TEST (Oscillator, UnisonSumIsDividedBySqrtOfTheCount)
{
    auto single = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, 1, 30.0f });   // detune ignored for one copy
    // Overrides prepare's 0.01 spacing so the single reference and the unison copies all start at
    // the same phase.
    single.phase.fill (0.3);
    const auto reference = render (single, 500);

    for (int count : { 1, 3, 5, 7 })
    {
        auto osc = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, count, 0.0f });
        osc.phase.fill (0.3);   // every copy in step, so each contributes the single copy's value
        const auto out = render (osc, 500);
        // In-step copies sum to count times one copy and are then divided by sqrt(count). Three
        // copies give 3/sqrt(3) ≈ 1.732 times the reference.
        const auto scale = (float) count / std::sqrt ((float) count);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], reference[i] * scale, 1e-5f) << count << " copies, sample " << i;
    }
}

TEST (Oscillator, DriftIsSeededAndStaysWithinFifteenCents)
{
    // Amount 0 never draws from the generator: afterwards it runs in step with a fresh twin.
    auto idle = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, 1, 0.0f, 0.5f, 0.0f });
    const auto steady = render (idle, 1000);
    EXPECT_EQ (idle.driftState, 0.0f);
    EXPECT_NEAR (measureFrequency (steady, 48000.0), 440.0, 0.01);

    auto twin = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, 1, 0.0f, 0.5f, 1.0f });
    // Switching idle to amount 1 and copying the twin's phases puts both on identically seeded
    // generators. From here they must match sample for sample, which holds only if amount 0 drew
    // nothing.
    idle.driftAmount = 1.0f;
    idle.phase = twin.phase;

    auto stranger = makeOscillator ({ 48000.0, Oscillator::saw, 440.0f, 1, 0.0f, 0.5f, 1.0f }, testSeed + 1);
    bool strangerDiffers = false;
    float widestState = 0.0f;

    for (int i = 0; i < 5 * 48000; ++i)
    {
        const auto previousState = twin.driftState;
        const auto previousPhase = twin.phase[0];

        const auto a = idle.process();
        const auto b = twin.process();
        ASSERT_EQ (a, b) << "sample " << i;
        strangerDiffers |= stranger.process() != b;

        // Each new drift state must lie within 0.002*0.9995 of 0.9995 times the old one, and never
        // exceed 1 in magnitude.
        ASSERT_LE (std::abs (twin.driftState - 0.9995f * previousState), 0.002f * 0.9995f + 1e-7f) << "sample " << i;
        ASSERT_LE (std::abs (twin.driftState), 1.0f);
        widestState = std::max (widestState, std::abs (twin.driftState));

        // The phase step, unwrapped when the phase passes 1, gives the copy's instantaneous
        // frequency. Drift must keep it within 15 cents of 440 Hz.
        auto step = twin.phase[0] - previousPhase;
        if (step < 0)
            step += 1.0;
        ASSERT_LE (std::abs (centsBetween (step * 48000.0, 440.0)), 15.0 + 1e-9) << "sample " << i;
    }

    EXPECT_TRUE (strangerDiffers) << "another seed gives another drift";
    EXPECT_GT (widestState, 0.02f) << "the drift actually wanders";
}

TEST (Oscillator, EveryWaveStaysFiniteAndBounded)
{
    for (int wave : { Oscillator::saw, Oscillator::pulse, Oscillator::triangle, Oscillator::wavetable })
        for (double rate : { 44100.0, 96000.0 })
            for (float frequency : { 0.01f, 20.0f, 440.0f, 5000.0f, (float) (0.45 * rate) })
                for (float width : { 0.05f, 0.5f, 0.95f })
                    for (int count : { 1, 7 })
                    {
                        auto osc = makeOscillator ({ rate, wave, frequency, count, 30.0f, width, 1.0f });
                        osc.wavetableIndex = 7;
                        osc.wavetablePosition = 0.4f;
                        osc.warp = 0.9f;
                        osc.symmetry = 0.3f;
                        const auto out = render (osc, 4800);

                        // Per copy: saw and wavetable within 1, the pulse within its two edges'
                        // corrections, the triangle within the leaky integrator's limit.
                        const double increment = frequency * std::exp2 (45.0 / 1200.0) / rate;
                        // The triangle's per-copy bound is three times 4*increment/(1 - 0.999),
                        // the settled limit of a leaky integrator fed steps of 4*increment.
                        const double perCopy = wave == Oscillator::pulse ? 3.0
                                             : wave == Oscillator::triangle ? 3.0 * 4.0 * increment / (1.0 - 0.999)
                                             : 1.0;
                        // The sum of copies is divided by sqrt(count), so 7 copies allow 7/sqrt(7)
                        // ≈ 2.65 times the per-copy bound. The 1e-4 covers float rounding.
                        const double bound = perCopy * count / std::sqrt (count) + 1e-4;

                        for (size_t i = 0; i < out.size(); ++i)
                        {
                            ASSERT_TRUE (std::isfinite (out[i]));
                            ASSERT_LE (std::abs (out[i]), bound)
                                << "wave " << wave << " f " << frequency << " width " << width << " copies " << count;
                        }
                    }
}

TEST (Oscillator, SawAndPulseSwingBetweenMinusAndPlusOne)
{
    for (int wave : { Oscillator::saw, Oscillator::pulse })
    {
        auto osc = makeOscillator ({ 48000.0, wave, 440.0f });
        const auto out = render (osc, 48000);
        const auto cycle = 48000.0 / 440.0;

        EXPECT_NEAR (peakOf (out), 1.0f, 0.05f) << "wave " << wave;
        // The mean is taken over 400 whole cycles of about 109.09 samples, roughly 43636 samples,
        // so no partial cycle biases the DC check.
        EXPECT_NEAR (meanOf (out, 0, (size_t) (400 * cycle)), 0.0, 0.005) << "wave " << wave;
    }

    // A square of width 0.5 sits at +-1 outside its band-limited edges.
    auto square = makeOscillator ({ 48000.0, Oscillator::pulse, 440.0f });
    const auto out = render (square, 4800);
    // Counts samples sitting within 1e-6 of ±1, that is, untouched by the polyBLEP edge
    // corrections. More than 95% of them means the corrections reach only a few samples near each
    // edge.
    const auto flat = std::count_if (out.begin(), out.end(), [] (float v) { return std::abs (std::abs (v) - 1.0f) < 1e-6f; });
    EXPECT_GT ((double) flat / (double) out.size(), 0.95);
}

TEST (Oscillator, TriangleSettlesToUnitLevelAtEveryPitch)
{
    for (float frequency : { 55.0f, 110.0f, 440.0f, 880.0f, 1760.0f })
    {
        auto osc = makeOscillator ({ 48000.0, Oscillator::triangle, frequency });
        const auto out = render (osc, 24000);
        const auto cycle = 48000.0 / frequency;
        // Measures from sample 12000 over whole cycles only. At 440 Hz, 110 cycles of 109.09
        // samples end near sample 24000.
        const auto from = (size_t) 12000, to = from + (size_t) (std::floor ((24000 - 12000) / cycle) * cycle);

        EXPECT_NEAR (peakOf (out, from), 1.0f, 0.04f) << frequency;
        EXPECT_NEAR (meanOf (out, from, to), 0.0, 0.01) << frequency;
    }
}

TEST (Oscillator, TriangleStaysCentredAtAnyPulseWidth)
{
    // An asymmetric triangle (a skewed ramp) keeps its swing within about +-1 and no DC offset.
    for (float width : { 0.05f, 0.3f, 0.7f, 0.95f })
        for (float frequency : { 110.0f, 440.0f, 1760.0f })
        {
            auto osc = makeOscillator ({ 48000.0, Oscillator::triangle, frequency });
            osc.pulseWidth = width;
            const auto out = render (osc, 48000);
            const auto cycle = 48000.0 / frequency;
            const auto from = (size_t) 24000, to = from + (size_t) (std::floor ((48000 - 24000) / cycle) * cycle);

            // A skewed ramp is only required to stay below 2 and keep its mean near 0, not to
            // reach exactly ±1.
            EXPECT_LT (peakOf (out, from), 2.0f) << width << " " << frequency;
            EXPECT_NEAR (meanOf (out, from, to), 0.0, 0.05) << width << " " << frequency;
        }
}

TEST (Oscillator, WaveOutsideTheListIsSilentWhileThePhasesRun)
{
    for (int wave : { -1, 4, 99 })
    {
        auto osc = makeOscillator ({ 48000.0, wave, 480.0f, 3, 0.0f });
        const auto out = render (osc, 50);

        EXPECT_EQ (peakOf (out), 0.0f) << wave;
        // The phases still advance: 50*480/48000 = 0.5 cycle. Copy 2 started at prepare's 0.02, so
        // it ends at 0.52.
        EXPECT_NEAR (osc.phase[0], 50 * 480.0 / 48000.0, 1e-12) << wave;
        EXPECT_NEAR (osc.phase[2], 0.02 + 50 * 480.0 / 48000.0, 1e-12) << wave;
    }
}

TEST (Oscillator, PrepareRestartsPhasesAndStatesButKeepsSettings)
{
    auto osc = makeOscillator ({ 48000.0, Oscillator::triangle, 300.0f, 7, 20.0f, 0.3f, 1.0f });
    render (osc, 1000);
    osc.prepare (96000.0);

    EXPECT_EQ (osc.sampleRate, 96000.0);
    for (size_t i = 0; i < Oscillator::maxUnison; ++i)
    {
        // prepare resets all maxUnison copies, not just the ones in use, to phase 0.01*i with a
        // cleared triangle state.
        EXPECT_EQ (osc.phase[i], 0.01 * (double) i);
        EXPECT_EQ (osc.triangleState[i], 0.0f);
    }
    EXPECT_EQ (osc.driftState, 0.0f);
    EXPECT_EQ (osc.unisonCount, 7);
    EXPECT_EQ (osc.detune, 20.0f);
    EXPECT_EQ (osc.driftAmount, 1.0f);
}

TEST (Oscillator, MipLevelFollowsTheOctavesAboveTwentyHertz)
{
    struct Case { float frequency; double sampleRate; int mip; };
    // The level is the whole number of octaves above 20 Hz, capped at 10, plus one when that
    // level's top harmonic would pass 0.45 of the sample rate. Frequencies below 20 Hz read level
    // 0.
    const Case cases[] = {
        { 0.01f, 48000.0, 0 }, { 15.0f, 48000.0, 0 }, { 20.0f, 48000.0, 0 }, { 39.0f, 48000.0, 0 },
        { 40.0f, 48000.0, 1 }, { 100.0f, 48000.0, 2 }, { 440.0f, 44100.0, 4 }, { 440.0f, 48000.0, 4 },
        { 600.0f, 48000.0, 4 }, { 650.0f, 48000.0, 6 }, { 700.0f, 96000.0, 6 }, { 1000.0f, 48000.0, 6 },
        { 5000.0f, 48000.0, 8 }, { 19000.0f, 96000.0, 10 }, { 1.0e6f, 48000.0, 10 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Oscillator::mipLevelFor (c.frequency, c.sampleRate), c.mip) << c.frequency << " Hz at " << c.sampleRate;

    // The level is found without a logarithm: it must be the plain formula's for every float frequency,
    // including those a rounding step below a power of two times 20 Hz.
    const auto plainFormula = [] (float f, double rate)
    {
        const auto octaves = std::log2 (f / 20.0f);
        auto m = octaves >= 10.0f ? 10 : (int) octaves;
        // For 650 Hz at 48 kHz: 650/20 = 32.5 gives 5 octaves, and 32*650*2 = 41600 exceeds
        // 0.45*48000 = 21600, so the level is 6. For 600 Hz, 16*600*2 = 19200 stays under, so the
        // level is 4.
        if ((double) (1 << m) * (double) f * 2.0 > 0.45 * rate)
            m = std::min (m + 1, 10);
        return m;
    };

    // Steps through every float from just above 20 Hz to 40 kHz, so any difference at a rounding
    // boundary fails the test.
    for (auto f = std::nextafter (20.0f, 100.0f); f < 40000.0f; f = std::nextafter (f, 1.0e6f))
        for (const auto rate : { 44100.0, 96000.0 })
            if (Oscillator::mipLevelFor (f, rate) != plainFormula (f, rate))
                FAIL() << f << " Hz at " << rate;

    // What the oscillator plays: 440 Hz at 48 kHz reads mip 4, 15 Hz reads mip 0.
    auto osc = makeWavetableOscillator (0, 0.0f);
    // Reads at phase k/2048 must equal stored entry k of frame 0 at the expected mip. This shows
    // the oscillator picks mip 4 at 440 Hz and mip 0 at 15 Hz.
    for (const auto& [frequency, mip] : { std::pair { 440.0f, 4 }, std::pair { 15.0f, 0 } })
        for (int k = 0; k < WavetableBank::tableSize; k += 97)
            ASSERT_EQ (osc.wavetableSample (k / 2048.0, frequency), WavetableBank::get().getSample (0, 0, mip, k)) << frequency;
}

TEST (Oscillator, WavetablePositionPicksAndBlendsFrames)
{
    struct Case { float position; int frameA, frameB; float blend; };
    // Position times 3 selects the frame pair and the blend between them. 0.25 gives 0.75 of the
    // way from frame 0 to frame 1, and 0.5 gives halfway between frames 1 and 2. Positions outside
    // 0..1 clamp to frame 0 or frame 3.
    const Case cases[] = { { 0.0f, 0, 0, 0.0f }, { 1.0f, 3, 3, 0.0f }, { 0.5f, 1, 2, 0.5f }, { 0.25f, 0, 1, 0.75f },
                           { -0.3f, 0, 0, 0.0f }, { 1.7f, 3, 3, 0.0f } };

    for (int table : { 0, 7, 10 })
        for (const auto& c : cases)
        {
            auto osc = makeWavetableOscillator (table, c.position);
            for (double phase : { 0.0, 0.1234, 0.5, 0.87654 })
            {
                const auto a = bankRead (table, c.frameA, 4, phase);
                const auto b = bankRead (table, c.frameB, 4, phase);
                EXPECT_NEAR (osc.wavetableSample (phase, 440.0f), a + (b - a) * c.blend, 1e-6f)
                    << "table " << table << " position " << c.position << " phase " << phase;
            }
        }
}

TEST (Oscillator, WarpAndSymmetryNearTheCentreLeaveThePhaseAlone)
{
    auto neutral = makeWavetableOscillator (7, 0.3f);

    struct Case { float warp, symmetry; bool neutral; };
    // Offsets of 0.0009 from 0.5 in warp or symmetry still read bit for bit as at the centre,
    // while an offset of 0.002 changes the read.
    const Case cases[] = { { 0.5009f, 0.5f, true }, { 0.4991f, 0.4991f, true }, { 0.5f, 0.5009f, true },
                           { 0.502f, 0.5f, false }, { 0.5f, 0.498f, false } };

    for (const auto& c : cases)
    {
        auto osc = makeWavetableOscillator (7, 0.3f);
        osc.warp = c.warp;
        osc.symmetry = c.symmetry;
        bool same = true;

        for (int i = 0; i < 1000; ++i)
            same &= osc.wavetableSample (i / 1000.0, 440.0f) == neutral.wavetableSample (i / 1000.0, 440.0f);

        EXPECT_EQ (same, c.neutral) << "warp " << c.warp << " symmetry " << c.symmetry;
    }
}

TEST (Oscillator, WarpAndSymmetryMoveTheReadPosition)
{
    struct Case { float warp, symmetry; double phase, readsAt; };
    const Case cases[] = {
        { 0.5f, 0.25f, 0.125, 0.25 },                  // first half squeezed into [0, 0.25)
        { 0.5f, 0.25f, 0.625, 0.75 },                  // second half stretched over [0.25, 1)
        { 0.5f, 0.0f, 0.025, 0.25 },                   // symmetry clamps to 0.05
        { 0.5f, 1.0f, 0.975, 0.75 },                   // and to 0.95
        { 1.0f, 0.5f, 0.25, 0.25 + 0.5 * 0.8 * 0.15 }, // warp pushes a quarter cycle forward
        { 0.0f, 0.5f, 0.25, 0.25 - 0.5 * 0.8 * 0.15 }, // and backward
        { 1.0f, 0.5f, 0.5, 0.5 },                      // a sine's zero leaves the phase alone
    };

    for (const auto& c : cases)
    {
        auto osc = makeWavetableOscillator (0, 0.0f);
        osc.warp = c.warp;
        osc.symmetry = c.symmetry;
        // Expected values come from bankRead on frame 0 at mip 4, so only the remapped phase is
        // under test. With symmetry 0.25, phase 0.125 is 0.125/0.25*0.5 = 0.25 of the way through
        // the cycle, and phase 0.625 maps to 0.5 + 0.375/0.75*0.5 = 0.75.
        EXPECT_NEAR (osc.wavetableSample (c.phase, 440.0f), bankRead (0, 0, 4, c.readsAt), 1e-5f)
            << "warp " << c.warp << " symmetry " << c.symmetry << " phase " << c.phase;
    }
}

TEST (Oscillator, WavetableWaveSumsTheCopiesReads)
{
    // 440 Hz: all three copies read one mip level; 640 Hz (20 Hz x 32): the copies straddle two levels.
    for (const auto frequency : { 440.0f, 640.0f })
    {
        auto osc = makeWavetableOscillator (10, 0.6f);
        osc.frequency = frequency;
        osc.unisonCount = 3;
        osc.detune = 10.0f;
        // probe is a copy of osc taken before any sample. It is used only for single
        // wavetableSample reads, giving the expected value for each copy.
        auto probe = osc;

        std::array<int, 3> levels {};
        // The copies sit at -10, 0 and +10 cents. At 640 Hz these resolve to levels 4, 6 and 6,
        // because the lowest copy drops just under 5 octaves above 20 Hz; at 440 Hz all three
        // resolve to level 4.
        for (int k = 0; k < 3; ++k)
            levels[(size_t) k] = Oscillator::mipLevelFor ((float) (frequency * std::exp2 ((k - 1) * 10.0 / 1200.0)), osc.sampleRate);
        EXPECT_EQ (levels[0] != levels[2], frequency == 640.0f);

        // a table index outside the list reads the nearest table, from the very first sample
        osc.wavetableIndex = probe.wavetableIndex = -1;
        // The phases are captured before process(), since each copy reads at its current phase and
        // then advances.
        const auto phasesBefore = osc.phase;
        float first = 0.0f;
        for (int k = 0; k < 3; ++k)
            first += probe.wavetableSample (phasesBefore[(size_t) k], (float) (frequency * std::exp2 ((k - 1) * 10.0 / 1200.0)));
        // The three reads are summed and divided by sqrt(3), as for the other waves.
        ASSERT_NEAR (osc.process(), first / std::sqrt (3.0f), 1e-6f);

        for (int i = 0; i < 300; ++i)
        {
            // the position sweeps and the table changes half way: every read follows them
            osc.wavetablePosition = probe.wavetablePosition = 0.6f + 0.3f * std::sin (0.1f * (float) i);
            // Changing the position and table between samples must show on the very next sample,
            // so every read follows the current settings.
            osc.wavetableIndex = probe.wavetableIndex = i < 150 ? 10 : 3;

            const auto phases = osc.phase;
            float expected = 0.0f;
            for (int k = 0; k < 3; ++k)
                expected += probe.wavetableSample (phases[(size_t) k], (float) (frequency * std::exp2 ((k - 1) * 10.0 / 1200.0)));

            ASSERT_NEAR (osc.process(), expected / std::sqrt (3.0f), 1e-6f) << frequency << " Hz, sample " << i;
        }
    }
}
