// The parameter ramp (15 raised-cosine steps, one gesture per parameter) and preset application
// (defaults first, the named values morphed in, two history entries). The ramp's timer is driven
// by calling its callback, one call per 33 ms step.

#include "PatchTestSupport.h"

#include "engine/ParameterRamp.h"
#include "engine/PatchSnapshot.h"
#include "engine/TonvikAudioProcessor.h"
#include "parameters/ParamIDs.h"

#include <gtest/gtest.h>

#include <limits>

using namespace patch_test;

namespace
{
juce::String idOf (const juce::ParameterID& id) { return id.getParamID(); }

// Each of these identifiers is read once, when the test binary starts, and every test below shares
// it; the four cover a linear range, a logarithmic range, a switch and a choice.
const juce::String reso = idOf (ParamIDs::filterReso);       // linear 0..1
const juce::String cutoff = idOf (ParamIDs::filterCutoff);   // 20..20000 Hz, logarithmic travel
const juce::String delayOn = idOf (ParamIDs::fxDelayEn);     // switch, off by default
const juce::String engine = idOf (ParamIDs::engine);         // five choices

// Builds a patch that holds only the given pairs under the given label; parameters it leaves out
// stay out of the ramp or preset it is fed to.
PatchSnapshot patchOf (std::initializer_list<std::pair<const juce::String, float>> values, const juce::String& label = "target")
{
    PatchSnapshot s;
    s.label = label;
    s.values = values;
    return s;
}

// Runs the ramp synchronously: each call to its timer callback is one step, so no timer or message
// loop is needed, and fifteen calls finish a ramp.
void runSteps (ParameterRamp& ramp, int steps)
{
    for (int i = 0; i < steps; ++i)
        ramp.timerCallback();
}

/** Values a freshly built processor starts with. */
const std::map<juce::String, float>& defaultValues()
{
    // The lambda runs once, on the first call, building a throwaway processor whose raw values
    // become the shared reference for defaults in every later test.
    static const auto values = [] { TonvikAudioProcessor fresh; return rawValues (fresh.parameters); }();
    return values;
}
} // namespace

TEST (ParameterRamp, FifteenRaisedCosineStepsLinearInPlainUnits)
{
    // Weight k fits (1 − cos(πk/15)) / 2: for k = 5, cos 60° = 0.5 gives 0.25, and k = 15 gives
    // exactly 1, so the last step lands on the target.
    const float weights[ParameterRamp::numSteps] = { 0.01093f, 0.04323f, 0.09549f, 0.16543f, 0.25f,
                                                      0.34549f, 0.44774f, 0.55226f, 0.65451f, 0.75f,
                                                      0.83457f, 0.90451f, 0.95677f, 0.98907f, 1.0f };

    TonvikAudioProcessor proc;
    // The start values are set by an immediate apply, so the ramp begins from known values: reso
    // 0, cutoff 100 Hz, delay off.
    applySnapshot (patchOf ({ { reso, 0.0f }, { cutoff, 100.0f }, { delayOn, 0.0f } }), proc.parameters);

    proc.parameterRamp.start (patchOf ({ { reso, 1.0f }, { cutoff, 10000.0f }, { delayOn, 1.0f } }));
    EXPECT_TRUE (proc.parameterRamp.isRunning());
    EXPECT_EQ (rawValue (proc.parameters, reso), 0.0f);   // the start itself sets nothing

    // Step numbers start at 1 because the first callback applies the first weight, not zero.
    for (int step = 1; step <= ParameterRamp::numSteps; ++step)
    {
        SCOPED_TRACE (step);
        proc.parameterRamp.timerCallback();
        const float w = weights[step - 1];
        EXPECT_NEAR (rawValue (proc.parameters, reso), w, 6.0e-6f);
        // Cutoff is checked as 100 + 9900·w, so step 5 expects 2575 Hz; the tolerance scales the
        // reso bound by the 9900 Hz span, about 0.06 Hz.
        EXPECT_NEAR (rawValue (proc.parameters, cutoff), 100.0f + 9900.0f * w, 9900.0f * 6.0e-6f);   // even in hertz
        // The switch is off through step 7 (weight 0.44774) and on from step 8 (weight 0.55226).
        EXPECT_EQ (rawValue (proc.parameters, delayOn), step >= 8 ? 1.0f : 0.0f);                  // flips past one half
    }

    EXPECT_EQ (rawValue (proc.parameters, reso), 1.0f);
    EXPECT_EQ (rawValue (proc.parameters, cutoff), 10000.0f);
    EXPECT_FALSE (proc.parameterRamp.isRunning());
}

TEST (ParameterRamp, EveryParameterEndsWhereAnImmediateApplyWouldPutIt)
{
    TonvikAudioProcessor proc, reference;
    // A fixed seed makes the random patches repeat on every run.
    juce::Random random (5);

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

        auto target = randomPatch (proc.parameters, random);
        // Out-of-range and unknown entries test that the ramp clamps and skips exactly as an
        // immediate apply does; the two checks below give the clamped results, 20000 Hz and choice
        // 0.
        target.values[cutoff] = 1.0e6f;   // above the maximum
        target.values[engine] = -3.0f;    // below the first choice
        target.values["notAParameter"] = 1.0f;

        proc.parameterRamp.start (target);
        runSteps (proc.parameterRamp, ParameterRamp::numSteps);
        EXPECT_FALSE (proc.parameterRamp.isRunning());

        // The reference processor gets the same target at once, so any difference shows a ramp
        // that ends somewhere else.
        applySnapshot (target, reference.parameters);
        EXPECT_TRUE (sameValues (rawValues (proc.parameters), rawValues (reference.parameters)));
        EXPECT_EQ (rawValue (proc.parameters, cutoff), 20000.0f);
        EXPECT_EQ (rawValue (proc.parameters, engine), 0.0f);
    }
}

TEST (ParameterRamp, OneGesturePerParameterAndFifteenValueChanges)
{
    TonvikAudioProcessor proc;
    HostEventCounter host (proc);

    // Starting opens one gesture per targeted parameter but writes no value yet.
    proc.parameterRamp.start (patchOf ({ { reso, 0.9f }, { cutoff, 500.0f }, { engine, 3.0f } }));
    for (const auto& id : { reso, cutoff, engine })
    {
        EXPECT_EQ (host.beginsOf (id), 1);
        EXPECT_EQ (host.endsOf (id), 0);
        EXPECT_EQ (host.valuesOf (id), 0);
    }

    // After fourteen steps the gestures must still be open; only the fifteenth step closes them.
    runSteps (proc.parameterRamp, ParameterRamp::numSteps - 1);
    EXPECT_EQ (host.endsOf (reso), 0);   // still inside the gesture before the last step

    proc.parameterRamp.timerCallback();
    for (const auto& id : { reso, cutoff, engine })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (host.beginsOf (id), 1);
        EXPECT_EQ (host.endsOf (id), 1);
        EXPECT_EQ (host.valuesOf (id), ParameterRamp::numSteps);
    }

    // Nothing else was touched; a stray tick after the end writes nothing.
    proc.parameterRamp.timerCallback();
    int others = 0;
    for (size_t i = 0; i < host.values.size(); ++i)
        others += host.values[i] + host.begins[i] + host.ends[i];
    // Each of the three parameters gets one begin, fifteen values and one end, 17 events, so 51 in
    // total proves no other parameter was touched and the extra tick wrote nothing.
    EXPECT_EQ (others, 3 * (ParameterRamp::numSteps + 2));
}

TEST (ParameterRamp, ANewRampEndsTheOldGesturesAndStartsFromWhereTheParametersAre)
{
    TonvikAudioProcessor proc;
    HostEventCounter host (proc);
    applySnapshot (patchOf ({ { reso, 0.0f }, { cutoff, 1000.0f } }), proc.parameters);
    // This counter is made after the setup apply, so it counts only the ramps' events.
    const HostEventCounter fromHere (proc);

    auto& ramp = proc.parameterRamp;
    ramp.start (patchOf ({ { reso, 1.0f } }, "preset"));
    runSteps (ramp, 5);
    const float resoAfterFive = rawValue (proc.parameters, reso);
    // Five steps from 0 toward 1 reach weight 0.25.
    EXPECT_NEAR (resoAfterFive, 0.25f, 1.0e-6f);

    // An empty start leaves the running ramp alone.
    ramp.start (PatchSnapshot {});
    // The step count is unchanged at 5, so the empty patch neither restarted nor stopped the ramp.
    EXPECT_EQ (ramp.getCurrentStep(), 5);
    EXPECT_TRUE (ramp.isRunning());

    // A generated patch arrives: the preset's ramp is replaced.
    ramp.start (patchOf ({ { reso, 0.5f }, { cutoff, 4000.0f } }, "generated"));
    // Replacing the ramp resets the step to 0, ends the old reso gesture and opens a new one: two
    // begins, one end.
    EXPECT_EQ (ramp.getCurrentStep(), 0);
    EXPECT_EQ (fromHere.beginsOf (reso), 2);
    EXPECT_EQ (fromHere.endsOf (reso), 1);

    ramp.timerCallback();
    // The new ramp starts from the value reached, 0.25, so its first step gives 0.25 + 0.25 ×
    // 0.01093.
    EXPECT_NEAR (rawValue (proc.parameters, reso), resoAfterFive + (0.5f - resoAfterFive) * 0.01093f, 1.0e-6f);

    runSteps (ramp, ParameterRamp::numSteps - 1);
    EXPECT_EQ (rawValue (proc.parameters, reso), 0.5f);
    EXPECT_EQ (rawValue (proc.parameters, cutoff), 4000.0f);
    EXPECT_EQ (fromHere.beginsOf (reso), 2);
    EXPECT_EQ (fromHere.endsOf (reso), 2);
    EXPECT_EQ (fromHere.beginsOf (cutoff), 1);
    EXPECT_EQ (fromHere.endsOf (cutoff), 1);
    // Reso got five values from the first ramp and fifteen from the second.
    EXPECT_EQ (fromHere.valuesOf (reso), 5 + ParameterRamp::numSteps);
}

TEST (ParameterRamp, AReleasedParameterStaysWhereItStandsAndTheOthersGoOn)
{
    TonvikAudioProcessor proc;
    applySnapshot (patchOf ({ { reso, 0.0f }, { cutoff, 1000.0f } }), proc.parameters);
    HostEventCounter host (proc);
    // The finished count is read first because the processor may already report earlier ramps.
    const int finishedBefore = proc.parameterRamp.getFinishedRampCount();

    auto& ramp = proc.parameterRamp;
    ramp.start (patchOf ({ { reso, 1.0f }, { cutoff, 4000.0f } }));
    EXPECT_EQ (ramp.getTargetValues(), (std::map<juce::String, float> { { cutoff, 4000.0f }, { reso, 1.0f } }));
    runSteps (ramp, 5);

    // A hand takes the cutoff: its gesture ends, and the ramp writes it no more.
    applySnapshot (patchOf ({ { cutoff, 300.0f } }), proc.parameters);
    const HostEventCounter fromHere (proc);
    ramp.release (cutoff);
    ramp.release (delayOn); // not moved by the ramp: nothing happens
    // Release drops the parameter from the targets, so the later steps skip it.
    EXPECT_EQ (ramp.getTargetValues(), (std::map<juce::String, float> { { reso, 1.0f } }));
    EXPECT_EQ (fromHere.endsOf (cutoff), 1);
    EXPECT_EQ (fromHere.endsOf (delayOn), 0);

    runSteps (ramp, ParameterRamp::numSteps - 5);
    EXPECT_EQ (rawValue (proc.parameters, cutoff), 300.0f);
    EXPECT_EQ (rawValue (proc.parameters, reso), 1.0f);
    EXPECT_EQ (fromHere.valuesOf (cutoff), 0);
    // One begin came from the ramp's start, one from the direct write.
    EXPECT_EQ (host.beginsOf (cutoff), 2); // the ramp's and the write's own
    // One end came from the direct write, one from the release.
    EXPECT_EQ (host.endsOf (cutoff), 2);
    EXPECT_EQ (host.endsOf (reso), 1);
    EXPECT_FALSE (ramp.isRunning());
    EXPECT_TRUE (ramp.getTargetValues().empty());
    EXPECT_EQ (ramp.getFinishedRampCount(), finishedBefore + 1) << "the ramp still ends as one that has finished";
}

TEST (ParameterRamp, NonFiniteTargetsAreLeftOut)
{
    TonvikAudioProcessor proc;
    HostEventCounter host (proc);
    const float before = rawValue (proc.parameters, reso);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // Cutoff shares the patch so the ramp still runs; only the non-finite reso entry must be
        // dropped.
        proc.parameterRamp.start (patchOf ({ { reso, bad }, { cutoff, 800.0f } }));
        runSteps (proc.parameterRamp, ParameterRamp::numSteps);
        EXPECT_EQ (rawValue (proc.parameters, reso), before);
        EXPECT_EQ (rawValue (proc.parameters, cutoff), 800.0f);
    }

    // Zero events in total means the dropped entry got no gesture at all, not just no value.
    EXPECT_EQ (host.beginsOf (reso) + host.valuesOf (reso) + host.endsOf (reso), 0);

    // A patch with nothing usable starts nothing.
    proc.parameterRamp.start (patchOf ({ { reso, std::numeric_limits<float>::quiet_NaN() }, { "notAParameter", 1.0f } }));
    EXPECT_FALSE (proc.parameterRamp.isRunning());
}

TEST (ParameterRamp, UndoRedoAndApplySnapshotStopTheRampFirst)
{
    const auto older = patchOf ({ { reso, 0.2f }, { cutoff, 500.0f } }, "pre-generate");
    const auto newer = patchOf ({ { reso, 0.8f }, { cutoff, 5000.0f } }, "Night Drive");
    const auto other = patchOf ({ { reso, 0.33f } }, "other");

    struct Case { const char* name; std::function<void (TonvikAudioProcessor&)> run; float reso, cutoff; };
    const std::vector<Case> cases {
        { "undo", [] (TonvikAudioProcessor& p) { EXPECT_TRUE (p.undo()); }, 0.2f, 500.0f },
        { "redo", [] (TonvikAudioProcessor& p) { EXPECT_TRUE (p.redo()); }, 0.8f, 5000.0f },
        { "applySnapshot", [&] (TonvikAudioProcessor& p) { p.applySnapshot (other); }, 0.33f, -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonvikAudioProcessor proc;
        // Two history entries; the redo case moves the cursor back to the first so there is
        // something to redo.
        proc.undoHistory.push (older);
        proc.undoHistory.push (newer);
        if (juce::String (c.name) == "redo")
            proc.undoHistory.cursor = 0;

        HostEventCounter host (proc);
        proc.parameterRamp.start (patchOf ({ { reso, 1.0f }, { cutoff, 20000.0f }, { engine, 2.0f } }));
        // Four steps leave every ramped parameter part way, so a ramp that kept running would show
        // in the values below.
        runSteps (proc.parameterRamp, 4);
        const float cutoffMidRamp = rawValue (proc.parameters, cutoff);

        c.run (proc);
        EXPECT_FALSE (proc.parameterRamp.isRunning());
        // Stopping the ramp must close each gesture it opened.
        EXPECT_EQ (host.begins, host.ends);

        // Stray ticks write nothing more: the applied values stay.
        const auto applied = rawValues (proc.parameters);
        runSteps (proc.parameterRamp, ParameterRamp::numSteps);
        EXPECT_TRUE (sameValues (rawValues (proc.parameters), applied));
        EXPECT_EQ (applied.at (reso), c.reso);
        // The minus-one entry marks the applySnapshot case, whose patch leaves cutoff out: cutoff
        // must stay at its mid-ramp value.
        EXPECT_EQ (applied.at (cutoff), c.cutoff < 0.0f ? cutoffMidRamp : c.cutoff);
    }
}

TEST (ApplyPreset, DefaultsFirstThenTheNamedValuesMorphInWithTwoHistoryEntries)
{
    TonvikAudioProcessor proc;
    juce::Random random (200);
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

    // The current patch came from the service; the history already holds a generation.
    auto generated = randomPatch (proc.parameters, random, "Warm Pad");
    // The service's extra parameter lists are filled here so the checks after the load can show
    // the preset clears them.
    generated.importantParams.push_back ({ cutoff, "Cutoff", 20.0f, 20000.0f, "Hz" });
    generated.advancedParams.add (reso);
    proc.undoHistory.push (captureSnapshot (proc.parameters, "pre-generate"));
    proc.undoHistory.push (generated);
    proc.currentPatch = generated;

    // A preset that names 200 of the 264 parameters: every fourth one is left out, up to 64.
    PatchSnapshot preset;
    preset.label = "Glass Keys";
    int position = 0, leftOut = 0;
    for (const auto& [id, value] : randomPatch (proc.parameters, random).values)
    {
        // Positions 1, 5, 9, … are left out; 264 parameters hold 66 such positions, the cap stops
        // at 64, leaving 200 named, provided the random patch names every parameter.
        if (position++ % 4 == 1 && leftOut < 64)
            ++leftOut;
        else
            preset.values[id] = value;
    }
    ASSERT_EQ ((int) preset.values.size(), 200);

    const auto before = rawValues (proc.parameters);
    HostEventCounter host (proc);
    proc.applyPreset (preset);

    // Two entries: every value before the load, then the preset as given.
    ASSERT_EQ (proc.undoHistory.entries.size(), 4u);
    EXPECT_EQ (proc.undoHistory.cursor, 3);
    EXPECT_EQ (proc.undoHistory.entries[2].label, "pre-preset");
    EXPECT_TRUE (sameValues (proc.undoHistory.entries[2].values, before));
    EXPECT_EQ (proc.undoHistory.entries[3].label, "Glass Keys");
    EXPECT_TRUE (sameValues (proc.undoHistory.entries[3].values, preset.values));

    // The current patch is the preset: the service's key and advanced parameters are gone.
    EXPECT_EQ (proc.currentPatch.label, "Glass Keys");
    EXPECT_TRUE (sameValues (proc.currentPatch.values, preset.values));
    EXPECT_TRUE (proc.currentPatch.importantParams.empty());
    EXPECT_TRUE (proc.currentPatch.advancedParams.isEmpty());

    // At once: the 64 others sit at their defaults in one gesture each; the 200 have not moved yet.
    int unnamed = 0;
    for (const auto& [id, value] : rawValues (proc.parameters))
    {
        SCOPED_TRACE (id);
        const bool named = preset.values.count (id) > 0;
        // Named parameters have had no ramp step yet and so still hold their old values; unnamed
        // ones already sit at their defaults.
        EXPECT_EQ (value, named ? before.at (id) : defaultValues().at (id));
        EXPECT_EQ (host.beginsOf (id), 1);
        // Named parameters have a gesture open for the ramp; unnamed ones got one whole begin,
        // value and end.
        EXPECT_EQ (host.endsOf (id), named ? 0 : 1);
        EXPECT_EQ (host.valuesOf (id), named ? 0 : 1);
        unnamed += named ? 0 : 1;
    }
    EXPECT_EQ (unnamed, 64);

    // After 15 steps the 200 sit where an immediate apply would put them, and every gesture is closed.
    runSteps (proc.parameterRamp, ParameterRamp::numSteps);
    TonvikAudioProcessor reference;
    // An immediate apply on a fresh processor gives the clamped end value of each named parameter.
    applySnapshot (preset, reference.parameters);
    const auto presetValues = rawValues (reference.parameters);

    // Merges two sources: named parameters take the preset's applied value, all others come from
    // the given map.
    auto namedFromPresetOthersFrom = [&] (const std::map<juce::String, float>& others)
    {
        auto mixed = others;
        for (const auto& entry : preset.values)
            mixed[entry.first] = presetValues.at (entry.first);
        return mixed;
    };

    EXPECT_TRUE (sameValues (rawValues (proc.parameters), namedFromPresetOthersFrom (defaultValues())));
    EXPECT_EQ (host.begins, host.ends);

    // Undo restores the whole previous patch at once; redo sets only the named values.
    ASSERT_TRUE (proc.undo());
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), before));
    ASSERT_TRUE (proc.redo());
    // Redo writes only the preset's named values, so the unnamed ones keep what undo restored
    // rather than returning to defaults.
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), namedFromPresetOthersFrom (before)));
}

TEST (ApplyPreset, UndoDuringThePresetRampRestoresThePreviousPatch)
{
    TonvikAudioProcessor proc;
    juce::Random random (3);
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);
    const auto before = rawValues (proc.parameters);

    HostEventCounter host (proc);
    proc.applyPreset (randomPatch (proc.parameters, random, "Dust"));
    // Six steps leave the preset's ramp part way when the undo comes.
    runSteps (proc.parameterRamp, 6);

    ASSERT_TRUE (proc.undo());
    EXPECT_FALSE (proc.parameterRamp.isRunning());
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), before));
    // The undo must also close the gestures the preset's ramp had opened.
    EXPECT_EQ (host.begins, host.ends);
}

TEST (ApplyPreset, EmptyOrNonFiniteValuesCountAsNotNamed)
{
    TonvikAudioProcessor proc;
    juce::Random random (9);
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);

    // An empty preset resets everything at once and starts no ramp.
    proc.applyPreset (patchOf ({}, "Init"));
    EXPECT_FALSE (proc.parameterRamp.isRunning());
    EXPECT_TRUE (sameValues (rawValues (proc.parameters), defaultValues()));
    // The fresh processor had no history, so the load adds exactly its two entries.
    ASSERT_EQ (proc.undoHistory.entries.size(), 2u);
    EXPECT_EQ (proc.undoHistory.entries[0].label, "pre-preset");
    EXPECT_EQ (proc.undoHistory.entries[1].label, "Init");

    // A value that is not a number is never written: the parameter takes its default.
    applySnapshot (randomPatch (proc.parameters, random), proc.parameters);
    proc.applyPreset (patchOf ({ { reso, std::numeric_limits<float>::quiet_NaN() }, { cutoff, 640.0f } }, "Odd"));
    runSteps (proc.parameterRamp, ParameterRamp::numSteps);
    // The non-number is treated as unnamed, so reso is reset to its default and left out of the
    // current patch and the history entry.
    EXPECT_EQ (rawValue (proc.parameters, reso), defaultValues().at (reso));
    EXPECT_EQ (rawValue (proc.parameters, cutoff), 640.0f);
    EXPECT_EQ (proc.currentPatch.values.count (reso), 0u);
    EXPECT_EQ (proc.undoHistory.entries.back().values.count (reso), 0u);
}
