#include "editor/TonvikAudioProcessorEditor.h"

#include "engine/TonvikAudioProcessor.h"

namespace
{
const juce::String advancedClosedCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xbe"); // ▾
const juce::String advancedOpenCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xb4");   // ▴
} // namespace

TonvikAudioProcessorEditor::TonvikAudioProcessorEditor (TonvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      knobGrid (p.parameters),
      advancedDrawer (p.parameters,
                      [&p] { return p.limiterGainReduction.load (std::memory_order_relaxed); },
                      [&p] { return p.compressorGainReduction.load (std::memory_order_relaxed); })
{
    setLookAndFeel (&editorLookAndFeel);
    setWantsKeyboardFocus (true);
    setOpaque (true);

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1500);

    addAndMakeVisible (header);
    addAndMakeVisible (transport);
    addAndMakeVisible (promptPanel);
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
    advancedButton.onClick = [this] { toggleAdvancedDrawer(); };
    addAndMakeVisible (advancedButton);

    header.onAccountClicked = [this] { showAccountDialog(); };
    header.onFeedbackClicked = [this] { showFeedbackDialog(); };

    refreshCreditsDisplay();
    refreshFromProcessor();

    drawerHeight = 0.0f;
    startTimer (33);

    setSize (defaultWidth, defaultHeight);

    scheduleSignInOffer();
}

TonvikAudioProcessorEditor::~TonvikAudioProcessorEditor()
{
    tooltipWindow.reset();
    stopTimer();
    setLookAndFeel (nullptr);
    masterReference.clear();
}

//==============================================================================
void TonvikAudioProcessorEditor::scheduleSignInOffer()
{
    if (audioProcessor.accountState.token.isNotEmpty())
        return;

    // The start-up job may load a stored account meanwhile: the offer is made only if still signed out.
    juce::Timer::callAfterDelay (signInOfferDelayMs,
                                 [editor = juce::WeakReference<TonvikAudioProcessorEditor> (this)]
                                 {
                                     if (auto* e = editor.get(); e != nullptr && e->audioProcessor.accountState.token.isEmpty())
                                         e->showAccountDialog();
                                 });
}

void TonvikAudioProcessorEditor::showAccountDialog()
{
    if (accountDialog != nullptr)
        return;

    ++accountDialogRequests;

    accountDialog = std::make_unique<AccountLoginDialog> (audioProcessor.accountState);
    accountDialog->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (*accountDialog);

    const juce::Component::SafePointer<TonvikAudioProcessorEditor> editor (this);
    accountDialog->onClose = [editor]
    {
        if (editor != nullptr)
            editor->closeAccountDialog();
    };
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
    if (backgroundCache.getBounds() != bounds && ! bounds.isEmpty())
    {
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
        g.setTiledImageFill (texture, 0, 0, 0.45f);
        g.fillRect (bounds);
    }

    const auto centre = bounds.getCentre().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), centre,
                                             juce::Colour (0x47000000), bounds.getBottomRight().toFloat(), true));
    g.fillRect (bounds);
}

bool TonvikAudioProcessorEditor::keyPressed (const juce::KeyPress&)
{
    return false;
}

void TonvikAudioProcessorEditor::resized()
{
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

    const int d = juce::roundToInt (drawerHeight);
    advancedDrawer.setVisible (d > 1);
    juce::Rectangle<int> drawerArea;
    if (d > 0)
    {
        const auto slice = body.removeFromBottom (d);
        drawerArea = { 12, slice.getY(), juce::jmax (0, W - 24), slice.getHeight() };
        body.removeFromBottom (6);
    }

    spectrumView.setBounds (body.removeFromRight (260).reduced (8, 4));

    const int promptWidth = juce::jmax (0, body.getWidth() - 24);
    const auto prompt = body.removeFromTop (108).reduced (12, 0);
    promptPanel.setBounds (prompt);
    statusBanner.setBounds (20, prompt.getBottom() - 24, juce::jmax (0, promptWidth - 16), 18);
    body.removeFromTop (6);
    knobGrid.setBounds (body.reduced (12, 0));

    if (d > 0)
        advancedDrawer.setBounds (drawerArea);
}

//==============================================================================
void TonvikAudioProcessorEditor::toggleAdvancedDrawer()
{
    advancedOpen = advancedButton.getToggleState();
    drawerHeight = advancedOpen ? (float) drawerOpenHeight : 0.0f;
    advancedButton.setButtonText (advancedOpen ? advancedOpenCaption : advancedClosedCaption);
    setSize (defaultWidth, advancedOpen ? openHeight : defaultHeight);
}

void TonvikAudioProcessorEditor::timerCallback()
{
    if (++tickCounter % 15 != 0)
        return;

    refreshCreditsDisplay();
}

void TonvikAudioProcessorEditor::refreshFromProcessor()
{
    // The knob grid and the advanced panel take the current patch here once they exist.
}

void TonvikAudioProcessorEditor::refreshCreditsDisplay()
{
    const int shown = audioProcessor.accountState.creditBalance.load();

    if (shown != header.creditBalance)
    {
        header.creditBalance = shown;
        header.repaint();
    }
}

void TonvikAudioProcessorEditor::updateUndoRedoButtons()
{
    const int cursor = audioProcessor.undoHistory.cursor;
    const int count = (int) audioProcessor.undoHistory.entries.size();
    transport.undoButton.setEnabled (cursor > 0);
    transport.redoButton.setEnabled (cursor >= 0 && cursor < count - 1);
}
