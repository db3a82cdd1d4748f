// The editor's refresh and timer, undo/redo and knob snapshots, and MIDI-learn wiring, on the real
// processor and editor.

#include "editor/WidgetTestSupport.h"
#include "support/CloudTestSupport.h"
#include "support/EditorHarness.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using Access = EditorTestAccess;
using testing_support::EditorHarness;

namespace
{
// Builds a ParamInfo with only an identifier and a label. The label defaults to empty, and the
// knob-list test expects an empty label to show the identifier on the knob.
ParamInfo key (const char* id, const char* label = "")
{
    ParamInfo p;
    p.id = id;
    p.label = label;
    return p;
}

// Collects each knob's paramId in grid order, so comparing the result against an expected
// StringArray checks both the order and the members.
juce::StringArray knobIds (TonvikAudioProcessorEditor& e)
{
    juce::StringArray ids;
    for (auto* k : Access::knobGrid (e).knobs)
        ids.add (k->paramId);
    return ids;
}

// Converts the parameter's normalised value back into its own range. Tests can then compare in the
// same units they pass to setParameter: osc2Detune set to 7.0 reads back as 7.0, not as a 0 to 1
// fraction.
float plain (TonvikAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

// Prepares the processor at 48 kHz with 256-sample blocks. It then runs one cleared stereo block
// carrying a single controller message on MIDI channel 1 at sample 0, so the processor receives
// the CC through processBlock as it would during playback.
void sendController (TonvikAudioProcessor& p, int cc, int value)
{
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), 0);
    p.processBlock (buffer, midi);
}

// Calls the editor's timer callback n times directly, so periodic work happens at once without
// waiting for a real timer.
void tickTimes (TonvikAudioProcessorEditor& e, int n)
{
    for (int i = 0; i < n; ++i)
        Access::tick (e);
}

// Joins the undo entry labels with spaces, so a whole history can be checked with one string
// comparison, for example "pre-knob knob".
std::string historyLabels (TonvikAudioProcessor& p)
{
    juce::StringArray labels;
    for (auto& entry : p.undoHistory.entries)
        labels.add (entry.label);
    return labels.joinIntoString (" ").toStdString();
}
} // namespace

//==============================================================================
TEST (EditorRefresh, KnobListFromKeyParametersFilledWithEngineDefaults)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    // Both default lists are read from the grid's own source, so the expectations follow whatever
    // the engines define instead of fixed identifiers.
    const auto subtractive = DynamicKnobGrid::getEngineDefaultKnobs ("Subtractive");
    const auto fm = DynamicKnobGrid::getEngineDefaultKnobs ("FM");

    // No key parameters: the engine's six defaults.
    p.currentPatch.importantParams.clear();
    e.refreshFromProcessor();
    juce::StringArray expected;
    for (const auto& d : subtractive)
        expected.add (d.id);
    EXPECT_EQ (knobIds (e), expected);

    // Two under FM: those two first, then FM defaults not already shown.
    testing_support::setParameter (p.parameters, "engine", 1.0f);
    // The second key is FM's first default, which also appears in FM's default list, so this case
    // also checks that a key parameter is not shown twice.
    p.currentPatch.importantParams = { key ("filterCutoff", "Bright"), key (fm[0].id.toRawUTF8()) };
    e.refreshFromProcessor();
    // Expected list: the two keys first, then FM defaults in order, skipping any already present,
    // until there are six. With fm[0] already shown, the fill starts at fm[1].
    expected = { "filterCutoff", fm[0].id };
    for (const auto& d : fm)
        if (expected.size() < 6 && ! expected.contains (d.id))
            expected.add (d.id);
    EXPECT_EQ (knobIds (e), expected);
    EXPECT_EQ (Access::knobGrid (e).knobs[0]->label, "Bright");

    // Eight: the first six with an identifier; an empty label shows the identifier.
    p.currentPatch.importantParams = { key ("filterReso"), key (""), key ("osc2Detune"), key ("lfoRate"), key ("fxReverbMix"),
                                       key ("aEnvA"), key ("aEnvR"), key ("mixOsc1") };
    e.refreshFromProcessor();
    EXPECT_EQ (knobIds (e), juce::StringArray ({ "filterReso", "osc2Detune", "lfoRate", "fxReverbMix", "aEnvA", "aEnvR" }));
    EXPECT_EQ (Access::knobGrid (e).knobs[0]->label, "filterReso");

    // An unknown identifier leaves that knob cleared and disabled; the others are bound.
    p.currentPatch.importantParams = { key ("noSuchParameter", "Ghost"), key ("filterReso") };
    // The unknown identifier still occupies slot 0, so filterReso lands in slot 1 rather than
    // moving up.
    e.refreshFromProcessor();
    EXPECT_FALSE (Access::knobGrid (e).knobs[0]->slider.isEnabled());
    EXPECT_TRUE (Access::knobGrid (e).knobs[1]->slider.isEnabled());
    EXPECT_EQ (Access::knobGrid (e).knobs[1]->paramId, "filterReso");
}

TEST (EditorRefresh, AdvancedControlsChosenByTheServiceCarryTheAccent)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    p.currentPatch.importantParams = { key ("fxReverbMix"), key ("osc2Detune") };
    e.refreshFromProcessor();

    // Counts the lit controls, so the final check can confirm that no control other than the two
    // chosen ones carries the accent.
    int lit = 0;
    for (auto* c : Access::advancedDrawer (e).panel.controls)
    {
        const bool chosen = c->parameterId == "fxReverbMix" || c->parameterId == "osc2Detune";
        EXPECT_EQ (c->highlighted, chosen) << c->parameterId;
        const auto colour = c->label.findColour (juce::Label::textColourId);
        if (chosen)
            EXPECT_EQ (colour, juce::Colour (0xff5db9ff)) << c->parameterId;
        else // the label grey, dimmed when its section is inactive
            EXPECT_TRUE (colour == juce::Colour (0xff8e97a3) || colour == juce::Colour (0x598e97a3)) << c->parameterId;
        lit += chosen ? 1 : 0;
    }
    EXPECT_EQ (lit, 2);

    // With fxReverbMix no longer a key parameter, its label must return to full grey. The
    // highlight is therefore recomputed on each refresh, not only switched on.
    p.currentPatch.importantParams = { key ("osc2Detune") };
    e.refreshFromProcessor();
    for (auto* c : Access::advancedDrawer (e).panel.controls)
        if (c->parameterId == "fxReverbMix")
            EXPECT_EQ (c->label.findColour (juce::Label::textColourId), juce::Colour (0xff8e97a3));
}

TEST (EditorRefresh, CreditsShowTheBalanceOrADash)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    // The shown value equals the balance for 0, -1 and positive balances. Any balance below -1 is
    // shown as -1, the dash, so -7 becomes -1.
    struct Case { int balance; int shown; };
    for (const auto c : { Case { 0, 0 }, Case { -1, -1 }, Case { 42, 42 }, Case { -7, -1 } })
    {
        p.accountState.creditBalance = c.balance;
        e.refreshCreditsDisplay();
        EXPECT_EQ (Access::header (e).creditBalance, c.shown) << c.balance;
    }

    // Only the 15th tick looks at the balance.
    p.accountState.creditBalance = 9;
    // The tick counter may already be past zero once the harness is built, so the test counts the
    // ticks up to the next multiple of 15. For example, before = 4 gives toNext = 11: ten ticks
    // leave the display alone and the eleventh updates it.
    const int before = Access::tickCounter (e);
    const int toNext = 15 - before % 15;
    tickTimes (e, toNext - 1);
    // The -1 still shown is left over from the last loop case (-7), because none of the first
    // toNext - 1 ticks read the new balance of 9.
    EXPECT_EQ (Access::header (e).creditBalance, -1);
    tickTimes (e, 1);
    EXPECT_EQ (Access::header (e).creditBalance, 9);
}

TEST (EditorRefresh, UndoRedoEnablementByHistory)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    auto& history = p.undoHistory;
    struct Case { int entries; int cursor; bool undo; bool redo; };
    // Cursor is the index of the current entry. In these cases undo is enabled only when the
    // cursor is above 0, and redo only when entries follow the cursor. For example, 3 entries with
    // cursor 1 enable both.
    const Case cases[] = { { 0, -1, false, false }, { 1, 0, false, false }, { 2, 1, true, false }, { 3, 1, true, true } };
    for (const auto& c : cases)
    {
        history.entries.clear();
        for (int i = 0; i < c.entries; ++i)
            history.entries.push_back (captureSnapshot (p.parameters, "x"));
        history.cursor = c.cursor;
        // The history was changed directly rather than through the editor, so the buttons are
        // refreshed by hand before they are read.
        e.updateUndoRedoButtons();
        EXPECT_EQ (Access::transport (e).undoButton.isEnabled(), c.undo) << c.entries << "," << c.cursor;
        EXPECT_EQ (Access::transport (e).redoButton.isEnabled(), c.redo) << c.entries << "," << c.cursor;
    }
}

//==============================================================================
TEST (EditorUndo, KnobDragRecordsPreKnobAndKnobAndUndoRestores)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    p.currentPatch.importantParams = { key ("osc2Detune") };
    e.refreshFromProcessor();
    auto* knob = Access::knobGrid (e).knobs[0];
    ASSERT_EQ (knob->paramId, "osc2Detune");

    // osc2Detune is set to 7 before the history is emptied, so 7 is the value the drag's first
    // entry records and undo returns to.
    testing_support::setParameter (p.parameters, "osc2Detune", 7.0f);
    p.undoHistory.entries.clear();
    p.undoHistory.cursor = -1;

    // The knob's own report of a drag: the values just before the dial changed its parameter.
    auto drag = [&] (float to)
    {
        knob->onDragStart ("osc2Detune");
        const auto beforeDial = captureSnapshot (p.parameters, "pre-knob");
        testing_support::setParameter (p.parameters, "osc2Detune", to);
        knob->onDragEnd ("osc2Detune", beforeDial);
    };

    // One drag adds two entries: "pre-knob" holding 7 and "knob" holding 20. The cursor ends on
    // the second entry.
    drag (20.0f);
    ASSERT_EQ (p.undoHistory.entries.size(), 2u);
    EXPECT_EQ (p.undoHistory.entries[0].label, "pre-knob");
    EXPECT_EQ (p.undoHistory.entries[1].label, "knob");
    EXPECT_TRUE (Access::transport (e).undoButton.isEnabled());

    // Undo steps back to the pre-knob entry and restores 7. This leaves an entry ahead of the
    // cursor, so redo becomes available.
    Access::transport (e).onUndo();
    EXPECT_NEAR (plain (p, "osc2Detune"), 7.0f, 0.01f);
    EXPECT_TRUE (Access::transport (e).redoButton.isEnabled());
    Access::transport (e).onRedo();
    EXPECT_NEAR (plain (p, "osc2Detune"), 20.0f, 0.01f);
    EXPECT_FALSE (Access::transport (e).redoButton.isEnabled());

    Access::transport (e).onUndo();
    ASSERT_TRUE (Access::transport (e).redoButton.isEnabled());

    // A press and release that change nothing (a click, or a drag back to where it began) leave the
    // history as it was.
    const auto entries = p.undoHistory.entries.size();
    // A release with no before-state (nullopt) and a release whose snapshot matches the current
    // values both record nothing. The cursor stays at 0 and the redo entry survives.
    Access::knobGrid (e).onKnobDragStart ("osc2Detune");
    Access::knobGrid (e).onKnobDragEnd ("osc2Detune", std::nullopt);
    Access::knobGrid (e).onKnobDragStart ("osc2Detune");
    Access::knobGrid (e).onKnobDragEnd ("osc2Detune", captureSnapshot (p.parameters, "pre-knob"));
    EXPECT_EQ (p.undoHistory.entries.size(), entries);
    EXPECT_EQ (p.undoHistory.cursor, 0);
    EXPECT_TRUE (Access::transport (e).redoButton.isEnabled());

    Access::knobGrid (e).onKnobDragStart ("osc2Detune"); // a drag after undo drops the redo entries once it has changed a value
    EXPECT_TRUE (Access::transport (e).redoButton.isEnabled());
    const auto beforeDial = captureSnapshot (p.parameters, "pre-knob");
    testing_support::setParameter (p.parameters, "osc2Detune", -30.0f);
    // Only when this drag has changed a value are the redo entries beyond cursor 0 dropped and the
    // new pair appended, which is why redo is now disabled.
    Access::knobGrid (e).onKnobDragEnd ("osc2Detune", beforeDial);
    EXPECT_FALSE (Access::transport (e).redoButton.isEnabled());
    EXPECT_TRUE (Access::transport (e).undoButton.isEnabled());
    // The new pre-knob entry captured 7, the value restored by the earlier undo, so undoing the
    // -30 drag brings back 7.
    Access::transport (e).onUndo();
    EXPECT_NEAR (plain (p, "osc2Detune"), 7.0f, 0.01f);

    // At the start of the history nothing happens apart from the buttons.
    p.undoHistory.cursor = 0;
    Access::transport (e).onUndo();
    EXPECT_FALSE (Access::transport (e).undoButton.isEnabled());
}

TEST (EditorUndo, ADialLetGoWhileAPresetMorphsInKeepsTheHandsValueAndRecordsThePresetAsItSettles)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    // No refresh has run, so the grid still shows the Subtractive defaults, and the test expects
    // filterCutoff as the first of them.
    auto* knob = Access::knobGrid (e).knobs[0];
    ASSERT_EQ (knob->paramId, "filterCutoff");

    testing_support::setParameter (p.parameters, "filterCutoff", 500.0f);
    testing_support::setParameter (p.parameters, "filterReso", 0.2f);
    p.undoHistory.entries.clear();
    p.undoHistory.cursor = -1;
    // The "start" entry means the history labels checked below begin with a known first entry.
    p.undoHistory.push (captureSnapshot (p.parameters, "start"));
    const widget_test::TemporaryPresetFile preset ("Landed", R"({"filterCutoff":2000,"filterReso":0.7})");

    // The preset lands while the dial is held, and the dial is turned and let go before the message
    // loop has run the morph's first step: both parameters are still on their way.
    widget_test::DialHand hand (knob->slider);
    // The dial is pressed before the preset loads, so the drag begins before the morph does.
    hand.press();
    e.loadPresetFile (preset.file);
    // Nothing has pumped the message loop yet, so the morph has started but has taken no step, and
    // both parameters are still short of their targets.
    ASSERT_TRUE (p.parameterRamp.isRunning());
    hand.moveUp (60.0f);
    const auto handValue = plain (p, "filterCutoff");
    ASSERT_GT (handValue, 500.0f) << "the hand turned the dial";
    // The hand's value must be clearly away from 2000, so the later checks can tell the hand's
    // value from the preset's.
    ASSERT_GT (std::abs (handValue - 2000.0f), 1.0f);
    hand.release (60.0f);

    // Loading the preset records "pre-preset" and an entry named after the preset. The drag then
    // adds its own pre-knob and knob entries.
    ASSERT_EQ (historyLabels (p), "start pre-preset Landed pre-knob knob");
    const auto& preKnob = p.undoHistory.entries[3].values;
    const auto& knobEntry = p.undoHistory.entries[4].values;
    // entries[3] is the drag's pre-knob snapshot. It holds the preset's targets (2000 and 0.7),
    // not the 500 read at the press and not a value taken partway through the morph.
    EXPECT_NEAR (preKnob.at ("filterCutoff"), 2000.0f, 0.01f) << "what the preset was bringing, not the value at the press";
    EXPECT_NEAR (preKnob.at ("filterReso"), 0.7f, 1e-5f) << "the preset as it settles, not a blend";
    EXPECT_NEAR (knobEntry.at ("filterCutoff"), handValue, 0.01f);
    EXPECT_NEAR (knobEntry.at ("filterReso"), 0.7f, 1e-5f);

    // The morph goes on with the other parameters and leaves the dialled one where the hand put it.
    ASSERT_TRUE (testing_support::pumpUntil ([&p] { return ! p.parameterRamp.isRunning(); }, 5000));
    EXPECT_NEAR (plain (p, "filterCutoff"), handValue, 0.01f);
    EXPECT_NEAR (plain (p, "filterReso"), 0.7f, 1e-5f);

    // One undo returns to the pre-knob entry, which is the preset as it settled, so filterCutoff
    // goes back to 2000 rather than 500.
    Access::transport (e).onUndo();
    EXPECT_NEAR (plain (p, "filterCutoff"), 2000.0f, 0.01f);
    EXPECT_NEAR (plain (p, "filterReso"), 0.7f, 1e-5f);
}

TEST (EditorUndo, OneUndoAfterADragTakesBackWhatTheDialChangedAndNothingElse)
{
    struct Case
    {
        const char* name;
        const char* knobParameter;
        std::vector<const char*> setByTheDial;   // parameters one undo returns to their values at the press
    };
    // The macro case expects its drag to move driveAmount and driveTone along with macroDrive, so
    // one undo must restore all three.
    const Case cases[] = {
        { "a plain parameter", "filterCutoff", { "filterCutoff" } },
        { "a macro, whose drag also sets its controls", "macroDrive", { "macroDrive", "driveAmount", "driveTone" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorHarness h;
        auto& p = h.processor();
        auto& e = h.editor();
        p.currentPatch.importantParams = { key (c.knobParameter) };
        e.refreshFromProcessor();
        auto* knob = Access::knobGrid (e).knobs[0];
        ASSERT_EQ (knob->paramId, c.knobParameter);

        // lfoRate is set away from its automated value before the press, so the snapshot at the
        // press holds 2.0 for it.
        testing_support::setParameter (p.parameters, "lfoRate", 2.0f);
        const auto atPress = captureSnapshot (p.parameters, "press");

        widget_test::DialHand hand (knob->slider);
        hand.press();
        hand.moveUp (40.0f);
        // Meanwhile the host automates another parameter, from a thread of its own.
        std::thread host ([&p] { p.parameters.getParameter ("lfoRate")->setValueNotifyingHost (0.8f); });
        host.join();
        const auto automated = plain (p, "lfoRate");
        // Checks that the automation really moved lfoRate, so the check after undo is not passing
        // by coincidence.
        ASSERT_GT (std::abs (automated - 2.0f), 0.1f);
        hand.moveUp (80.0f);
        hand.release (80.0f);

        // The automation adds no entry: the only history is the drag's pair.
        ASSERT_EQ (historyLabels (p), "pre-knob knob");
        // Checks that every parameter the dial sets has actually moved, so the undo check below
        // proves something.
        for (auto* id : c.setByTheDial)
            ASSERT_NE (plain (p, id), atPress.values.at (id)) << id << " moved with the dial";

        Access::transport (e).onUndo();
        for (auto* id : c.setByTheDial)
            EXPECT_NEAR (plain (p, id), atPress.values.at (id), 1e-4f) << id;
        // After undo lfoRate keeps its automated value, not 2.0 from the press, because the drag's
        // snapshots cover only what the dial changed.
        EXPECT_NEAR (plain (p, "lfoRate"), automated, 1e-4f) << "the host's automation is not the drag's";
    }
}

//==============================================================================
TEST (EditorMidiLearn, LastArmedParameterIsBoundAndItsBadgeShows)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& e = h.editor();
    p.currentPatch.importantParams = { key ("filterCutoff"), key ("filterReso") };
    e.refreshFromProcessor();
    auto& grid = Access::knobGrid (e);

    // Arming a second parameter replaces the first, so the banner names filterReso and only
    // filterReso is bound.
    grid.onMidiLearn ("filterCutoff");
    grid.onMidiLearn ("filterReso");
    EXPECT_EQ (Access::statusBanner (e).getMessage(), "MIDI Learn: move any controller to bind to filterReso");
    EXPECT_EQ (Access::statusBanner (e).getKind(), StatusBanner::Kind::info);
    EXPECT_TRUE (Access::statusBanner (e).isVisible());

    // CC 20 with value 64 reaches the processor through processBlock while filterReso is armed.
    sendController (p, 20, 64);
    // The timer runs fifteen times before the badges are read, and the grid picks up the new
    // binding within those ticks.
    tickTimes (e, 15);
    EXPECT_EQ (grid.knobs[1]->paramId, "filterReso");
    EXPECT_EQ (grid.knobs[1]->boundCc, 20);
    EXPECT_EQ (grid.knobs[0]->boundCc, -1);
    // filterCutoff was armed first but never bound, because learning applies only to the last
    // armed parameter.
    EXPECT_EQ (p.midiLearn.controllerFor ("filterCutoff"), -1);
    EXPECT_EQ (DynamicKnob::badgeText (grid.knobs[1]->boundCc), "CC20");

    // A parameter bound to two controllers loses both with one clear; others stay.
    p.midiLearn.replaceBindings ({ { 20, "filterReso" }, { 21, "filterReso" }, { 30, "filterCutoff" } });
    grid.onClearMidi ("filterReso");
    EXPECT_EQ (p.midiLearn.controllerFor ("filterReso"), -1);
    EXPECT_EQ (p.midiLearn.controllerFor ("filterCutoff"), 30);
    // Further ticks let the grid read the bindings again, removing filterReso's badge while
    // filterCutoff keeps CC30.
    tickTimes (e, 15);
    EXPECT_EQ (grid.knobs[1]->boundCc, -1);
    EXPECT_EQ (grid.knobs[0]->boundCc, 30);
}

TEST (EditorLifecycle, ClosingWithPanelRefreshesPendingIsSafe)
{
    EditorHarness h;
    auto& p = h.processor();
    // Parameter changes made from another thread, including a change of engine, leave panel
    // refreshes queued for the message thread.
    std::thread audio ([&p] { testing_support::setParameter (p.parameters, "fxChorusEn", 1.0f);
                              testing_support::setParameter (p.parameters, "engine", 2.0f); });
    audio.join();
    // The editor is closed before any queued message has run, so those refreshes arrive after the
    // editor has gone.
    h.closeEditor();
    testing_support::pumpMessages (100);
    // A further engine change after the close must also cause no panel work on the deleted editor.
    testing_support::setParameter (p.parameters, "engine", 0.0f);
    testing_support::pumpMessages (50);
    // The test passes as long as nothing above crashed.
    SUCCEED();
}

TEST (EditorLifecycle, OpenDrawerSnapshot)
{
    EditorHarness h;
    auto& e = h.editor();
    // Clicking the advanced button opens the drawer before the first picture is taken.
    EditorHarness::click (Access::advancedButton (e));
    testing_support::saveSnapshot (testing_support::paintToImage (e), "editor_drawer_open_synth");
    // Switches to tab 1 and effects page 2 before the second picture is taken.
    Access::advancedDrawer (e).panel.selectTab (1);
    Access::advancedDrawer (e).panel.selectFxPage (2);
    testing_support::saveSnapshot (testing_support::paintToImage (e), "editor_drawer_open_dyn");
    EXPECT_TRUE (Access::advancedDrawer (e).isVisible());
}
