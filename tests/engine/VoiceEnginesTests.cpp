// Every engine through the whole voice: a held note sounds, stays finite and bounded, and the
// output returns to exact silence after the release.

#include "engine/TonvikAudioProcessor.h"
#include "support/SignalAnalysis.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (VoiceEngines, EachEngineSoundsWhileHeldAndFallsSilentAfterRelease)
{
    for (int engine = 0; engine < 5; ++engine)
    {
        TonvikAudioProcessor p;
        setParameter (p.parameters, "engine", (float) engine);
        setParameter (p.parameters, "fxChorusEn", 0.0f);
        setParameter (p.parameters, "fxReverbEn", 0.0f);
        setParameter (p.parameters, "aEnvR", 0.05f);
        setParameter (p.parameters, "ksDecay", 0.3f);

        const int64_t sr = 48000;
        std::vector<TimedMidi> events;
        for (int n : { 48, 60, 67 })
        {
            events.push_back ({ 0, juce::MidiMessage::noteOn (1, n, (juce::uint8) 110) });
            events.push_back ({ sr, juce::MidiMessage::noteOff (1, n) });
        }
        const auto out = renderOffline (p, events, sr * 4);

        SCOPED_TRACE (engineNames[engine]);
        ASSERT_TRUE (allFinite (out));
        EXPECT_GT (peakOf (out, 0, (int) sr / 2), 0.01f);
        EXPECT_LE (peakOf (out), 1.5f);
        // Karplus-Strong and granular ring or finish their grains on their own; every engine is
        // silent well within three seconds of the release at this short envelope.
        EXPECT_EQ (peakOf (out, (int) sr * 3, (int) sr), 0.0f);
    }
}

TEST (VoiceEngines, FmAndAdditiveFollowTheNotePitch)
{
    // Operator 1 alone (the default FM patch) and the additive "Sine Stack" both put their
    // fundamental at the note's frequency.
    struct Case { int engine; float addPreset; };
    for (const auto& c : { Case { 1, 0.0f }, Case { 4, 10.0f } })
    {
        TonvikAudioProcessor p;
        setParameter (p.parameters, "engine", (float) c.engine);
        setParameter (p.parameters, "addPreset", c.addPreset);
        setParameter (p.parameters, "addDriftAmount", 0.0f);
        setParameter (p.parameters, "filterCutoff", 20000.0f);
        setParameter (p.parameters, "filterEnvAmt", 0.0f);
        setParameter (p.parameters, "lfoAmount", 0.0f);
        setParameter (p.parameters, "fxChorusEn", 0.0f);
        setParameter (p.parameters, "fxReverbEn", 0.0f);

        const auto out = renderOffline (p, { { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) } }, 48000);
        const float* x = out.getReadPointer (0) + 24000;
        const double at220 = toneMagnitude (x, 16384, 220.0, 48000.0);
        const double off = toneMagnitude (x, 16384, 233.08, 48000.0);
        EXPECT_GT (at220, 10.0 * off) << "engine " << c.engine;
        EXPECT_GT (at220, 0.003) << "engine " << c.engine;
    }
}
