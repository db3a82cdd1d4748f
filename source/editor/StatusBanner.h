#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The editor's one-line message strip: a tinted rounded bar with a short text, up to two action
    buttons and a dismiss button. It hides itself after a delay and lets clicks on its empty area
    through to whatever lies underneath.
*/
class StatusBanner : public juce::Component,
                     private juce::Timer
{
public:
    /** What the banner shows; decides its tint and whether it can be dismissed. Values other than
        the named ones are allowed and paint grey. */
    enum class Kind : int
    {
        none = 0,
        info = 1,
        warning = 2,
        error = 3
    };

    StatusBanner();
    ~StatusBanner() override;

    /** Shows a message, replacing the kind, the text and both actions at once. An action button
        appears only when it has both a label and an action. With a delay above 0 the message hides
        itself after that many milliseconds, unless by then the banner shows another kind. */
    void show (Kind newKind,
               const juce::String& text,
               const juce::String& action1Label = {},
               std::function<void()> action1 = {},
               int autoHideMilliseconds = 0,
               const juce::String& action2Label = {},
               std::function<void()> action2 = {});

    /** Clears the message and hides the banner. */
    void hide();

    Kind getKind() const noexcept { return kind; }
    const juce::String& getMessage() const noexcept { return message; }

    /** The tint a kind is painted in (grey for a kind without a name). */
    static juce::Colour tintFor (Kind k) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A millisecond counter that wraps like juce::Time::getMillisecondCounter. */
    using Clock = std::function<juce::uint32()>;

    /** The counter the auto-hide deadlines are read on; empty (the default) means the system's
        millisecond counter. Tests give the banner a clock of their own. */
    void setClock (Clock newClock) { clock = std::move (newClock); }

    /** The rectangle the message text is drawn into, in the banner's coordinates. */
    juce::Rectangle<int> getTextArea() const;

    juce::TextButton& getAction1Button() noexcept { return action1Button; }
    juce::TextButton& getAction2Button() noexcept { return action2Button; }
    juce::TextButton& getDismissButton() noexcept { return dismissButton; }

private:
    friend struct StatusBannerTestAccess;

    static void runAction (const std::function<void()>& action);
    juce::uint32 now() const;

    /** Hides the banner for every deadline that has passed, then waits for the next one. */
    void timerCallback() override;
    void startTimerForNextDeadline();

    /** Messages waiting for their auto-hide: when, and the kind they were shown with. Kept by the
        banner itself, so nothing is left pending once it has gone. */
    struct Deadline
    {
        juce::uint32 dueMs;
        Kind shownKind;
    };
    std::vector<Deadline> deadlines;

    Kind kind = Kind::none;
    juce::String message;
    std::function<void()> action1Callback;
    std::function<void()> action2Callback;
    juce::TextButton action1Button;
    juce::TextButton action2Button;
    juce::TextButton dismissButton;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBanner)
};
