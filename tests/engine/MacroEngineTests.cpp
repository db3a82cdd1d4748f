// The nine macros: the values they write into their targets and the change gestures around them.

#include "engine/MacroEngine.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{
// Reads the plain value (seconds, dB, voice count) from the tree's atomic rather than the
// normalised 0..1 value, so expectations can be written in the targets' own units; callers pass
// only ids the processor defines.
float rawValue (TonvikAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Records the host notifications of a processor's parameters as "begin id", "value id", "end id". */
struct HostNotificationLog : juce::AudioProcessorListener
{
    // Registering in the constructor and removing in the destructor limits the log to
    // notifications sent while it lives, so set-up writes made before it is built are not
    // recorded.
    explicit HostNotificationLog (TonvikAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotificationLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("value", index); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void add (const char* what, int index)
    {
        // The processor's own macro notifications are dropped here, so the entries hold only the
        // target writes the macro triggers, not the gesture around the macro itself.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->paramID;
        if (! id.startsWith ("macro"))
            entries.add (juce::String (what) + " " + id);
    }

    TonvikAudioProcessor& processor;
    juce::StringArray entries;
};
} // namespace

TEST (MacroEngine, MacrosWriteTheirTargetsByTheirFormulas)
{
    struct Target
    {
        const char* id;
        float plainValue;
    };

    struct Case
    {
        const char* macro;
        float value;
        std::vector<Target> targets;
    };

    // Built from the same expression the macro uses, 2·0.5^1.6 + 0.03 = 2·0.3299 + 0.03, so the
    // comparison below is exact in float; the assertion keeps the commented figure honest.
    const float release05 = 2.0f * std::pow (0.5f, 1.6f) + 0.03f;   // about 0.6898 s
    ASSERT_NEAR (release05, 0.6898f, 1.0e-4f);

    // The rows sample each curve at its ends and where it turns: attack fits 0.8·v² + 0.0005 (0.5
    // gives 0.2005), drive tone runs 0.4 + 0.3·v, and unison spread is 30·v while the voice count
    // steps up just past each quarter (0.25 → 0, 0.26 → 1, 0.51 → 2).
    const Case cases[] = {
        { "macroAttack", 0.0f, { { "aEnvA", 0.0005f }, { "fEnvA", 0.0005f } } },
        { "macroAttack", 1.0f, { { "aEnvA", 0.8005f }, { "fEnvA", 0.8005f } } },
        { "macroAttack", 0.5f, { { "aEnvA", 0.2005f }, { "fEnvA", 0.2005f } } },
        { "macroRelease", 0.5f, { { "aEnvR", release05 }, { "fEnvR", release05 } } },
        { "macroRelease", 1.0f, { { "aEnvR", 2.03f }, { "fEnvR", 2.03f } } },
        { "macroRelease", 0.0f, { { "aEnvR", 0.03f }, { "fEnvR", 0.03f } } },
        { "macroDrive", 0.0f, { { "driveAmount", 0.0f }, { "driveTone", 0.4f } } },
        { "macroDrive", 1.0f, { { "driveAmount", 1.0f }, { "driveTone", 0.7f } } },
        { "macroMovement", 1.0f, { { "lfoAmount", 1.0f }, { "lfoRate", 6.0f } } },
        { "macroMovement", 0.0f, { { "lfoAmount", 0.0f }, { "lfoRate", 0.5f } } },
        { "macroMix", 0.0f, { { "mixOsc1", 1.0f }, { "mixOsc2", 0.3f } } },
        { "macroMix", 1.0f, { { "mixOsc1", 0.3f }, { "mixOsc2", 1.0f } } },
        { "macroBrightness", 1.0f, { { "fxPeq3Gain", 12.0f } } },
        { "macroBrightness", 0.0f, { { "fxPeq3Gain", -6.0f } } },
        { "macroCharacter", 0.7f, { { "oscDrift", 0.7f } } },
        { "macroUnison", 0.25f, { { "osc1Unison", 0.0f }, { "osc2Unison", 0.0f }, { "osc1Spread", 7.5f }, { "osc2Spread", 7.5f } } },
        { "macroUnison", 0.26f, { { "osc1Unison", 1.0f }, { "osc2Unison", 1.0f }, { "osc1Spread", 7.8f }, { "osc2Spread", 7.8f } } },
        { "macroUnison", 0.51f, { { "osc1Unison", 2.0f }, { "osc2Unison", 2.0f }, { "osc1Spread", 15.3f }, { "osc2Spread", 15.3f } } },
        { "macroUnison", 1.0f, { { "osc1Unison", 3.0f }, { "osc2Unison", 3.0f }, { "osc1Spread", 30.0f }, { "osc2Spread", 30.0f } } },
        { "macroSpace", 1.0f, { { "fxReverbMix", 1.0f }, { "fxDelayMix", 0.6f } } },
        { "macroSpace", 0.5f, { { "fxReverbMix", 0.5f }, { "fxDelayMix", 0.3f } } },
    };

    // A fresh processor per case keeps one case's macro and target writes from leaking into the
    // next.
    for (const auto& c : cases)
    {
        TonvikAudioProcessor p;
        // Move away first, so the macro changes whatever its default.
        setParameter (p.parameters, c.macro, c.value > 0.5f ? 0.0f : 1.0f);
        setParameter (p.parameters, c.macro, c.value);

        // The tolerance scales with the target's size, so 30.0 allows 3e-4 while values below 1
        // keep an absolute 1e-5.
        for (const auto& t : c.targets)
            EXPECT_NEAR (rawValue (p, t.id), t.plainValue, 1.0e-5f * std::max (1.0f, std::abs (t.plainValue)))
                << c.macro << " = " << c.value << " -> " << t.id;
    }
}

TEST (MacroEngine, EachTargetIsWrittenInsideItsOwnChangeGestureInOrder)
{
    TonvikAudioProcessor p;
    // Parking the macro at 0 before the log exists makes the later move to 1 a real change, and
    // keeps this set-up write out of the log.
    setParameter (p.parameters, "macroUnison", 0.0f);

    HostNotificationLog log (p);
    setParameter (p.parameters, "macroUnison", 1.0f);

    // Each target gets its own begin, value and end with nothing interleaved, and targets come in
    // the order the unison macro lists them.
    const juce::StringArray expected {
        "begin osc1Unison", "value osc1Unison", "end osc1Unison",
        "begin osc2Unison", "value osc2Unison", "end osc2Unison",
        "begin osc1Spread", "value osc1Spread", "end osc1Spread",
        "begin osc2Spread", "value osc2Spread", "end osc2Spread",
    };
    EXPECT_EQ (log.entries, expected);
}

TEST (MacroEngine, TargetsStayEditableUntilTheMacroMovesAgain)
{
    TonvikAudioProcessor p;
    setParameter (p.parameters, "macroDrive", 0.5f);
    EXPECT_FLOAT_EQ (rawValue (p, "driveAmount"), 0.5f);

    // A manual edit sticks; the macro does not reassert its value while it stays at 0.5.
    setParameter (p.parameters, "driveAmount", 0.9f);
    EXPECT_FLOAT_EQ (rawValue (p, "driveAmount"), 0.9f);

    // Moving the macro overwrites the edit: at 0.6 drive amount follows to 0.6 and tone becomes
    // 0.4 + 0.3·0.6 = 0.58.
    setParameter (p.parameters, "macroDrive", 0.6f);
    EXPECT_FLOAT_EQ (rawValue (p, "driveAmount"), 0.6f);
    EXPECT_FLOAT_EQ (rawValue (p, "driveTone"), 0.58f);
}

TEST (MacroEngine, WholePatchWritesLeaveTheTargetsAlone)
{
    TonvikAudioProcessor p;
    setParameter (p.parameters, "fxReverbMix", 0.1f);

    {
        // While this guard is in scope, a macro change updates only the macro; once it closes, the
        // next real macro move (0.8 below) writes the target again.
        const ScopedPatchWrite patchWrite (p.parameters);
        setParameter (p.parameters, "macroSpace", 0.9f);
    }
    EXPECT_FLOAT_EQ (rawValue (p, "fxReverbMix"), 0.1f);

    setParameter (p.parameters, "macroSpace", 0.8f);
    EXPECT_FLOAT_EQ (rawValue (p, "fxReverbMix"), 0.8f);
}

TEST (MacroEngine, OnlyMacroIdentifiersWriteAndMissingTargetsAreSkipped)
{
    // writesFor reports how many targets a macro would write: none for non-macro ids, for the
    // wrong case, or for a NaN value, and four for unison.
    EXPECT_EQ (MacroEngine::writesFor ("filterCutoff", 0.5f).count, 0);
    EXPECT_EQ (MacroEngine::writesFor ("macroattack", 0.5f).count, 0);   // identifiers match with case
    EXPECT_EQ (MacroEngine::writesFor ("macroUnison", 0.5f).count, 4);
    EXPECT_EQ (MacroEngine::writesFor ("macroSpace", std::nanf ("")).count, 0);

    TonvikAudioProcessor p;
    const float cutoff = rawValue (p, "filterCutoff");
    // apply returns false for an id that is not a macro and writes nothing.
    EXPECT_FALSE (MacroEngine::apply (p.parameters, "filterCutoff", 0.0f));
    EXPECT_EQ (rawValue (p, "filterCutoff"), cutoff);

    // Missing targets: nothing happens, nothing fails.
    MacroEngine::setParameterPlain (p.parameters, "noSuchParameter", 1.0f);
    MacroEngine::setParameterNormalised (p.parameters, "noSuchParameter", 1.0f);

    // Written values are clamped to the target's range.
    MacroEngine::setParameterPlain (p.parameters, "fxPeq3Gain", 40.0f);
    // 40 dB lands at the range's top of 18.
    EXPECT_FLOAT_EQ (rawValue (p, "fxPeq3Gain"), 18.0f);
    // The normalised write is clamped to 0 before it reaches the parameter.
    MacroEngine::setParameterNormalised (p.parameters, "driveAmount", -3.0f);
    EXPECT_FLOAT_EQ (rawValue (p, "driveAmount"), 0.0f);
}
