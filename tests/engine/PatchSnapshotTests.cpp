// Capturing and applying whole patches: every value comes back exactly, values are clamped, unknown
// identifiers and non-finite values are skipped, each write is one host gesture, and whole-patch
// writes are marked so that the macros leave the written patch alone.

#include "PatchTestSupport.h"

#include "engine/PatchSnapshot.h"
#include "engine/TonvikAudioProcessor.h"
#include "parameters/ParamIDs.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace patch_test;

namespace
{
// Gives the plain identifier string of a ParameterID, so a test can key a snapshot's values map
// with it.
juce::String idOf (const juce::ParameterID& id) { return id.getParamID(); }

// Used with -inf as well as inf for the non-finite inputs that applySnapshot must skip.
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (PatchSnapshot, CaptureHoldsEveryParameterInCodePointOrder)
{
    TonvikAudioProcessor proc;
    juce::Random random (11);
    // Randomises first, so the capture is compared against values that differ from the defaults.
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

    const auto capture = captureSnapshot (proc.parameters, "pre-generate");

    EXPECT_EQ (capture.label, "pre-generate");
    // A plain capture carries no knob-grid lists, only values.
    EXPECT_TRUE (capture.importantParams.empty());
    EXPECT_TRUE (capture.advancedParams.isEmpty());
    EXPECT_EQ ((int) capture.values.size(), ParamIDs::numParameters);
    EXPECT_TRUE (sameValues (capture.values, rawValues (proc.parameters)));

    // Walks go by character code: upper case before lower case, digits before letters.
    std::string previous;
    for (const auto& entry : capture.values)
    {
        const auto id = entry.first.toStdString();
        // Strictly less, so the walk also proves that no identifier appears twice.
        EXPECT_LT (previous, id);
        previous = id;
    }
    EXPECT_EQ (capture.values.begin()->first, "aEnvA");
}

TEST (PatchSnapshot, CaptureThenApplyGivesBackEveryValueExactly)
{
    TonvikAudioProcessor proc;
    juce::Random random (1234);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

        // Normalised values are recorded by parameter index, so after the restore each parameter
        // can be checked through the host-facing value as well as the raw one.
        std::vector<float> normalised;
        for (auto* p : proc.getParameters())
            normalised.push_back (p->getValue());

        const auto capture = captureSnapshot (proc.parameters, "pre-knob");
        // Overwrites with a second random patch so that the restore must actually move every value
        // back.
        applySnapshot (randomPatch (proc.parameters, random), proc.parameters);
        applySnapshot (capture, proc.parameters);

        EXPECT_TRUE (sameValues (rawValues (proc.parameters), capture.values));
        // Capturing again after the restore must give the same map, so capture and apply
        // round-trip both ways.
        EXPECT_TRUE (sameValues (captureSnapshot (proc.parameters, {}).values, capture.values));

        // Normalised values get a tolerance because they come from converting the raw value back
        // through each range; the raw values above are compared exactly.
        for (auto* p : proc.getParameters())
            EXPECT_NEAR (p->getValue(), normalised[(size_t) p->getParameterIndex()], 1.0e-6f);
    }
}

TEST (PatchSnapshot, ApplyClampsAndSkipsUnknownIdentifiersAndNonFiniteValues)
{
    // When written is false, expected is not read: the parameter must keep the value it had before
    // the apply, and the host must see no events for it.
    struct Case { juce::String id; float value; float expected; bool written; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { idOf (ParamIDs::filterCutoff), 1.0e6f, 20000.0f, true },   // above the maximum
        { idOf (ParamIDs::osc1Tune), -100.0f, -24.0f, true },       // below the minimum
        { idOf (ParamIDs::filterEnvAmt), -0.25f, -0.25f, true },
        { idOf (ParamIDs::fmOp1Ratio), 7.0f, 7.0f, true },          // a skewed range with an interval
        { idOf (ParamIDs::engine), 9.0f, 4.0f, true },              // past the last choice
        { idOf (ParamIDs::fxDelayEn), 1.0f, 1.0f, true },
        { idOf (ParamIDs::filterReso), nan, 0.2f, false },
        { idOf (ParamIDs::driveAmount), inf, -1.0f, false },
        { idOf (ParamIDs::outputGain), -inf, -1.0f, false },
    };

    TonvikAudioProcessor proc;
    const auto before = rawValues (proc.parameters);
    HostEventCounter host (proc);

    PatchSnapshot s;
    for (const auto& c : cases)
        s.values[c.id] = c.value;
    // An identifier with no parameter must be ignored without disturbing the cases above.
    s.values["noSuchParameter"] = 0.5f;

    applySnapshot (s, proc.parameters);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Skipped rows compare against the default read before the apply, because their expected
        // field is not used.
        const float expected = c.written ? c.expected : before.at (c.id);
        EXPECT_EQ (rawValue (proc.parameters, c.id), expected);
        // A written parameter counts exactly one gesture begin, one value change and one gesture
        // end, even when its value was clamped.
        EXPECT_EQ (host.beginsOf (c.id), c.written ? 1 : 0);
        EXPECT_EQ (host.endsOf (c.id), c.written ? 1 : 0);
        EXPECT_EQ (host.valuesOf (c.id), c.written ? 1 : 0);
    }

    // Nothing else moved.
    auto after = rawValues (proc.parameters);
    // Builds the full expected map from the defaults plus the written rows, so a write to any
    // other parameter fails the comparison.
    auto expectedAll = before;
    for (const auto& c : cases)
        if (c.written)
            expectedAll[c.id] = c.expected;
    EXPECT_TRUE (sameValues (after, expectedAll));
}

TEST (PatchSnapshot, UndoAcrossMacroMovesRestoresEveryValue)
{
    TonvikAudioProcessor proc;
    juce::Random random (77);
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

    // As a knob drag leaves it: the macros move between the two captures (here as the host would move them).
    proc.undoHistory.push (captureSnapshot (proc.parameters, "pre-knob"));
    // Copied out before the next push, because a push can change the entries vector.
    const auto before = proc.undoHistory.entries.back().values;

    // Every macro is moved while no whole-patch write is active, as host automation would move it.
    for (const auto* id : { &ParamIDs::macroAttack, &ParamIDs::macroRelease, &ParamIDs::macroDrive, &ParamIDs::macroMovement,
                            &ParamIDs::macroMix, &ParamIDs::macroBrightness, &ParamIDs::macroCharacter,
                            &ParamIDs::macroUnison, &ParamIDs::macroSpace })
        testing_support::setParameter (proc.parameters, id->getParamID(), random.nextFloat());

    proc.undoHistory.push (captureSnapshot (proc.parameters, "knob"));
    const auto after = proc.undoHistory.entries.back().values;

    // Undo steps from the "knob" entry back to "pre-knob"; every value must match that capture,
    // including those the macro moves may have changed.
    ASSERT_TRUE (proc.undo());
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), before));
    ASSERT_TRUE (proc.redo());
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), after));
}

TEST (PatchSnapshot, WholePatchWritesAreMarkedForTheMacros)
{
    TonvikAudioProcessor proc;
    const auto macroId = idOf (ParamIDs::macroAttack);

    // Records, at each change of a macro, whether it arrived inside a whole-patch write.
    struct MacroWatch : juce::AudioProcessorValueTreeState::Listener
    {
        explicit MacroWatch (juce::AudioProcessorValueTreeState& s) : state (s) {}
        // Checks isActive at the moment of each change, so it shows whether the change arrived
        // inside a ScopedPatchWrite.
        void parameterChanged (const juce::String&, float) override { marks.push_back (ScopedPatchWrite::isActive (state)); }
        juce::AudioProcessorValueTreeState& state;
        std::vector<bool> marks;
    } watch (proc.parameters);
    proc.parameters.addParameterListener (macroId, &watch);

    juce::MemoryBlock savedState;
    // The macro is at 0.9 when the state is saved, so restoring it later still changes the macro
    // after the ramp has left it near 0.8.
    testing_support::setParameter (proc.parameters, macroId, 0.9f);
    proc.getStateInformation (savedState);

    // Builds a one-value snapshot that moves only the watched macro.
    auto macroAt = [&] (float v) { PatchSnapshot s; s.label = "preset"; s.values[macroId] = v; return s; };

    struct Action { const char* name; std::function<void()> run; bool marked; };
    // Runs in order, and each action leaves the macro at a new value, so the next action has
    // something to change.
    const std::vector<Action> actions {
        { "host automation", [&] { testing_support::setParameter (proc.parameters, macroId, 0.1f); }, false },
        { "applySnapshot", [&] { applySnapshot (macroAt (0.2f), proc.parameters); }, true },
        { "undo", [&] { proc.undoHistory.push (macroAt (0.3f)); proc.undoHistory.push (macroAt (0.4f)); proc.undo(); }, true },
        { "redo", [&] { proc.redo(); }, true },
        { "preset defaults", [&] { proc.applyPreset (PatchSnapshot {}); }, true },
        { "ramp step", [&] { proc.parameterRamp.start (macroAt (0.8f)); proc.parameterRamp.timerCallback(); }, true },
        { "host state restore", [&] { proc.setStateInformation (savedState.getData(), (int) savedState.getSize()); }, true },
    };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.name);
        watch.marks.clear();
        action.run();
        // Makes sure every action really moved the macro, so the checks below are not passed
        // vacuously.
        ASSERT_FALSE (watch.marks.empty());
        for (bool m : watch.marks)
            EXPECT_EQ (m, action.marked);
    }

    // Every scope opened by the actions has closed again.
    EXPECT_FALSE (ScopedPatchWrite::isActive (proc.parameters));
    // Stops the ramp left running by the ramp step.
    proc.parameterRamp.stop();
    // watch was declared after proc, so it is destroyed first; the listener is removed before
    // that.
    proc.parameters.removeParameterListener (macroId, &watch);
}

TEST (PatchSnapshot, PatchWriteScopesNestAndBelongToOneThreadAndOneState)
{
    TonvikAudioProcessor a, b;
    EXPECT_FALSE (ScopedPatchWrite::isActive (a.parameters));
    {
        const ScopedPatchWrite outer (a.parameters);
        {
            const ScopedPatchWrite inner (b.parameters);
            EXPECT_TRUE (ScopedPatchWrite::isActive (a.parameters));
            EXPECT_TRUE (ScopedPatchWrite::isActive (b.parameters));
        }
        EXPECT_TRUE (ScopedPatchWrite::isActive (a.parameters));
        // Leaving the inner scope clears only b's mark; a's outer scope still holds.
        EXPECT_FALSE (ScopedPatchWrite::isActive (b.parameters));

        // Starts as true, so the check passes only if the other thread actually reads false.
        bool seenOnOtherThread = true;
        std::thread other ([&] { seenOnOtherThread = ScopedPatchWrite::isActive (a.parameters); });
        other.join();
        EXPECT_FALSE (seenOnOtherThread);
    }
    EXPECT_FALSE (ScopedPatchWrite::isActive (a.parameters));
}
