// Block rendering through the whole processor: reproducibility, silence, pitch, MIDI dispatch,
// the output stage and what the audio thread may not do.

#include "engine/TonvikAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace testing_support;

namespace
{
using juce::MidiMessage;

std::vector<TimedMidi> chord (std::initializer_list<int> notes, int64_t on, int64_t off, int channel = 1)
{
    std::vector<TimedMidi> events;
    for (int n : notes)
    {
        events.push_back ({ on, MidiMessage::noteOn (channel, n, (juce::uint8) 100) });
        events.push_back ({ off, MidiMessage::noteOff (channel, n) });
    }
    return events;
}

/** Oscillator 1 alone (a triangle: one rising zero crossing per cycle), filter open, no drift,
    a short release (a 0.05 s time constant: exactly silent about 0.6 s after the key goes up). */
void setPlainSaw (TonvikAudioProcessor& p)
{
    for (auto [id, value] : { std::pair { "oscDrift", 0.0f }, { "mixOsc2", 0.0f }, { "subOscEn", 0.0f },
                              { "osc1Wave", 2.0f }, { "aEnvR", 0.05f }, { "fEnvR", 0.05f },
                              { "noiseOscEn", 0.0f }, { "osc1Unison", 0.0f }, { "filterCutoff", 8000.0f },
                              { "filterEnvAmt", 0.0f }, { "lfoAmount", 0.0f }, { "filterKeyTrk", 0.0f },
                              { "fxChorusEn", 0.0f }, { "fxReverbEn", 0.0f }, { "fxParaEqEn", 0.0f },
                              { "fxPeqHpLpEn", 0.0f }, { "driveAmount", 0.0f } })
        setParameter (p.parameters, id, value);
}

double renderedPitch (double sampleRate, std::vector<TimedMidi> extra = {})
{
    TonvikAudioProcessor p;
    setPlainSaw (p);
    RenderSettings s;
    s.sampleRate = sampleRate;
    auto events = chord ({ 69 }, 0, (int64_t) sampleRate * 2);
    events.insert (events.end(), extra.begin(), extra.end());
    const auto out = renderOffline (p, events, (int64_t) sampleRate, s);
    const int skip = (int) (sampleRate * 0.2);
    return zeroCrossingFrequency (out.getReadPointer (0) + skip, out.getNumSamples() - skip, sampleRate);
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

std::vector<TimedMidi> phrase()
{
    auto events = chord ({ 48, 55, 64, 67 }, 100, 30000);
    auto more = chord ({ 72, 76 }, 12345, 40000);
    events.insert (events.end(), more.begin(), more.end());
    events.push_back ({ 5000, MidiMessage::pitchWheel (1, 12000) });
    events.push_back ({ 9000, MidiMessage::controllerEvent (1, 1, 90) });
    events.push_back ({ 20000, MidiMessage::channelPressureChange (1, 70) });
    return events;
}
} // namespace

TEST (BlockRendering, ReproducibleAcrossInstancesAndBlockSizes)
{
    TonvikAudioProcessor a, b;
    const auto ra = renderOffline (a, phrase(), 60000);
    const auto rb = renderOffline (b, phrase(), 60000);
    EXPECT_TRUE (identical (ra, rb));
    EXPECT_GT (peakOf (ra), 0.01f);

    // Parameters are constant here, so nothing that is read once per block can make a block
    // boundary audible: every block size gives the same samples.
    for (int blockSize : { 1, 7, 64, 2048 })
    {
        TonvikAudioProcessor p;
        RenderSettings s;
        s.blockSize = blockSize;
        EXPECT_TRUE (identical (ra, renderOffline (p, phrase(), 60000, s))) << "block size " << blockSize;
    }
}

TEST (BlockRendering, SilentWithoutNotesAndExactlySilentAfterTheLastRelease)
{
    TonvikAudioProcessor p;
    setParameter (p.parameters, "fxChorusEn", 0.0f);
    setParameter (p.parameters, "fxReverbEn", 0.0f);
    const auto idle = renderOffline (p, {}, 48000);
    EXPECT_EQ (peakOf (idle), 0.0f);

    TonvikAudioProcessor q;
    setParameter (q.parameters, "fxChorusEn", 0.0f);
    setParameter (q.parameters, "fxReverbEn", 0.0f);
    const auto out = renderOffline (q, chord ({ 60, 64 }, 0, 24000), 48000 * 7);
    EXPECT_GT (peakOf (out, 0, 24000), 0.05f);
    // The default release has a 0.4 s time constant and ends below 1e-5 after about 4.5 s:
    // from then on the output is exactly zero.
    EXPECT_GT (peakOf (out, 48000 * 2, 4800), 0.0f);
    EXPECT_EQ (peakOf (out, 48000 * 6, 48000), 0.0f);
    EXPECT_TRUE (allFinite (out));
}

TEST (BlockRendering, NoteSixtyNineIs440HzAndTheBendSpansItsRange)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        EXPECT_NEAR (renderedPitch (rate), 440.0, 0.5) << rate;

    const double up = renderedPitch (48000.0, { { 0, MidiMessage::pitchWheel (1, 16383) } });
    const double down = renderedPitch (48000.0, { { 0, MidiMessage::pitchWheel (1, 0) } });
    EXPECT_NEAR (up, 440.0 * std::pow (2.0, (16383.0 - 8192.0) / 8192.0 * 2.0 / 12.0), 0.5);
    EXPECT_NEAR (down, 440.0 * std::pow (2.0, -2.0 / 12.0), 0.5);
}

TEST (BlockRendering, OutputStagePanWidthGainAndMonoFoldDown)
{
    EXPECT_EQ (TonvikAudioProcessor::softClip (0.95f), 0.95f);
    EXPECT_NEAR (TonvikAudioProcessor::softClip (1.0f), 0.95f + 0.05f * std::tanh (1.0f), 1e-6f);
    EXPECT_EQ (TonvikAudioProcessor::softClip (10.0f), 1.0f);
    EXPECT_EQ (TonvikAudioProcessor::softClip (-2.0f), -1.0f);
    EXPECT_EQ (TonvikAudioProcessor::softClip (-0.5f), -0.5f);

    auto render = [] (float pan, float width, float gainDb, int channels)
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        setParameter (p.parameters, "masterPan", pan);
        setParameter (p.parameters, "masterWidth", width);
        setParameter (p.parameters, "outputGain", gainDb);
        RenderSettings s;
        s.numChannels = channels;
        return renderOffline (p, chord ({ 57 }, 0, 20000), 24000, s);
    };

    const auto centre = render (0.0f, 1.0f, 0.0f, 2);
    const auto left = render (-1.0f, 1.0f, 0.0f, 2);
    const auto quiet = render (0.0f, 1.0f, -10.0f, 2);
    const auto mono = render (0.0f, 1.0f, 0.0f, 1);

    for (int i = 0; i < centre.getNumSamples(); i += 97)
    {
        const float c = centre.getSample (0, i);
        EXPECT_EQ (centre.getSample (1, i), c);                                     // mono voice sum, pan 0: equal sides
        EXPECT_NEAR (left.getSample (0, i), c * std::sqrt (2.0f), 1e-6f);
        EXPECT_NEAR (left.getSample (1, i), 0.0f, 1e-6f);
        EXPECT_NEAR (quiet.getSample (0, i), c * 0.31622776f, 1e-6f);
        EXPECT_EQ (mono.getSample (0, i), (centre.getSample (0, i) + centre.getSample (1, i)) * 0.5f);
    }
}

TEST (BlockRendering, MidiDispatch)
{
    // All sound off stops at once; all notes off lets the release ring.
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        auto events = chord ({ 60 }, 0, 96000);
        events.push_back ({ 12000, MidiMessage::allSoundOff (1) });
        const auto out = renderOffline (p, events, 24000);
        EXPECT_GT (peakOf (out, 0, 12000), 0.05f);
        EXPECT_EQ (peakOf (out, 12001, 11999), 0.0f);
    }
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        auto events = chord ({ 60 }, 0, 96000);
        events.push_back ({ 12000, MidiMessage::allNotesOff (1) });
        const auto out = renderOffline (p, events, 96000);
        EXPECT_GT (peakOf (out, 12000, 2400), 0.01f) << "release tail";
        EXPECT_EQ (peakOf (out, 72000, 24000), 0.0f);
    }

    // Sustain: a note released under the pedal keeps sounding until the pedal goes up (63 lifts it).
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        std::vector<TimedMidi> events { { 0, MidiMessage::controllerEvent (1, 64, 64) },
                                        { 0, MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                        { 4800, MidiMessage::noteOff (1, 60) },
                                        { 48000, MidiMessage::controllerEvent (1, 64, 63) } };
        const auto out = renderOffline (p, events, 48000 * 3);
        EXPECT_GT (peakOf (out, 40000, 4800), 0.02f);
        EXPECT_EQ (peakOf (out, 48000 * 2 + 24000, 24000), 0.0f);
    }

    // MPE switches on with a bend on channel 2, not on channel 1.
    for (auto [channel, expected] : { std::pair { 1, 0.0f }, std::pair { 2, 1.0f } })
    {
        TonvikAudioProcessor p;
        renderOffline (p, { { 10, MidiMessage::pitchWheel (channel, 9000) } }, 512);
        EXPECT_EQ (p.parameters.getRawParameterValue ("mpeEnabled")->load(), expected) << channel;
    }

    // With MPE active a bend on the note's own channel bends that voice only.
    {
        TonvikAudioProcessor p;
        setParameter (p.parameters, "mpeEnabled", 1.0f);
        renderOffline (p, { { 0, MidiMessage::noteOn (3, 60, (juce::uint8) 100) },
                            { 0, MidiMessage::noteOn (4, 64, (juce::uint8) 100) },
                            { 10, MidiMessage::pitchWheel (3, 16383) } }, 512);
        int bent = 0;
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (p.voices[i].pitchBend > 1.9f)
            {
                ++bent;
                EXPECT_EQ (p.voices[i].poolChannel, 3);
            }
        EXPECT_EQ (bent, 1);
    }

    // Polyphonic pressure reaches every voice; pressure is clamped.
    {
        TonvikAudioProcessor p;
        renderOffline (p, { { 0, MidiMessage::aftertouchChange (1, 60, 127) } }, 64);
        for (int i = 0; i < VoicePool::numVoices; ++i)
            EXPECT_EQ (p.voices[i].pressure, 1.0f);
    }

    // Program changes reach the message thread, in order, and nothing else happens on the audio thread.
    {
        TonvikAudioProcessor p;
        std::vector<int> received;
        p.programChanges.handler = [&received] (int program) { received.push_back (program); };
        renderOffline (p, { { 3, MidiMessage::programChange (1, 5) }, { 9, MidiMessage::programChange (1, 2) },
                            { 700, MidiMessage::programChange (1, 127) } }, 1024);
        EXPECT_TRUE (received.empty());
        for (int i = 0; i < 200 && received.size() < 3; ++i)
            pumpMessages (10);
        EXPECT_EQ (received, (std::vector<int> { 5, 2, 127 }));
    }

    // A block of no samples applies none of its MIDI.
    {
        TonvikAudioProcessor p;
        p.setPlayConfigDetails (0, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        midi.addEvent (MidiMessage::pitchWheel (2, 0), 0);
        p.processBlock (empty, midi);
        EXPECT_EQ (p.parameters.getRawParameterValue ("mpeEnabled")->load(), 0.0f);
    }
}

TEST (BlockRendering, NoteGeneratorsSwitchedMidChordLeaveNoHangingNote)
{
    // Switching the arpeggiator (or the sequencer) on releases the chord the pool was playing;
    // switching it off releases the note it was sounding. Keys stay physically held throughout.
    for (const char* generator : { "arpEnabled", "seqEnabled" })
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        RenderSettings first;
        const auto before = renderOffline (p, { { 0, MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                                { 0, MidiMessage::noteOn (1, 64, (juce::uint8) 100) } }, 24000, first);
        EXPECT_GT (peakOf (before, 12000, 12000), 0.02f);

        RenderSettings more;
        more.prepare = false;
        more.seed.reset();
        setParameter (p.parameters, generator, 1.0f);
        const auto on = renderOffline (p, {}, 48000, more);
        EXPECT_EQ (peakOf (on, 36000, 12000), 0.0f) << generator << ": the chord must not hang";

        // Now play through the generator, then switch it off with the key still down.
        const auto playing = renderOffline (p, { { 0, MidiMessage::noteOn (1, 67, (juce::uint8) 100) } }, 24000, more);
        EXPECT_GT (peakOf (playing), 0.02f) << generator;
        setParameter (p.parameters, generator, 0.0f);
        const auto off = renderOffline (p, {}, 48000, more);
        EXPECT_EQ (peakOf (off, 36000, 12000), 0.0f) << generator << ": the generated note must not hang";
    }
}

TEST (BlockRendering, NoAllocationOrLockOnTheAudioThread)
{
    TonvikAudioProcessor p;
    p.setPlayConfigDetails (0, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    p.processBlock (buffer, midi);   // the first block may settle lazily made state

    AudioThreadChecks totals;
    for (int block = 0; block < 600; ++block)
    {
        // Plain notes first, then the arpeggiator with ten keys, then the sequencer.
        if (block == 200)
        {
            setParameter (p.parameters, "arpEnabled", 1.0f);
            setParameter (p.parameters, "arpOctaves", 3.0f);
        }
        if (block == 400)
        {
            setParameter (p.parameters, "arpEnabled", 0.0f);
            setParameter (p.parameters, "seqEnabled", 1.0f);
        }

        midi.clear();
        if (block % 10 == 0)
            for (int n = 0; n < 10; ++n)
                midi.addEvent (MidiMessage::noteOn (1, 48 + block % 24 + n * 3, (juce::uint8) 90), n * 11);
        if (block % 10 == 5)
            for (int n = 0; n < 10; ++n)
                midi.addEvent (MidiMessage::noteOff (1, 48 + (block - 5) % 24 + n * 3), n * 7);
        midi.addEvent (MidiMessage::pitchWheel (1, (block * 97) % 16384), 100);
        midi.addEvent (MidiMessage::channelPressureChange (1, block % 128), 120);
        midi.addEvent (MidiMessage::controllerEvent (1, 64, block % 20 < 10 ? 127 : 0), 130);
        midi.addEvent (MidiMessage::controllerEvent (1, 1, block % 128), 140);
        midi.addEvent (MidiMessage::controllerEvent (1, 74, (block * 3) % 128), 150);
        midi.addEvent (MidiMessage::aftertouchChange (1, 60, block % 128), 160);

        ScopedAudioThreadChecks checks;
        p.processBlock (buffer, midi);
        const auto r = checks.result();
        totals.allocations += r.allocations;
        totals.locks += r.locks;
    }

    EXPECT_EQ (totals.allocations, 0);
    EXPECT_EQ (totals.locks, 0);

    // A learned controller sets its parameter through the host-notifying setter, whose listener
    // list the framework guards with a lock; it must still allocate nothing.
    p.midiLearn.arm ("filterCutoff");
    midi.clear();
    midi.addEvent (MidiMessage::controllerEvent (1, 21, 64), 0);
    p.processBlock (buffer, midi);
    p.midiLearn.completePendingLearn();
    ASSERT_EQ (p.midiLearn.controllerFor ("filterCutoff"), 21);

    int allocations = 0;
    for (int block = 0; block < 50; ++block)
    {
        midi.clear();
        midi.addEvent (MidiMessage::controllerEvent (1, 21, block * 2), 10);
        ScopedAudioThreadChecks checks;
        p.processBlock (buffer, midi);
        allocations += checks.result().allocations;
    }
    EXPECT_EQ (allocations, 0);
}

TEST (BlockRendering, FuzzedParametersAndMidiStayFiniteAndBounded)
{
    juce::Random rng (20261212);

    for (int round = 0; round < 6; ++round)
    {
        TonvikAudioProcessor p;
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (rng.nextFloat());

        std::vector<TimedMidi> events;
        for (int i = 0; i < 200; ++i)
        {
            const int64_t t = rng.nextInt (48000 * 3);
            const int ch = 1 + rng.nextInt (16);
            switch (rng.nextInt (6))
            {
                case 0:  events.push_back ({ t, MidiMessage::noteOn (ch, rng.nextInt (128), (juce::uint8) (1 + rng.nextInt (127))) }); break;
                case 1:  events.push_back ({ t, MidiMessage::noteOff (ch, rng.nextInt (128)) }); break;
                case 2:  events.push_back ({ t, MidiMessage::pitchWheel (ch, rng.nextInt (16384)) }); break;
                case 3:  events.push_back ({ t, MidiMessage::controllerEvent (ch, rng.nextInt (128), rng.nextInt (128)) }); break;
                case 4:  events.push_back ({ t, MidiMessage::channelPressureChange (ch, rng.nextInt (128)) }); break;
                default: events.push_back ({ t, MidiMessage::aftertouchChange (ch, rng.nextInt (128), rng.nextInt (128)) }); break;
            }
        }
        std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.samplePosition < b.samplePosition; });

        RenderSettings s;
        s.blockSize = 32 + rng.nextInt (1000);
        s.sampleRate = round % 2 == 0 ? 44100.0 : 96000.0;
        const auto out = renderOffline (p, events, 48000 * 3, s);
        ASSERT_TRUE (allFinite (out)) << "round " << round;
        EXPECT_LE (peakOf (out), 1.5f) << "round " << round;
    }
    pumpMessages();
}

TEST (BlockRendering, WidthAndPanActOnTheMidAndSideOfAStereoSignal)
{
    // The chorus makes the sum stereo. The effects' output E (left, right) does not depend on width or
    // pan; with M = (El + Er) / 2 and S = (El - Er) / 2, the output is
    //   left = (M + width S) cos t sqrt 2,  right = (M - width S) sin t sqrt 2,  t = (pan + 1) pi / 4.
    auto render = [] (float pan, float width)
    {
        TonvikAudioProcessor p;
        setPlainSaw (p);
        setParameter (p.parameters, "fxChorusEn", 1.0f);
        setParameter (p.parameters, "fxChorusMix", 0.5f);
        setParameter (p.parameters, "masterPan", pan);
        setParameter (p.parameters, "masterWidth", width);
        return renderOffline (p, chord ({ 57, 64 }, 0, 20000), 12000);
    };

    // The reference at width 1 and pan 0 (each side gain cos (pi / 4) sqrt 2) gives E back.
    const auto reference = render (0.0f, 1.0f);
    const double centreGain = std::cos (M_PI / 4.0) * std::sqrt (2.0);
    double sidePeak = 0.0;
    for (int i = 0; i < reference.getNumSamples(); ++i)
        sidePeak = std::max (sidePeak, std::abs ((double) reference.getSample (0, i) - reference.getSample (1, i)));
    ASSERT_GT (sidePeak, 0.01) << "the signal must have side content";

    struct Case { float pan, width; };
    for (const auto c : { Case { 0.0f, 0.0f }, Case { 0.0f, 2.0f }, Case { -1.0f, 1.0f }, Case { 1.0f, 1.0f },
                          Case { 0.5f, 0.5f }, Case { -1.0f, 2.0f } })
    {
        SCOPED_TRACE ("pan " + juce::String (c.pan) + ", width " + juce::String (c.width));
        const auto out = render (c.pan, c.width);
        const double t = (c.pan + 1.0) * M_PI / 4.0;
        double worst = 0.0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double el = reference.getSample (0, i) / centreGain, er = reference.getSample (1, i) / centreGain;
            const double mid = 0.5 * (el + er), side = 0.5 * (el - er) * c.width;
            worst = std::max ({ worst, std::abs (out.getSample (0, i) - (mid + side) * std::cos (t) * std::sqrt (2.0)),
                                std::abs (out.getSample (1, i) - (mid - side) * std::sin (t) * std::sqrt (2.0)) });
        }
        EXPECT_LT (worst, 2.0e-6);
    }
}

TEST (BlockRendering, SilenceAfterTheTailLeavesAsTheOutputStageOfZeroInEveryLayout)
{
    // Once the voices and the effects are silent, every sample is the output stage of a silent pair:
    // ((0 + 0) / 2 +- (0 - 0) / 2 x width) x side gain x output gain, a zero with the sign of the side
    // gain (cos (pi / 2) is a hair below zero in single precision, so a hard right pan gives -0 on the
    // left), in mono the mean of the two sides. The scope shows the mean.
    struct Case { float pan; int channels; };
    for (const auto c : { Case { 1.0f, 2 }, Case { -1.0f, 2 }, Case { 0.3f, 2 }, Case { 1.0f, 1 } })
    {
        SCOPED_TRACE ("pan " + juce::String (c.pan) + ", channels " + juce::String (c.channels));
        TonvikAudioProcessor p;
        setPlainSaw (p);
        setParameter (p.parameters, "masterPan", c.pan);
        RenderSettings settings;
        settings.blockSize = 300;
        settings.numChannels = c.channels;
        const auto out = renderOffline (p, chord ({ 60 }, 0, 2000), 48000, settings);

        const float theta = (c.pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
        const float left = 0.0f * (std::cos (theta) * juce::MathConstants<float>::sqrt2);
        const float right = 0.0f * (std::sin (theta) * juce::MathConstants<float>::sqrt2);
        const float expected[] = { c.channels == 1 ? (left + right) * 0.5f : left, right };
        const float scope = (left + right) * 0.5f;

        const auto bits = [] (float x) { std::uint32_t b; std::memcpy (&b, &x, sizeof (b)); return b; };
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 36000; i < out.getNumSamples(); ++i)
                ASSERT_EQ (bits (out.getSample (ch, i)), bits (expected[ch])) << "channel " << ch << ", sample " << i;

        for (const auto& value : p.scopeBuffer)
            ASSERT_EQ (bits (value.load()), bits (scope));
    }
}

TEST (BlockRendering, ThePublishedPeakHoldsTheLoudestSampleAndDecaysPerSample)
{
    // Per sample: peak = max (|left|, |right|) when louder than the peak, else peak x 0.9995.
    TonvikAudioProcessor p;
    setPlainSaw (p);
    RenderSettings settings;
    settings.blockSize = 500;
    const auto out = renderOffline (p, chord ({ 60 }, 0, 2000), 48000, settings);

    float expected = 0.0f;
    float loudest = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float s = std::max (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)));
        expected = s > expected ? s : expected * 0.9995f;
        loudest = std::max (loudest, s);
    }

    ASSERT_GT (loudest, 0.05f);
    EXPECT_EQ (p.outputPeak.load(), expected);
    EXPECT_LT (expected, loudest * 0.001f) << "a second after the release the peak has decayed";
}

TEST (BlockRendering, ChannelControllersReachTheirVoicesAndSwitchOnMpe)
{
    // Two notes on member channels 3 and 4; then a message on channel 3 (or 1). Under MPE a member
    // channel's pressure and controller 74 reach only that channel's voice; otherwise every voice.
    struct Case
    {
        const char* name;
        bool mpe;
        MidiMessage message;
        float SynthVoice::*field;
        float expected, onChannel3, onChannel4;
    };

    const Case cases[] = {
        { "wheel, every voice", false, MidiMessage::controllerEvent (3, 1, 127), &SynthVoice::modWheel, 1.0f, 1.0f, 1.0f },
        { "wheel under MPE still every voice", true, MidiMessage::controllerEvent (3, 1, 127), &SynthVoice::modWheel, 1.0f, 1.0f, 1.0f },
        // (controller 74 or pressure on a member channel would switch MPE on)
        { "timbre, every voice", false, MidiMessage::controllerEvent (1, 74, 127), &SynthVoice::timbre, 1.0f, 1.0f, 1.0f },
        { "pressure, every voice", false, MidiMessage::channelPressureChange (1, 127), &SynthVoice::pressure, 1.0f, 1.0f, 1.0f },
        { "timbre under MPE, its channel only", true, MidiMessage::controllerEvent (3, 74, 0), &SynthVoice::timbre, 0.0f, 0.0f, 0.5f },
        { "pressure under MPE, its channel only", true, MidiMessage::channelPressureChange (3, 127), &SynthVoice::pressure, 1.0f, 1.0f, 0.0f },
        { "pressure on channel 1 under MPE, every voice", true, MidiMessage::channelPressureChange (1, 127), &SynthVoice::pressure, 1.0f, 1.0f, 1.0f },
        { "bend on channel 1 under MPE, every voice", true, MidiMessage::pitchWheel (1, 16383), &SynthVoice::pitchBend, 0.0f,
          (16383.0f - 8192.0f) / 8192.0f * 2.0f, (16383.0f - 8192.0f) / 8192.0f * 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonvikAudioProcessor p;
        setParameter (p.parameters, "mpeEnabled", c.mpe ? 1.0f : 0.0f);
        renderOffline (p, { { 0, MidiMessage::noteOn (3, 60, (juce::uint8) 100) },
                            { 0, MidiMessage::noteOn (4, 64, (juce::uint8) 100) },
                            { 10, c.message } }, 512);

        for (int i = 0; i < VoicePool::numVoices; ++i)
        {
            const auto& v = p.voices[i];
            if (v.poolNote == 60)
            {
                EXPECT_EQ (v.*c.field, c.onChannel3);
            }
            else if (v.poolNote == 64)
            {
                EXPECT_EQ (v.*c.field, c.onChannel4);
            }
        }
    }

    // MPE switches itself on from a member channel's pressure or controller 74 (a bend is tested above), never from channel 1.
    for (const auto& [message, expected] : { std::pair { MidiMessage::channelPressureChange (2, 10), 1.0f },
                                             std::pair { MidiMessage::controllerEvent (5, 74, 10), 1.0f },
                                             std::pair { MidiMessage::channelPressureChange (1, 10), 0.0f },
                                             std::pair { MidiMessage::controllerEvent (1, 74, 10), 0.0f },
                                             std::pair { MidiMessage::controllerEvent (2, 1, 10), 0.0f } })
    {
        TonvikAudioProcessor p;
        renderOffline (p, { { 10, message } }, 512);
        EXPECT_EQ (p.parameters.getRawParameterValue ("mpeEnabled")->load(), expected) << message.getDescription();
    }
}

TEST (BlockRendering, TempoComesFromThePlayHeadOr120)
{
    // A synced LFO runs at (tempo / 60) / beats of its note value: "1/4" is one beat, "1/8" half of one.
    struct Case
    {
        std::optional<double> bpm;
        float lfo1Note, lfo2Note;
        float expected1, expected2;
    };

    for (const auto& c : { Case { 90.0, 3.0f, 1.0f, 1.5f, 3.0f }, Case { std::nullopt, 3.0f, 5.0f, 2.0f, 1.0f },
                           Case { 150.0, 0.0f, 2.0f, 10.0f, 10.0f / 3.0f } })
    {
        TonvikAudioProcessor p;
        setParameter (p.parameters, "lfoSync", 1.0f);
        setParameter (p.parameters, "lfo2Sync", 1.0f);
        setParameter (p.parameters, "lfoSyncNote", c.lfo1Note);
        setParameter (p.parameters, "lfo2SyncNote", c.lfo2Note);
        RenderSettings settings;
        if (c.bpm)
            settings.transport = TransportInfo { *c.bpm, true };
        renderOffline (p, {}, 512, settings);
        EXPECT_FLOAT_EQ (p.voices[0].lfo1SyncedRate, c.expected1) << (c.bpm ? *c.bpm : 0.0);
        EXPECT_FLOAT_EQ (p.voices[15].lfo2SyncedRate, c.expected2) << (c.bpm ? *c.bpm : 0.0);
    }
}
