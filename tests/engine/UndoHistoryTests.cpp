// The undo history: push, undo and redo sequences, the bound of 32 entries, and how undo and redo
// update the processor's current patch.

#include "PatchTestSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "engine/UndoHistory.h"
#include "parameters/ParamIDs.h"

#include <gtest/gtest.h>

using namespace patch_test;

namespace
{
const juce::String cutoffId = ParamIDs::filterCutoff.getParamID();

/** A one-value snapshot; each label gets its own cutoff so an applied entry can be recognised. */
PatchSnapshot labelled (const juce::String& label, float cutoff)
{
    PatchSnapshot s;
    s.label = label;
    s.values[cutoffId] = cutoff;
    return s;
}

juce::String labelsOf (const UndoHistory& h)
{
    juce::StringArray labels;
    for (const auto& e : h.entries)
        labels.add (e.label);
    return labels.joinIntoString (" ");
}
} // namespace

TEST (UndoHistory, PushUndoAndRedoSequences)
{
    // Each step: an operation ("push <label>", "undo" or "redo"), what undo or redo returns, the
    // history's labels and cursor afterwards.
    struct Step { const char* op; bool result; const char* labels; int cursor; };
    const Step steps[] = {
        { "undo", false, "", -1 },
        { "redo", false, "", -1 },
        { "push pre-generate", true, "pre-generate", 0 },
        { "undo", false, "pre-generate", 0 },             // one entry: nothing to undo
        { "redo", false, "pre-generate", 0 },
        { "push Warm Pad", true, "pre-generate Warm Pad", 1 },
        { "undo", true, "pre-generate Warm Pad", 0 },
        { "undo", false, "pre-generate Warm Pad", 0 },
        { "redo", true, "pre-generate Warm Pad", 1 },
        { "redo", false, "pre-generate Warm Pad", 1 },
        { "push pre-knob", true, "pre-generate Warm Pad pre-knob", 2 },
        { "push knob", true, "pre-generate Warm Pad pre-knob knob", 3 },
        { "undo", true, "pre-generate Warm Pad pre-knob knob", 2 },
        { "undo", true, "pre-generate Warm Pad pre-knob knob", 1 },
        { "push pre-randomize", true, "pre-generate Warm Pad pre-randomize", 2 },   // the redo tail is gone
        { "redo", false, "pre-generate Warm Pad pre-randomize", 2 },
        { "push randomize", true, "pre-generate Warm Pad pre-randomize randomize", 3 },
        { "undo", true, "pre-generate Warm Pad pre-randomize randomize", 2 },
        { "undo", true, "pre-generate Warm Pad pre-randomize randomize", 1 },
        { "undo", true, "pre-generate Warm Pad pre-randomize randomize", 0 },
        { "push pre-preset", true, "pre-generate pre-preset", 1 },
    };

    TonvikAudioProcessor proc;
    float nextCutoff = 100.0f;

    for (const auto& step : steps)
    {
        const juce::String op (step.op);
        SCOPED_TRACE (op);

        if (op.startsWith ("push "))
        {
            proc.undoHistory.push (labelled (op.fromFirstOccurrenceOf ("push ", false, false), nextCutoff));
            nextCutoff += 100.0f;
        }
        else
        {
            const float before = rawValue (proc.parameters, cutoffId);
            const bool result = op == "undo" ? proc.undo() : proc.redo();
            EXPECT_EQ (result, step.result);

            // A step applies the entry it lands on; a refused step changes nothing.
            const float expected = result ? proc.undoHistory.entries[(size_t) proc.undoHistory.cursor].values[cutoffId] : before;
            EXPECT_EQ (rawValue (proc.parameters, cutoffId), expected);
        }

        EXPECT_EQ (labelsOf (proc.undoHistory), juce::String (step.labels));
        EXPECT_EQ (proc.undoHistory.cursor, step.cursor);
        EXPECT_EQ (proc.undoHistory.canUndo(), step.cursor > 0);
        EXPECT_EQ (proc.undoHistory.canRedo(), step.cursor >= 0 && step.cursor < (int) proc.undoHistory.entries.size() - 1);
    }
}

TEST (UndoHistory, KeepsTheNewest32Entries)
{
    UndoHistory h;
    for (int i = 0; i < 40; ++i)
    {
        h.push (labelled (juce::String (i), (float) i));
        EXPECT_EQ ((int) h.entries.size(), std::min (i + 1, 32));
        EXPECT_EQ (h.cursor, (int) h.entries.size() - 1);
    }

    EXPECT_EQ (h.entries.front().label, "8");
    EXPECT_EQ (h.entries.back().label, "39");

    // A push from inside a full history drops the redo tail first, then nothing more is trimmed.
    h.cursor = 20;
    h.push (labelled ("after-undo", 0.0f));
    EXPECT_EQ ((int) h.entries.size(), 22);
    EXPECT_EQ (h.cursor, 21);
    EXPECT_EQ (h.entries.front().label, "8");
    EXPECT_EQ (h.entries[20].label, "28");
    EXPECT_EQ (h.entries.back().label, "after-undo");
}

TEST (UndoHistory, PushStoresACopy)
{
    UndoHistory h;
    auto s = labelled ("pre-knob", 500.0f);
    h.push (s);
    s.values[cutoffId] = 900.0f;
    s.label = "changed";
    EXPECT_EQ (h.entries[0].values[cutoffId], 500.0f);
    EXPECT_EQ (h.entries[0].label, "pre-knob");
}

TEST (UndoHistory, UndoAndRedoReplaceTheCurrentPatchListsOnlyForServicePatches)
{
    TonvikAudioProcessor proc;

    auto servicePatch = [] (const juce::String& label, const juce::String& keyId, float cutoff)
    {
        auto s = labelled (label, cutoff);
        s.importantParams.push_back ({ keyId, "Key " + label, 0.0f, 1.0f, "%" });
        s.advancedParams.add (keyId);
        return s;
    };

    const auto glass = servicePatch ("Glass Bells", ParamIDs::filterReso.getParamID(), 1500.0f);
    const auto brass = servicePatch ("Bright Brass", ParamIDs::driveAmount.getParamID(), 2500.0f);

    // As the generation flow and a knob drag leave it: capture, patch, patch, pre-knob, knob.
    proc.undoHistory.push (labelled ("pre-generate", 1000.0f));
    proc.undoHistory.push (glass);
    proc.undoHistory.push (brass);
    proc.undoHistory.push (labelled ("pre-knob", 3000.0f));
    proc.undoHistory.push (labelled ("knob", 4000.0f));
    proc.currentPatch = brass;

    auto expectCurrent = [&] (const PatchSnapshot& listsFrom, float cutoff)
    {
        EXPECT_EQ (proc.currentPatch.label, listsFrom.label);
        ASSERT_EQ (proc.currentPatch.importantParams.size(), listsFrom.importantParams.size());
        EXPECT_EQ (proc.currentPatch.importantParams[0].id, listsFrom.importantParams[0].id);
        EXPECT_EQ (proc.currentPatch.importantParams[0].label, listsFrom.importantParams[0].label);
        EXPECT_EQ (proc.currentPatch.advancedParams, listsFrom.advancedParams);
        ASSERT_EQ (proc.currentPatch.values.size(), 1u);
        EXPECT_EQ (proc.currentPatch.values[cutoffId], cutoff);
    };

    // Undo to a capture: its values, but the knob grid keeps the controls of the current patch.
    ASSERT_TRUE (proc.undo());
    expectCurrent (brass, 3000.0f);

    // Undo to a service patch: everything comes from the entry.
    ASSERT_TRUE (proc.undo());
    expectCurrent (brass, 2500.0f);
    ASSERT_TRUE (proc.undo());
    expectCurrent (glass, 1500.0f);

    ASSERT_TRUE (proc.undo());
    expectCurrent (glass, 1000.0f);

    ASSERT_TRUE (proc.redo());
    expectCurrent (glass, 1500.0f);
    ASSERT_TRUE (proc.redo());
    expectCurrent (brass, 2500.0f);
    ASSERT_TRUE (proc.redo());
    expectCurrent (brass, 3000.0f);
}
