#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AccountLoginDialog.h"
#include "editor/AdvancedDrawer.h"
#include "editor/DynamicKnobGrid.h"
#include "editor/FeedbackDialog.h"
#include "editor/HeaderComponent.h"
#include "editor/HeaderTransport.h"
#include "editor/OutputMeter.h"
#include "editor/PromptPanel.h"
#include "editor/QX1LookAndFeel.h"
#include "editor/StatusBanner.h"
#include "editor/WaveformDisplay.h"

#include "cloud/FeedbackClient.h"
#include "engine/TonvikAudioProcessor.h"

#include <memory>

/**
    The plug-in window: 1000 x 296 with the advanced drawer closed, 1000 x 822 with it open; neither
    the host nor the user can resize it. It owns every widget and open dialog, wires the widgets'
    actions to the processor and to one another, and keeps no patch state of its own.
*/
class TonvikAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer
{
public:
    explicit TonvikAudioProcessorEditor (TonvikAudioProcessor& processor);
    ~TonvikAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The window's own 33 ms tick; the credits and controller badges are refreshed on every 15th. */
    void timerCallback() override;

    /** Carries the current patch's key parameters into the knob grid and the advanced panel. */
    void refreshFromProcessor();
    /** Copies the account's credit balance into the header when it changed. */
    void refreshCreditsDisplay();
    /** Enables the undo and redo buttons from the processor's history. */
    void updateUndoRedoButtons();

    /** The Advanced button's click: opens or closes the drawer and resizes the window. */
    void toggleAdvancedDrawer();

    /** Opens the sign-in and account dialog over the whole window unless one is open. */
    void showAccountDialog();
    /** Closes (deletes) the account dialog, if one is open. */
    void closeAccountDialog();
    AccountLoginDialog* getAccountDialog() const noexcept { return accountDialog.get(); }

    /** Opens the feedback window, centred on this window, unless one is open. */
    void showFeedbackDialog();
    /** Closes (deletes) the feedback window, if one is open. */
    void closeFeedbackDialog();
    /** The feedback window's send: the report goes out with the host's name and, when signed in, the token. */
    void sendFeedback (const juce::String& category, const juce::String& message);
    /** The "Send Log" action after a failed generation: a diagnostic report of that failure and the last prompt. */
    void sendDiagnosticLog (TonvikAudioProcessor::GenerationOutcome outcome);

    /** The name of the host as the framework recognises it ("Unknown" when it does not). */
    static juce::String getHostName();

    FeedbackDialog* getFeedbackDialog() const noexcept { return feedbackDialog.get(); }

    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 296;
    static constexpr int openHeight = 822;
    static constexpr int drawerOpenHeight = 520;
    static constexpr int signInOfferDelayMs = 600;

private:
    friend struct EditorTestAccess;

    /** The window background: base colour, tiled texture, vignette. */
    static void paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds);

    /** Offers the sign-in dialog a moment after the window opened; does nothing once it has closed. */
    void scheduleSignInOffer();

    /** Result of a feedback send: a banner, and on success the sending window (only that one) closes. */
    void handleFeedbackResult (const FeedbackClient::Result& result, FeedbackDialog* sender);
    /** Result of a diagnostic report: a banner. */
    void handleDiagnosticLogResult (const FeedbackClient::Result& result);

    TonvikAudioProcessor& audioProcessor;

    QX1LookAndFeel editorLookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    HeaderComponent header;
    HeaderTransport transport;
    PromptPanel promptPanel;
    StatusBanner statusBanner;
    DynamicKnobGrid knobGrid;
    AdvancedDrawer advancedDrawer;
    OutputMeter outputMeter;
    WaveformDisplay spectrumView;
    juce::TextButton advancedButton;
    juce::Slider masterSlider;
    juce::Label masterLabel;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterAttachment;

    // Dialogs: at most one of each, owned here while open.
    std::unique_ptr<AccountLoginDialog> accountDialog;
    std::unique_ptr<juce::Component> presetBrowser;
    std::unique_ptr<FeedbackDialog> feedbackDialog;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::unique_ptr<juce::FileChooser> presetFileChooser;

    juce::File currentPresetFile;
    bool advancedOpen = false;
    float drawerHeight = 0.0f;
    int lastSurpriseCategory = -1;
    int tickCounter = 0;
    juce::Image backgroundCache;   // the background at the current size
    int accountDialogRequests = 0; // sign-in offers that reached a live editor

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessorEditor)
};
