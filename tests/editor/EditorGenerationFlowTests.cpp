// The window's side of generate, refine, surprise and shuffle against a fake service: busy state,
// what goes on the wire, what the window shows after a success or a failure, the banner's actions,
// the delayed capture of the knobs' AI values, an editor closed while a request runs, and the shortcuts.

#include "cloud/OpenExternalUrl.h"
#include "cloud/PatchExchangeFormat.h"
#include "cloud/ServiceConfig.h"
#include "editor/SurprisePrompts.h"
#include "engine/PatchSnapshot.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/FakeVendorService.h"
#include "support/HostedEditorWindow.h"

#include <gtest/gtest.h>

using namespace testing_support;
using Access = EditorTestAccess;
using Outcome = TonvikAudioProcessor::GenerationOutcome;

namespace
{
// Builds a success body with one parameter group, one important parameter (filterReso, which the
// knob grid's first knob is later checked against), a credit balance of 21 for the header and a
// cost of 5; the name is spliced in as it stands, so tests pass plain names.
std::string successReply (const juce::String& name)
{
    return (R"({"status":"success","message":"ok","suggested_preset_name":")" + name
            + R"(","parameters":{"filter":{"cutoff":1500,"reso":0.4}},)"
            + R"("important_params":[{"id":"filterReso","label":"Reso","min":0,"max":1,"unit":""}],)"
            + R"("credit_balance":21,"cost":5})").toStdString();
}

// An error body with both a message and an error code; the window joins them as "message [code]",
// as the failure test checks.
const std::string failureReply =
    R"({"status":"error","message":"Model overloaded","error_code":"network_timeout"})";

// Each test gets a fresh fake service and harness; members are built in declaration order, so fake
// exists before h builds the editor and is destroyed after it.
class EditorGenerationFlow : public ::testing::Test
{
protected:
    EditorGenerationFlow()
    {
        // Runs in the constructor, so it happens before any test body reads the panel or the
        // banner.
        pumpMessages (50); // the start-up job
    }

    FakeVendorService fake;
    EditorHarness h;
    // The generation path is read once per fixture, and every request count and body below filters
    // on it.
    const std::string path = getGenerationPath().toStdString();
    // Only the Top Up part of the banner test fills this, through the launcher it installs.
    juce::StringArray opened; // addresses handed to the browser opener

    TonvikAudioProcessorEditor& editor() { return h.editor(); }
    PromptPanel& panel() { return Access::promptPanel (editor()); }
    StatusBanner& banner() { return Access::statusBanner (editor()); }

    /** The requests to the generation endpoint (the window may also offer the sign-in meanwhile,
        whose requests go to other paths). */
    std::vector<RecordedRequest> requestsTo (const std::string& wanted) const
    {
        // Keeps the fake's recorded order and matches the path exactly, so index 0 is the first
        // request to that endpoint.
        std::vector<RecordedRequest> found;
        for (const auto& r : fake.requests())
            if (r.path == wanted)
                found.push_back (r);
        return found;
    }

    std::vector<RecordedRequest> generationRequests() const { return requestsTo (path); }

    size_t generationRequestCount() const { return generationRequests().size(); }

    juce::var bodyOf (size_t index) const
    {
        const auto requests = generationRequests();
        // An index past the end gives a void var instead of throwing, so a missing request fails
        // the property checks: its "prompt" reads back as an empty string.
        return index < requests.size() ? parseJson (requests[index].body) : juce::var();
    }

    /** Waits until the panel is idle again (the outcome has been handled). */
    bool waitIdle (int timeoutMs = 8000) { return pumpUntil ([this] { return ! panel().isBusy(); }, timeoutMs); }

    bool press (int keyCode, juce::ModifierKeys mods = juce::ModifierKeys::ctrlModifier)
    {
        // The key press carries no text character, and Ctrl is the default modifier; the return
        // value is whether the editor consumed the key.
        return editor().keyPressed (juce::KeyPress (keyCode, mods, 0));
    }
};
} // namespace

TEST_F (EditorGenerationFlow, GenerateSendsThePromptIsBusyUntilTheOutcomeAndShowsTheSuccess)
{
    fake.setReply (path, { 200, successReply ("Night Glass") });
    // An error banner is raised first so the end of the test can show that a success does not
    // clear it.
    Access::statusBanner (editor()).show (StatusBanner::Kind::error, "earlier failure", {}, {}, 0);

    // The double space is kept on purpose: the body must carry the text exactly as typed, without
    // collapsing whitespace.
    panel().promptEditor.setText ("glassy  pad, slow attack");
    EditorHarness::click (panel().generateButton);
    // Busy is checked right after the click with no message pumping, so the busy state is set
    // synchronously when the request starts.
    EXPECT_TRUE (panel().isBusy());
    EXPECT_FALSE (panel().generateButton.isEnabled());

    ASSERT_TRUE (waitIdle());
    ASSERT_EQ (generationRequestCount(), 1u);
    EXPECT_EQ (bodyOf (0)["prompt"].toString(), "glassy  pad, slow attack");
    // Generate sends only the prompt; refine is the path that adds current_parameters.
    EXPECT_FALSE (bodyOf (0).hasProperty ("current_parameters"));

    // A success empties the prompt field, while a failure keeps it, as the next test shows.
    EXPECT_EQ (panel().promptEditor.getText(), "");
    EXPECT_EQ (Access::transport (editor()).getPresetName(), "Night Glass");
    EXPECT_EQ (Access::knobGrid (editor()).knobs[0]->paramId, "filterReso");
    // Undo is enabled because the request recorded the patch that came before it.
    EXPECT_TRUE (Access::transport (editor()).undoButton.isEnabled());
    EXPECT_EQ (Access::header (editor()).creditBalance, 21);
    EXPECT_EQ (banner().getMessage(), "earlier failure") << "a success leaves an earlier banner in place";
}

TEST_F (EditorGenerationFlow, ABlankPromptStartsNothing)
{
    // Whitespace-only prompts are rejected up front for both generate and refine: no busy state,
    // no undo entry.
    editor().generateFromPrompt ("   ");
    editor().refineFromPrompt ("\t ");
    EXPECT_FALSE (panel().isBusy());
    EXPECT_TRUE (h.processor().undoHistory.entries.empty());
    // Pumping first makes sure no request was posted asynchronously before the count is checked.
    pumpMessages (50);
    EXPECT_EQ (generationRequestCount(), 0u);
}

TEST_F (EditorGenerationFlow, AFailureKeepsThePromptAndShowsItsBannerWhoseRetryAndSendLogWork)
{
    fake.setReply (path, { 200, failureReply });
    // A reply is scripted for the telemetry path so that Send Log receives an answer and the
    // banner can switch to the thanks message.
    fake.setReply ("/v1/qx1/telemetry", { 200, R"({"status":"ok"})" });

    h.processor().accountState.topUpUrl = "https://vorn.test/top";
    panel().promptEditor.setText ("warm bass");
    // The first request is a refine; the retry below is checked to be a generate.
    EditorHarness::click (panel().refineButton);
    ASSERT_TRUE (waitIdle());

    EXPECT_EQ (panel().promptEditor.getText(), "warm bass");
    ASSERT_TRUE (banner().isVisible());
    EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
    EXPECT_EQ (banner().getMessage(), "Model overloaded [network_timeout]");
    ASSERT_TRUE (banner().getAction1Button().isVisible());
    EXPECT_EQ (banner().getAction1Button().getButtonText(), "Retry");
    ASSERT_TRUE (banner().getAction2Button().isVisible());
    EXPECT_EQ (banner().getAction2Button().getButtonText(), "Send Log");

    // Retry generates (not refines) from what the prompt now holds.
    panel().promptEditor.setText ("warmer bass");
    EditorHarness::click (banner().getAction1Button());
    // Waits for the second request to reach the fake before waiting for idle, so idle cannot be
    // the state left over from the first failure.
    ASSERT_TRUE (fake.waitForRequests (2));
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (bodyOf (1)["prompt"].toString(), "warmer bass");
    // No current_parameters, so Retry generated even though the failed request was a refine.
    EXPECT_FALSE (bodyOf (1).hasProperty ("current_parameters"));

    // Send Log reports the failure and the prompt; its answer replaces the banner.
    EditorHarness::click (banner().getAction2Button());
    ASSERT_TRUE (pumpUntil ([this] { return ! requestsTo ("/v1/qx1/telemetry").empty(); }));
    // Send Log posts only to telemetry; the generation count stays at the two requests already
    // made.
    EXPECT_EQ (generationRequestCount(), 2u);
    const auto report = requestsTo ("/v1/qx1/telemetry").front();
    const auto body = parseJson (report.body);
    EXPECT_EQ (body["error_code"].toString(), "network_timeout");
    EXPECT_EQ (body["error_message"].toString(), "Model overloaded");
    EXPECT_EQ (body["plugin_version"].toString(), "1.0.6");
    // The report carries the text the field holds now, the edited prompt that the retry sent, not
    // the first one.
    EXPECT_EQ (body["prompt_text"].toString(), "warmer bass");
    // The telemetry answer swaps the error banner for an info banner.
    ASSERT_TRUE (pumpUntil ([this] { return banner().getKind() == StatusBanner::Kind::info; }));
    EXPECT_EQ (banner().getMessage(), "Thanks! Diagnostic log was sent.");
}

TEST_F (EditorGenerationFlow, RefineSendsThePatchAtTheClickAndRecordsPreRefine)
{
    fake.setReply (path, { 200, successReply ("Refined") });

    // Cutoff is set to 0.27 before the click, and that snapshot becomes the expected payload.
    h.processor().parameters.getParameter ("filterCutoff")->setValueNotifyingHost (0.27f);
    const auto expected = patchToJson (captureSnapshot (h.processor().parameters, "x"));

    editor().refineFromPrompt ("brighter");
    EXPECT_TRUE (panel().isBusy());
    // Moving a parameter after the click changes nothing that was sent.
    h.processor().parameters.getParameter ("filterCutoff")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (waitIdle());

    ASSERT_EQ (generationRequestCount(), 1u);
    EXPECT_EQ (bodyOf (0)["prompt"].toString(), "brighter");
    // Compares the JSON by value rather than as text, so the key order and formatting of the body
    // do not matter.
    EXPECT_TRUE (sameJsonValues (bodyOf (0)["current_parameters"], expected));
    // The capture taken before a refine is labelled pre-refine in the fresh history.
    EXPECT_EQ (h.processor().undoHistory.entries.front().label, "pre-refine");
}

TEST_F (EditorGenerationFlow, SurprisePutsATablePromptInTheEditorBeforeTheRequest)
{
    fake.setReply (path, { 200, failureReply });
    // Two generators with the same seed: twin replays exactly the draws the editor makes with
    // seeded.
    juce::Random seeded (1234), twin (1234);
    // From here on the editor's surprise draws come from seeded instead of its own generator.
    Access::setSurpriseRandom (editor(), &seeded);

    // -1 is passed where the later draw passes the previous category, for the first pick of the
    // test.
    const auto expected = SurprisePrompts::draw (twin, -1);
    EditorHarness::click (panel().randomButton);
    // The prompt is in the field synchronously, before any pumping, and the request is already
    // running.
    EXPECT_EQ (panel().promptEditor.getText(), expected.prompt);
    EXPECT_TRUE (panel().isBusy());
    EXPECT_EQ (Access::lastSurpriseCategory (editor()), expected.category);

    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (bodyOf (0)["prompt"].toString(), expected.prompt);
    EXPECT_EQ (panel().promptEditor.getText(), expected.prompt) << "a failure keeps the surprise prompt";

    // The next surprise follows the rule against the last category.
    const auto next = SurprisePrompts::draw (twin, expected.category);
    EditorHarness::click (panel().randomButton);
    EXPECT_EQ (panel().promptEditor.getText(), next.prompt);
    ASSERT_TRUE (waitIdle());
    // seeded lives only in this test body, so the editor is given back a null pointer before it
    // goes out of scope.
    Access::setSurpriseRandom (editor(), nullptr);
}

TEST_F (EditorGenerationFlow, ShuffleRandomisesAtOnceEvenWhileARequestRuns)
{
    ScriptedReply slow { 200, successReply ("Late") };
    // A 500 ms delay keeps the request in flight while the shuffle is clicked.
    slow.delayMs = 500;
    fake.setReply (path, slow);

    editor().generateFromPrompt ("anything");
    // Waits until the request is on the wire, so the shuffle really happens during a running
    // request.
    ASSERT_TRUE (fake.waitForRequests (1));
    const auto before = h.processor().undoHistory.entries.size();

    EditorHarness::click (panel().shuffleButton);
    EXPECT_GT (h.processor().undoHistory.entries.size(), before) << "the randomiser records its patch";
    EXPECT_TRUE (panel().isBusy()) << "shuffle neither ends nor starts a busy state";
    EXPECT_TRUE (Access::transport (editor()).undoButton.isEnabled());

    ASSERT_TRUE (waitIdle());
    // When the delayed result arrives it is applied over the shuffled patch, with the reply's name
    // as the label.
    EXPECT_EQ (h.processor().currentPatch.label, "Late") << "the request's result replaces the shuffled patch";
}

TEST_F (EditorGenerationFlow, TheArrowsFollowTheHistoryWhenARequestStartsAndWhenItFails)
{
    fake.setReply (path, { 200, failureReply });
    auto& history = h.processor().undoHistory;
    auto& transport = Access::transport (editor());

    // The three ways to start a request are run through the same checks, one SCOPED_TRACE each, so
    // a failure names its starter.
    struct Start { const char* name; std::function<void()> start; };
    const Start starts[] = {
        { "generate", [this] { editor().generateFromPrompt ("pad"); } },
        { "refine", [this] { editor().refineFromPrompt ("pad"); } },
        { "surprise", [this] { editor().pickSurprisePrompt(); } },
    };

    for (const auto& s : starts)
    {
        SCOPED_TRACE (s.name);
        history = UndoHistory();
        // One entry gives cursor 0, where there is nothing to undo.
        history.push (captureSnapshot (h.processor().parameters, "a"));
        editor().updateUndoRedoButtons();
        ASSERT_FALSE (transport.undoButton.isEnabled());

        // The request records the patch before it: there is something to undo at once.
        s.start();
        // Starting the request pushes a capture synchronously: the cursor goes from 0 to 1 before
        // any reply.
        ASSERT_EQ (history.cursor, 1);
        EXPECT_TRUE (transport.undoButton.isEnabled());
        EXPECT_FALSE (transport.redoButton.isEnabled());

        // The failure steps back over that capture, which stays as a redo step.
        ASSERT_TRUE (waitIdle());
        ASSERT_EQ (history.cursor, 0);
        EXPECT_FALSE (transport.undoButton.isEnabled());
        EXPECT_TRUE (transport.redoButton.isEnabled());
    }

    // The outcome handler itself brings them up to date, without waiting for the window's timer.
    history.cursor = 1;
    editor().updateUndoRedoButtons();
    history.cursor = 0;
    // Only errorCode is set, so the outcome takes the failure path and passes no message.
    Outcome failed;
    failed.errorCode = "network_timeout";
    editor().handleGenerationOutcome (failed);
    EXPECT_FALSE (transport.undoButton.isEnabled());
    EXPECT_TRUE (transport.redoButton.isEnabled());
}

TEST_F (EditorGenerationFlow, KnobAiValuesAreTakenSixHundredMillisecondsAfterTheOutcome)
{
    // A bare success outcome is handled directly, with no request involved, to start the delayed
    // capture of the knobs' AI values.
    Outcome ok;
    ok.success = true;
    editor().handleGenerationOutcome (ok);

    auto& knob = *Access::knobGrid (editor()).knobs[0];
    const double atArrival = knob.slider.getValue();
    // Moves the dial a quarter of its range and clamps it, e.g. range 0 to 1 with 0.2 at arrival
    // gives 0.45; the assertion below rejects a dial already at its maximum, where the clamp would
    // return the same value.
    const double later = juce::jlimit (knob.slider.getMinimum(), knob.slider.getMaximum(),
                                       atArrival + 0.25 * (knob.slider.getMaximum() - knob.slider.getMinimum()));
    ASSERT_NE (later, atArrival);
    knob.slider.setValue (later);
    pumpMessages (50); // the attachment settles the dial on the parameter's own value
    const double moved = knob.slider.getValue();
    ASSERT_NE (moved, atArrival);

    // With the earlier 50 ms this is about 300 ms after the outcome, still short of the capture,
    // so lastAiValue must not yet match.
    pumpMessages (250);
    EXPECT_NE (knob.lastAiValue, moved) << "not yet taken";
    // The capture reads the dial when it fires, so it takes the moved value and not the value at
    // arrival.
    ASSERT_TRUE (pumpUntil ([&] { return knob.lastAiValue == moved; }, 2000));
}

TEST_F (EditorGenerationFlow, FailureBannersThroughTheWindow)
{
    // The launcher accepts every address and records it, so the test sees each address the banner
    // tries to open.
    ScopedExternalUrlLauncher launcher ([this] (const juce::String& url) { opened.add (url); return true; });

    Outcome o;
    o.message = "No credits left";
    o.errorCode = "NO_CREDITS";
    // A no-credits code gives a single Top Up action and no second button.
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getMessage(), "No credits left [NO_CREDITS]");
    ASSERT_TRUE (banner().getAction1Button().isVisible());
    EXPECT_EQ (banner().getAction1Button().getButtonText(), "Top Up");
    EXPECT_FALSE (banner().getAction2Button().isVisible());

    // Top Up: the account's address when the outcome carried none; the banner stays.
    h.processor().accountState.topUpUrl = "https://vorn.test/account-top-up";
    o.topUpUrl = {};
    editor().handleGenerationOutcome (o);
    // The account's address is changed only after the banner is shown, yet the click opens the
    // earlier one: the address is fixed when the banner is built.
    h.processor().accountState.topUpUrl = "https://vorn.test/changed-later";
    EditorHarness::click (banner().getAction1Button());
    EXPECT_EQ (opened, juce::StringArray ({ "https://vorn.test/account-top-up" }));
    EXPECT_TRUE (banner().isVisible());

    // The outcome's own address first; one the opener refuses gives the plan page.
    o.topUpUrl = "https://vorn.test/outcome";
    editor().handleGenerationOutcome (o);
    EditorHarness::click (banner().getAction1Button());
    o.topUpUrl = "javascript:alert(1)";
    editor().handleGenerationOutcome (o);
    EditorHarness::click (banner().getAction1Button());
        // Expected order: the account address from the first click, the outcome's address from the
        // second, then the plan page for the rejected address.
        juce::StringArray expected { "https://vorn.test/account-top-up", "https://vorn.test/outcome" };
    expected.add (getPlanPageUrl());
    EXPECT_EQ (opened, expected);

    // A network error keeps the error kind but offers neither Retry nor Send Log when it comes
    // through the handler directly.
    o.errorCode = "NETWORK_ERROR";
    o.message = "Down";
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
    EXPECT_FALSE (banner().getAction1Button().isVisible());
    EXPECT_FALSE (banner().getAction2Button().isVisible());

    // This code gets a warning banner with fixed text instead of the outcome's message, and no
    // Send Log.
    o.errorCode = "AI_NO_JSON";
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getKind(), StatusBanner::Kind::warning);
    EXPECT_TRUE (banner().getMessage().startsWith ("Couldn't generate a sound for that prompt."));
    EXPECT_FALSE (banner().getAction2Button().isVisible());

    o.errorCode = "invalid_token";
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getAction1Button().getButtonText(), "Sign in");
    // Signed out, the window offers the sign-in by itself 600 ms after it opens; on a loaded machine
    // this test may still run then. Close that offer, so the click below has a dialog to open.
    if (editor().getAccountDialog() != nullptr)
        editor().closeAccountDialog();
    // Counted before and after the click, so the check holds whether or not an earlier offer was
    // open.
    const int dialogsBefore = Access::accountDialogRequests (editor());
    EditorHarness::click (banner().getAction1Button());
    EXPECT_EQ (Access::accountDialogRequests (editor()), dialogsBefore + 1);

    // With no message, "Generation failed" stands in and the code is still appended in brackets.
    o.message = {};
    o.errorCode = "quota_exceeded";
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getMessage(), "Generation failed [quota_exceeded]");
    EXPECT_EQ (banner().getAction1Button().getButtonText(), "Charge");

    // With neither message nor code, no bracket is appended and the banner has no actions.
    o.errorCode = {};
    editor().handleGenerationOutcome (o);
    EXPECT_EQ (banner().getMessage(), "Generation failed");
    EXPECT_FALSE (banner().getAction1Button().isVisible());
    EXPECT_FALSE (banner().getAction2Button().isVisible());
}

TEST_F (EditorGenerationFlow, ClosingTheWindowWithARequestInFlightDropsTheOutcome)
{
    ScriptedReply slow { 200, successReply ("After Close") };
    // 400 ms of delay leaves time to close the editor while the reply is still pending.
    slow.delayMs = 400;
    fake.setReply (path, slow);

    editor().generateFromPrompt ("still running");
    ASSERT_TRUE (fake.waitForRequests (1));
    // The editor is destroyed after the request is on the wire and before its outcome arrives.
    h.closeEditor();

    ASSERT_TRUE (pumpUntil ([this] { return h.processor().currentPatch.label == "After Close"; }, 8000))
        << "the processor still applies the result";
    // No check follows; the pump lets the outcome and the delayed knob capture come due with the
    // editor already gone.
    pumpMessages (700); // past the knob capture's delay
}

//==============================================================================
TEST_F (EditorGenerationFlow, ShortcutsByUpperAndLowerCaseKeyCodes)
{
    fake.setReply (path, { 200, failureReply });

    // Both letter cases of the key code are tried, since the test expects either code to trigger
    // the shortcut.
    for (int code : { (int) 'g', (int) 'G' })
    {
        const auto before = generationRequestCount();
        panel().promptEditor.setText ("pad");
        // The key is consumed at once, but the click it triggers is posted, so busy is checked
        // only after a short pump.
        EXPECT_TRUE (press (code));
        pumpMessages (20); // the posted click
        EXPECT_TRUE (panel().isBusy()) << (char) code;

        // While busy the click is consumed and starts nothing.
        EXPECT_TRUE (press (code));
        ASSERT_TRUE (waitIdle());
        EXPECT_EQ (generationRequestCount(), before + 1) << (char) code;
    }

    for (int code : { (int) 'r', (int) 'R' })
    {
        const auto before = generationRequestCount();
        panel().promptEditor.setText ("pad");
        EXPECT_TRUE (press (code));
        pumpMessages (20);
        ASSERT_TRUE (waitIdle());
        ASSERT_EQ (generationRequestCount(), before + 1);
        // before is the count before this press, so it is also the index of the request the press
        // just made.
        EXPECT_TRUE (bodyOf (before).hasProperty ("current_parameters")) << "Ctrl+R refines";
    }

    // Ctrl+S is the transport's Save (which opens the save dialog): counted here instead.
    int saves = 0;
    // Save is swapped for a counter, so the dialog never opens during the test.
    Access::transport (editor()).onSave = [&saves] { ++saves; };
    for (int code : { (int) 's', (int) 'S' })
    {
        const int before = saves;
        EXPECT_TRUE (press (code));
        EXPECT_EQ (saves, before + 1);
    }

    // Undo and redo over a history of three entries.
    auto& history = h.processor().undoHistory;
    // Ctrl plus Alt: the extra modifier must not stop the undo.
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    const auto shifted = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    history = UndoHistory();
    // Three pushes into an empty history leave the cursor on the last entry, index 2.
    for (auto* label : { "a", "b", "c" })
        history.push (captureSnapshot (h.processor().parameters, label));
    ASSERT_EQ (history.cursor, 2);

    EXPECT_TRUE (press ('z'));
    EXPECT_EQ (history.cursor, 1);
    EXPECT_TRUE (press ('Z', alt)) << "other modifiers are not looked at";
    EXPECT_EQ (history.cursor, 0);
    EXPECT_FALSE (Access::transport (editor()).undoButton.isEnabled());
    // At cursor 0 the key is still consumed, and the cursor stays put.
    EXPECT_TRUE (press ('Z'));
    EXPECT_EQ (history.cursor, 0) << "nothing left to undo, still consumed";

    // Ctrl+Shift+Z redoes in either letter case, moving the cursor from 0 to 1 and then to 2.
    EXPECT_TRUE (press ('z', shifted));
    EXPECT_EQ (history.cursor, 1);
    EXPECT_TRUE (press ('Z', shifted));
    EXPECT_EQ (history.cursor, 2);
    EXPECT_FALSE (Access::transport (editor()).redoButton.isEnabled());
    EXPECT_TRUE (press ('Z'));
    // Ctrl+Y also redoes: z took the cursor to 1 and y brought it back to 2.
    EXPECT_TRUE (press ('y'));
    EXPECT_EQ (history.cursor, 2);
    EXPECT_TRUE (press ('z'));
    EXPECT_TRUE (press ('Y'));
    EXPECT_EQ (history.cursor, 2);

    // Unbound letters, Z with no modifier and Shift without Ctrl all go unconsumed and leave the
    // history alone.
    EXPECT_FALSE (press ('q'));
    EXPECT_FALSE (press ('Q'));
    EXPECT_FALSE (press ('z', juce::ModifierKeys()));
    EXPECT_FALSE (press ('g', juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (history.cursor, 2);
}

TEST (EditorKeyboardWindow, ACtrlKeyFromTheXServerReachesTheFocusedEditor)
{
    VE1_REQUIRE_X_EVENTS();

    EditorHarness h;
    auto& e = h.editor();
    e.setTopLeftPosition (40, 40);
    // A real native window with a title bar, so the X server can activate it and deliver key
    // events to it.
    e.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    e.setVisible (true);
    e.toFront (true);
    pumpMessages (200);
    ASSERT_NE (e.getPeer(), nullptr);

    // The native handle is passed to xdotool as a decimal window id.
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_int) e.getPeer()->getNativeHandle());
    // --sync waits until the window is actually active before the focus check.
    ASSERT_TRUE (xdotool ({ "windowactivate", "--sync", windowId }));
    ASSERT_TRUE (pumpUntil ([&] { return e.hasKeyboardFocus (true); }, 3000)) << "the shown editor takes the focus";

    int saves = 0;
    Access::transport (e).onSave = [&saves] { ++saves; };
    // --clearmodifiers keeps any held modifiers from mixing into the Ctrl+S chord.
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+s" }));
    EXPECT_TRUE (pumpUntil ([&] { return saves == 1; }, 3000));

    // With the prompt field focused, Ctrl+Z edits its text and leaves the patch history alone, while
    // Ctrl+S still reaches the window.
    auto& history = h.processor().undoHistory;
    // Two pushes leave the cursor at 1; it must stay there after Ctrl+Z in the text field.
    history.push (captureSnapshot (h.processor().parameters, "a"));
    history.push (captureSnapshot (h.processor().parameters, "b"));
    auto& prompt = Access::promptPanel (e).promptEditor;
    // The prompt field takes the focus, so the keys below go to the text editor first.
    prompt.grabKeyboardFocus();
    pumpMessages (50);
    ASSERT_TRUE (prompt.hasKeyboardFocus (false));

    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "pad" }));
    ASSERT_TRUE (pumpUntil ([&] { return prompt.getText() == "pad"; }, 3000)) << prompt.getText();
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+z" }));
    // Any shortening of the typed text shows that the field's own undo handled Ctrl+Z.
    EXPECT_TRUE (pumpUntil ([&] { return prompt.getText().length() < 3; }, 3000)) << prompt.getText();
    EXPECT_EQ (history.cursor, 1) << "the text field took Ctrl+Z";

    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+s" }));
    EXPECT_TRUE (pumpUntil ([&] { return saves == 2; }, 3000));

    // The native window is detached while the editor still exists, before the harness is destroyed
    // at the end of the scope.
    e.removeFromDesktop();
    pumpMessages (30);
}
