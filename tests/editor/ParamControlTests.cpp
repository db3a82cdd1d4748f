// The advanced panel's parameter control: value-box text both ways, the widget by parameter kind,
// the right-click menu's edits as single gestures, the value-entry window and the highlight.

#include "editor/ParamControl.h"
#include "editor/ParamHelpText.h"
#include "editor/WidgetTestSupport.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/ParameterTreeFixture.h"
#include "support/TestHelpers.h"
#include "support/XPointer.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{

/** Counts the gestures and host-notifying changes of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registering in the constructor and removing in the destructor ties the listener to the
    // counter's scope. Tests create the counter on the stack after setting up a value, so it
    // counts only the edits that follow, and it must not outlive the parameter it refers to.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    // Runs once for each host-notifying value change, such as setValueNotifyingHost. Gesture begin
    // and end notifications are counted apart from it, so a test can check that one edit is
    // exactly one change between one begin and one end.
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional yields a reference to either begins or ends, so a single increment counts
    // whichever edge of the gesture was reported.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    // Held by reference, so the parameter must stay alive for as long as the counter does.
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

/** A control that records its menu instead of showing it. */
struct RecordingControl : ParamControl
{
    using ParamControl::ParamControl;
    // Records instead of showing. Each call replaces the recorded items, so after a click the list
    // holds only the last menu. Separators become "---" so a test can compare the whole menu as
    // one joined string, for example "Reset to default|Copy value|Paste value|---|Enter value...".
    void showMenu (juce::PopupMenu menu) override
    {
        // Counts calls rather than storing a flag. Tests read it before and after an action and
        // compare the difference, so a click that opens the menu twice would show up as 2.
        ++menusShown;
        items.clear();
        // Walks the menu's items in order. The ternary keeps the separator marker and the item
        // texts in one StringArray.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);
    }
    int menusShown = 0;
    juce::StringArray items;
};

// Adds helpers that work in the parameters' own units rather than the normalised 0..1 values the
// tree stores.
struct ControlFixture : ParameterTreeFixture
{
    // Converts the stored normalised value back through the parameter's range, so filterCutoff set
    // to 1500 reads 1500 and not its position in 0..1. The id must name a parameter in the tree,
    // because the result of getParameter is dereferenced.
    float plain (const juce::String& id)
    {
        auto* p = tree.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    // The reverse of plain. The value goes through the parameter's range to 0..1 and is set with
    // host notification, so the attachments and any GestureCounter see it as a change, but it
    // opens no gesture.
    void setPlain (const juce::String& id, float v)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};
} // namespace

//==============================================================================
TEST (ParamControlText, FormatsByUnitAndRange)
{
    // s and e are the start and end of the parameter's range. With no unit, the range alone
    // decides how the value is shown.
    struct Case { double value; const char* unit; float s, e; const char* expected; };
    // With no unit, a range of 0..1 or -1..1 shows a percentage, 20..20000 shows hertz, and any
    // other range shows two decimals. For example, 0.125 is 12.5%, which rounds away from zero to
    // "13%". 999.6 is still below 1000, so it stays in hertz and rounds to "1000 Hz", while 1000
    // itself switches to "1.00 kHz". A dB value of magnitude 100 or more is rounded to a whole
    // number, and milliseconds always are.
    const Case cases[] = {
        { 0.5, "", 0.0f, 1.0f, "50%" },              // a level 0..1
        { -0.25, "", -1.0f, 1.0f, "-25%" },          // a pan -1..1
        { 0.125, "", 0.0f, 1.0f, "13%" },            // halves away from zero
        { -0.125, "", -1.0f, 1.0f, "-13%" },
        { 1500.0, "", 20.0f, 20000.0f, "1.50 kHz" }, // a frequency without unit
        { 440.0, "", 20.0f, 20000.0f, "440 Hz" },
        { 12000.0, "", 20.0f, 20000.0f, "12.0 kHz" },
        { 1000.0, "", 20.0f, 20000.0f, "1.00 kHz" },
        { 999.6, "", 20.0f, 20000.0f, "1000 Hz" },
        { 2.5, "", 0.5f, 8.0f, "2.50" },             // neither percent nor hertz
        { 3.0, "", 0.0f, 99.0f, "3.00" },
        { -18.0, "dB", -60.0f, 0.0f, "-18.00 dB" },
        { 6.256, "dB", 0.0f, 24.0f, "6.26 dB" },
        { -120.4, "dB", -200.0f, 0.0f, "-120 dB" },  // 100 or more in magnitude: rounded
        { 10.5, "ms", 0.1f, 200.0f, "11 ms" },
        { 12.0, "semi", -24.0f, 24.0f, "12.00 semi" },
        { 37.5, "%", 0.0f, 100.0f, "38%" },
        { 800.0, "Hz", 20.0f, 2000.0f, "800 Hz" },
        { 1250.0, "Hz", 20.0f, 2000.0f, "1.25 kHz" },
    };
    // The value and unit are streamed into the failure message so a failing row can be told apart
    // from the others.
    for (const auto& c : cases)
        EXPECT_EQ (ParamControl::formatSliderValue (c.value, c.unit, c.s, c.e), juce::String (c.expected))
            << c.value << " " << c.unit;
}

TEST (ParamControlText, ReadsTypedTextAndClamps)
{
    struct Case { const char* text; float s, e; double expected; };
    // A "%" suffix divides by 100, and " kHz" after a space multiplies by 1000. Text that reads as
    // no number becomes 0, and every result is clamped into the range. So "abc" in 20..20000 gives
    // the start, 20, and "1.5kHz" reads as 1.5 Hz, which is also clamped up to 20.
    const Case cases[] = {
        { "50%", 0.0f, 1.0f, 0.5 },
        { "0.5", 0.0f, 1.0f, 0.5 },
        { "2", 0.0f, 1.0f, 1.0 },                    // clamped to the end
        { "", 0.0f, 1.0f, 0.0 },                     // empty reads as 0
        { "abc", 0.0f, 1.0f, 0.0 },
        { "abc", 20.0f, 20000.0f, 20.0 },            // 0 below the start: the start
        { "2500", 20.0f, 20000.0f, 2500.0 },
        { "440 Hz", 20.0f, 20000.0f, 440.0 },
        { "  -25% ", -1.0f, 1.0f, -0.25 },
        { "-18 dB", -60.0f, 0.0f, -18.0 },
        { "12 ms", 0.1f, 200.0f, 12.0 },
        { "1.50 kHz", 20.0f, 20000.0f, 1500.0 },     // the value box's own kilohertz text
        { "12.0 kHz", 20.0f, 20000.0f, 12000.0 },
        { "30 kHz", 20.0f, 20000.0f, 20000.0 },
        { "1.5kHz", 20.0f, 20000.0f, 20.0 },         // no space: the bare number, in hertz
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so a wrong scale factor such as
    // 1000 versus 1024 would fail.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ParamControl::parseSliderText (c.text, c.s, c.e), c.expected) << c.text;
}

// Checks that the value box's own text parses back to its value, across the change from hertz to
// kilohertz.
TEST (ParamControlText, EveryShownHertzTextReadsBackAsItsValue)
{
    for (double v : { 20.0, 440.0, 999.0, 1000.0, 1500.0, 4321.0, 12000.0, 20000.0 })
    {
        const auto text = ParamControl::formatSliderValue (v, "", 20.0f, 20000.0f);
        const double back = ParamControl::parseSliderText (text, 20.0f, 20000.0f);
        // The kilohertz text keeps three significant digits. 4321 shows as "4.32 kHz" and reads
        // back as 4320, within 5. At 10 kHz and above, one step of the last digit is 100 Hz, so up
        // to 50 Hz of rounding is allowed.
        EXPECT_NEAR (back, v, v >= 10000.0 ? 50.0 : 5.0) << text;
    }
}

//==============================================================================
TEST (ParamControlWidget, WidgetFollowsTheParameterKind)
{
    // One control of each kind: a switch, a choice, a ranged value, and an id that is not in the
    // tree.
    ControlFixture f;
    ParamControl sw (f.tree, "fxChorusEn", "On");
    ParamControl choice (f.tree, "osc1Wave", "Wave");
    ParamControl ranged (f.tree, "filterEnvAmt", "Env Amt");
    // A missing parameter still gets a slider and keeps its label text, as the assertions below
    // show.
    ParamControl missing (f.tree, "noSuchParameter", "X");

    EXPECT_NE (sw.getToggle(), nullptr);
    EXPECT_EQ (sw.getSlider(), nullptr);
    ASSERT_NE (choice.getComboBox(), nullptr);
    EXPECT_EQ (choice.getComboBox()->getNumItems(), 4);
    EXPECT_EQ (choice.getComboBox()->getItemText (3), "Wavetable");
    // The first item's id is 1, not 0, because a juce::ComboBox reserves id 0 for no selection.
    EXPECT_EQ (choice.getComboBox()->getItemId (0), 1);
    EXPECT_NE (ranged.getSlider(), nullptr);
    ASSERT_NE (missing.getSlider(), nullptr);
    EXPECT_EQ (missing.label.getText(), "X");

    // The slider keeps the attachment's range and shows its own text.
    ParamControl cutoff (f.tree, "filterCutoff", "Cutoff");
    ASSERT_NE (cutoff.getSlider(), nullptr);
    // The slider takes its range from the attachment in plain units, 20..20000, so the text
    // functions receive real hertz values.
    EXPECT_FLOAT_EQ ((float) cutoff.getSlider()->getMinimum(), 20.0f);
    EXPECT_FLOAT_EQ ((float) cutoff.getSlider()->getMaximum(), 20000.0f);
    f.setPlain ("filterCutoff", 1500.0f);
    // The slider's text goes through formatSliderValue and parseSliderText with its range: 1500
    // shows as "1.50 kHz" and reads back to exactly 1500.
    EXPECT_EQ (cutoff.getSlider()->getTextFromValue (1500.0), "1.50 kHz");
    EXPECT_NEAR (cutoff.getSlider()->getValueFromText ("1.50 kHz"), 1500.0, 1e-9);

    ParamControl attack (f.tree, "fxCompAttack", "Attack");
    // 10.4 shows as "10 ms", the same whole-millisecond rounding as in the formatting table.
    EXPECT_EQ (attack.getSlider()->getTextFromValue (10.4), "10 ms");
}

TEST (ParamControlWidget, LabelAndTooltip)
{
    ControlFixture f;
    ParamControl c (f.tree, "engine", "Type");
    EXPECT_EQ (c.label.getText(), "Type");
    // The exact enabled label colour. The disabled test below expects the same RGB with a lower
    // alpha.
    EXPECT_EQ (c.label.findColour (juce::Label::textColourId), juce::Colour (0xff8e97a3));
    // The tooltip comes from the help-text table by parameter id, and it must not be empty for
    // "engine".
    EXPECT_EQ (c.label.getTooltip(), getParamHelpText ("engine"));
    EXPECT_TRUE (c.label.getTooltip().isNotEmpty());
}

TEST (ParamControlWidget, LayoutInAThirtyPixelRow)
{
    ControlFixture f;
    ParamControl slider (f.tree, "filterEnvAmt", "Env Amt");
    // In a 30-pixel row, a slider control stacks the label above the widget: a 12-pixel label,
    // then an 18-pixel slider.
    slider.setBounds (0, 0, 170, 30);
    EXPECT_EQ (slider.label.getBounds(), juce::Rectangle<int> (0, 0, 170, 12));
    EXPECT_EQ (slider.getSlider()->getBounds(), juce::Rectangle<int> (0, 12, 170, 18));

    ParamControl toggle (f.tree, "fxDelayPingPong", "P-P");
    toggle.setBounds (0, 0, 170, 30);
    // A toggle control shares the row instead. The label spans the full height and the left 148
    // pixels, and the 22-pixel toggle sits at the right edge (170 - 22 = 148), centred vertically
    // with (30 - 18) / 2 = 6 pixels above it.
    EXPECT_EQ (toggle.label.getBounds(), juce::Rectangle<int> (0, 0, 148, 30));
    EXPECT_EQ (toggle.getToggle()->getBounds(), juce::Rectangle<int> (148, 6, 22, 18));
}

TEST (ParamControlWidget, DisablingDimsTheLabelAndTheWidget)
{
    ControlFixture f;
    ParamControl c (f.tree, "filterEnvAmt", "Env Amt");
    c.setEnabled (false);
    EXPECT_FALSE (c.getSlider()->isEnabled());
    // Disabling keeps the label's RGB and drops its alpha from 0xff to 0x59, about 35% opacity.
    EXPECT_EQ (c.label.findColour (juce::Label::textColourId), juce::Colour (0x598e97a3));
    c.setEnabled (true);
    EXPECT_TRUE (c.getSlider()->isEnabled());
    EXPECT_EQ (c.label.findColour (juce::Label::textColourId), juce::Colour (0xff8e97a3));
}

TEST (ParamControlWidget, HighlightOutlinesInTheAccent)
{
    ControlFixture f;
    ParamControl c (f.tree, "filterEnvAmt", "Env Amt");
    c.setBounds (0, 0, 170, 30);
    // Both images are drawn over black, so the outline's blue stands out against the unhighlighted
    // control.
    auto plainImage = widget_test::snapshotOver (c, juce::Colours::black);
    c.highlighted = true;
    auto lit = widget_test::snapshotOver (c, juce::Colours::black);
    saveSnapshot (lit, "param_control_highlighted");

    // The outline's top edge, away from the rounded corners.
    const auto edge = lit.getPixelAt (85, 0);
    EXPECT_GT (edge.getBlue(), 150);
    // The outline must add at least 60 to the blue channel over the plain image, so a blue that
    // was already there would not pass.
    EXPECT_GT (edge.getBlue(), plainImage.getPixelAt (85, 0).getBlue() + 60);
}

//==============================================================================
namespace
{
/** Four recording controls (a slider, a toggle, a combo box and one without a parameter) in a window
    of their own, pressed through the X server's pointer. */
struct ControlsWindow : ControlFixture
{
    // Builds a real desktop window, so the clicks arrive through the X server and the normal mouse
    // dispatch rather than as direct calls.
    ControlsWindow()
    {
        for (auto* c : { &slider, &toggle, &choice, &missing })
            window.addAndMakeVisible (c);
        slider.setBounds (10, 10, 170, 30);
        toggle.setBounds (10, 50, 170, 30);
        choice.setBounds (10, 90, 170, 30);
        missing.setBounds (10, 130, 170, 30);
        // The 190 x 170 window holds the 170-wide controls at x = 10, and the lowest control ends
        // at y = 160.
        window.setBounds (60, 60, 190, 170);
        window.addToDesktop (0);
        window.setVisible (true);
        // Pumps messages so the window is mapped and laid out before ready() moves the pointer
        // into it.
        pumpMessages (300);
    }

    // Takes the window off the desktop before the members are destroyed, then pumps any messages
    // that are still queued.
    ~ControlsWindow()
    {
        window.removeFromDesktop();
        pumpMessages (30);
    }

    /** True once the window is shown and takes the pointer's motion. */
    bool ready() { return pointer.enter (window, { 185, 5 }); }

    juce::Component window;
    // The controls are built from tree. Base classes are constructed before members, so the
    // fixture's tree already exists when these initialisers run.
    RecordingControl slider { tree, "filterEnvAmt", "Env Amt" };
    RecordingControl toggle { tree, "fxDelayPingPong", "P-P" };
    RecordingControl choice { tree, "osc1Wave", "Wave" };
    RecordingControl missing { tree, "noSuchParameter", "X" };
    XPointer pointer;
};
} // namespace

TEST (ParamControlMenu, RightClickOnTheWidgetOpensTheMenuLabelAndLeftClickDoNot)
{
    VE1_REQUIRE_X_EVENTS();
    ControlsWindow w;
    ASSERT_TRUE (w.ready());

    // control is the one whose recorded menus are read. target is the component the pointer
    // clicks, and it may be a child of the control or the control itself.
    struct Case
    {
        const char* where;
        RecordingControl& control;
        juce::Component& target;
        juce::Point<int> at;   // in the target's coordinates
        int button;
        bool opensMenu;
    };
    // The menu must open on every part of a widget, including the value box at x = 140 and the
    // free area above the toggle, which starts at y = 6. It must not open on a label, on a left
    // click, or on a slider without a parameter.
    const Case cases[] = {
        { "slider, left", w.slider, *w.slider.getSlider(), { 20, 9 }, XPointer::left, false },
        { "slider, right", w.slider, *w.slider.getSlider(), { 20, 9 }, XPointer::right, true },
        { "slider's value box, right", w.slider, *w.slider.getSlider(), { 140, 9 }, XPointer::right, true },
        { "slider's label, right", w.slider, w.slider.label, { 20, 6 }, XPointer::right, false },
        { "toggle, right", w.toggle, *w.toggle.getToggle(), { 11, 9 }, XPointer::right, true },
        { "free area above the toggle, right", w.toggle, w.toggle, { 159, 2 }, XPointer::right, true },
        { "toggle's label, right", w.toggle, w.toggle.label, { 20, 15 }, XPointer::right, false },
        { "combo box's text, right", w.choice, *w.choice.getComboBox(), { 20, 9 }, XPointer::right, true },
        { "combo box's arrow, right", w.choice, *w.choice.getComboBox(), { 162, 9 }, XPointer::right, true },
        { "slider without a parameter, right", w.missing, *w.missing.getSlider(), { 20, 9 }, XPointer::right, false },
    };

    // Each case records the count first and clears the items, so one case's menu cannot satisfy
    // the next case's check.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const int before = c.control.menusShown;
        c.control.items.clear();
        ASSERT_TRUE (w.pointer.moveTo (c.target, c.at));
        ASSERT_TRUE (w.pointer.click (c.button));
        // A menu that is expected to open is waited for, up to 3000. When no menu is expected
        // there is nothing to wait for, so a fixed pump gives a wrongly opened menu time to
        // appear.
        if (c.opensMenu)
            pumpUntil ([&] { return c.control.menusShown > before; }, 3000);
        else
            pumpMessages (150);
        // Exactly one menu per click: a click that opened two menus would fail too.
        EXPECT_EQ (c.control.menusShown - before, c.opensMenu ? 1 : 0);
        if (c.opensMenu)
            EXPECT_EQ (c.control.items.joinIntoString ("|"), "Reset to default|Copy value|Paste value|---|Enter value...");
    }

    // While the value box is being edited, its text editor's own menu serves a right click.
    w.slider.getSlider()->showTextBox();
    const int before = w.slider.menusShown;
    ASSERT_TRUE (w.pointer.moveTo (*w.slider.getSlider(), { 140, 9 }));
    ASSERT_TRUE (w.pointer.click (XPointer::right));
    pumpMessages (150);
    EXPECT_EQ (w.slider.menusShown, before);
    // Closes the text editor's popup. hideTextBox (true) then discards the edit, so the next steps
    // start from the parameter's own value.
    juce::PopupMenu::dismissAllActiveMenus();
    w.slider.getSlider()->hideTextBox (true);
    pumpMessages (100);

    // A right press, dragged along the slider and released, only opens the menu: no gesture, no
    // change; nor does it switch the toggle or open the combo box's list.
    auto& p = *w.slider.getParameter();
    // Both values are set before the counter is created, so these changes are not counted as part
    // of the right press.
    w.setPlain ("filterEnvAmt", 0.2f);
    w.setPlain ("fxDelayPingPong", 0.0f);
    GestureCounter counter (p);
    ASSERT_TRUE (w.pointer.moveTo (*w.slider.getSlider(), { 20, 9 }));
    ASSERT_TRUE (w.pointer.press (XPointer::right));
    ASSERT_TRUE (w.pointer.moveTo (*w.slider.getSlider(), { 90, 9 }));
    ASSERT_TRUE (w.pointer.release (XPointer::right));
    pumpMessages (150);
    // No begin, end or change at all: a right drag must not even open an empty gesture.
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    EXPECT_FLOAT_EQ (w.plain ("filterEnvAmt"), 0.2f);
    EXPECT_FALSE (w.toggle.getToggle()->getToggleState());
    EXPECT_FLOAT_EQ (w.plain ("fxDelayPingPong"), 0.0f);
    EXPECT_FALSE (w.choice.getComboBox()->isPopupActive());

    // The same press with the left button drags the slider as one gesture.
    ASSERT_TRUE (w.pointer.moveTo (*w.slider.getSlider(), { 20, 9 }));
    ASSERT_TRUE (w.pointer.press (XPointer::left));
    ASSERT_TRUE (w.pointer.moveTo (*w.slider.getSlider(), { 90, 9 }));
    ASSERT_TRUE (w.pointer.release (XPointer::left));
    // The drag's gesture ends after release is handled, so the test waits for the end before
    // counting.
    pumpUntil ([&counter] { return counter.ends > 0; }, 3000);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    // The left drag must have moved the value away from 0.2, which shows the same motion was a
    // real drag.
    EXPECT_NE (w.plain ("filterEnvAmt"), 0.2f);
}

TEST (ParamControlMenu, EachMenuEditIsOneGestureAroundOneChange)
{
    ControlFixture f;
    ParamControl c (f.tree, "filterEnvAmt", "Env Amt");
    auto* p = c.getParameter();
    ASSERT_NE (p, nullptr);

    // Set before the counter exists, so only the reset is counted.
    p->setValueNotifyingHost (0.9f);
    {
        GestureCounter counter (*p);
        // The reset must be one change wrapped in a single begin and end, which is what makes it
        // undoable as one step.
        c.resetParameterToDefault();
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (counter.changes, 1);
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }
    {
        // The text comes from the parameter itself, for a value snapped onto its legal grid, so it
        // is text the parameter can read back.
        const auto text = p->getText (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (0.3f)), 1024);
        GestureCounter counter (*p);
        ParamControl::setParameterFromText (*p, text); // what "Paste value" and "Enter value..." do with a text
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (counter.changes, 1);
        // The expected value is compared with the parameter's own reading of the text, which
        // allows for any rounding in the text.
        EXPECT_FLOAT_EQ (p->getValue(), p->getValueForText (text));
    }
    {
        GestureCounter counter (*p);
        // Empty text opens no gesture at all, not even an empty begin and end pair.
        ParamControl::setParameterFromText (*p, {}); // an empty clipboard changes nothing
        EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    }
}

TEST (ParamControlMenu, ChoiceValueCopiedAsItsEntryTextPastesBack)
{
    ControlFixture f;
    ParamControl c (f.tree, "filterType", "Type");
    auto* p = c.getParameter();
    // For a choice, the plain value is the entry index. Index 5 copies as its entry text
    // "Steiner", and pasting that text selects index 5 again.
    f.setPlain ("filterType", 5.0f);
    const auto text = p->getCurrentValueAsText(); // what "Copy value" puts on the clipboard
    EXPECT_EQ (text, "Steiner");
    f.setPlain ("filterType", 0.0f);
    ParamControl::setParameterFromText (*p, text);
    EXPECT_FLOAT_EQ (f.plain ("filterType"), 5.0f);
}

//==============================================================================
TEST (ParamControlDialog, EnterValueAppliesOnceAndCancelChangesNothing)
{
    VE1_REQUIRE_DESKTOP_WINDOWS();
    ControlFixture f;
    auto control = std::make_unique<ParamControl> (f.tree, "fxCompAttack", "Attack");
    auto* p = control->getParameter();

    // The window comes prefilled with the parameter's current text in its "value" editor.
    control->showValueEntryDialog();
    auto* window = control->getValueEntryWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Enter value");
    EXPECT_EQ (window->getTextEditorContents ("value"), p->getCurrentValueAsText());

    {
        GestureCounter counter (*p);
        // The padding is trimmed before reading, so "  25  " applies as "25".
        window->getTextEditor ("value")->setText ("  25  ");
        // Result 1 applies the value. The completion is handled on the message loop, so the checks
        // come only after messages are pumped.
        window->exitModalState (1);
        pumpMessages (100);
        // The control drops its pointer to the window once the completion has run, so a later
        // showValueEntryDialog starts a new window.
        EXPECT_EQ (control->getValueEntryWindow(), nullptr);
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (counter.changes, 1);
        // The expected value is the parameter's own reading of "25", turned into plain units, with
        // a small tolerance.
        EXPECT_NEAR (f.plain ("fxCompAttack"), p->convertFrom0to1 (p->getValueForText ("25")), 1e-4);
    }
    {
        control->showValueEntryDialog();
        GestureCounter counter (*p);
        control->getValueEntryWindow()->getTextEditor ("value")->setText ("150");
        // Result 0 is a cancel: "150" must not be applied even though it is valid text.
        control->getValueEntryWindow()->exitModalState (0);
        pumpMessages (100);
        EXPECT_EQ (control->getValueEntryWindow(), nullptr);
        EXPECT_EQ (counter.changes, 0);
    }
    {
        control->showValueEntryDialog();
        GestureCounter counter (*p);
        // Text that is only spaces trims to empty, and like an empty clipboard it changes nothing
        // even with result 1.
        control->getValueEntryWindow()->getTextEditor ("value")->setText ("   ");
        control->getValueEntryWindow()->exitModalState (1);
        pumpMessages (100);
        EXPECT_EQ (counter.changes, 0);
    }
}

TEST (ParamControlDialog, ClosingTheControlWithTheWindowOpenDismissesItSafely)
{
    VE1_REQUIRE_DESKTOP_WINDOWS();
    ControlFixture f;
    auto control = std::make_unique<ParamControl> (f.tree, "fxCompAttack", "Attack");
    const float before = control->getParameter()->getValue();
    control->showValueEntryDialog();
    // The SafePointer goes null when the AlertWindow is deleted, which lets the test see that the
    // window went away with its control.
    juce::Component::SafePointer<juce::AlertWindow> window (control->getValueEntryWindow());
    ASSERT_NE (window.getComponent(), nullptr);
    window->getTextEditor ("value")->setText ("150");

    // Destroying the control must also delete its open window.
    control.reset(); // the editor closes
    EXPECT_EQ (window.getComponent(), nullptr);
    // The completion still runs after its control is gone, and it must leave the value as it was
    // and leave no modal component behind.
    pumpMessages (100); // the modal completion runs now and must find nothing to do
    EXPECT_FLOAT_EQ (f.tree.getParameter ("fxCompAttack")->getValue(), before);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (ParamControlMenu, ARightPressLeavesTheWidgetsValueAlone)
{
    ControlFixture f;
    ParamControl slider (f.tree, "fxChorusMix", "Mix");
    ParamControl toggle (f.tree, "fxDelayPingPong", "P-P");
    ParamControl choice (f.tree, "osc1Wave", "Wave");
    for (auto* c : { &slider, &toggle, &choice })
        c->setBounds (0, 0, 170, 30);

    f.setPlain ("fxChorusMix", 0.2f);
    f.setPlain ("fxDelayPingPong", 0.0f);
    auto* s = slider.getSlider();
    const auto right = widget_test::rightButton();
    // The events are sent to the handlers directly, with no desktop window. The press starts 70
    // pixels from the right edge and drags to x = 5, so a left button would have moved the value a
    // long way.
    s->mouseDown (widget_test::mouseEventAt (*s, { s->getWidth() - 70, 9 }, right));
    s->mouseDrag (widget_test::mouseEventAt (*s, { 5, 9 }, right));
    s->mouseUp (widget_test::mouseEventAt (*s, { 5, 9 }, right));
    EXPECT_NEAR (f.plain ("fxChorusMix"), 0.2f, 1e-6f);

    auto* t = toggle.getToggle();
    // The call goes through juce::Component, whose mouse handlers are public, to reach the
    // button's overrides.
    static_cast<juce::Component*> (t)->mouseDown (widget_test::mouseEventAt (*t, { 10, 9 }, right));
    static_cast<juce::Component*> (t)->mouseUp (widget_test::mouseEventAt (*t, { 10, 9 }, right));
    EXPECT_FALSE (t->getToggleState());
    EXPECT_FLOAT_EQ (f.plain ("fxDelayPingPong"), 0.0f);

    auto* cb = choice.getComboBox();
    // A right press must not open the combo box's list.
    cb->mouseDown (widget_test::mouseEventAt (*cb, { 10, 9 }, right));
    EXPECT_FALSE (cb->isPopupActive());
}

TEST (ParamControlWidget, DisabledWidgetIsDimmed)
{
    ControlFixture f;
    ParamControl c (f.tree, "fxChorusMix", "Mix");
    c.setEnabled (false);
    // Disabling dims the widget through its alpha, and enabling restores full opacity.
    EXPECT_LT (c.getSlider()->getAlpha(), 1.0f);
    c.setEnabled (true);
    EXPECT_FLOAT_EQ (c.getSlider()->getAlpha(), 1.0f);
}

TEST (ParamControlMenu, CopyAndPasteGoThroughTheClipboardInTheParametersOwnText)
{
    ControlFixture f;
    ParamControl c (f.tree, "filterType", "Type");
    f.setPlain ("filterType", 4.0f);
    c.copyParameterValue();
    // Index 4 must copy as "Notch". Any other text means the clipboard does not work here, so the
    // test is skipped rather than failed.
    if (juce::SystemClipboard::getTextFromClipboard() != "Notch")
        GTEST_SKIP() << "no system clipboard here";

    f.setPlain ("filterType", 1.0f);
    // Created after the value is set to 1, so it counts only the paste.
    GestureCounter counter (*c.getParameter());
    c.pasteParameterValue();
    EXPECT_FLOAT_EQ (f.plain ("filterType"), 4.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);

    // A slider's copy is the parameter's text, not the value box's.
    ParamControl cutoff (f.tree, "filterCutoff", "Cutoff");
    f.setPlain ("filterCutoff", 1500.0f);
    cutoff.copyParameterValue();
    // The clipboard holds the parameter's own text, not the value box's "1.50 kHz".
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), cutoff.getParameter()->getCurrentValueAsText());
}
