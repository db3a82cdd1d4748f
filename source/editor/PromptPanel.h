#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QX1PromptInternal
{
/** The small rounded "Random" pill that sits inside the prompt editor's lower right corner. */
class FlatPillButton : public juce::Button
{
public:
    FlatPillButton() : juce::Button ({}) {}

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatPillButton)
};
} // namespace QX1PromptInternal

/**
    The box where the user describes a sound and starts a request. Every button hands its request to
    a function object that the editor installs; an empty one makes its button do nothing. While a
    request runs (setBusy), the three request buttons are disabled and a spinning arc is drawn.
*/
class PromptPanel : public juce::Component,
                    private juce::Timer
{
public:
    PromptPanel();
    ~PromptPanel() override;

    /** GENERATE and REFINE pass the prompt with white space trimmed from both ends, also when empty. */
    std::function<void (const juce::String&)> onGenerate;
    std::function<void (const juce::String&)> onRefine;
    std::function<void()> onSurprise;
    std::function<void()> onShuffle;

    juce::TextEditor promptEditor;
    juce::TextButton generateButton { "" };
    juce::TextButton refineButton { "" };
    juce::TextButton shuffleButton { "" };
    QX1PromptInternal::FlatPillButton randomButton;
    juce::ToggleButton includeFxToggle { "" };

    /** Starts or ends the busy state; does nothing when the panel is already in that state. */
    void setBusy (bool shouldBeBusy);
    bool isBusy() const noexcept { return busy; }

    /** Start angle of the spinning arc, in radians. */
    float getBusyPhase() const noexcept { return busyPhase; }

    /** One step of the busy animation (the 41 ms timer's work). */
    void timerCallback() override;

    bool isAnimating() const noexcept { return isTimerRunning(); }
    int getAnimationInterval() const noexcept { return getTimerInterval(); }

    static constexpr int animationIntervalMs = 41;
    static constexpr float animationStep = 0.35f;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    juce::String trimmedPrompt() const;

    juce::LookAndFeel_V4 toggleLookAndFeel;
    bool busy = false;
    float busyPhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptPanel)
};
