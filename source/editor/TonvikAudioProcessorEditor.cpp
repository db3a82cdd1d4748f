/*
 * Builds the plugin window and connects its panels to the processor. The constructor lays out the
 * header, transport, prompt panel, knob grid, meters and advanced drawer, and routes each panel
 * callback to an editor method that calls into the processor. A 33 ms timer follows state that
 * changes without the window: finished parameter ramps, the undo history, the credit balance and
 * MIDI controller bindings. Dialogs and async requests hold SafePointer or WeakReference handles,
 * so an answer that arrives after the window or dialog has gone does nothing. Generation results
 * come back through such a callback and either refresh the knobs or show a failure banner with up
 * to two actions.
 */
#include "editor/TonvikAudioProcessorEditor.h"

#include "cloud/FeedbackClient.h"
#include "cloud/OpenExternalUrl.h"
#include "cloud/ServiceConfig.h"
#include "editor/DialogParenting.h"
#include "editor/GenerationFailureBanner.h"
#include "editor/SurprisePrompts.h"
#include "engine/MacroEngine.h"
#include "engine/TonvikAudioProcessor.h"
#include "presets/PresetImport.h"
#include "presets/PresetStore.h"

#include <algorithm>
#include "presets/PatchRandomiser.h"

namespace
{
// Button captions for the two drawer states, swapped by toggleAdvancedDrawer.
const juce::String advancedClosedCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xbe"); // ▾
const juce::String advancedOpenCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xb4");   // ▴
} // namespace

// The knob grid and the drawer are built on the processor's parameter tree. The drawer gets two
// readers that load the processor's gain-reduction atomics with relaxed ordering.
TonvikAudioProcessorEditor::TonvikAudioProcessorEditor (TonvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      knobGrid (p.parameters),
      advancedDrawer (p.parameters,
                      [&p] { return p.limiterGainReduction.load (std::memory_order_relaxed); },
                      [&p] { return p.compressorGainReduction.load (std::memory_order_relaxed); })
{
    // Set on the editor so its children use it unless they have their own. The destructor clears
    // it again.
    setLookAndFeel (&editorLookAndFeel);
    setWantsKeyboardFocus (true);
    setOpaque (true);

    // Tooltips appear after 1500 ms. The window is owned here and reset first in the destructor.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1500);

    addAndMakeVisible (header);
    addAndMakeVisible (transport);
    addAndMakeVisible (promptPanel);
    // Added hidden: statusBanner.show makes it visible when a message arrives.
    addChildComponent (statusBanner);
    addAndMakeVisible (knobGrid);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (spectrumView);

    masterSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 16);
    masterSlider.setTextValueSuffix (" dB");
    masterSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xebe4ebf2));
    masterSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    masterSlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    // The attachment keeps the slider and the "outputGain" parameter in step both ways for as long
    // as it exists.
    masterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, "outputGain", masterSlider);
    addAndMakeVisible (masterSlider);

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setFont (makeBoldFont (9.0f));
    masterLabel.setColour (juce::Label::textColourId, juce::Colour (0xe68e97a3));
    masterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (masterLabel);

    // The sources read what the audio thread publishes: single floats and the scope ring, no lock.
    outputMeter.levelSource = [&p] { return p.outputPeak.load (std::memory_order_relaxed); };
    // Copies the newest m samples, ending just before the write position, oldest first. For
    // example, with w = 10 and m = 4 the indices are 6, 7, 8 and 9. Adding 2 * scopeSize keeps the
    // sum positive before the modulo, even when w is below m.
    spectrumView.sampleSource = [&p] (float* buffer, int count)
    {
        const int m = juce::jmin (count, TonvikAudioProcessor::scopeSize);
        if (m <= 0)
            return;

        const int w = p.scopeWritePos.load (std::memory_order_acquire);
        for (int i = 0; i < m; ++i)
            buffer[i] = p.scopeBuffer[(size_t) ((w + 2 * TonvikAudioProcessor::scopeSize - m + i)
                                                % TonvikAudioProcessor::scopeSize)]
                            .load (std::memory_order_relaxed);
    };
    addAndMakeVisible (advancedDrawer); // hidden again by the layout while the drawer is closed

    advancedButton.setButtonText (advancedClosedCaption);
    advancedButton.setClickingTogglesState (true);
    // Clicking flips the toggle state before onClick runs, so toggleAdvancedDrawer reads the new
    // state.
    advancedButton.onClick = [this] { toggleAdvancedDrawer(); };
    addAndMakeVisible (advancedButton);

    header.onAccountClicked = [this] { showAccountDialog(); };
    header.onFeedbackClicked = [this] { showFeedbackDialog(); };
    knobGrid.onMidiLearn = [this] (const juce::String& id) { armMidiLearn (id); };
    knobGrid.onClearMidi = [this] (const juce::String& id) { clearMidiBinding (id); };
    knobGrid.onKnobDragStart = [this] (const juce::String& id) { recordKnobGestureStart (id); };
    knobGrid.onKnobDragEnd = [this] (const juce::String& id, const std::optional<PatchSnapshot>& valuesBeforeDial)
    {
        recordKnobGestureEnd (id, valuesBeforeDial);
    };
    transport.onUndo = [this] { performUndo(); };
    transport.onRedo = [this] { performRedo(); };

    transport.onPrevious = [this] { stepPreset (-1); };
    transport.onNext = [this] { stepPreset (1); };
    transport.onSave = [this] { showSavePresetDialog(); };
    transport.onLoad = [this] { showPresetBrowser(); };
    transport.onExport = [this] { exportPresetToFile(); };
    transport.onImport = [this] { importPresetFromFile(); };

    // The default launcher opens the chooser asynchronously and passes its result on, which is an
    // empty File when nothing was chosen. Being a member, it can be replaced so nothing native
    // opens.
    chooserLauncher = [] (juce::FileChooser& chooser, const ChooserRequest& request,
                          std::function<void (const juce::File&)> answer)
    {
        chooser.launchAsync (request.flags, [answer = std::move (answer)] (const juce::FileChooser& fc)
        {
            answer (fc.getResult());
        });
    };

    promptPanel.onGenerate = [this] (const juce::String& prompt) { generateFromPrompt (prompt); };
    promptPanel.onRefine = [this] (const juce::String& prompt) { refineFromPrompt (prompt); };
    promptPanel.onSurprise = [this] { pickSurprisePrompt(); };
    promptPanel.onShuffle = [this] { shufflePatch(); };

    // The ramp count is recorded before the first refresh, so the timer does not refresh again for
    // ramps that finished before the window opened.
    refreshCreditsDisplay();
    finishedRampsSeen = audioProcessor.parameterRamp.getFinishedRampCount();
    refreshFromProcessor();
    updateUndoRedoButtons();

    // The drawer starts closed. With drawerHeight at 0, resized hides it and gives it no area.
    drawerHeight = 0.0f;
    startTimer (33);

    // Sized after every child exists, so the resized this triggers lays them all out.
    setSize (defaultWidth, defaultHeight);

    // Scheduled last, once the window is complete, since the offer may open a dialog over it.
    scheduleSignInOffer();
}

TonvikAudioProcessorEditor::~TonvikAudioProcessorEditor()
{
    // A window closed while a dial is held keeps what the drag did so far, as its release would.
    knobGrid.endRunningDrags();

    // Tooltip window and timer go before the look and feel is cleared. Clearing masterReference
    // turns every WeakReference held by pending feedback or generation callbacks into null, so
    // later answers are dropped.
    tooltipWindow.reset();
    stopTimer();
    setLookAndFeel (nullptr);
    masterReference.clear();
}

//==============================================================================
void TonvikAudioProcessorEditor::scheduleSignInOffer()
{
    // Nothing is scheduled when a token already exists.
    if (audioProcessor.accountState.token.isNotEmpty())
        return;

    // The start-up job may load a stored account meanwhile: the offer is made only if still signed out.
    signInOffer.callAfter (signInOfferDelayMs, [this]
                           {
                               if (audioProcessor.accountState.token.isEmpty())
                                   showAccountDialog();
                           });
}

void TonvikAudioProcessorEditor::showAccountDialog()
{
    // Only one account dialog at a time: a second request while one is open is ignored.
    if (accountDialog != nullptr)
        return;

    // Counts dialogs actually opened; requests ignored above are not counted.
    ++accountDialogRequests;

    accountDialog = std::make_unique<AccountLoginDialog> (audioProcessor.accountState);
    // Covers the whole editor; resized keeps it at full size while it exists.
    accountDialog->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (*accountDialog);

    // The dialog's callbacks hold this handle and do nothing if the editor has gone.
    const juce::Component::SafePointer<TonvikAudioProcessorEditor> editor (this);
    accountDialog->onClose = [editor]
    {
        if (editor != nullptr)
            editor->closeAccountDialog();
    };
    // After sign-out the header's credit badge is refreshed before the dialog is destroyed.
    accountDialog->onSignedOut = [editor]
    {
        if (editor != nullptr)
        {
            editor->refreshCreditsDisplay();
            editor->closeAccountDialog();
        }
    };
    accountDialog->onAccountChanged = [editor]
    {
        if (editor != nullptr)
            editor->refreshCreditsDisplay();
    };
}

void TonvikAudioProcessorEditor::closeAccountDialog()
{
    accountDialog.reset();
}

//==============================================================================
void TonvikAudioProcessorEditor::showFeedbackDialog()
{
    if (feedbackDialog != nullptr)
        return;

    feedbackDialog = std::make_unique<FeedbackDialog>();
    feedbackDialog->setLookAndFeel (&editorLookAndFeel);
    feedbackDialog->watchClicksOutside();
    feedbackDialog->showCentredOn (*this);

    // The close may come from a posted message: it reaches the editor only while it exists.
    feedbackDialog->onClose = [editor = juce::Component::SafePointer<TonvikAudioProcessorEditor> (this)]
    {
        if (editor != nullptr)
            editor->closeFeedbackDialog();
    };
    feedbackDialog->onSend = [this] (const juce::String& category, const juce::String& message)
    {
        sendFeedback (category, message);
    };
}

void TonvikAudioProcessorEditor::closeFeedbackDialog()
{
    feedbackDialog.reset();
}

juce::String TonvikAudioProcessorEditor::getHostName()
{
    // The host's description goes into feedback and diagnostic bodies, so reports show which host
    // the plugin ran in.
    return juce::PluginHostType().getHostDescription();
}

void TonvikAudioProcessorEditor::sendFeedback (const juce::String& category, const juce::String& message)
{
    auto body = FeedbackClient::makeFeedbackBody (category, message, getHostName());

    // The result closes only the window that sent it: a newer one may hold text not sent yet.
    FeedbackClient::send (FeedbackClient::feedbackKind, std::move (body), audioProcessor.accountState.token,
                          [editor = juce::WeakReference<TonvikAudioProcessorEditor> (this),
                           sender = juce::WeakReference<FeedbackDialog> (feedbackDialog.get())] (FeedbackClient::Result result)
                          {
                              if (auto* e = editor.get())
                                  e->handleFeedbackResult (result, sender.get());
                          });
}

void TonvikAudioProcessorEditor::sendDiagnosticLog (TonvikAudioProcessor::GenerationOutcome outcome)
{
    // Bundles the failure's code and message with the host and the last prompt sent to the
    // processor.
    auto body = FeedbackClient::makeDiagnosticReportBody (outcome.errorCode, outcome.message, getHostName(),
                                                          audioProcessor.lastPrompt);

    FeedbackClient::send (FeedbackClient::diagnosticReportKind, std::move (body), audioProcessor.accountState.token,
                          [editor = juce::WeakReference<TonvikAudioProcessorEditor> (this)] (FeedbackClient::Result result)
                          {
                              if (auto* e = editor.get())
                                  e->handleDiagnosticLogResult (result);
                          });
}

void TonvikAudioProcessorEditor::handleFeedbackResult (const FeedbackClient::Result& result, FeedbackDialog* sender)
{
    if (result.ok)
    {
        statusBanner.show (StatusBanner::Kind::info, "Thanks! Your feedback was sent.", {}, {}, 4000);
        // Closes the dialog only if the one that sent is still the open one. A failed send leaves
        // it open with its text.
        if (sender != nullptr && sender == feedbackDialog.get())
            closeFeedbackDialog();
    }
    else
    {
        statusBanner.show (StatusBanner::Kind::warning, "Feedback send failed: " + result.message, {}, {}, 7000);
    }
}

void TonvikAudioProcessorEditor::handleDiagnosticLogResult (const FeedbackClient::Result& result)
{
    if (result.ok)
        statusBanner.show (StatusBanner::Kind::info, "Thanks! Diagnostic log was sent.", {}, {}, 4000);
    else
        statusBanner.show (StatusBanner::Kind::warning, "Log send failed: " + result.message, {}, {}, 5000);
}

//==============================================================================
void TonvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The background is the same on every paint: it is drawn once per window size and then only
    // copied, since the meters and the spectrum view above it repaint many times a second.
    const auto bounds = getLocalBounds();
    // Rebuilt only when the size changes. An empty window keeps the old cache, and the isValid
    // check below covers the case where no cache was ever made.
    if (backgroundCache.getBounds() != bounds && ! bounds.isEmpty())
    {
        // An RGB image without alpha is enough, since the editor is opaque and the first fill
        // covers every pixel.
        backgroundCache = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
        juce::Graphics cg (backgroundCache);
        paintBackground (cg, bounds);
    }

    if (backgroundCache.isValid())
        g.drawImageAt (backgroundCache, 0, 0);
}

void TonvikAudioProcessorEditor::paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.fillAll (juce::Colour (0xff16181c));

    const auto& texture = getBackgroundTexture();
    if (texture.isValid())
    {
        // The texture is tiled from the origin at 0.45 opacity over the flat fill.
        g.setTiledImageFill (texture, 0, 0, 0.45f);
        g.fillRect (bounds);
    }

    const auto centre = bounds.getCentre().toFloat();
    // A radial gradient, transparent at the centre and darkening toward the corners, with the
    // bottom-right corner as its outer point.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), centre,
                                             juce::Colour (0x47000000), bounds.getBottomRight().toFloat(), true));
    g.fillRect (bounds);
}

// Both events can be the moment the window first becomes showing, so both try to take the focus.
void TonvikAudioProcessorEditor::parentHierarchyChanged() { takeFocusWhenShown(); }
void TonvikAudioProcessorEditor::visibilityChanged() { takeFocusWhenShown(); }

void TonvikAudioProcessorEditor::takeFocusWhenShown()
{
    // Only while nothing inside the window has the focus: the prompt keeps it while the user types.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

bool TonvikAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys without Ctrl return false, so the prompt or the host can handle them.
    if (! mods.isCtrlDown())
        return false;

    // X11 delivers Ctrl+letter with the lower-case code, other platforms with the upper-case one.
    const int code = key.getKeyCode();
    // For example, 'g' becomes 'G', so X11 and other platforms reach the same case.
    const int letter = (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;

    switch (letter)
    {
        // Goes through the button, so the same onClick path runs as for a mouse click.
        case 'G': promptPanel.generateButton.triggerClick(); return true;
        case 'R': promptPanel.refineButton.triggerClick(); return true;
        case 'S':
            // The same action as the transport's Save button.
            if (transport.onSave)
                transport.onSave();
            return true;
        case 'Z':
            // Ctrl+Shift+Z redoes, as does Ctrl+Y below.
            if (mods.isShiftDown())
                performRedo();
            else
                performUndo();
            return true;
        case 'Y': performRedo(); return true;
        default: break;
    }
    return false;
}

void TonvikAudioProcessorEditor::resized()
{
    // The header row is filled from the right: 120 px credits badge, 8 gap, 132 meter, 8 gap, 120
    // master (44 label, 76 slider), 8 gap, 462 transport, 858 px in all. On a narrower window
    // removeFromRight takes only what is left.
    const int W = getWidth();
    const int H = getHeight();

    if (accountDialog != nullptr)
        accountDialog->setBounds (0, 0, W, H);

    // Header and its row, right to left.
    const int hh = juce::jmin (H, 32);
    header.setBounds (0, 0, W, hh);

    juce::Rectangle<int> row (0, 0, W, hh);
    row.removeFromRight (120); // the header's credits badge
    row.removeFromRight (8);
    const auto meter = row.removeFromRight (132);
    // Controls 24 px high are centred in the header. At hh = 32 they start at y = 4.
    outputMeter.setBounds (meter.getX(), (hh - 24) / 2, meter.getWidth(), 24);
    row.removeFromRight (8);
    const auto master = row.removeFromRight (120);
    masterLabel.setBounds (master.getX(), (hh - 24) / 2, juce::jmin (44, master.getWidth()), 24);
    masterSlider.setBounds (master.getX() + 44, (hh - 24) / 2, juce::jmax (0, master.getWidth() - 44), 24);
    row.removeFromRight (8);
    transport.setBounds (row.removeFromRight (462));

    // Body.
    juce::Rectangle<int> body (0, hh, W, juce::jmax (0, H - hh));
    body.removeFromTop (6);
    const auto strip = body.removeFromBottom (30);
    advancedButton.setBounds ((W - 96) / 2, strip.getY() + (strip.getHeight() - 22) / 2, 96, 22);

    // The drawer is shown only above 1 px. Any height above 0 reserves its slice plus a 6 px gap
    // above it.
    const int d = juce::roundToInt (drawerHeight);
    advancedDrawer.setVisible (d > 1);
    juce::Rectangle<int> drawerArea;
    if (d > 0)
    {
        const auto slice = body.removeFromBottom (d);
        drawerArea = { 12, slice.getY(), juce::jmax (0, W - 24), slice.getHeight() };
        body.removeFromBottom (6);
    }

    // The spectrum takes a 260 px column on the right, inset by 8 px across and 4 px down.
    spectrumView.setBounds (body.removeFromRight (260).reduced (8, 4));

    // Taken before the prompt row is cut, so it equals the prompt panel's width after its 12 px
    // insets. The banner is then placed over the prompt panel's lower edge: 24 px above its
    // bottom, 18 px high, 16 px narrower.
    const int promptWidth = juce::jmax (0, body.getWidth() - 24);
    const auto prompt = body.removeFromTop (108).reduced (12, 0);
    promptPanel.setBounds (prompt);
    statusBanner.setBounds (20, prompt.getBottom() - 24, juce::jmax (0, promptWidth - 16), 18);
    body.removeFromTop (6);
    knobGrid.setBounds (body.reduced (12, 0));

    // The area was computed before the other rows took their space. It is applied only while the
    // drawer has height.
    if (d > 0)
        advancedDrawer.setBounds (drawerArea);
}

//==============================================================================
void TonvikAudioProcessorEditor::toggleAdvancedDrawer()
{
    // The drawer is either fully open or closed, with no animation between.
    advancedOpen = advancedButton.getToggleState();
    drawerHeight = advancedOpen ? (float) drawerOpenHeight : 0.0f;
    advancedButton.setButtonText (advancedOpen ? advancedOpenCaption : advancedClosedCaption);
    // Only the height changes. The width goes back to defaultWidth, and the setSize triggers
    // resized, which places or hides the drawer.
    setSize (defaultWidth, advancedOpen ? openHeight : defaultHeight);
}

void TonvikAudioProcessorEditor::timerCallback()
{
    // A preset or a generated patch morphs in after the refresh that followed its loading, so the
    // engine it sets (and with it the knobs' default rows) is known only once the ramp has ended;
    // a program change loads one without the window's involvement at all.
    if (const int finished = audioProcessor.parameterRamp.getFinishedRampCount(); finished != finishedRampsSeen)
    {
        finishedRampsSeen = finished;
        refreshFromProcessor();
    }

    // The history also changes without the window (a program change): the arrows follow it. Only
    // a change of their state repaints them.
    updateUndoRedoButtons();

    // The rest runs on every 15th tick, about twice a second at 33 ms: credits and controller
    // badges.
    if (++tickCounter % 15 != 0)
        return;

    refreshCreditsDisplay();

    // Controller badges: one look-up per bound knob's parameter; the bindings' lock is held only
    // inside controllerFor (the audio thread merely tries it, so it never waits for us).
    juce::StringArray ids;
    for (auto* knob : knobGrid.knobs)
        if (knob->paramId.isNotEmpty())
            ids.add (knob->paramId);

    for (const auto& id : ids)
    {
        const int cc = audioProcessor.midiLearn.controllerFor (id);
        for (auto* knob : knobGrid.knobs)
            if (knob->paramId == id && knob->boundCc != cc)
                knob->setBoundController (cc);
    }
}

void TonvikAudioProcessorEditor::refreshFromProcessor()
{
    const auto& important = audioProcessor.currentPatch.importantParams;
    // The grid is rebuilt from the current patch's list of important parameters.
    knobGrid.fill (important);

    // The advanced controls of the patch's key parameters carry the accent; only changes repaint.
    for (auto* control : advancedDrawer.panel.controls)
    {
        const bool chosen = std::any_of (important.begin(), important.end(),
                                         [control] (const ParamInfo& p) { return p.id == control->parameterId; });
        if (chosen == control->highlighted)
            continue;

        control->highlighted = chosen;
        control->label.setColour (juce::Label::textColourId,
                                  juce::Colour (chosen ? ParamControl::accent : ParamControl::labelGrey));
        control->repaint();
    }
}

void TonvikAudioProcessorEditor::refreshCreditsDisplay()
{
    const int balance = audioProcessor.accountState.creditBalance.load();
    // Every negative balance is shown as -1. The header repaints only when the shown value
    // changes.
    const int shown = balance >= 0 ? balance : -1;

    if (shown != header.creditBalance)
    {
        header.creditBalance = shown;
        header.repaint();
    }
}

void TonvikAudioProcessorEditor::updateUndoRedoButtons()
{
    // The cursor indexes the history entries. With three entries and cursor 2, undo is on and redo
    // off. With cursor 0, undo is off and redo on while later entries exist. A cursor of -1 turns
    // both off.
    const int cursor = audioProcessor.undoHistory.cursor;
    const int count = (int) audioProcessor.undoHistory.entries.size();
    transport.undoButton.setEnabled (cursor > 0);
    transport.redoButton.setEnabled (cursor >= 0 && cursor < count - 1);
}

//==============================================================================
void TonvikAudioProcessorEditor::recordKnobGestureStart (const juce::String& parameterId)
{
    // Nothing is pushed yet: a push drops the redo steps, and the framework reports a plain click on
    // the dial as a drag too.
    knobGestureParameter = parameterId;
}

void TonvikAudioProcessorEditor::recordKnobGestureEnd (const juce::String& parameterId,
                                                       const std::optional<PatchSnapshot>& valuesBeforeDial)
{
    // exchange clears the pending gesture whatever happens. A release for another parameter, an
    // empty id or no values from before the drag records nothing.
    if (std::exchange (knobGestureParameter, {}) != parameterId || parameterId.isEmpty()
        || ! valuesBeforeDial.has_value())
        return;

    // What the dial changes: its parameter and, on a macro, the controls the macro sets.
    juce::StringArray dialled { parameterId };
    // writesFor is asked only for its targets, so the value 0.0f matters only through the list of
    // targets it gives.
    for (const auto& write : MacroEngine::writesFor (parameterId, 0.0f))
        dialled.addIfNotAlreadyThere (write.target->getParamID());

    auto& ramp = audioProcessor.parameterRamp;
    const auto released = captureSnapshot (audioProcessor.parameters, "knob");

    // A patch still morphing in is recorded as it will settle, not as a blend of two patches.
    auto after = released;
    // Every parameter still ramping takes its target value in both snapshots built from here.
    for (const auto& [id, target] : ramp.getTargetValues())
        after.values[id] = target;

    auto before = after;
    before.label = "pre-knob";
    for (const auto& id : dialled)
    {
        // Ids not in the captured snapshot are left as they are.
        if (released.values.count (id) == 0)
            continue;

        // For a dialled parameter still ramping, the undo step restores the morph's target and the
        // redo step the hand's value. Other dialled parameters go back to their value before the
        // drag.
        if (const auto target = ramp.getTargetValues().find (id); target != ramp.getTargetValues().end())
        {
            // The morph would take the parameter from the hand: the hand's value stays, and the
            // value the morph was bringing is what the drag changed.
            before.values[id] = target->second;
            after.values[id] = released.values.at (id);
        }
        else if (const auto value = valuesBeforeDial->values.find (id); value != valuesBeforeDial->values.end())
        {
            before.values[id] = value->second;
        }
    }

    // A click that moved nothing pushes nothing, so the redo steps survive.
    if (after.values == before.values)
        return;

    // Releasing the ramps of every dialled parameter stops the morph from moving them away from
    // the values just recorded.
    for (const auto& id : dialled)
        ramp.release (id);

    // Pushed as a pair, before then after: one undo from the new cursor goes back to the values
    // before the drag.
    audioProcessor.undoHistory.push (before);
    audioProcessor.undoHistory.push (after);
    updateUndoRedoButtons(); // the pushes have dropped any redo steps
}

void TonvikAudioProcessorEditor::performUndo()
{
    // The knobs are refreshed only when the undo changed the patch, but the arrows are updated
    // either way.
    if (audioProcessor.undo())
        refreshFromProcessor();
    updateUndoRedoButtons();
}

void TonvikAudioProcessorEditor::performRedo()
{
    if (audioProcessor.redo())
        refreshFromProcessor();
    updateUndoRedoButtons();
}

void TonvikAudioProcessorEditor::armMidiLearn (juce::String parameterId)
{
    audioProcessor.midiLearn.arm (parameterId);
    // An info banner, so it has no dismiss button. It goes after midiLearnBannerMs, or earlier
    // when another kind replaces it.
    statusBanner.show (StatusBanner::Kind::info, "MIDI Learn: move any controller to bind to " + parameterId, {}, {},
                       midiLearnBannerMs);
}

void TonvikAudioProcessorEditor::clearMidiBinding (juce::String parameterId)
{
    // Removes the parameter's binding; the timer's badge pass later shows the change.
    audioProcessor.midiLearn.clearParameter (parameterId);
}

//==============================================================================
// Preset actions.

namespace
{
constexpr int presetErrorBannerMs = 7000;

juce::File documentsFolder()
{
    const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Falls back to the home folder when there is no Documents folder.
    return docs.isDirectory() ? docs : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

// Splits on commas outside double quotes. Quote marks stay in the tag, and blank pieces are
// dropped. For example, a, "b, c",, d gives three tags: a, "b, c" with its quotes, and d. An
// unmatched quote keeps the rest of the text as one tag.
juce::StringArray TonvikAudioProcessorEditor::splitTags (const juce::String& tagText)
{
    juce::StringArray tags;
    juce::String current;
    bool inQuotes = false;

    auto finish = [&]
    {
        const auto tag = current.trim();
        if (tag.isNotEmpty())
            tags.add (tag);
        current.clear();
    };

    for (auto p = tagText.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
            inQuotes = ! inQuotes;

        if (c == ',' && ! inQuotes)
            finish();
        else
            current += juce::String::charToString (c);
    }

    finish();
    return tags;
}

void TonvikAudioProcessorEditor::showSavePresetDialog()
{
    // The window has no associated component; DialogParenting::showOverEditor places it.
    auto dialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Name this patch. Tags are comma-separated.",
                                                       juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->setLookAndFeel (&editorLookAndFeel);
    dialog->addTextEditor ("name", {}, {}, false);
    dialog->addTextEditor ("tags", {}, {}, false);
    // Far more than a name or tags need, far less than a preset file can hold.
    dialog->getTextEditor ("name")->setInputRestrictions (maxSaveNameLength);
    dialog->getTextEditor ("tags")->setInputRestrictions (maxSaveTagsLength);
    // Save returns 1 and Cancel 0, the codes savePresetFromDialog tests. Return and Escape press
    // them.
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Held by the editor before it is shown, so the modal callback can check it is still the same
    // window.
    saveDialog = std::move (dialog);

    // The completion may come after the editor or this window has gone (the framework reports a
    // destroyed modal window later): it then touches nothing.
    DialogParenting::showOverEditor (*saveDialog, *this, [this]
    {
        // The last argument false stops the framework from deleting the window itself; the
        // unique_ptr owns it.
        saveDialog->enterModalState (true,
                                     juce::ModalCallbackFunction::create (
                                         [editor = juce::Component::SafePointer<TonvikAudioProcessorEditor> (this),
                                          window = juce::Component::SafePointer<juce::AlertWindow> (saveDialog.get())] (int result)
                                         {
                                             if (editor != nullptr && window != nullptr
                                                 && editor->saveDialog.get() == window.getComponent())
                                                 editor->savePresetFromDialog (result);
                                         }),
                                     false);
    });

    // Typing starts in the name box, also what is typed while the window is still opening.
    if (auto* nameBox = saveDialog->getTextEditor ("name"))
        focusKeeper->focusWhenShown (*nameBox);
}

void TonvikAudioProcessorEditor::savePresetFromDialog (int result)
{
    // A second call after the dialog was reset does nothing.
    if (saveDialog == nullptr)
        return;

    if (result == 1)
    {
        const auto name = saveDialog->getTextEditorContents ("name").trim();
        const auto tagText = saveDialog->getTextEditorContents ("tags");

        // An empty or all-space name saves nothing, and the dialog still closes below.
        if (name.isNotEmpty())
        {
            const auto capture = captureSnapshot (audioProcessor.parameters, name);
            const auto saved = PresetStore::savePreset (name, audioProcessor.lastPrompt, capture.values,
                                                        splitTags (tagText), false);
            if (saved.failed())
            {
                statusBanner.show (StatusBanner::Kind::error, "Save failed: " + saved.getErrorMessage(),
                                   {}, {}, presetErrorBannerMs);
            }
            else
            {
                transport.setPresetName (name);
                // The store is rescanned to find the file it wrote. The last entry with that name
                // wins, and the current file is kept if none matches.
                for (const auto& entry : PresetStore::scanPresets())
                    if (entry.name == name)
                        currentPresetFile = entry.file;
            }
        }
    }

    // Leaves the modal state only if still in it, then destroys the window on every path through
    // here.
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal (false))
        saveDialog->exitModalState (0);
    saveDialog.reset();
}

void TonvikAudioProcessorEditor::stepPreset (int direction)
{
    const auto list = PresetStore::scanPresets();
    const int n = list.size();
    if (n == 0)
        return;

    // Matched by full path, ignoring case. A current file missing from the list counts as none.
    int current = -1;
    if (currentPresetFile != juce::File())
        for (int i = 0; i < n; ++i)
            if (list.getReference (i).file.getFullPathName().equalsIgnoreCase (currentPresetFile.getFullPathName()))
            {
                current = i;
                break;
            }

    const int d = direction > 0 ? 1 : -1;
    // With n = 5: from 4 forward gives (4 + 5 + 1) % 5 = 0, and from 0 back gives 4. With no
    // current entry, forward starts at 0 and back at the last entry.
    const int target = current >= 0 ? (current + n + d) % n : (d > 0 ? 0 : n - 1);
    const auto targetFile = list.getReference (target).file;
    loadPresetFile (targetFile);

    // The next step starts from the entry just tried, also when it could not be loaded (the sound
    // and the name shown are then still those of the preset before): a broken file is stepped over,
    // not run into again on every press.
    currentPresetFile = targetFile;
}

void TonvikAudioProcessorEditor::loadPresetFile (const juce::File& file)
{
    // A file that fails to load changes nothing but the banner.
    const auto preset = PresetStore::loadPresetFile (file);
    if (! preset.ok)
    {
        statusBanner.show (StatusBanner::Kind::error, "Preset file is empty or corrupt.", {}, {}, presetErrorBannerMs);
        return;
    }

    const auto loadedFile = file; // the argument may refer to something the calls below replace
    // Applied before the prompt and the name, then the knobs and arrows are synced with the new
    // state.
    audioProcessor.applyPreset (preset.patch);
    audioProcessor.lastPrompt = preset.prompt;
    transport.setPresetName (preset.name);
    currentPresetFile = loadedFile;
    refreshFromProcessor();
    updateUndoRedoButtons();
}

std::unique_ptr<juce::FileChooser> TonvikAudioProcessorEditor::makePresetFileChooser (const juce::String& title,
                                                                                      const juce::File& initialFileOrDirectory)
{
    // Uses the operating system's dialog, with file packages not treated as folders, and no parent
    // component.
    return std::make_unique<juce::FileChooser> (title, initialFileOrDirectory, presetFilePatterns, true, false, nullptr);
}

void TonvikAudioProcessorEditor::launchPresetChooser (const juce::String& title, const juce::File& initialFileOrDirectory,
                                                      int chooserFlags, std::function<void (const juce::File&)> answer)
{
    // Held as a member, so the chooser outlives this call while it runs asynchronously; a new
    // launch replaces the previous one.
    presetFileChooser = makePresetFileChooser (title, initialFileOrDirectory);

    // Without a launcher nothing opens and the answer is dropped.
    if (chooserLauncher)
        chooserLauncher (*presetFileChooser, ChooserRequest { title, initialFileOrDirectory, presetFilePatterns, chooserFlags },
                         std::move (answer));
}

void TonvikAudioProcessorEditor::importPresetFromFile()
{
    launchPresetChooser ("Import preset...", documentsFolder(),
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [editor = juce::Component::SafePointer<TonvikAudioProcessorEditor> (this)] (const juce::File& chosen)
                         {
                             if (editor != nullptr)
                                 editor->importChosenFile (chosen);
                         });
}

void TonvikAudioProcessorEditor::importChosenFile (const juce::File& chosen)
{
    // A cancelled chooser gives an empty File: nothing is imported.
    if (chosen == juce::File())
        return;

    // Loaded only when the import returns a file; an empty result leaves the current preset alone.
    const auto copy = importPresetFile (chosen);
    if (copy != juce::File())
        loadPresetFile (copy);
}

void TonvikAudioProcessorEditor::exportPresetToFile()
{
    // The values are taken now: moving a control while the chooser is open changes nothing in the file.
    auto captured = captureSnapshot (audioProcessor.parameters, "Exported");

    launchPresetChooser ("Export preset...", documentsFolder().getChildFile ("VE-1_preset.qx1preset"),
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [editor = juce::Component::SafePointer<TonvikAudioProcessorEditor> (this),
                          captured = std::move (captured)] (const juce::File& chosen)
                         {
                             if (editor != nullptr)
                                 editor->exportToChosenFile (chosen, captured);
                         });
}

void TonvikAudioProcessorEditor::exportToChosenFile (const juce::File& chosen, const PatchSnapshot& captured)
{
    if (chosen == juce::File())
        return;

    // The preset's name is the chosen file's name without its extension.
    const auto text = PresetStore::presetToJson (chosen.getFileNameWithoutExtension(), audioProcessor.lastPrompt,
                                                 captured.values, {}, false);

    // Written beside the target and checked before it replaces it: a failed write leaves no
    // half-written file under the chosen name.
    if (chosen.isDirectory() || PresetStore::replaceFileText (chosen, text).failed())
        statusBanner.show (StatusBanner::Kind::error, "Could not write export file", {}, {}, presetErrorBannerMs);
}

//==============================================================================
// The preset browser.

void TonvikAudioProcessorEditor::showPresetBrowser()
{
    // A visible browser stays the only one. One already hidden is destroyed now instead of
    // waiting.
    if (presetBrowser != nullptr)
    {
        if (presetBrowser->isVisible())
            return;
        presetBrowser.reset(); // closed already, only waiting for its posted destruction
    }

    auto browser = std::make_unique<LoadPresetDialog>();
    browser->setLookAndFeel (&editorLookAndFeel);
    browser->setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    // The callback from showOverEditor makes the browser visible once it is placed.
    DialogParenting::showOverEditor (*browser, *this, [&b = *browser] { b.setVisible (true); });

    const juce::Component::SafePointer<TonvikAudioProcessorEditor> editor (this);
    browser->onClose = [editor]
    {
        if (editor != nullptr)
            editor->closePresetBrowser();
    };
    // Loads first, then closes. closePresetBrowser only hides it here, so the browser running this
    // handler still exists.
    browser->onPresetChosen = [editor] (const juce::File& file)
    {
        if (editor == nullptr)
            return;
        editor->loadPresetFile (file);
        editor->closePresetBrowser();
    };
    // Captures nothing, so it does not depend on the editor.
    browser->onFavouriteToggled = [] (const juce::File& file, bool favourite) { writePresetFavourite (file, favourite); };

    presetBrowser = std::move (browser);
}

void TonvikAudioProcessorEditor::closePresetBrowser()
{
    if (presetBrowser == nullptr)
        return;

    // Called from inside the browser's own handlers (its button, its list): hide it now and
    // destroy it from the next message.
    presetBrowser->setVisible (false);
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TonvikAudioProcessorEditor> (this),
                                      browser = juce::Component::SafePointer<LoadPresetDialog> (presetBrowser.get())]
    {
        // Destroys only the browser it was posted for: a newer one opened meanwhile stays.
        if (editor != nullptr && browser != nullptr && editor->presetBrowser.get() == browser.getComponent())
            editor->presetBrowser.reset();
    });
}

void TonvikAudioProcessorEditor::writePresetFavourite (const juce::File& file, bool favourite)
{
    // Only a preset the store lists: the browser never writes anywhere else.
    for (const auto& entry : PresetStore::scanPresets())
        if (entry.file == file)
        {
            PresetStore::setFavorite (file, favourite);
            return;
        }
}

//==============================================================================
TonvikAudioProcessor::GenerationOutcomeCallback TonvikAudioProcessorEditor::makeOutcomeCallback()
{
    // The processor calls this even when the request outlives the window: then the outcome is dropped.
    return [editor = juce::WeakReference<TonvikAudioProcessorEditor> (this)] (TonvikAudioProcessor::GenerationOutcome outcome)
    {
        // Moved into the handler, since the outcome is used once.
        if (auto* e = editor.get())
            e->handleGenerationOutcome (std::move (outcome));
    };
}

void TonvikAudioProcessorEditor::generateFromPrompt (const juce::String& prompt)
{
    // A blank prompt starts nothing; otherwise the panel goes busy until handleGenerationOutcome
    // clears it.
    if (prompt.trim().isEmpty())
        return;

    promptPanel.setBusy (true);
    audioProcessor.startGeneration (prompt, promptPanel.includeFxToggle.getToggleState(), makeOutcomeCallback());
    updateUndoRedoButtons(); // the request recorded the patch before it
}

void TonvikAudioProcessorEditor::refineFromPrompt (const juce::String& prompt)
{
    if (prompt.trim().isEmpty())
        return;

    promptPanel.setBusy (true);
    audioProcessor.startRefine (prompt, promptPanel.includeFxToggle.getToggleState(), makeOutcomeCallback());
    updateUndoRedoButtons();
}

juce::Random& TonvikAudioProcessorEditor::surpriseRandom()
{
    // One generator per thread, seeded randomly on its first use on that thread.
    thread_local juce::Random random = []
    {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return random;
}

void TonvikAudioProcessorEditor::pickSurprisePrompt()
{
    // An override, when set, gives repeatable draws, such as for tests.
    auto& random = surpriseRandomOverride != nullptr ? *surpriseRandomOverride : surpriseRandom();
    const auto choice = SurprisePrompts::draw (random, lastSurpriseCategory);
    // Stored so the next draw tries to avoid this category.
    lastSurpriseCategory = choice.category;

    // Shows the drawn prompt without notifying the editor's listeners, then starts generating at
    // once.
    promptPanel.promptEditor.setText (choice.prompt, juce::dontSendNotification);
    promptPanel.setBusy (true);
    audioProcessor.startGeneration (choice.prompt, promptPanel.includeFxToggle.getToggleState(), makeOutcomeCallback());
    updateUndoRedoButtons();
}

void TonvikAudioProcessorEditor::shufflePatch()
{
    // Randomises the processor's patch directly, then syncs the knobs and the undo arrows.
    randomizePatch (audioProcessor);
    refreshFromProcessor();
    updateUndoRedoButtons();
}

void TonvikAudioProcessorEditor::captureKnobAiValues()
{
    // Each knob remembers its value as the last value the AI set.
    for (auto* knob : knobGrid.knobs)
        knob->lastAiValue = knob->slider.getValue();
}

void TonvikAudioProcessorEditor::handleGenerationOutcome (TonvikAudioProcessor::GenerationOutcome outcome)
{
    // Done for success and failure alike, since the request may have changed the credit balance.
    promptPanel.setBusy (false);
    refreshCreditsDisplay();

    if (outcome.success)
    {
        if (outcome.suggestedPresetName.isNotEmpty())
            transport.setPresetName (outcome.suggestedPresetName);

        refreshFromProcessor();
        updateUndoRedoButtons();
        // A successful prompt is cleared, so the next one starts empty.
        promptPanel.promptEditor.setText ({}, juce::dontSendNotification);

        // The knobs are still moving with the ramp now: their AI values are taken once it has settled.
        aiValueCapture.callAfter (aiValueCaptureDelayMs, [this] { captureKnobAiValues(); });
        return;
    }

    // The processor has stepped back over the capture taken before the request: a redo step now.
    updateUndoRedoButtons();

    using Action = GenerationFailureBanner::Action;
    // describe chooses the banner's kind, text, first action, auto-hide delay and whether a Send
    // Log button is offered.
    const auto banner = GenerationFailureBanner::describe (outcome.message, outcome.errorCode);
    const juce::WeakReference<TonvikAudioProcessorEditor> editor (this);

    std::function<void()> first;
    switch (banner.firstAction)
    {
        case Action::topUp:
        {
            // The address is fixed now; one the browser opener refuses gives way to the plan page.
            const auto url = outcome.topUpUrl.isNotEmpty() ? outcome.topUpUrl : audioProcessor.accountState.topUpUrl;
            // The URL is copied in: a later change to the account's URL does not affect this
            // button.
            first = [url]
            {
                if (! (url.isNotEmpty() && openExternalUrl (url)))
                    openExternalUrl (getPlanPageUrl());
            };
            break;
        }
        // Sign-in and charge failures both open the account dialog.
        case Action::signIn:
        case Action::charge:
            first = [editor]
            {
                if (auto* e = editor.get())
                    e->showAccountDialog();
            };
            break;
        case Action::retry:
            // A posted click: it generates from whatever the prompt then holds, and only when enabled.
            first = [editor]
            {
                if (auto* e = editor.get())
                    e->promptPanel.generateButton.triggerClick();
            };
            break;
        case Action::none:
            break;
    }

    std::function<void()> second;
    if (banner.sendLog)
        second = [editor, outcome]
        {
            if (auto* e = editor.get())
                e->sendDiagnosticLog (outcome);
        };

    // A button shows only with both label and callback: with no action or no log, the matching
    // label or function is empty and the button stays hidden.
    statusBanner.show (banner.kind, banner.text,
                       GenerationFailureBanner::labelFor (banner.firstAction), std::move (first),
                       banner.hideAfterMs,
                       banner.sendLog ? juce::String (GenerationFailureBanner::sendLogLabel) : juce::String(),
                       std::move (second));
}
