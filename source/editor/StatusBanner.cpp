/*
 * Holds one message at a time, with its kind, text and up to two action callbacks, and redoes the
 * layout and the paint on every show. Each show with a delay adds a deadline to a list read on a
 * wrapping millisecond counter, or on a clock set from outside. The one timer is always set for
 * the soonest deadline. When any deadline that has passed carries the kind now shown, the banner
 * hides. Buttons run copies of the stored actions, and paint fills the tinted bar and fits the
 * text into the space left of the visible buttons.
 */
#include "StatusBanner.h"

#include <algorithm>
#include <limits>

#include "editor/QX1LookAndFeel.h"

namespace
{
// Fixed widths used by resized: each visible action button takes 96 px, with 4 px before it, taken
// from the right after the dismiss button.
constexpr int actionButtonWidth = 96;
constexpr int buttonGap = 4;
} // namespace

StatusBanner::StatusBanner()
{
    // The bar itself lets clicks through; only its buttons take them.
    setInterceptsMouseClicks (false, true);

    dismissButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    dismissButton.setTooltip ("Dismiss");

    // Both action buttons go through runAction, so the callback they run is a copy and may call
    // show again without destroying itself.
    action1Button.onClick = [this] { runAction (action1Callback); };
    action2Button.onClick = [this] { runAction (action2Callback); };
    dismissButton.onClick = [this] { hide(); };

    // Added hidden: show decides per message which buttons appear.
    addChildComponent (action1Button);
    addChildComponent (action2Button);
    addChildComponent (dismissButton);
}

StatusBanner::~StatusBanner() = default;

void StatusBanner::runAction (const std::function<void()>& action)
{
    // The action may show another message, which replaces the stored function while it runs:
    // call a copy.
    if (auto copy = action)
        copy();
}

juce::Colour StatusBanner::tintFor (Kind k) noexcept
{
    // Kind::none and any unnamed value share the grey tint, though paint draws nothing for none.
    switch (k)
    {
        case Kind::info:    return juce::Colour (0xff5db9ff);
        case Kind::warning: return juce::Colour (0xffe6a04c);
        case Kind::error:   return juce::Colour (0xffe63946);
        case Kind::none:
        default:            return juce::Colour (0xff8e97a3);
    }
}

void StatusBanner::show (Kind newKind, const juce::String& text,
                         const juce::String& action1Label, std::function<void()> action1,
                         int autoHideMilliseconds,
                         const juce::String& action2Label, std::function<void()> action2)
{
    kind = newKind;
    message = text;
    action1Callback = std::move (action1);
    action2Callback = std::move (action2);

    action1Button.setButtonText (action1Label);
    // A button appears only when it has both a label and a callback, so a label without an action
    // leaves it hidden.
    action1Button.setVisible (action1Label.isNotEmpty() && action1Callback != nullptr);
    action2Button.setButtonText (action2Label);
    action2Button.setVisible (action2Label.isNotEmpty() && action2Callback != nullptr);
    // Info messages get no dismiss button and go only by deadline, a later show or hide; warnings
    // and errors can also be closed by hand.
    dismissButton.setVisible (kind != Kind::info);

    setVisible (true);
    setInterceptsMouseClicks (false, true);
    // Called directly because the set of visible buttons may have changed while the size did not,
    // and no resize event would come.
    resized();
    repaint();

    // Only the kind is compared when a deadline passes: a later message of the same kind goes at
    // this deadline, a message of another kind outlives it. The deadlines are the banner's own, so
    // none is left pending once it has gone.
    if (autoHideMilliseconds > 0)
    {
        // The unsigned sum wraps with the counter. For example, shown at 1000 with 4000 ms gives a
        // due time of 5000, and a deadline near the counter's top wraps to a small value.
        deadlines.push_back ({ now() + (juce::uint32) autoHideMilliseconds, kind });
        startTimerForNextDeadline();
    }
}

juce::uint32 StatusBanner::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void StatusBanner::timerCallback()
{
    const auto time = now();
    // The signed difference keeps working across the wrap. At time 5003 with due 5000 it is 3, so
    // the deadline has passed; at time 0xFFFFFFF0 with due 100 it is -116, so not yet.
    const auto passed = [time] (const Deadline& d) { return (juce::int32) (time - d.dueMs) >= 0; };

    bool hideNow = false;
    for (const auto& d : deadlines)
        if (passed (d) && d.shownKind == kind)
            hideNow = true;

    // Every passed deadline is removed whatever its kind, so one of another kind is dropped
    // without hiding the banner.
    deadlines.erase (std::remove_if (deadlines.begin(), deadlines.end(), passed), deadlines.end());

    if (hideNow)
        hide();

    // Re-arms for the soonest deadline left, or stops the timer when none are left.
    startTimerForNextDeadline();
}

void StatusBanner::startTimerForNextDeadline()
{
    if (deadlines.empty())
    {
        stopTimer();
        return;
    }

    const auto time = now();
    juce::int32 soonest = std::numeric_limits<juce::int32>::max();
    for (const auto& d : deadlines)
        soonest = juce::jmin (soonest, (juce::int32) (d.dueMs - time));

    // An overdue deadline gives a negative soonest value; the floor of 1 ms makes it fire on the
    // next tick instead of passing 0 or less to startTimer.
    startTimer (juce::jmax (1, (int) soonest));
}

void StatusBanner::hide()
{
    // Setting the kind to none makes paint draw nothing and lets any pending deadline of the old
    // kind pass without effect; the stored callbacks are released.
    kind = Kind::none;
    message.clear();
    action1Callback = nullptr;
    action2Callback = nullptr;
    setVisible (false);
    repaint();
}

void StatusBanner::resized()
{
    auto area = getLocalBounds().reduced (4, 2);

    // Laid out right to left: a square dismiss button as tall as the area, then action 2, then
    // action 1 to its left.
    if (dismissButton.isVisible())
        dismissButton.setBounds (area.removeFromRight (area.getHeight()));

    if (action2Button.isVisible())
    {
        area.removeFromRight (buttonGap);
        action2Button.setBounds (area.removeFromRight (actionButtonWidth));
    }

    if (action1Button.isVisible())
    {
        area.removeFromRight (buttonGap);
        action1Button.setBounds (area.removeFromRight (actionButtonWidth));
    }
}

juce::Rectangle<int> StatusBanner::getTextArea() const
{
    // An 8 px margin on each side; jmax keeps the width from going negative on a very narrow
    // banner.
    juce::Rectangle<int> area (8, 0, juce::jmax (getWidth() - 16, 0), getHeight());

    if (dismissButton.isVisible())
        area.removeFromRight (dismissButton.getWidth() + 4);
    if (action2Button.isVisible())
        area.removeFromRight (action2Button.getWidth() + 6);
    if (action1Button.isVisible())
        area.removeFromRight (action1Button.getWidth() + 6);

    return area;
}

void StatusBanner::paint (juce::Graphics& g)
{
    if (kind == Kind::none)
        return;

    const auto tint = tintFor (kind);
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (tint.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    g.setColour (tint.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);

    g.setColour (juce::Colour (0xffe4ebf2));
    g.setFont (makeRegularFont (11.0f));
    // One line only: drawFittedText squeezes or shortens longer text to fit.
    g.drawFittedText (message, getTextArea(), juce::Justification::centredLeft, 1);
}
