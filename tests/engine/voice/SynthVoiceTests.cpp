// The synth voice: resting between notes must not change what the next note sounds like.

#include "engine/voice/SynthVoice.h"
#include "engine/engines/EngineTestSupport.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace engine_tests;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

/** A voice driven as block rendering drives it: an update every 256 samples, rendered in runs of 64
    added to the output (the path of every voice of a chord). */
struct VoiceDriver
{
    VoiceDriver (const ParameterPointers& t, bool restingEnabled) : table (t)
    {
        voice.prepare (sampleRate);
        voice.setRandomSeed (4242);
        voice.setRestingEnabled (restingEnabled);
    }

    std::vector<float> render (int numSamples)
    {
        const juce::ScopedNoDenormals noDenormals;   // as in block rendering
        std::vector<float> out ((size_t) numSamples, 0.0f);
        for (int s = 0; s < numSamples;)
        {
            if (position % 256 == 0)
                voice.updateParameters (table);
            const int n = std::min ({ 64 - (int) (position % 64), numSamples - s });
            voice.addSamples (out.data() + s, n);
            s += n;
            position += n;
        }
        return out;
    }

    const ParameterPointers& table;
    SynthVoice voice;
    int64_t position = 0;
};

int samples (double seconds) { return (int) std::lround (seconds * sampleRate); }

double energyOf (const std::vector<float>& x, int start, int n)
{
    double e = 0.0;
    for (int i = start; i < start + n; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}

double decibels (double energyRatio) { return 10.0 * std::log10 (energyRatio); }

/** A note held, released, a gap, then a second note: returns the second note's first `window` samples. */
struct TwoNotes
{
    int firstNote, secondNote;
    double holdSeconds, gapSeconds;
};

std::vector<float> secondNoteOnset (Parameters& params, const TwoNotes& n, bool restingEnabled, bool* restedInGap = nullptr)
{
    VoiceDriver d (params.table(), restingEnabled);
    d.render (64);
    d.voice.noteOn (n.firstNote, 0.8f, false);
    d.render (samples (n.holdSeconds));
    d.voice.noteOff (n.firstNote);
    d.render (samples (n.gapSeconds));
    if (restedInGap != nullptr)
        *restedInGap = d.voice.isAsleep();
    d.voice.noteOn (n.secondNote, 0.8f, false);
    return d.render (samples (0.1));
}

std::vector<float> freshOnset (Parameters& params, int note)
{
    VoiceDriver d (params.table(), true);
    d.render (64);
    d.voice.noteOn (note, 0.8f, false);
    return d.render (samples (0.1));
}

void applySettings (Parameters& params, const Settings& settings)
{
    // No LFO movement: a free-running LFO would start a fresh voice elsewhere than a used one.
    params.set ("lfoAmount", 0.0f);
    params.set ("lfo2Amount", 0.0f);
    for (const auto& [id, value] : settings)
        params.set (id, value);
}

Settings fmOperatorReleases (float seconds)
{
    Settings s { { "engine", 1.0f } };
    for (const char* id : { "fmOp1R", "fmOp2R", "fmOp3R", "fmOp4R", "fmOp5R", "fmOp6R" })
        s.push_back ({ id, seconds });
    return s;
}
Settings withOperatorAttacks (Settings s, float seconds, const Settings& more = {})
{
    s.insert (s.end(), more.begin(), more.end());
    for (const char* id : { "fmOp1A", "fmOp2A", "fmOp3A", "fmOp4A", "fmOp5A", "fmOp6A" })
        s.push_back ({ id, seconds });
    return s;
}
} // namespace

TEST (SynthVoiceResting, AfterAGapLongerThanEveryTailANoteStartsAsOnAFreshVoice)
{
    struct Case
    {
        const char* name;
        Settings settings;
        TwoNotes notes;
    };

    // Gaps outlast every release (an exponential release of T seconds ends 11.5 T after its start) and grain.
    const Case cases[] = {
        { "subtractive, slow filter envelope", { { "filterCutoff", 100.0f }, { "filterEnvAmt", 1.0f }, { "fEnvA", 2.0f },
                                                 { "fEnvR", 0.5f }, { "aEnvR", 0.01f } }, { 48, 48, 1.0, 7.0 } },
        { "FM, operator releases of 0.3 s", fmOperatorReleases (0.3f), { 48, 48, 0.5, 4.5 } },
        // "Noise" excitation: a "Pluck" window spans the previous note's period, which a fresh voice does not have.
        { "Karplus-Strong", { { "engine", 2.0f }, { "ksDecay", 0.5f }, { "ksExcite", 0.0f }, { "ksHarmonics", 0.0f } },
          { 48, 48, 0.5, 3.0 } },
        { "granular, 500 ms grains", { { "engine", 3.0f }, { "grSize", 500.0f } }, { 36, 96, 1.0, 2.0 } },
        { "additive", { { "engine", 4.0f } }, { 48, 48, 0.5, 1.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Parameters params;
        applySettings (params, { { "aEnvR", 0.01f }, { "fEnvR", 0.01f } });
        applySettings (params, c.settings);

        bool rested = false;
        const auto again = secondNoteOnset (params, c.notes, true, &rested);
        const auto fresh = freshOnset (params, c.notes.secondNote);

        EXPECT_TRUE (rested) << "the voice rests once everything has died away";
        // Free-running phases (oscillators, sub-oscillator, partials) and the random draws of noise,
        // string and grains differ from a fresh voice's: the energy matches, not each sample. A tail
        // left running (the fault) differs by 8 dB or more.
        const double fresh100 = energyOf (fresh, 0, samples (0.1));
        ASSERT_GT (fresh100, 1.0e-6);
        EXPECT_NEAR (decibels (energyOf (again, 0, samples (0.1)) / fresh100), 0.0, 3.0);
    }
}

TEST (SynthVoiceResting, TailsStillRunningAtTheNextNoteAreWhereAVoiceRenderedThroughoutHasThem)
{
    // The cases that resting froze: the next note found the old filter envelope, operator envelopes,
    // grains and string where the first note had left them.
    struct Case
    {
        const char* name;
        Settings settings;
        TwoNotes notes;
    };

    const Case cases[] = {
        { "filter envelope", { { "filterCutoff", 100.0f }, { "filterEnvAmt", 1.0f }, { "fEnvA", 2.0f },
                               { "fEnvR", 0.5f }, { "aEnvR", 0.01f } }, { 48, 48, 1.0, 3.0 } },
        { "granular", { { "engine", 3.0f }, { "grSize", 500.0f }, { "aEnvR", 0.01f } }, { 36, 96, 1.0, 2.0 } },
        // Operator envelopes attack from their present level: slowly here, so the level they start from is heard.
        { "FM with long operator releases", withOperatorAttacks (fmOperatorReleases (2.0f), 0.3f, { { "aEnvR", 0.01f } }),
          { 48, 48, 1.0, 3.0 } },
        // A lower second note reads further back in the line than the new excitation reaches.
        { "Karplus-Strong, a lower note", { { "engine", 2.0f }, { "ksDecay", 0.9f }, { "aEnvR", 0.01f } }, { 52, 40, 1.0, 3.0 } },
        { "Karplus-Strong, bowed", { { "engine", 2.0f }, { "ksExcite", 2.0f }, { "ksDecay", 1.0f }, { "aEnvR", 0.01f } },
          { 52, 40, 1.0, 2.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Parameters params;
        applySettings (params, c.settings);

        const auto resting = secondNoteOnset (params, c.notes, true);
        const auto throughout = secondNoteOnset (params, c.notes, false);

        for (const double window : { 0.01, 0.1 })
        {
            const double reference = energyOf (throughout, 0, samples (window));
            if (reference == 0.0)
                EXPECT_EQ (energyOf (resting, 0, samples (window)), 0.0) << window << " s";   // no grain yet
            else
                EXPECT_NEAR (decibels (energyOf (resting, 0, samples (window)) / reference), 0.0, 0.5) << window << " s";
        }
        EXPECT_GT (energyOf (throughout, 0, samples (0.1)), 1.0e-9);
    }
}

TEST (SynthVoiceResting, AnEngineSelectedWhileTheVoiceRestsRunsOnItsOwnLeftOverTail)
{
    // An FM note released with long operator releases, then "Subtractive" selected: the operator
    // envelopes no longer tick and the voice rests. Selecting "FM" again must let them release on
    // from there, as in a voice that never rested.
    auto run = [] (bool restingEnabled)
    {
        Parameters params;
        applySettings (params, fmOperatorReleases (2.0f));
        params.set ("aEnvR", 0.01f);
        params.set ("fEnvR", 0.01f);
        VoiceDriver d (params.table(), restingEnabled);
        d.voice.noteOn (48, 0.8f, false);
        d.render (samples (0.5));
        d.voice.noteOff (48);
        d.render (samples (0.1));
        params.set ("engine", 0.0f);
        d.render (samples (0.5));
        const bool restedOnSubtractive = d.voice.isAsleep();
        params.set ("engine", 1.0f);
        d.render (samples (1.0));
        d.voice.noteOn (48, 0.8f, false);
        return std::pair { restedOnSubtractive, d.render (samples (0.01)) };
    };

    const auto [rested, resting] = run (true);
    const auto [unused, throughout] = run (false);
    EXPECT_TRUE (rested);
    EXPECT_NEAR (decibels (energyOf (resting, 0, samples (0.01)) / energyOf (throughout, 0, samples (0.01))), 0.0, 0.5);
}

//==============================================================================
namespace
{
/** The FM engine's default patch is operator 1 alone: a sine at the voice's main frequency f1, which
    makes f1 measurable at the output (filter open, no envelope or LFO on the cutoff). */
void sineAtMainFrequency (Parameters& params)
{
    applySettings (params, { { "engine", 1.0f }, { "filterCutoff", 20000.0f }, { "filterEnvAmt", 0.0f }, { "filterKeyTrk", 0.0f },
                     { "driveAmount", 0.0f } });
}

double measuredFrequency (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const int start = samples (fromSeconds);
    return testing_support::zeroCrossingFrequency (x.data() + start, samples (toSeconds) - start, sampleRate);
}
} // namespace

TEST (SynthVoiceFormulas, MainPitchFollowsTuneBendLfosAndMatrix)
{
    struct Case
    {
        const char* name;
        Settings settings;
        float modWheel, pitchBend;
        double expectedCents;
    };

    const Case cases[] = {
        { "oscillator 1 tune in semitones", { { "osc1Tune", 7.0f } }, 0.0f, 0.0f, 700.0 },
        { "oscillator 1 fine in cents", { { "osc1Fine", -30.0f } }, 0.0f, 0.0f, -30.0 },
        { "pitch bend in semitones", {}, 0.0f, 2.0f, 200.0 },
        { "oscillator 2's tune leaves the main pitch", { { "osc2Tune", 12.0f }, { "osc2Detune", 20.0f } }, 0.0f, 0.0f, 0.0 },
        // A square LFO (+1 for the first half cycle) at 0.25 Hz: amount x 200 cents, the wheel adding half its value.
        { "LFO 1 to pitch with half the wheel", { { "lfoDest", 1.0f }, { "lfoShape", 2.0f }, { "lfoRate", 0.25f }, { "lfoAmount", 0.5f } },
          0.5f, 0.0f, 0.75 * 200.0 },
        { "LFO 1 amount clamped at 1", { { "lfoDest", 1.0f }, { "lfoShape", 2.0f }, { "lfoRate", 0.25f }, { "lfoAmount", 0.8f } },
          1.0f, 0.0f, 200.0 },
        { "LFO 2 to pitch, the wheel not added", { { "lfo2Dest", 1.0f }, { "lfo2Shape", 2.0f }, { "lfo2Rate", 0.25f }, { "lfo2Amount", 0.4f } },
          1.0f, 0.0f, 0.4 * 200.0 },
        // Velocity 0.8 is 0.6 as a source.
        { "matrix LFO Amt adds to LFO 1's amount", { { "lfoDest", 1.0f }, { "lfoShape", 2.0f }, { "lfoRate", 0.25f }, { "lfoAmount", 0.25f },
                                                      { "mod1Src", 4.0f }, { "mod1Dst", 11.0f }, { "mod1Amt", 0.5f } }, 0.0f, 0.0f, (0.25 + 0.3) * 200.0 },
        { "matrix Pitch, 2400 cents a unit", { { "mod1Src", 6.0f }, { "mod1Dst", 1.0f }, { "mod1Amt", 0.25f } }, 1.0f, 0.0f, 600.0 },
        { "matrix Osc1 Pitch, 1200 cents a unit", { { "mod1Src", 6.0f }, { "mod1Dst", 4.0f }, { "mod1Amt", 0.5f } }, 1.0f, 0.0f, 600.0 },
        { "matrix Osc2 Pitch leaves the main pitch", { { "mod1Src", 6.0f }, { "mod1Dst", 5.0f }, { "mod1Amt", 1.0f } }, 1.0f, 0.0f, 0.0 },
        { "key tracking source at note 57", { { "mod1Src", 7.0f }, { "mod1Dst", 4.0f }, { "mod1Amt", 1.0f } }, 0.0f, 0.0f, 1200.0 * -3.0 / 48.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Parameters params;
        sineAtMainFrequency (params);
        applySettings (params, c.settings);

        VoiceDriver d (params.table(), true);
        d.voice.modWheel = c.modWheel;
        d.voice.pitchBend = c.pitchBend;
        d.voice.noteOn (57, 0.8f, false);
        const auto out = d.render (samples (0.5));

        EXPECT_NEAR (1200.0 * std::log2 (measuredFrequency (out, 0.05, 0.5) / 220.0), c.expectedCents, 1.0);
    }
}

TEST (SynthVoiceFormulas, PitchEnvelopeStartsAtItsAmountAndDecays)
{
    // Cents = amount x 100 x c^n after n samples, c = e^(-1 / (decay ms x 0.001 x rate)).
    for (const float amount : { 12.0f, -7.0f })
    {
        Parameters params;
        sineAtMainFrequency (params);
        applySettings (params, { { "pitchEnvAmt", amount }, { "pitchEnvDecay", 200.0f } });

        VoiceDriver d (params.table(), true);
        d.voice.noteOn (57, 0.8f, false);
        const auto out = d.render (samples (0.6));

        for (const auto& [from, to] : { std::pair { 0.02, 0.06 }, std::pair { 0.2, 0.25 }, std::pair { 0.5, 0.6 } })
        {
            // Frequency averaged over the window, as counting cycles measures it.
            double cycles = 0.0;
            for (int n = samples (from); n < samples (to); ++n)
                cycles += 220.0 * std::pow (2.0, amount * std::exp (-n / (0.2 * sampleRate)) / 12.0) / sampleRate;
            const double expected = cycles / (to - from);
            EXPECT_NEAR (measuredFrequency (out, from, to), expected, expected * 0.002) << "amount " << amount << " at " << from << " s";
        }
    }
}

TEST (SynthVoiceFormulas, GlideFollowsItsCoefficientAndLegatoDoesNotRetrigger)
{
    auto frequencyAfter = [] (float glideMs, int samplesAfterSecondNote, bool legato, bool firstNote)
    {
        Parameters params;
        applySettings (params, { { "glideTime", glideMs } });
        VoiceDriver d (params.table(), true);
        if (firstNote)
        {
            d.voice.noteOn (57, 0.8f, false);   // 220 Hz
            d.render (64);
        }
        const float randomBefore = d.voice.getRandomValue();
        d.voice.noteOn (69, 0.8f, legato);      // 440 Hz
        d.render (samplesAfterSecondNote);
        return std::pair { d.voice.getCurrentFrequency(), d.voice.getRandomValue() != randomBefore };
    };

    // g = 1 - e^(-1 / (glide ms x 0.001 x rate)): after glide ms x 0.001 x rate samples, (1 - g)^n = 1 / e.
    EXPECT_NEAR (frequencyAfter (100.0f, 4800, false, true).first, 440.0 - 220.0 / std::exp (1.0), 0.05);
    EXPECT_NEAR (frequencyAfter (20.0f, 960, false, true).first, 440.0 - 220.0 / std::exp (1.0), 0.05);
    EXPECT_EQ (frequencyAfter (0.4f, 1, false, true).first, 440.0f) << "below 0.5 ms the pitch jumps";
    EXPECT_EQ (frequencyAfter (100.0f, 1, false, false).first, 440.0f) << "the first note never glides";

    // Legato: a second key held glides without a new note-on (no new random value); without legato it retriggers.
    const auto [legatoFrequency, legatoRedrew] = frequencyAfter (100.0f, 4800, true, true);
    EXPECT_NEAR (legatoFrequency, 440.0 - 220.0 / std::exp (1.0), 0.05);
    EXPECT_FALSE (legatoRedrew);
    EXPECT_TRUE (frequencyAfter (100.0f, 1, false, true).second);

    // Releasing the second key glides back to the first.
    Parameters params;
    applySettings (params, { { "glideTime", 100.0f } });
    VoiceDriver d (params.table(), true);
    d.voice.noteOn (57, 0.8f, false);
    d.voice.noteOn (69, 0.8f, true);
    d.render (samples (1.0));
    d.voice.noteOff (69);
    EXPECT_EQ (d.voice.getTargetFrequency(), 220.0f);
    d.render (4800);
    EXPECT_NEAR (d.voice.getCurrentFrequency(), 220.0 + 220.0 / std::exp (1.0), 0.05);
}

TEST (SynthVoiceFormulas, TheDriveInputScalesWithVelocity)
{
    // z = (0.6 velocity + 0.4) x filtered sample x envelope: at a small level the drive is linear.
    auto sustainedRms = [] (float velocity)
    {
        Parameters params;
        sineAtMainFrequency (params);
        applySettings (params, { { "fmOp1Level", 0.05f } });
        VoiceDriver d (params.table(), true);
        d.voice.noteOn (57, velocity, false);
        return rms (slice (d.render (samples (1.0)), samples (0.5), samples (0.5)));
    };

    const float full = sustainedRms (1.0f);
    ASSERT_GT (full, 1.0e-4f);
    for (const float velocity : { 0.01f, 0.5f, 0.8f })
        EXPECT_NEAR (sustainedRms (velocity) / full, 0.6f * velocity + 0.4f, 0.001f) << "velocity " << velocity;
}

TEST (SynthVoiceFormulas, SubOscillatorRingModulationAndFolder)
{
    // Subtractive, every source off but the one under test, filter open.
    const Settings quiet { { "mixOsc1", 0.0f }, { "mixOsc2", 0.0f }, { "subOscEn", 0.0f }, { "noiseOscEn", 0.0f },
                           { "filterCutoff", 20000.0f }, { "filterEnvAmt", 0.0f }, { "filterKeyTrk", 0.0f }, { "driveAmount", 0.0f } };

    auto render = [&] (const Settings& settings)
    {
        Parameters params;
        applySettings (params, quiet);
        applySettings (params, settings);
        VoiceDriver d (params.table(), true);
        d.voice.noteOn (57, 0.8f, false);   // f1 = 220 Hz
        return d.render (samples (0.5));
    };

    // The sub-oscillator: a square one or two octaves below oscillator 1, silent when switched off.
    EXPECT_NEAR (measuredFrequency (render ({ { "subOscEn", 1.0f }, { "subLevel", 1.0f }, { "subOctave", 0.0f } }), 0.05, 0.5), 110.0, 0.05);
    EXPECT_NEAR (measuredFrequency (render ({ { "subOscEn", 1.0f }, { "subLevel", 1.0f }, { "subOctave", 1.0f } }), 0.05, 0.5), 55.0, 0.05);
    EXPECT_EQ (peak (render ({ { "subOscEn", 0.0f }, { "subLevel", 1.0f } })), 0.0f);

    // Ring modulation of two triangles an octave apart (odd harmonics of 220 Hz times those of 440 Hz):
    // only odd multiples of 220 Hz, where oscillator 2 alone has 440 Hz.
    const Settings triangles { { "osc1Wave", 2.0f }, { "osc2Wave", 2.0f }, { "osc2Tune", 12.0f }, { "osc2Detune", 0.0f },
                               { "osc1Unison", 0.0f }, { "osc2Unison", 0.0f } };
    auto withRing = triangles;
    withRing.push_back ({ "oscRingMix", 1.0f });
    const auto ring = slice (render (withRing), samples (0.1), 16384);
    EXPECT_GT (magnitudeAt (ring, 220.0), 0.02);
    EXPECT_GT (magnitudeAt (ring, 660.0), 0.02);
    EXPECT_LT (magnitudeAt (ring, 440.0), 0.002);
    EXPECT_EQ (peak (render (triangles)), 0.0f) << "both mixes at 0 and no ring: silence";

    // The folder leaves the signal alone up to an amount of 0.01 and folds it above.
    auto withOscillator = [&] (float fold)
    {
        // Two saws at full mix reach beyond the lowest threshold, 0.4 x 0.02 + 0.5.
        return render ({ { "mixOsc1", 1.0f }, { "mixOsc2", 1.0f }, { "oscFoldAmount", fold } });
    };
    const auto unfolded = withOscillator (0.0f);
    EXPECT_TRUE (withOscillator (0.01f) == unfolded);
    EXPECT_FALSE (withOscillator (0.02f) == unfolded);
}

TEST (SynthVoiceFormulas, CutoffAndResonanceLaw)
{
    // cutoff = 2^(semitones / 12 + 2 C + 4 D[Cutoff]) x filterCutoff, held to 20 .. 0.45 x rate, where
    // semitones = key tracking x 12 log2 (f / 110) above 110 Hz + amount x (0.5 velocity + 0.5) x 60 x filter
    // envelope + pressure x 12 + (timbre - 0.5) x 24; resonance d = (1 - 0.5 r^2)(filterReso + D), r the
    // unclamped cutoff over 0.45 x rate (at most 1), d held to 0..0.98. The filter envelope sits at its
    // sustain of 1 here.
    struct Case
    {
        const char* name;
        Settings settings;
        int note;
        float velocity, pressure, timbre, modWheel;
        double expectedCutoff, expectedResonance;
    };

    const double top = 0.45 * sampleRate;
    const Case cases[] = {
        { "the knob alone", {}, 45, 1.0f, 0.0f, 0.5f, 0.0f, 200.0, 0.0 },
        { "full key tracking three octaves above 110 Hz", { { "filterKeyTrk", 1.0f } }, 81, 1.0f, 0.0f, 0.5f, 0.0f, 1600.0, 0.0 },
        { "half key tracking", { { "filterKeyTrk", 0.5f } }, 81, 1.0f, 0.0f, 0.5f, 0.0f, 200.0 * std::pow (2.0, 1.5), 0.0 },
        { "no key tracking below 110 Hz", { { "filterKeyTrk", 1.0f } }, 33, 1.0f, 0.0f, 0.5f, 0.0f, 200.0, 0.0 },
        { "envelope depth at velocity 1", { { "filterEnvAmt", 0.5f } }, 45, 1.0f, 0.0f, 0.5f, 0.0f, 200.0 * std::pow (2.0, 30.0 / 12.0), 0.0 },
        { "envelope depth at velocity 0.01", { { "filterEnvAmt", 0.5f } }, 45, 0.01f, 0.0f, 0.5f, 0.0f,
          200.0 * std::pow (2.0, 0.5 * 0.505 * 60.0 / 12.0), 0.0 },
        { "negative envelope amount", { { "filterEnvAmt", -0.5f } }, 45, 1.0f, 0.0f, 0.5f, 0.0f, 200.0 * std::pow (2.0, -2.5), 0.0 },
        { "full pressure, an octave", {}, 45, 1.0f, 1.0f, 0.5f, 0.0f, 400.0, 0.0 },
        { "timbre 1, an octave up", {}, 45, 1.0f, 0.0f, 1.0f, 0.0f, 400.0, 0.0 },
        { "timbre 0, an octave down", {}, 45, 1.0f, 0.0f, 0.0f, 0.0f, 100.0, 0.0 },
        // (the wheel also raises LFO 1's amount: its destination is off in these cases)
        { "matrix Cutoff, four octaves a unit", { { "lfoDest", 0.0f }, { "mod1Src", 6.0f }, { "mod1Dst", 2.0f }, { "mod1Amt", 0.25f } }, 45, 1.0f, 0.0f, 0.5f, 1.0f,
          400.0, 0.0 },
        { "LFO to cutoff, two octaves a unit", { { "lfoDest", 2.0f }, { "lfoShape", 2.0f }, { "lfoRate", 0.25f }, { "lfoAmount", 0.5f } },
          45, 1.0f, 0.0f, 0.5f, 0.0f, 400.0, 0.0 },
        { "held below 0.45 x rate", { { "filterCutoff", 20000.0f } }, 45, 1.0f, 0.0f, 1.0f, 0.0f, top, 0.0 },
        { "held above 20 Hz", { { "filterCutoff", 20.0f } }, 45, 1.0f, 0.0f, 0.0f, 0.0f, 20.0, 0.0 },
        { "resonance barely reduced at a low cutoff", { { "filterReso", 0.5f } }, 45, 1.0f, 0.0f, 0.5f, 0.0f, 200.0,
          0.5 * (1.0 - 0.5 * std::pow (200.0 / top, 2.0)) },
        { "resonance reduced by an eighth at half the top", { { "filterReso", 0.8f }, { "filterCutoff", 10800.0f } }, 45, 1.0f, 0.0f, 0.5f, 0.0f,
          10800.0, 0.7 },
        { "resonance halved beyond the top", { { "filterReso", 0.8f }, { "filterCutoff", 20000.0f } }, 45, 1.0f, 0.0f, 1.0f, 0.0f, top, 0.4 },
        { "resonance held to 0.98", { { "filterReso", 1.0f } }, 45, 1.0f, 0.0f, 0.5f, 0.0f, 200.0, 0.98 },
        { "matrix Resonance adds before the clamp", { { "lfoDest", 0.0f }, { "filterReso", 0.3f }, { "mod1Src", 6.0f }, { "mod1Dst", 3.0f }, { "mod1Amt", -0.5f } },
          45, 1.0f, 0.0f, 0.5f, 1.0f, 200.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Parameters params;
        applySettings (params, { { "filterCutoff", 200.0f }, { "filterReso", 0.0f }, { "filterKeyTrk", 0.0f }, { "filterEnvAmt", 0.0f },
                                 { "fEnvS", 1.0f } });
        applySettings (params, c.settings);

        VoiceDriver d (params.table(), true);
        d.voice.pressure = c.pressure;
        d.voice.timbre = c.timbre;
        d.voice.modWheel = c.modWheel;
        d.voice.noteOn (c.note, c.velocity, false);
        d.render (samples (0.05));

        EXPECT_NEAR (d.voice.getFilter().getCutoff(), c.expectedCutoff, c.expectedCutoff * 1.0e-4);
        EXPECT_NEAR (d.voice.getFilter().getResonance(), c.expectedResonance, 1.0e-5);
    }
}

TEST (SynthVoiceFormulas, FmOperatorReleasesAndTheAmplitudeReleaseMultiply)
{
    // After note-off operator 1's envelope and the voice's amplitude envelope both release, each by a
    // factor e^(-1 / (T x rate)) per sample: over n samples the output falls by the product of the two.
    // Windows of 1200 samples hold exactly 11 periods of 440 Hz, and 2400 samples apart the sine is
    // in the same phase, so their RMS ratio is the decay alone.
    struct Case { float operatorRelease, ampRelease; };
    for (const auto c : { Case { 0.05f, 0.5f }, Case { 0.5f, 0.05f }, Case { 0.2f, 0.2f } })
    {
        Parameters params;
        sineAtMainFrequency (params);
        applySettings (params, { { "fmOp1Level", 0.05f }, { "fmOp1R", c.operatorRelease }, { "fmOp1S", 1.0f },
                                 { "aEnvR", c.ampRelease }, { "aEnvS", 1.0f } });
        VoiceDriver d (params.table(), true);
        d.voice.noteOn (69, 1.0f, false);
        d.render (samples (0.5));
        d.voice.noteOff (69);
        const auto tail = d.render (4800);

        const double expected = std::exp (-2400.0 / (c.operatorRelease * sampleRate) - 2400.0 / (c.ampRelease * sampleRate));
        const double measured = rms (slice (tail, 2400, 1200)) / rms (slice (tail, 0, 1200));
        EXPECT_NEAR (measured, expected, expected * 0.01) << "operator " << c.operatorRelease << " s, amplitude " << c.ampRelease << " s";
    }
}
