#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AccountLoginDialog.h"
#include "editor/AdvancedDrawer.h"
#include "editor/DynamicKnobGrid.h"
#include "editor/FeedbackDialog.h"
#include "editor/HeaderComponent.h"
#include "editor/HeaderTransport.h"
#include "editor/KeyboardFocusKeeper.h"
#include "editor/LoadPresetDialog.h"
#include "editor/OutputMeter.h"
#include "editor/PromptPanel.h"
#include "editor/QX1LookAndFeel.h"
#include "editor/StatusBanner.h"
#include "editor/WaveformDisplay.h"
#include "engine/PatchSnapshot.h"
#include "engine/TonvikAudioProcessor.h"

#include "cloud/FeedbackClient.h"
#include "engine/TonvikAudioProcessor.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    /** The window takes the keyboard focus once it is on screen, so that the shortcuts reach it. */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** The window's own 33 ms tick: follows a patch that has finished morphing in and the undo
        history; the credits and controller badges are refreshed on every 15th. */
    void timerCallback() override;

    /** Carries the current patch's key parameters into the knob grid and the advanced panel. */
    void refreshFromProcessor();
    /** Copies the account's credit balance into the header when it changed. */
    void refreshCreditsDisplay();
    /** Enables the undo and redo buttons from the processor's history. */
    void updateUndoRedoButtons();

    /** The Advanced button's click: opens or closes the drawer and resizes the window. */
    void toggleAdvancedDrawer();

    /**
        A press of a knob's dial is recorded on the undo history at its release, as two snapshots
        pushed together: "knob", the values at the release, and before it "pre-knob", the same values
        with what the dial itself changed set back to how it stood just before the dial changed it.
        So one undo takes back exactly the drag, and never a patch that arrived while the dial was
        held (a loaded preset, a program change, a generated or refined patch, a random patch, an
        undo or redo): the drag is recorded after it, from the values that patch gave.

        Only the dialled parameter decides (and, for a macro, the controls it sets): a press and
        release whose own change is gone or never was (a click, a drag back to its start, a change
        that a preset or undo has since replaced) records nothing and keeps the redo steps, whatever
        else moves meanwhile (a patch morphing in, host automation, learned controllers).

        A patch still morphing in at the release is recorded at the values it settles on. When it
        is still moving the dialled parameter, the hand's value wins: the morph lets go of that
        parameter, and "pre-knob" holds the value the morph was taking it to.
    */
    void recordKnobGestureStart (const juce::String& parameterId);
    void recordKnobGestureEnd (const juce::String& parameterId, const std::optional<PatchSnapshot>& valuesBeforeDial);
    /** Steps the processor's history and refreshes the window when it stepped. */
    void performUndo();
    void performRedo();
    /** The next MIDI controller will be bound to the parameter; the banner says so. */
    void armMidiLearn (juce::String parameterId);
    /** Removes every controller binding of the parameter. */
    void clearMidiBinding (juce::String parameterId);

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

    //==============================================================================
    // Generation from the prompt panel (message thread).

    /** GENERATE: a prompt of blanks does nothing; otherwise busy, and the processor starts the request. */
    void generateFromPrompt (const juce::String& prompt);
    /** REFINE: the same request carrying the patch of this moment, recorded as "pre-refine". */
    void refineFromPrompt (const juce::String& prompt);
    /** Random: puts an example prompt of another category than last time into the editor and generates it. */
    void pickSurprisePrompt();
    /** Shuffle: a random patch at once (also while a request runs). */
    void shufflePatch();
    /** The end of every generate, refine and surprise request: refreshes on success, explains a failure. */
    void handleGenerationOutcome (TonvikAudioProcessor::GenerationOutcome outcome);
    /** Takes every knob's current dial value as the value its "Reset to last AI value" restores. */
    void captureKnobAiValues();
    /** Delay between a successful outcome and the capture of the knobs' AI values. */
    static constexpr int aiValueCaptureDelayMs = 600;

    // Preset actions (message thread). Successes show the preset's name in the header; failures show
    // an error banner for 7 s.

    /** The most characters the save dialog's name and tags boxes take. */
    static constexpr int maxSaveNameLength = 256;
    static constexpr int maxSaveTagsLength = 1000;
    /** Opens the modal "Save Preset" dialog (name and comma-separated tags). */
    void showSavePresetDialog();
    /** The save dialog's completion: 1 saves what the dialog holds, anything else just closes it. */
    void savePresetFromDialog (int result);
    /** Loads the next (+1) or previous (-1) preset of the sorted list, wrapping at both ends. */
    void stepPreset (int direction);
    /** Reads a preset file and morphs the synthesizer to it; a corrupt file changes nothing. */
    void loadPresetFile (const juce::File& file);
    /** Asks for a preset file anywhere on disk, copies it into the presets folder and loads it. */
    void importPresetFromFile();
    /** Captures the sound now and asks where to write it as a preset file. */
    void exportPresetToFile();
    /** Opens the preset browser unless one is open. */
    void showPresetBrowser();
    /** The browser's favourite handler: rewrites a listed preset's "favorite" flag. */
    static void writePresetFavourite (const juce::File& file, bool favourite);

    /** The import chooser's answer (an empty file when nothing was chosen). */
    void importChosenFile (const juce::File& chosen);
    /** The export chooser's answer: writes the capture taken when the export was asked for. */
    void exportToChosenFile (const juce::File& chosen, const PatchSnapshot& captured);

    /** The file patterns of both preset choosers: either extension is listed. */
    static constexpr const char* presetFilePatterns = "*.qx1preset;*.json";

    /** A chooser for ".qx1preset" and ".json" files using the platform's dialog. */
    static std::unique_ptr<juce::FileChooser> makePresetFileChooser (const juce::String& title,
                                                                     const juce::File& initialFileOrDirectory);

    /** Splits the save dialog's tag text at commas outside double quotes; trimmed, empties dropped. */
    static juce::StringArray splitTags (const juce::String& tagText);

    /** What a preset chooser was made with and how it is to be launched. */
    struct ChooserRequest
    {
        juce::String title;
        juce::File initialFileOrDirectory;
        juce::String filePatterns;
        int flags = 0;
    };

    /** Launches a chooser made from the request and hands its answer (the chosen file or an empty
        one) to the function. The default opens the platform's dialog; tests put a recorder here. */
    using ChooserLauncher = std::function<void (juce::FileChooser&, const ChooserRequest&,
                                                std::function<void (const juce::File&)>)>;

    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 296;
    static constexpr int openHeight = 822;
    static constexpr int drawerOpenHeight = 520;
    static constexpr int signInOfferDelayMs = 600;
    static constexpr int midiLearnBannerMs = 8000;

private:
    friend struct EditorTestAccess;

    /** Hides the open browser and destroys it from the next message. */
    void closePresetBrowser();

    /** Makes the one live preset chooser (replacing any other) and launches it. */
    void launchPresetChooser (const juce::String& title, const juce::File& initialFileOrDirectory, int chooserFlags,
                              std::function<void (const juce::File&)> answer);

    /** The window background: base colour, tiled texture, vignette. */
    static void paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds);

    /** Offers the sign-in dialog a moment after the window opened; does nothing once it has closed. */
    void scheduleSignInOffer();

    /** One call made a while after it was asked for (asking again replaces it). It belongs to the
        window, so it never runs, and nothing of it is left behind, once the window has closed. */
    class DelayedCall : private juce::Timer
    {
    public:
        void callAfter (int milliseconds, std::function<void()> call)
        {
            pending = std::move (call);
            startTimer (milliseconds);
        }

    private:
        void timerCallback() override
        {
            stopTimer();
            if (auto call = std::exchange (pending, {}))
                call();
        }

        std::function<void()> pending;
    };
    /** Grabs the keyboard focus when the window is showing and neither it nor a child holds it. */
    void takeFocusWhenShown();

    /** The outcome callback of one request: reaches this editor through a weak reference, if it still exists. */
    TonvikAudioProcessor::GenerationOutcomeCallback makeOutcomeCallback();
    /** The random source of surprise prompts (one per thread, seeded randomly on first use). */
    static juce::Random& surpriseRandom();

    /** Result of a feedback send: a banner, and on success the sending window (only that one) closes. */
    void handleFeedbackResult (const FeedbackClient::Result& result, FeedbackDialog* sender);
    /** Result of a diagnostic report: a banner. */
    void handleDiagnosticLogResult (const FeedbackClient::Result& result);

    TonvikAudioProcessor& audioProcessor;

    QX1LookAndFeel editorLookAndFeel;
    // Keeps typing in the text box the user clicked, here and in the dialogs' windows.
    juce::SharedResourcePointer<KeyboardFocusKeeper> focusKeeper;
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
    std::unique_ptr<LoadPresetDialog> presetBrowser;
    std::unique_ptr<FeedbackDialog> feedbackDialog;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    /** The parameter of the knob whose dial is held, until it is released (empty: none). */
    juce::String knobGestureParameter;
    std::unique_ptr<juce::FileChooser> presetFileChooser;
    ChooserLauncher chooserLauncher;

    juce::File currentPresetFile;
    bool advancedOpen = false;
    float drawerHeight = 0.0f;
    int lastSurpriseCategory = -1;
    int tickCounter = 0;
    int finishedRampsSeen = 0;     // the processor's ramps that had ended when the knobs were last filled
    juce::Image backgroundCache;   // the background at the current size
    int accountDialogRequests = 0; // sign-in offers that reached a live editor
    DelayedCall signInOffer;       // the sign-in dialog offered a moment after the window opened
    DelayedCall aiValueCapture;    // the knobs' AI values taken once a generated patch has settled
    juce::Random* surpriseRandomOverride = nullptr; // tests draw from a seeded source

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessorEditor)
};
