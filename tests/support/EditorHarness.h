#pragma once

#include "editor/TonvikAudioProcessorEditor.h"
#include "engine/TonvikAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

/** Reaches the editor's private widgets from the tests (the editor names it as a friend). */
struct EditorTestAccess
{
    using Editor = TonvikAudioProcessorEditor;

    static HeaderComponent& header (Editor& e) { return e.header; }
    static HeaderTransport& transport (Editor& e) { return e.transport; }
    static PromptPanel& promptPanel (Editor& e) { return e.promptPanel; }
    static StatusBanner& statusBanner (Editor& e) { return e.statusBanner; }
    static DynamicKnobGrid& knobGrid (Editor& e) { return e.knobGrid; }
    static AdvancedDrawer& advancedDrawer (Editor& e) { return e.advancedDrawer; }
    static OutputMeter& outputMeter (Editor& e) { return e.outputMeter; }
    static WaveformDisplay& spectrumView (Editor& e) { return e.spectrumView; }
    static juce::TextButton& advancedButton (Editor& e) { return e.advancedButton; }
    static juce::Slider& masterSlider (Editor& e) { return e.masterSlider; }
    static juce::Label& masterLabel (Editor& e) { return e.masterLabel; }
    static QX1LookAndFeel& lookAndFeel (Editor& e) { return e.editorLookAndFeel; }
    static juce::TooltipWindow* tooltipWindow (Editor& e) { return e.tooltipWindow.get(); }
    static bool advancedOpen (Editor& e) { return e.advancedOpen; }
    static float drawerHeight (Editor& e) { return e.drawerHeight; }
    static int tickCounter (Editor& e) { return e.tickCounter; }
    static int accountDialogRequests (Editor& e) { return e.accountDialogRequests; }
    static void tick (Editor& e) { e.timerCallback(); }
    static juce::AlertWindow* saveDialog (Editor& e) { return e.saveDialog.get(); }
    static LoadPresetDialog* presetBrowser (Editor& e) { return e.presetBrowser.get(); }
    static juce::FileChooser* presetFileChooser (Editor& e) { return e.presetFileChooser.get(); }
    static const juce::File& currentPresetFile (Editor& e) { return e.currentPresetFile; }
    static void setChooserLauncher (Editor& e, Editor::ChooserLauncher launcher) { e.chooserLauncher = std::move (launcher); }
    static int lastSurpriseCategory (Editor& e) { return e.lastSurpriseCategory; }
    static void setSurpriseRandom (Editor& e, juce::Random* r) { e.surpriseRandomOverride = r; }
};

namespace testing_support
{
/**
    The processor and its real editor, made the way a host makes them (createEditorAndMakeActive),
    with helpers to drive the message loop, call timers directly and look at pixels.
*/
class EditorHarness
{
public:
    EditorHarness();
    ~EditorHarness();

    TonvikAudioProcessor& processor() { return *proc; }
    TonvikAudioProcessorEditor& editor() { return *ed; }
    bool hasEditor() const { return ed != nullptr; }

    /** Deletes the editor as a host does when it closes the window. */
    void closeEditor();

    /** Runs the message loop until the processor's start-up job has run, so that what a test then
        sets of the account is not replaced by the stored account (which earlier tests of the same
        process may have written). */
    void waitForStartupJob();

    /** Clicks a button as the user would (toggles it when it toggles on click). */
    static void click (juce::Button& button);

private:
    std::unique_ptr<TonvikAudioProcessor> proc;
    std::unique_ptr<TonvikAudioProcessorEditor> ed;
};

/** Paints a component (and its children) into a new ARGB image at scale 1. */
juce::Image paintToImage (juce::Component& component);

/** Paints a component alone into a transparent image of its size, children excluded. */
juce::Image paintComponentOnly (juce::Component& component);

/** Writes an image as PNG into the build folder's "snapshots" folder; returns the file. */
juce::File saveSnapshot (const juce::Image& image, const std::string& name);

/** True when no pixel of the image has an alpha above 0. */
bool isFullyTransparent (const juce::Image& image);

/** Largest difference of any channel between two colours. */
int colourDistance (juce::Colour a, juce::Colour b);
} // namespace testing_support
