// The prompt panel: layout, the prompt handed to the callbacks, Return, the busy state and its
// animation, and the "Include FX" switch.

#include "editor/PromptPanel.h"
#include "editor/QX1LookAndFeel.h"
#include "support/TestHelpers.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// Each test gets a fresh panel themed by QX1LookAndFeel at 716 by 108, the size that the layout
// and pixel expectations below are worked out for.
struct PromptPanelFixture : public ::testing::Test
{
    PromptPanelFixture()
    {
        panel.setLookAndFeel (&lookAndFeel);
        // The x and y offset only move the panel within its parent. Every child's bounds below are
        // in the panel's own coordinates, so only the 716 x 108 size matters.
        panel.setBounds (12, 38, 716, 108);
    }

    // The theme is detached in the destructor body, which runs before any member is destroyed.
    // panel is declared after lookAndFeel, so it is also destroyed first.
    ~PromptPanelFixture() override { panel.setLookAndFeel (nullptr); }

    void click (juce::Button& b)
    {
        // triggerClick delivers the click through the message queue rather than calling the
        // listeners at once, so the queue is pumped before any callback count is read.
        b.triggerClick();
        testing_support::pumpMessages (30);
    }

    QX1LookAndFeel lookAndFeel;
    PromptPanel panel;
};
} // namespace

TEST_F (PromptPanelFixture, ConstructedIdleWithItsCaptionsAndHint)
{
    EXPECT_EQ (panel.generateButton.getButtonText(), "GENERATE");
    EXPECT_EQ (panel.refineButton.getButtonText(), "REFINE");
    EXPECT_EQ (panel.randomButton.getButtonText(), "Random");
    EXPECT_EQ (panel.shuffleButton.getButtonText(), "Shuffle");
    EXPECT_EQ (panel.includeFxToggle.getButtonText(), "Include FX");
    EXPECT_EQ (panel.promptEditor.getTextToShowWhenEmpty(),
               "Describe a new sound, or ask for a tweak like \"make it darker\"...");
    EXPECT_TRUE (panel.promptEditor.isMultiLine());
    // Return inserts a line break instead of submitting, and
    // ReturnInsertsALineBreakAndStartsNothing checks that effect.
    EXPECT_TRUE (panel.promptEditor.getReturnKeyStartsNewLine());
    EXPECT_FALSE (panel.isBusy());
    EXPECT_FALSE (panel.isAnimating());

    // Accent colours read by the look and feel's button drawing; the Random pill has none.
    EXPECT_EQ (panel.generateButton.findColour (QX1LookAndFeel::accentColourId), juce::Colour (0xff5db9ff));
    EXPECT_EQ (panel.refineButton.findColour (QX1LookAndFeel::accentColourId), juce::Colour (0xff1f4e7a));
    EXPECT_EQ (panel.shuffleButton.findColour (QX1LookAndFeel::accentColourId), juce::Colour (0xffe6a04c));
    EXPECT_FALSE (panel.randomButton.isColourSpecified (QX1LookAndFeel::accentColourId));

    // The Random pill is drawn above the prompt editor.
    EXPECT_GT (panel.getIndexOfChildComponent (&panel.randomButton), panel.getIndexOfChildComponent (&panel.promptEditor));
}

TEST_F (PromptPanelFixture, LayoutAt716By108)
{
    using R = juce::Rectangle<int>;
    // Right edge 596 + 110 = 706, which is the width less a 10-pixel margin. Reading right to
    // left, the gaps are 4 before the switch, 12 before GENERATE and 6 before REFINE. The widths
    // 110 + 104 + 86 + 86 plus those 22 pixels give the 408 quoted in the next test.
    EXPECT_EQ (panel.includeFxToggle.getBounds(), R (596, 70, 110, 28));
    EXPECT_EQ (panel.generateButton.getBounds(), R (488, 70, 104, 28));
    EXPECT_EQ (panel.refineButton.getBounds(), R (390, 70, 86, 28));
    EXPECT_EQ (panel.shuffleButton.getBounds(), R (298, 70, 86, 28));
    // The editor spans the width less 10 on each side. Its bottom at 64 plus a 6-pixel gap puts
    // the row at y 70, and 70 + 28 = 98 leaves the same 10-pixel margin at the bottom.
    EXPECT_EQ (panel.promptEditor.getBounds(), R (10, 10, 696, 54));
    // Random sits inside the editor's lower-right corner: its right edge 700 and bottom 58 are
    // each 6 pixels in from the editor's 706 and 64.
    EXPECT_EQ (panel.randomButton.getBounds(), R (630, 36, 70, 22));
}

TEST_F (PromptPanelFixture, NarrowPanelsCutTheRowFromTheLeftWithoutOverlap)
{
    // The row needs 408 pixels (428 with the margins); below that Shuffle, then REFINE and so on shrink.
    struct Case { int width; int toggleW, generateW, refineW, shuffleW; };
    // At width 400 there are 380 free pixels. The switch, GENERATE and REFINE with their gaps take
    // 110 + 4 + 104 + 12 + 86 + 6 = 322, which leaves 58 for Shuffle. At 330 the 310 free pixels
    // leave REFINE 80 and no room for the 6-pixel gap, so Shuffle gets 0.
    const Case cases[] = {
        { 428, 110, 104, 86, 86 },
        { 400, 110, 104, 86, 58 },
        { 330, 110, 104, 80, 0 },
        { 240, 110, 104, 0, 0 },
        { 100, 80, 0, 0, 0 },
        { 10, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        panel.setSize (c.width, 108);

        // At width 10 the right edge would fall left of the margin, so the expected edge is
        // clamped to 10, where the zero-width switch sits.
        const auto rowRight = juce::jmax (c.width - 10, 10);
        EXPECT_EQ (panel.includeFxToggle.getWidth(), c.toggleW);
        EXPECT_EQ (panel.includeFxToggle.getRight(), rowRight);
        EXPECT_EQ (panel.generateButton.getWidth(), c.generateW);
        EXPECT_EQ (panel.refineButton.getWidth(), c.refineW);
        EXPECT_EQ (panel.shuffleButton.getWidth(), c.shuffleW);

        const juce::Component* row[] = { &panel.shuffleButton, &panel.refineButton, &panel.generateButton, &panel.includeFxToggle };
        for (auto* control : row)
        {
            EXPECT_GE (control->getX(), 10);
            EXPECT_EQ (control->getY(), 70);
            EXPECT_EQ (control->getHeight(), 28);
        }
        // Neighbours are compared in left-to-right order, and zero-width controls must still keep
        // their place in that order.
        for (size_t i = 0; i + 1 < std::size (row); ++i)
            EXPECT_LE (row[i]->getRight(), row[i + 1]->getX()) << "controls " << i << " and " << i + 1 << " overlap";

        // Below 20 pixels of width, the editor's width clamps at 0 rather than going negative.
        EXPECT_EQ (panel.promptEditor.getBounds(), juce::Rectangle<int> (10, 10, juce::jmax (c.width - 20, 0), 54));
    }
}

TEST_F (PromptPanelFixture, GenerateAndRefinePassTheTrimmedPrompt)
{
    struct Case { const char* typed; const char* passed; };
    // Leading and trailing spaces, tabs and newlines are removed, while a newline inside the text
    // survives. A whitespace-only or empty prompt is still passed on, as an empty string.
    const Case cases[] = {
        { "  \n ", "" },
        { " a\nb ", "a\nb" },
        { "\twarm analog bass\n\n", "warm analog bass" },
        { "", "" },
    };

    std::vector<juce::String> generated, refined;
    panel.onGenerate = [&] (const juce::String& p) { generated.push_back (p); };
    panel.onRefine = [&] (const juce::String& p) { refined.push_back (p); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        generated.clear();
        refined.clear();
        panel.promptEditor.setText (c.typed, false);

        click (panel.generateButton);
        ASSERT_EQ (generated.size(), 1u);
        EXPECT_EQ (generated[0], c.passed);
        EXPECT_TRUE (refined.empty());

        click (panel.refineButton);
        ASSERT_EQ (refined.size(), 1u);
        EXPECT_EQ (refined[0], c.passed);
        // GENERATE's count stays at 1, so a REFINE click fires only its own callback.
        EXPECT_EQ (generated.size(), 1u);
    }
}

TEST_F (PromptPanelFixture, RandomAndShuffleCallOnlyTheirOwnCallback)
{
    int surprise = 0, shuffle = 0, generate = 0;
    panel.onSurprise = [&] { ++surprise; };
    panel.onShuffle = [&] { ++shuffle; };
    panel.onGenerate = [&] (const juce::String&) { ++generate; };

    click (panel.randomButton);
    EXPECT_EQ (surprise, 1);
    EXPECT_EQ (shuffle, 0);

    click (panel.shuffleButton);
    EXPECT_EQ (shuffle, 1);
    EXPECT_EQ (surprise, 1);
    EXPECT_EQ (generate, 0);
}

TEST_F (PromptPanelFixture, EmptyCallbacksMakeTheButtonsDoNothing)
{
    // If a button with no callback set touched the editor or entered the busy state, the text or
    // isBusy checked below would change.
    panel.promptEditor.setText ("pad");
    for (juce::Button* b : { (juce::Button*) &panel.generateButton, (juce::Button*) &panel.refineButton,
                             (juce::Button*) &panel.randomButton, (juce::Button*) &panel.shuffleButton })
        click (*b);

    EXPECT_EQ (panel.promptEditor.getText(), "pad");
    EXPECT_FALSE (panel.isBusy());
}

TEST_F (PromptPanelFixture, ReturnInsertsALineBreakAndStartsNothing)
{
    int calls = 0;
    panel.onGenerate = [&] (const juce::String&) { ++calls; };
    panel.onRefine = [&] (const juce::String&) { ++calls; };

    panel.promptEditor.setText ("glassy pad");
    testing_support::pumpMessages (30);   // the editor's text value settles asynchronously
    // The caret goes to the end so the line break lands after the text, giving "glassy pad\n".
    panel.promptEditor.moveCaretToEnd();
    // A true result means the editor consumed Return itself.
    EXPECT_TRUE (panel.promptEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    testing_support::pumpMessages (30);
    EXPECT_EQ (panel.promptEditor.getText(), "glassy pad\n");
    EXPECT_EQ (calls, 0);
}

TEST_F (PromptPanelFixture, BusyStateDisablesTheRequestButtonsOnce)
{
    panel.setBusy (true);
    // Called twice to show that a repeat call while already busy leaves the single busy state
    // checked below.
    panel.setBusy (true);

    EXPECT_TRUE (panel.isBusy());
    EXPECT_TRUE (panel.isAnimating());
    EXPECT_EQ (panel.getAnimationInterval(), 41);

    for (juce::Button* b : { (juce::Button*) &panel.generateButton, (juce::Button*) &panel.refineButton,
                             (juce::Button*) &panel.randomButton })
    {
        EXPECT_EQ (b->getButtonText(), "...");
        EXPECT_FALSE (b->isEnabled());
    }
    // Only the three request buttons lock; Shuffle, the switch and the editor stay usable while
    // busy.
    EXPECT_TRUE (panel.shuffleButton.isEnabled());
    EXPECT_TRUE (panel.includeFxToggle.isEnabled());
    EXPECT_TRUE (panel.promptEditor.isEnabled());

    // Disabled request buttons ignore clicks; Shuffle and the switch still work.
    int requests = 0, shuffles = 0;
    panel.onGenerate = [&] (const juce::String&) { ++requests; };
    panel.onRefine = [&] (const juce::String&) { ++requests; };
    panel.onSurprise = [&] { ++requests; };
    panel.onShuffle = [&] { ++shuffles; };
    click (panel.generateButton);
    click (panel.refineButton);
    click (panel.randomButton);
    click (panel.shuffleButton);
    // The switch starts on in a new panel, so reading off after one click shows the click went
    // through while busy.
    click (panel.includeFxToggle);
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (shuffles, 1);
    EXPECT_FALSE (panel.includeFxToggle.getToggleState());

    panel.setBusy (false);
    EXPECT_FALSE (panel.isBusy());
    EXPECT_FALSE (panel.isAnimating());
    EXPECT_EQ (panel.generateButton.getButtonText(), "GENERATE");
    EXPECT_EQ (panel.refineButton.getButtonText(), "REFINE");
    EXPECT_EQ (panel.randomButton.getButtonText(), "Random");
    EXPECT_TRUE (panel.generateButton.isEnabled());
    EXPECT_TRUE (panel.refineButton.isEnabled());
    EXPECT_TRUE (panel.randomButton.isEnabled());

    panel.setBusy (false);   // already idle: nothing changes
    EXPECT_FALSE (panel.isAnimating());
    EXPECT_EQ (panel.generateButton.getButtonText(), "GENERATE");
}

TEST_F (PromptPanelFixture, BusyArcTurnsOncePerEighteenTicksAndKeepsItsPhase)
{
    panel.setBusy (true);
    // The timer callback is invoked directly instead of waiting on the timer, so the phase after
    // 18 ticks is exact.
    for (int i = 0; i < 18; ++i)
        panel.timerCallback();

    // Each tick adds 0.35 radians. 18 × 0.35 = 6.3 passes 2π (about 6.2832) once and wraps to
    // about 0.017 instead of growing without bound.
    const float expected = 18.0f * 0.35f - juce::MathConstants<float>::twoPi;   // ~0.017
    EXPECT_NEAR (panel.getBusyPhase(), expected, 1.0e-4f);

    panel.setBusy (false);
    // Leaving the busy state and entering it again keeps the phase, so the arc resumes at 0.017
    // rather than at 0.
    panel.setBusy (true);
    EXPECT_NEAR (panel.getBusyPhase(), expected, 1.0e-4f) << "the next busy period starts where the last stopped";
}

TEST_F (PromptPanelFixture, BusyArcIsDrawnOverThePromptEditorOnlyWhileBusy)
{
    // The arc's radius-8 circle around (w - 20, 18): at phase 0 it starts at twelve o'clock.
    const auto probe = juce::Point<int> (716 - 20, 18 - 8);
    const auto idle = testing_support::paintToImage (panel);
    testing_support::saveSnapshot (idle, "prompt-panel-idle");

    panel.promptEditor.setText ("warm evolving pad with slow attack");
    panel.setBusy (true);
    const auto busyImage = testing_support::paintToImage (panel);
    testing_support::saveSnapshot (busyImage, "prompt-panel-busy");

    // The probe works out to (696, 10), the top of that circle, where an arc at phase 0 begins.
    const auto arc = busyImage.getPixelAt (probe.x, probe.y);
    EXPECT_TRUE (widget_test::closeTo (arc, juce::Colour (0xff9cdaff), 40)) << arc.toDisplayString (true);
    // The idle image must not match at the same pixel, which shows the colour comes from the arc
    // and not from the editor beneath it.
    EXPECT_FALSE (widget_test::closeTo (idle.getPixelAt (probe.x, probe.y), juce::Colour (0xff9cdaff), 40));
}

TEST (PromptPanelIncludeFx, IsOnInEveryNewPanel)
{
    {
        PromptPanel first;
        EXPECT_TRUE (first.includeFxToggle.getToggleState());
        // Turning the first panel's switch off, with notification, must not reach the second
        // panel, so the setting is held per panel.
        first.includeFxToggle.setToggleState (false, juce::sendNotification);
    }
    PromptPanel second;
    EXPECT_TRUE (second.includeFxToggle.getToggleState());
}
