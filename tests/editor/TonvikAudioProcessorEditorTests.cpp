// The plug-in window: size, layout in both drawer states, z-order, the Advanced toggle, the master
// slider, its timer and delayed calls, and a picture of each state in the build folder.

#include "support/EditorHarness.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using Access = EditorTestAccess;
using testing_support::EditorHarness;

namespace
{
// Caption the Advanced button must carry while the drawer is closed; the open caption below
// differs only in its trailing escape, so comparing captions tells the two states apart.
const juce::String closedCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xbe");
const juce::String openCaption = juce::String::fromUTF8 ("Advanced \xe2\x96\xb4");

// One row of the layout table: a name for the failure message, a getter that hands back the child
// as a plain juce::Component, and the bounds it must have inside the editor.
struct BoundsRow
{
    const char* name;
    juce::Component& (*get) (TonvikAudioProcessorEditor&);
    juce::Rectangle<int> expected;
};

// Adapts a typed accessor returning T& into the one signature BoundsRow holds, so children of
// different types fit one array; T must derive from juce::Component for the return to convert.
template <typename T, T& (*Getter) (TonvikAudioProcessorEditor&)>
juce::Component& as (TonvikAudioProcessorEditor& e) { return Getter (e); }
} // namespace

TEST (EditorWindow, OpensClosedAt1000By296)
{
    EditorHarness h;
    auto& e = h.editor();

    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 296);
    EXPECT_FALSE (e.isResizable());
    EXPECT_FALSE (Access::statusBanner (e).isVisible());
    EXPECT_FALSE (Access::advancedDrawer (e).isVisible());
    EXPECT_EQ (Access::advancedButton (e).getButtonText(), closedCaption);
    EXPECT_FALSE (Access::advancedOpen (e));
    EXPECT_EQ (Access::drawerHeight (e), 0.0f);
    EXPECT_TRUE (e.getWantsKeyboardFocus());
    EXPECT_EQ (&e.getLookAndFeel(), &Access::lookAndFeel (e));
    // ASSERT rather than EXPECT, since the z-order test relies on this pointer being there.
    ASSERT_NE (Access::tooltipWindow (e), nullptr);
}

TEST (EditorWindow, LayoutOfBothDrawerStates)
{
    EditorHarness h;
    auto& e = h.editor();

    // Children whose bounds must not change when the drawer opens or closes; only the drawer, the
    // Advanced button and the window height move.
    const BoundsRow shared[] = {
        { "header", as<HeaderComponent, Access::header>, { 0, 0, 1000, 32 } },
        { "outputMeter", as<OutputMeter, Access::outputMeter>, { 740, 4, 132, 24 } },
        { "masterLabel", as<juce::Label, Access::masterLabel>, { 612, 4, 44, 24 } },
        { "masterSlider", as<juce::Slider, Access::masterSlider>, { 656, 4, 76, 24 } },
        { "transport", as<HeaderTransport, Access::transport>, { 142, 0, 462, 32 } },
        { "promptPanel", as<PromptPanel, Access::promptPanel>, { 12, 38, 716, 108 } },
        { "statusBanner", as<StatusBanner, Access::statusBanner>, { 20, 122, 700, 18 } },
        { "knobGrid", as<DynamicKnobGrid, Access::knobGrid>, { 12, 152, 716, 114 } },
        { "spectrumView", as<WaveformDisplay, Access::spectrumView>, { 748, 42, 244, 220 } },
    };

    // Runs every row against the current layout; the state string tells which pass failed.
    auto checkShared = [&] (const char* state)
    {
        for (const auto& row : shared)
            EXPECT_EQ (row.get (e).getBounds(), row.expected) << row.name << " (" << state << ")";
    };

    checkShared ("closed");
    EXPECT_EQ (Access::advancedButton (e).getBounds(), juce::Rectangle<int> (452, 270, 96, 22));
    testing_support::saveSnapshot (testing_support::paintToImage (e), "editor-closed");

    // The first click opens the drawer: the button moves from y 270 to 796 (down 526), and the
    // window grows by the same 526, from 296 to 822, keeping 4 px below the button (796 + 22 + 4 =
    // 822).
    EditorHarness::click (Access::advancedButton (e));
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 822);
    EXPECT_TRUE (Access::advancedOpen (e));
    EXPECT_EQ (Access::drawerHeight (e), 520.0f);
    EXPECT_EQ (Access::advancedButton (e).getButtonText(), openCaption);
    EXPECT_TRUE (Access::advancedDrawer (e).isVisible());
    // The drawer starts at 272, just below the closed button's old place, and ends at 792, 4 px
    // above the moved button.
    EXPECT_EQ (Access::advancedDrawer (e).getBounds(), juce::Rectangle<int> (12, 272, 976, 520));
    EXPECT_EQ (Access::advancedButton (e).getBounds(), juce::Rectangle<int> (452, 796, 96, 22));
    checkShared ("open");
    testing_support::saveSnapshot (testing_support::paintToImage (e), "editor-open");

    // A second click must restore height, caption and every shared bound, so toggling leaves no
    // drift in the layout.
    EditorHarness::click (Access::advancedButton (e));
    EXPECT_EQ (e.getHeight(), 296);
    EXPECT_FALSE (Access::advancedOpen (e));
    EXPECT_EQ (Access::drawerHeight (e), 0.0f);
    EXPECT_FALSE (Access::advancedDrawer (e).isVisible());
    EXPECT_EQ (Access::advancedButton (e).getButtonText(), closedCaption);
    checkShared ("closed again");
}

TEST (EditorWindow, ChildrenInTheirZOrder)
{
    EditorHarness h;
    auto& e = h.editor();

    // The tooltip window keeps itself always on top, above every widget.
    const std::vector<juce::Component*> expected = {
        &Access::header (e), &Access::transport (e), &Access::promptPanel (e), &Access::statusBanner (e),
        &Access::knobGrid (e), &Access::outputMeter (e), &Access::spectrumView (e),
        &Access::masterSlider (e), &Access::masterLabel (e), &Access::advancedDrawer (e), &Access::advancedButton (e),
        Access::tooltipWindow (e),
    };

    const auto& children = e.getChildren();
    // ASSERT first so the loop below never indexes past the end; the order in getChildren is the
    // paint order, with later children drawn above earlier ones.
    ASSERT_EQ ((size_t) children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (children[(int) i], expected[i]) << "child " << i;
}

TEST (EditorWindow, MasterSliderAndLabel)
{
    EditorHarness h;
    auto& e = h.editor();
    auto& slider = Access::masterSlider (e);

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (slider.getTextBoxWidth(), 52);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);
    // The text box is editable.
    EXPECT_FALSE (slider.isTextBoxEditable() == false);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -10.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 0.0);
    // Values are shown with one decimal and a " dB" suffix, across the -10 to 0 range.
    EXPECT_EQ (slider.getTextFromValue (-10.0), "-10.0 dB");
    EXPECT_EQ (slider.getTextFromValue (0.0), "0.0 dB");
    EXPECT_EQ (slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xebe4ebf2u);

    // The slider moves the parameter.
    slider.setValue (-5.0, juce::sendNotificationSync);
    // The slider is tied to the "outputGain" parameter; convertFrom0to1 turns its normalised value
    // back into dB so -5 can be compared directly.
    auto* gain = h.processor().parameters.getParameter ("outputGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_NEAR (gain->convertFrom0to1 (gain->getValue()), -5.0f, 1.0e-4f);

    auto& label = Access::masterLabel (e);
    EXPECT_EQ (label.getText(), "MASTER");
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xe68e97a3u);
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredRight);
    const auto drawn = Access::lookAndFeel (e).getLabelFont (label);
    EXPECT_FLOAT_EQ (drawn.getHeight(), 9.0f);
    EXPECT_EQ (drawn.getTypefacePtr().get(), getRegularTypeface().get());
}

TEST (EditorWindow, TheTimerRefreshesCreditsAndBadgesOnEveryFifteenthTickOnly)
{
    EditorHarness h;
    auto& e = h.editor();
    auto& p = h.processor();
    auto& knob = *Access::knobGrid (e).knobs[0];
    ASSERT_EQ (Access::tickCounter (e), 0);
    ASSERT_TRUE (knob.paramId.isNotEmpty());

    // Before every tick the balance and the knob's controller binding change; the window shows
    // them only on ticks 15, 30 and 45.
    int shownBalance = -1, shownCc = -1;
    // Both values change before every tick, so a stale display shows up at once: ticks 1 to 14
    // still show -1, tick 15 shows 15, and ticks 16 to 29 keep showing 15.
    for (int tick = 1; tick <= 45; ++tick)
    {
        p.accountState.creditBalance = tick;
        // Binds controller number `tick` to the first knob's parameter, replacing any earlier
        // binding.
        p.midiLearn.replaceBindings ({ { tick, knob.paramId } });
        Access::tick (e);

        if (tick % 15 == 0)
        {
            shownBalance = tick;
            shownCc = tick;
        }
        EXPECT_EQ (Access::header (e).creditBalance, shownBalance) << "tick " << tick;
        EXPECT_EQ (knob.boundCc, shownCc) << "tick " << tick;
    }
    EXPECT_EQ (Access::tickCounter (e), 45);
}

TEST (EditorWindow, SignInOfferReachesOnlyALiveEditor)
{
    {
        EditorHarness h;
        // Waits past the offer delay with 300 ms of slack, so the offer has run exactly once.
        testing_support::pumpMessages (TonvikAudioProcessorEditor::signInOfferDelayMs + 300);
        EXPECT_EQ (Access::accountDialogRequests (h.editor()), 1);
    }
    {
        // Closed within the delay: the pending call must find no editor (run under AddressSanitizer too).
        EditorHarness h;
        testing_support::pumpMessages (50);
        // Closed 50 ms in; the editor no longer exists when the delayed call comes due, and
        // nothing may touch it.
        h.closeEditor();
        testing_support::pumpMessages (TonvikAudioProcessorEditor::signInOfferDelayMs + 300);
        EXPECT_FALSE (h.hasEditor());
    }
}

TEST (EditorWindow, MeterAndSpectrumReadTheProcessor)
{
    EditorHarness h;
    auto& e = h.editor();
    auto& p = h.processor();

    p.outputPeak.store (0.5f);
    auto& meter = Access::outputMeter (e);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.5f);

    // The spectrum source copies the newest samples of the ring, oldest first.
    for (int i = 0; i < TonvikAudioProcessor::scopeSize; ++i)
        p.scopeBuffer[(size_t) i].store ((float) i);
    // Each slot holds its own index, so the output shows which slots were copied; the write
    // position 10 marks where the oldest sample sits.
    p.scopeWritePos.store (10);

    auto& view = Access::spectrumView (e);
    ASSERT_TRUE (view.sampleSource);
    std::vector<float> out (2000, -1.0f);

    // Asking for 4 gives the four slots just before the write position, oldest first (6, 7, 8, 9),
    // and out[4] is left untouched.
    view.sampleSource (out.data(), 4);
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 5), (std::vector<float> { 6, 7, 8, 9, -1 }));

    // The request is clipped to 1024 samples: the copy starts at the write position (slot 10) and
    // ends just before it (slot 9), and out[1024] stays -1.
    view.sampleSource (out.data(), 2000); // at most 1024 are written
    EXPECT_EQ (out[0], 10.0f);
    EXPECT_EQ (out[1023], 9.0f);
    EXPECT_EQ (out[1024], -1.0f);

    std::fill (out.begin(), out.end(), -1.0f);
    // A count of zero writes nothing.
    view.sampleSource (out.data(), 0);
    EXPECT_EQ (out[0], -1.0f);
}
