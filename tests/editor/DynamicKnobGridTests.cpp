// The knob grid: binding, read-out, tooltip, menu, double-click, drag notifications and what a press
// of a dial left behind, layout and the knob's pixels, against the figures and texts of the product's
// editor description; and the undo history of drags in the real editor's window.

#include "cloud/ServiceConfig.h"
#include "editor/DynamicKnobGrid.h"
#include "editor/ParamHelpText.h"
#include "editor/QX1LookAndFeel.h"
#include "editor/WidgetTestSupport.h"
#include "engine/PatchSnapshot.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/FakeVendorService.h"
#include "support/ParameterTreeFixture.h"
#include "support/TestHelpers.h"
#include "support/XPointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace testing_support;

namespace
{
// Builds the string by reading the bytes as UTF-8. The plain const char* constructor of
// juce::String is meant for ASCII, so units and expected texts with non-ASCII bytes go through
// here to compare character by character.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Fills a ParamInfo in field order: identifier, label, range minimum, range maximum and unit. The
// unit goes through utf8 for the reason above.
ParamInfo info (const char* id, const char* label, float min, float max, const char* unit)
{
    return { id, label, min, max, utf8 (unit) };
}

// Sets a parameter from a value in its own units. The value is converted into the 0..1 range and
// set with host notification, so attachments, knobs and HostLog hear of it as they would of a
// change from the host. The identifier must name a parameter of the state, because the pointer is
// used without a check.
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The inverse of setPlain: reads the normalised value and converts it back into the parameter's
// units. The same precondition on the identifier holds.
float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* p = state.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

/** A grid on a bare parameter state, inside a parent carrying the editor's look and feel. */
struct GridFixture : ParameterTreeFixture
{
    // The look and feel is set on the parent before the grid is added, so the knobs draw with it
    // from the start. 716 by 114 is the size the editor gives its grid (see LayoutByTable), which
    // puts knob i at x = 10 + i * 116.
    GridFixture()
    {
        parent.setLookAndFeel (&lookAndFeel);
        parent.addAndMakeVisible (grid);
        parent.setSize (716, 114);
        grid.setBounds (parent.getLocalBounds());
    }

    // Runs before the members are destroyed, so the parent no longer refers to lookAndFeel when
    // that member goes last.
    ~GridFixture() { parent.setLookAndFeel (nullptr); }

    // Dereferences grid.knobs[i] with no range check. The tests use indexes 0 to 5 of the six
    // knobs.
    DynamicKnob& knob (int i) { return *grid.knobs[i]; }

    // The declaration order sets the lifetimes. The grid is built last from the base's tree and
    // destroyed first; the parent that uses lookAndFeel outlives the grid.
    QX1LookAndFeel lookAndFeel;
    juce::Component parent;
    DynamicKnobGrid grid { tree };
};

// Makes a mouse event from the desktop's main mouse source with the given buttons and click count.
// The event position and the mouse-down position are both the centre of the component, so a
// handler sees no drag distance. Tests call mouseDown and mouseDoubleClick directly with it,
// without a native window.
juce::MouseEvent mouseEventOn (juce::Component& c, juce::ModifierKeys mods, int clicks = 1)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), clicks, false);
}

// The modifiers of a right button press, passed to mouseEventOn.
const juce::ModifierKeys rightClick { juce::ModifierKeys::rightButtonModifier };
} // namespace

//==============================================================================
TEST (DynamicKnobGrid, DefaultKnobTablesByEngineName)
{
    // Each engine name is paired with the six identifiers the table must give, in slot order.
    struct Case { const char* engine; std::vector<const char*> ids; };
    // The rows show that the lookup ignores case ("FM", "fm", "GRANULAR"), and that "Wavetable"
    // and the empty name get the same list as "Subtractive". Every list ends with fxReverbMix.
    const Case cases[] = {
        { "Subtractive", { "filterCutoff", "filterReso", "driveAmount", "aEnvA", "aEnvR", "fxReverbMix" } },
        { "FM", { "fmFeedback", "fmOp1Level", "fmOp2Ratio", "aEnvA", "aEnvR", "fxReverbMix" } },
        { "fm", { "fmFeedback", "fmOp1Level", "fmOp2Ratio", "aEnvA", "aEnvR", "fxReverbMix" } },
        { "KarplusStrong", { "ksExcite", "ksDecay", "ksDamping", "ksBrightness", "ksBodyMix", "fxReverbMix" } },
        { "GRANULAR", { "grSize", "grDensity", "grPosition", "grPitchSpread", "grEnvShape", "fxReverbMix" } },
        { "Additive", { "addBrightness", "addInharmonicity", "addEvenOddMix", "addDriftAmount", "addPartialSpread", "fxReverbMix" } },
        { "Wavetable", { "filterCutoff", "filterReso", "driveAmount", "aEnvA", "aEnvR", "fxReverbMix" } },
        { "", { "filterCutoff", "filterReso", "driveAmount", "aEnvA", "aEnvR", "fxReverbMix" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.engine);
        // Taken by reference: the function returns a table kept by the grid, which the address
        // comparison below relies on.
        const auto& rows = DynamicKnobGrid::getEngineDefaultKnobs (c.engine);
        ASSERT_EQ (rows.size(), c.ids.size());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ (rows[i].id, juce::String (c.ids[i]));
    }

    // Two spellings that differ only in case lead to one and the same table object, not to two
    // equal copies.
    EXPECT_EQ (&DynamicKnobGrid::getEngineDefaultKnobs ("FM"), &DynamicKnobGrid::getEngineDefaultKnobs ("Fm"));
    // Besides identifiers, the table rows carry labels and units. The units compared here are the
    // exact strings the read-outs append.
    const auto& granular = DynamicKnobGrid::getEngineDefaultKnobs ("Granular");
    EXPECT_EQ (granular[3].label, "Spread");
    EXPECT_EQ (granular[3].unit, utf8 (" \xc2\xa2"));
    EXPECT_EQ (granular[1].unit, " /s");
    EXPECT_EQ (DynamicKnobGrid::getEngineDefaultKnobs ("FM")[2].unit, " x");
}

TEST (DynamicKnobGrid, ChoosesKeyParametersThenEngineDefaults)
{
    // Each case holds the key parameters of a patch, the engine's name and the six identifiers
    // that must come out.
    struct Case { const char* name; std::vector<ParamInfo> important; const char* engine; std::vector<const char*> ids; };
    // From the rows: key parameters come first in their order, and those with an empty identifier
    // are skipped. At most six are taken. Then the engine's defaults fill the free slots, leaving
    // out identifiers already chosen. In the second row filterCutoff is already taken, so the
    // defaults add filterReso, driveAmount, aEnvA and aEnvR, and fxReverbMix, which would be
    // seventh, is dropped. An identifier that names no parameter keeps its slot here; binding
    // decides later.
    const Case cases[] = {
        { "no key parameters", {}, "Subtractive",
          { "filterCutoff", "filterReso", "driveAmount", "aEnvA", "aEnvR", "fxReverbMix" } },
        { "duplicate default skipped, seventh falls off",
          { info ("filterCutoff", "Cut", 20, 20000, ""), info ("lfoRate", "Wobble", 0, 20, "") }, "Subtractive",
          { "filterCutoff", "lfoRate", "filterReso", "driveAmount", "aEnvA", "aEnvR" } },
        { "six key parameters use no default",
          { info ("osc1Tune", "", 0, 1, ""), info ("osc2Tune", "", 0, 1, ""), info ("lfoRate", "", 0, 1, ""),
            info ("lfoAmount", "", 0, 1, ""), info ("subLevel", "", 0, 1, ""), info ("noiseLevel", "", 0, 1, "") }, "FM",
          { "osc1Tune", "osc2Tune", "lfoRate", "lfoAmount", "subLevel", "noiseLevel" } },
        { "empty identifiers skipped, only six count",
          { info ("", "x", 0, 1, ""), info ("osc1Tune", "", 0, 1, ""), info ("", "", 0, 1, ""), info ("osc2Tune", "", 0, 1, ""),
            info ("lfoRate", "", 0, 1, ""), info ("lfoAmount", "", 0, 1, ""), info ("subLevel", "", 0, 1, ""),
            info ("noiseLevel", "", 0, 1, ""), info ("mixOsc1", "", 0, 1, "") }, "Subtractive",
          { "osc1Tune", "osc2Tune", "lfoRate", "lfoAmount", "subLevel", "noiseLevel" } },
        { "unknown identifier keeps its slot", { info ("noSuchParameter", "Ghost", 0, 1, "") }, "Additive",
          { "noSuchParameter", "addBrightness", "addInharmonicity", "addEvenOddMix", "addDriftAmount", "addPartialSpread" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // chooseKnobs is static and works on the list alone, with no parameter state.
        const auto chosen = DynamicKnobGrid::chooseKnobs (c.important, c.engine);
        ASSERT_EQ (chosen.size(), c.ids.size());
        for (size_t i = 0; i < chosen.size(); ++i)
            EXPECT_EQ (chosen[i].id, juce::String (c.ids[i]));
    }
}

TEST (DynamicKnobGrid, FillFollowsTheEngineParameter)
{
    // Fill reads the engine from the parameter state, not from a name passed in.
    GridFixture f;
    setPlain (f.tree, "engine", 2.0f); // KarplusStrong
    // One key parameter names nothing in the tree. It still takes slot 0, and the KarplusStrong
    // defaults fill slots 1 to 5, so fxReverbMix, the sixth default, is left out.
    f.grid.fill ({ info ("noSuchParameter", "Ghost", 0, 1, "") });

    // The chosen list kept the unknown identifier, but binding it fails, so knob 0 ends up unbound
    // with the "-" caption.
    EXPECT_TRUE (f.knob (0).paramId.isEmpty());
    EXPECT_EQ (f.knob (0).label, "-");
    const char* expected[] = { "ksExcite", "ksDecay", "ksDamping", "ksBrightness", "ksBodyMix" };
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ (f.knob (i).paramId, juce::String (expected[i - 1]));
    // The caption comes from the default table's label, not from the identifier.
    EXPECT_EQ (f.knob (1).label, "Pluck");
}

//==============================================================================
TEST (DynamicKnob, BindingByTable)
{
    // One binding and the state it must leave on the knob.
    struct Case
    {
        ParamInfo info;
        bool bound;
        const char* caption;
        const char* valueText;
        // Null means the knob must have no tooltip at all.
        const char* tooltipFirstLine;
    };
    // The rows show that an empty label makes the identifier the caption. Identifiers must match
    // exactly, case included ("FilterCutoff" does not bind). The read-out uses the parameter's own
    // value: "3.20 kHz" for the cutoff even though the range given in ParamInfo is 200 to 8000.
    const Case cases[] = {
        { info ("filterCutoff", "Darkness", 200, 8000, ""), true, "Darkness", "3.20 kHz", "Darkness (filterCutoff)" },
        { info ("filterReso", "", 0, 0.98f, ""), true, "filterReso", "20%", "filterReso (filterReso)" },
        { info ("fxCompRelease", "Release", 5, 1000, " ms"), true, "Release", "100 ms", "Release (fxCompRelease)" },
        { info ("noSuchParameter", "Ghost", 0, 1, ""), false, "-", "", nullptr },
        { info ("FilterCutoff", "Darkness", 200, 8000, ""), false, "-", "", nullptr },
        { info ("", "Nothing", 0, 1, ""), false, "-", "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.info.id + " / " + c.info.label);
        // A fresh fixture for each case, so no earlier binding or attachment carries over.
        GridFixture f;
        auto& knob = f.knob (0);
        knob.bindParameter (c.info);

        // Three signs of a binding, which must agree: the identifier, the attachment and the
        // enabled dial.
        EXPECT_EQ (knob.paramId.isNotEmpty(), c.bound);
        EXPECT_EQ (knob.attachment != nullptr, c.bound);
        EXPECT_EQ (knob.slider.isEnabled(), c.bound);
        EXPECT_EQ (knob.label, utf8 (c.caption));
        EXPECT_EQ (knob.valueText, utf8 (c.valueText));

        // The tooltip's first line is "label (identifier)", then a blank line, then the help text
        // for the identifier.
        if (c.tooltipFirstLine != nullptr)
            EXPECT_EQ (knob.getTooltip(), juce::String (c.tooltipFirstLine) + "\n\n" + getParamHelpText (c.info.id));
        else
            EXPECT_TRUE (knob.getTooltip().isEmpty());
    }
}

TEST (DynamicKnob, RebindingAndClearing)
{
    GridFixture f;
    // Any knob other than 0 would do; knob 2 shows that nothing here depends on the first slot.
    auto& knob = f.knob (2);
    knob.bindParameter (info ("filterCutoff", "Darkness", 200, 8000, ""));
    // Set directly, to check that a binding leaves the controller number alone.
    knob.boundCc = 74;
    // Binding to a name that is not in the tree unbinds the knob.
    knob.bindParameter (info ("noSuchParameter", "Ghost", 0, 1, ""));
    EXPECT_EQ (knob.label, "-");
    EXPECT_FALSE (knob.slider.isEnabled());
    EXPECT_EQ (knob.boundCc, 74); // the badge pass, not a binding, changes it

    knob.bindParameter (info ("aEnvA", "Attack", 0, 2, " s"));
    // The attack reads "0.00 s" with the value the fresh tree holds: two decimals for a unit with
    // a maximum below 10 (see FormatValueByTable).
    EXPECT_EQ (knob.valueText, "0.00 s");
    // Clearing empties the identifier, the caption and the read-out, but keeps the unit and
    // maximum of the last binding.
    knob.clearBinding();
    EXPECT_TRUE (knob.paramId.isEmpty());
    EXPECT_EQ (knob.label, "-");
    EXPECT_TRUE (knob.valueText.isEmpty());
    EXPECT_EQ (knob.unit, " s");
    EXPECT_FLOAT_EQ (knob.maxValue, 2.0f);

    // A cleared knob no longer moves its old parameter.
    const auto before = plainValue (f.tree, "aEnvA");
    // The synchronous notification makes every slider listener run before the next line. An
    // attachment left on the dial would have moved aEnvA by now.
    knob.slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (f.tree, "aEnvA"), before);
}

TEST (DynamicKnob, DialTakesTheWholeParameterRange)
{
    GridFixture f;
    auto& knob = f.knob (0);
    // The ParamInfo range, 200 to 8000, does not set the dial's limits.
    knob.bindParameter (info ("filterCutoff", "Darkness", 200, 8000, ""));
    // The limits come from the parameter itself, 20 to 20000.
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 20.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 20000.0);
    // The dial starts at the value the fresh tree holds for the cutoff.
    EXPECT_NEAR (knob.slider.getValue(), 3200.0, 1e-3);

    // Two knobs on one parameter each follow it.
    f.knob (1).bindParameter (info ("filterCutoff", "Cut", 20, 20000, ""));
    // One change of the parameter must update both knobs' read-outs: 12000 becomes "12.0 kHz" on
    // each.
    setPlain (f.tree, "filterCutoff", 12000.0f);
    EXPECT_EQ (knob.valueText, "12.0 kHz");
    EXPECT_EQ (f.knob (1).valueText, "12.0 kHz");
}

TEST (DynamicKnob, FormatValueByTable)
{
    // A binding, a plain value to format and the text it must give.
    struct Case { ParamInfo info; double x; const char* text; };
    // The rules the rows trace. With an empty unit: a range inside -1.01 to 1.01 reads as a
    // percentage (0.125 becomes "13%"); a maximum above 100 reads as a frequency; otherwise the
    // value gets two decimals. Frequencies below 1000 show whole hertz; the choice is made before
    // rounding, so 999.6 reads "1000 Hz". From 1000 they show kHz with two decimals, and from
    // 10000 with one. With a unit, the decimals follow the maximum: two below 10 (" s", " dB"),
    // one below 100 (" x" up to 16, " /s" up to 80), none from 100 on.
    const Case cases[] = {
        { info ("filterCutoff", "Darkness", 200, 8000, ""), 880, "880 Hz" },
        { info ("filterCutoff", "Darkness", 200, 8000, ""), 999.6, "1000 Hz" },
        { info ("filterCutoff", "Darkness", 200, 8000, ""), 1500, "1.50 kHz" },
        { info ("filterCutoff", "Darkness", 200, 8000, ""), 12000, "12.0 kHz" },
        { info ("filterReso", "Bite", 0, 0.98f, ""), 0.125, "13%" },
        { info ("addEvenOddMix", "Balance", -1, 1, ""), -1, "-100%" },
        { info ("aEnvA", "Attack", 0, 2, " s"), 0.5, "0.50 s" },
        { info ("fmOp2Ratio", "Color", 0.25f, 16, " x"), 2, "2.0 x" },
        { info ("grSize", "Grain", 5, 500, " ms"), 37.5, "38 ms" },
        { info ("grDensity", "Density", 1, 80, " /s"), 12, "12.0 /s" },
        { info ("grEnvShape", "Shape", 0, 2, ""), 1, "1.00" },
        { info ("grPitchSpread", "Spread", 0, 1200, " \xc2\xa2"), 600, "600 \xc2\xa2" },
        { info ("x", "", 0, 100, ""), 42.126, "42.13" },      // empty unit, maximum exactly 100: two decimals
        { info ("x", "", 0, 100, " u"), 42.5, "43 u" },       // a unit and a maximum of exactly 100: rounded
        { info ("x", "", 0, 1.01f, ""), 0.5, "50%" },          // 1.01 itself still reads as a percentage
        { info ("x", "", -1.01f, 1, ""), -0.5, "-50%" },
        { info ("x", "", -1.5f, 1, ""), 0.5, "0.50" },         // a minimum below -1.01 is not a percentage
        { info ("x", "", 0, 9.99f, " dB"), -3.456, "-3.46 dB" },
        { info ("x", "", 0, 101, ""), 10000, "10.0 kHz" },
        { info ("x", "", 0, 101, ""), 9990, "9.99 kHz" },
        { info ("x", "", 0, 101, ""), 999.4, "999 Hz" },
    };

    // One knob, bound anew for each case, so formatting follows the latest binding's unit and
    // range.
    GridFixture f;
    auto& knob = f.knob (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.info.id + " " + juce::String (c.x));
        knob.bindParameter (c.info);
        // formatValue takes the value to show as an argument and does not read the parameter's
        // current value.
        EXPECT_EQ (knob.formatValue (c.x), utf8 (c.text));
    }
}

TEST (DynamicKnob, ChoiceParameterReadsItsIndex)
{
    GridFixture f;
    // The value is set before binding, so the read-out is made at binding time.
    setPlain (f.tree, "ksExcite", 1.0f);
    // Bound through the engine default table's entry, as fill would bind it.
    f.knob (0).bindParameter (DynamicKnobGrid::getEngineDefaultKnobs ("KarplusStrong")[0]);
    // Plain value 1 reads "1.00", a number with two decimals, not a text for the choice.
    EXPECT_EQ (f.knob (0).valueText, "1.00");
}

TEST (DynamicKnob, TooltipsByTable)
{
    struct Case { ParamInfo info; const char* expectedStart; };
    // The second row shows an empty label giving way to the identifier. The third shows the fixed
    // sentence used when there is no help text for a parameter.
    const Case cases[] = {
        { info ("filterCutoff", "Darkness", 200, 8000, ""),
          "Darkness (filterCutoff)\n\nFilter cutoff frequency (Hz). Lower = darker, higher = brighter." },
        { info ("mod2Src", "", 0, 9, ""), "mod2Src (mod2Src)\n\nMOD slot 2 source." },
        { info ("engine", "Engine", 0, 4, ""), "Engine (engine)\n\nNo description available for this parameter yet." },
    };
    GridFixture f;
    for (const auto& c : cases)
    {
        // The same knob is bound again for each row; each binding must rebuild the tooltip from
        // scratch.
        f.knob (3).bindParameter (c.info);
        EXPECT_EQ (f.knob (3).getTooltip(), utf8 (c.expectedStart));
    }
    // The dial has no tooltip of its own, so the knob's shows only outside it.
    EXPECT_TRUE (f.knob (3).slider.getTooltip().isEmpty());
}

//==============================================================================
TEST (DynamicKnob, MenuItemsEnablementAndActions)
{
    GridFixture f;
    juce::StringArray learned, cleared;
    // The callbacks are set on the grid; the knob's menu items reach them with the knob's current
    // identifier.
    f.grid.onMidiLearn = [&] (const juce::String& id) { learned.add (id); };
    f.grid.onClearMidi = [&] (const juce::String& id) { cleared.add (id); };

    auto& knob = f.knob (4);
    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    // Moved after binding, so the knob's stored value (see lastAiValue below) is still the one it
    // had at binding.
    setPlain (f.tree, "filterReso", 0.7f);

    auto menu = knob.createContextMenu();
    std::vector<juce::PopupMenu::Item> items;
    // The iterator walks every entry, separators included, which is why four entries are counted.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());

    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].text, "MIDI Learn");
    EXPECT_EQ (items[1].text, "Clear MIDI binding");
    EXPECT_TRUE (items[2].isSeparator);
    EXPECT_EQ (items[3].text, "Reset to last AI value");
    // Indexes 0, 1 and 3 skip the separator at 2. With both callbacks set, every real item is
    // enabled and none is ticked.
    for (auto i : { 0, 1, 3 })
    {
        EXPECT_TRUE (items[(size_t) i].isEnabled);
        EXPECT_FALSE (items[(size_t) i].isTicked);
    }

    // Each action calls its grid callback once, with the knob's identifier.
    items[0].action();
    items[1].action();
    EXPECT_EQ (learned, juce::StringArray ("filterReso"));
    EXPECT_EQ (cleared, juce::StringArray ("filterReso"));

    // The identifier is the one the knob holds when the item is chosen.
    knob.bindParameter (info ("driveAmount", "Grit", 0, 1, ""));
    items[0].action();
    EXPECT_EQ (learned[1], "driveAmount");

    // Reset returns the dial, and so the parameter, to the value the knob was bound at.
    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    // Binding records the parameter's value at that moment, here 0.7 from the earlier setPlain.
    EXPECT_NEAR (knob.lastAiValue, 0.7, 1e-6);
    setPlain (f.tree, "filterReso", 0.1f);
    EXPECT_EQ (knob.valueText, "10%");
    // Called on the item taken from the menu built at the first binding. It still uses the value
    // stored at the latest binding (0.7, not the value of the first binding), so the value is read
    // when the item is chosen.
    items[3].action();
    EXPECT_NEAR (plainValue (f.tree, "filterReso"), 0.7f, 1e-6);
    // The reset goes through the dial and its attachment, so both the parameter and the read-out
    // return: 0.1 "10%" becomes 0.7 "70%".
    EXPECT_EQ (knob.valueText, "70%");
}

TEST (DynamicKnob, MenuItemsWithoutCallbacksAreDisabled)
{
    ParameterTreeFixture tree;
    // A knob made on its own, outside any grid, with no MIDI callbacks set.
    DynamicKnob knob (tree.tree);
    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));

    auto menu = knob.createContextMenu();
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    ASSERT_EQ (items.size(), 4u);
    // Learn and clear are disabled without callbacks; reset at index 3 stays enabled, as it needs
    // only the binding.
    EXPECT_FALSE (items[0].isEnabled);
    EXPECT_FALSE (items[1].isEnabled);
    EXPECT_TRUE (items[3].isEnabled);

    // An empty grid callback does nothing.
    GridFixture f;
    f.knob (0).bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    // The knob's forwarding hooks are called directly, as a menu or a press would call them, with
    // no grid callback assigned.
    EXPECT_NO_THROW (f.knob (0).onMidiLearn ("filterReso"));
    EXPECT_NO_THROW (f.knob (0).onDragStart ("filterReso"));
}

TEST (DynamicKnob, RightClickOpensTheMenuOnlyOnABoundKnob)
{
    // Records each menu instead of showing it, so the press handling can be checked without a
    // popup window.
    struct RecordingKnob : DynamicKnob
    {
        using DynamicKnob::DynamicKnob;
        void showContextMenu (juce::PopupMenu menu) override { shown.push_back (std::move (menu)); }
        std::vector<juce::PopupMenu> shown;
    };

    ParameterTreeFixture tree;
    RecordingKnob knob (tree.tree);
    // Given a size so that the centre used by mouseEventOn lies inside the knob.
    knob.setSize (112, 94);

    // A right press on an unbound knob opens nothing.
    knob.mouseDown (mouseEventOn (knob, rightClick));
    EXPECT_TRUE (knob.shown.empty()); // unbound: no menu

    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    knob.mouseDown (mouseEventOn (knob, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (knob.shown.empty()); // a plain click: no menu

    knob.mouseDown (mouseEventOn (knob, rightClick));
    ASSERT_EQ (knob.shown.size(), 1u);
    // getNumItems does not count the separator, unlike the iterator in the tests above.
    EXPECT_EQ (knob.shown[0].getNumItems(), 3); // three items and a separator
}

TEST (DynamicKnob, DoubleClickRestoresLastAiValue)
{
    GridFixture f;
    int starts = 0, ends = 0;
    // Counters to show that a double-click is no drag: neither callback may fire.
    f.grid.onKnobDragStart = [&] (const juce::String&) { ++starts; };
    f.grid.onKnobDragEnd = [&] (const juce::String&, const std::optional<PatchSnapshot>&) { ++ends; };

    auto& knob = f.knob (0);
    setPlain (f.tree, "driveAmount", 0.6f);
    // Bound while the drive is at 0.6, so 0.6 is the value that is stored; the next line moves it
    // away.
    knob.bindParameter (info ("driveAmount", "Grit", 0, 1, ""));
    setPlain (f.tree, "driveAmount", 0.05f);

    // A double-click event with a click count of 2 at the knob's centre returns the stored 0.6,
    // read as "60%", through the dial.
    knob.mouseDoubleClick (mouseEventOn (knob, {}, 2));
    EXPECT_NEAR (plainValue (f.tree, "driveAmount"), 0.6f, 1e-6);
    EXPECT_EQ (knob.valueText, "60%");
    EXPECT_EQ (starts, 0);
    EXPECT_EQ (ends, 0);

    // Unbound: nothing moves.
    auto& unbound = f.knob (1);
    const auto before = unbound.slider.getValue();
    // Set directly on an unbound knob, whose dial has no attachment; the double-click must leave
    // the dial where it is.
    unbound.lastAiValue = 0.9;
    unbound.mouseDoubleClick (mouseEventOn (unbound, {}, 2));
    EXPECT_EQ (unbound.slider.getValue(), before);
}

TEST (DynamicKnob, DragNotificationsReachTheGrid)
{
    GridFixture f;
    std::vector<juce::String> events;
    // Records the knob's dragging flag at the moment of the call, to pin down the order of the
    // flag and the notification.
    f.grid.onKnobDragStart = [&] (const juce::String& id)
    {
        events.push_back ("start:" + id + ":" + juce::String ((int) f.knob (2).dragging));
    };
    // A snapshot is present only when the press itself changed the value; it is logged as changed
    // or unchanged.
    f.grid.onKnobDragEnd = [&] (const juce::String& id, const std::optional<PatchSnapshot>& valuesBeforeDial)
    {
        events.push_back ("end:" + id + ":" + juce::String ((int) f.knob (2).dragging)
                          + (valuesBeforeDial.has_value() ? ":changed" : ":unchanged"));
    };

    auto& knob = f.knob (2);
    knob.bindParameter (info ("driveAmount", "Grit", 0, 1, ""));
    // Called directly, as the slider's listener would be. The start callback already sees the flag
    // set ("1").
    knob.sliderDragStarted (&knob.slider);
    EXPECT_TRUE (knob.dragging);
    knob.sliderDragEnded (&knob.slider);
    EXPECT_FALSE (knob.dragging);
    // The end callback runs after the flag is cleared ("0"). With no value moved in between, no
    // snapshot is reported.
    EXPECT_EQ (events, (std::vector<juce::String> { "start:driveAmount:1", "end:driveAmount:0:unchanged" }));
}

TEST (DynamicKnob, APressEndsWithWhatTheDialItselfLeftBehind)
{
    // The end of a press reports the values just before the dial's own change while the parameter
    // still holds what the dial set, and nothing otherwise. The press begins with the cutoff at 500.
    using Hand = widget_test::DialHand;
    using Step = std::function<void (Hand&, juce::AudioProcessorValueTreeState&)>;
    // Each step acts on the pointer or on the parameter state. The generic parameter lets one
    // lambda type fit both the std::function and the state.
    const Step press = [] (Hand& h, auto&) { h.press(); };
    const auto moveUp = [] (float pixels) -> Step { return [pixels] (Hand& h, auto&) { h.moveUp (pixels); }; };
    const auto release = [] (float pixels) -> Step { return [pixels] (Hand& h, auto&) { h.release (pixels); }; };
    const auto elsewhere = [] (const char* id, float value) -> Step
    {
        return [id, value] (Hand&, auto& state) { setPlain (state, id, value); };
    };
    // Sets the cutoff to the value it already holds. The case below expects this to count as a set
    // from elsewhere all the same.
    const Step sameValueElsewhere = [] (Hand&, auto& state) { setPlain (state, "filterCutoff", plainValue (state, "filterCutoff")); };
    // The thread is joined before the next step, so the set has happened when the release comes;
    // this checks that a set from outside the message thread also counts.
    const Step fromAnotherThread = [] (Hand&, auto& state)
    {
        std::thread host ([&state] { setPlain (state, "filterCutoff", 9000.0f); });
        host.join();
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::optional<float> cutoffBeforeDial;   // empty: the press reports no change of its own
    };
    // How the rows apply the rule above. A click moves nothing, so nothing is reported. A drag,
    // even one back to its start, reports 500. A change of another parameter makes no difference.
    // Once the cutoff is set from elsewhere after the dial's last move, nothing is reported. If
    // the dial turns after such a set, the report holds 3000, the value just before the dial's own
    // change, not the value at the press.
    const Case cases[] = {
        { "a click", { press, release (0) }, std::nullopt },
        { "a drag", { press, moveUp (40), release (40) }, 500.0f },
        { "a drag back to where it began", { press, moveUp (40), moveUp (0), release (0) }, 500.0f },
        { "a drag while another parameter moves", { press, moveUp (20), elsewhere ("lfoRate", 5.0f), moveUp (40), release (40) }, 500.0f },
        { "a click while the parameter is set elsewhere", { press, elsewhere ("filterCutoff", 3000.0f), release (0) }, std::nullopt },
        { "a drag, then the parameter set elsewhere", { press, moveUp (40), elsewhere ("filterCutoff", 3000.0f), release (40) }, std::nullopt },
        { "a drag, then the parameter set elsewhere to the dial's value", { press, moveUp (40), sameValueElsewhere, release (40) }, std::nullopt },
        { "a drag, then the parameter set from another thread", { press, moveUp (40), fromAnotherThread, release (40) }, std::nullopt },
        { "the parameter set elsewhere, then the dial turned on", { press, elsewhere ("filterCutoff", 3000.0f), moveUp (40), release (40) }, 3000.0f },
        { "a drag, set elsewhere, turned on", { press, moveUp (20), elsewhere ("filterCutoff", 3000.0f), moveUp (40), release (40) }, 3000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridFixture f;
        auto& knob = f.knob (0);
        // Set before binding, so the dial and the press start at 500.
        setPlain (f.tree, "filterCutoff", 500.0f);
        knob.bindParameter (info ("filterCutoff", "Darkness", 20, 20000, ""));
        // The pointer's pixel moves only turn the dial if it has a size.
        ASSERT_GT (knob.slider.getWidth(), 0);

        std::vector<std::pair<juce::String, std::optional<PatchSnapshot>>> ends;
        f.grid.onKnobDragEnd = [&] (const juce::String& id, const std::optional<PatchSnapshot>& valuesBeforeDial)
        {
            ends.emplace_back (id, valuesBeforeDial);
        };

        Hand hand (knob.slider);
        for (const auto& step : c.steps)
            step (hand, f.tree);

        // Each press ends with exactly one notification, whether or not it changed anything.
        ASSERT_EQ (ends.size(), 1u);
        EXPECT_EQ (ends[0].first, "filterCutoff");
        ASSERT_EQ (ends[0].second.has_value(), c.cutoffBeforeDial.has_value());
        if (c.cutoffBeforeDial.has_value())
            EXPECT_NEAR (ends[0].second->values.at ("filterCutoff"), *c.cutoffBeforeDial, 0.01f);
    }

    // A wheel turn is a press of its own, changed by the dial.
    GridFixture f;
    auto& knob = f.knob (1);
    setPlain (f.tree, "filterReso", 0.25f);
    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    std::optional<PatchSnapshot> reported;
    f.grid.onKnobDragEnd = [&] (const juce::String&, const std::optional<PatchSnapshot>& v) { reported = v; };
    // A temporary pointer is enough: one wheel turn is a whole press, with a start and an end of
    // its own.
    Hand (knob.slider).turnWheel (0.5f);
    EXPECT_GT (plainValue (f.tree, "filterReso"), 0.25f);
    ASSERT_TRUE (reported.has_value());
    // The report holds the value before the turn, 0.25, while the parameter has already moved
    // above it.
    EXPECT_NEAR (reported->values.at ("filterReso"), 0.25f, 1e-6f);
}

//==============================================================================
TEST (DynamicKnobGrid, LayoutByTable)
{
    // The layout formula the rows bear out: cell = (w - 16) / 6 in integers, and knob width = cell
    // - 4, at least 0. Knob height = h - 20. The dial's side is the smallest of the knob width,
    // the knob height less 26, and 92, at least 0. The dial is centred across the knob, and
    // vertically in the knob height less 26. For 800 by 200: cell 130, knob 126 by 180, side
    // min(126, 154, 92) = 92, x = (126 - 92) / 2 = 17, y = 77 - 46 = 31.
    struct Case { int w, h; int cell; int knobH; juce::Rectangle<int> dial; };
    const Case cases[] = {
        { 716, 114, 116, 94, { 22, 0, 68, 68 } },     // the editor's grid
        { 800, 200, 130, 180, { 17, 31, 92, 92 } },   // dial side stops at 92
        { 46, 60, 5, 40, { 0, 7, 1, 1 } },
        { 40, 60, 4, 40, { 0, 7, 0, 0 } },           // narrower than 46: knobs of width 0
        { 716, 40, 116, 20, { 56, 0, 0, 0 } },        // a knob not taller than 26: a dial of side 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        GridFixture f;
        // The grid is resized in place, so its own layout runs again for the new size.
        f.grid.setBounds (0, 0, c.w, c.h);
        for (int i = 0; i < 6; ++i)
        {
            const auto b = f.knob (i).getBounds();
            // A 10-pixel margin at the left and top, each knob one cell further right.
            EXPECT_EQ (b, juce::Rectangle<int> (10 + i * c.cell, 10, juce::jmax (0, c.cell - 4), c.knobH));
        }
        EXPECT_EQ (f.knob (0).slider.getBounds(), c.dial);
    }
}

//==============================================================================
namespace
{
/** One knob of 120 by 118 pixels (a dial of the largest side, 92) on a black parent, with the
    editor's look and feel, bound to the cutoff at mid travel. */
struct KnobPicture : ParameterTreeFixture
{
    // A black, opaque background, so translucent parts of the knob can be checked against known
    // values over black.
    struct BlackParent : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    // 120 by 118 gives a dial of side min(120, 118 - 26, 92) = 92 at x = (120 - 92) / 2 = 14, y =
    // 0. The value is set after binding, at normalised 0.5.
    KnobPicture()
    {
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (120, 118);
        parent.addAndMakeVisible (knob);
        knob.setBounds (parent.getLocalBounds());
        knob.bindParameter (info ("filterCutoff", "Darkness", 200, 8000, ""));
        tree.getParameter ("filterCutoff")->setValueNotifyingHost (0.5f);
    }

    ~KnobPicture() { parent.setLookAndFeel (nullptr); }

    // Paints the parent with the knob into an image, saves it under a "knob-grid-" name for
    // inspection and returns it for pixel checks.
    juce::Image snapshot (const char* name)
    {
        auto image = paintToImage (parent);
        saveSnapshot (image, std::string ("knob-grid-") + name);
        return image;
    }

    QX1LookAndFeel lookAndFeel;
    BlackParent parent;
    // Declared last: it is built from the base's tree and destroyed before the parent it sits in.
    DynamicKnob knob { tree };
};

::testing::AssertionResult colourNear (const juce::Image& image, int x, int y, juce::uint32 expected, int tolerance = 2)
{
    // colourDistance compares within the tolerance given.
    const auto actual = image.getPixelAt (x, y);
    const auto e = juce::Colour (expected);
    if (colourDistance (actual, e) <= tolerance)
        return ::testing::AssertionSuccess();
    // Returned as an AssertionResult, so a failure names the pixel and both colours, alpha
    // included.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << e.toDisplayString (true);
}

/** A colour of alpha a drawn over black. */
juce::uint32 overBlack (juce::uint32 argb)
{
    // The colour a translucent ARGB value gives when painted over opaque black, to compare with
    // the knob's pixels on BlackParent.
    return juce::Colours::black.overlaidWith (juce::Colour (argb)).getARGB();
}
} // namespace

// Geometry of the 92-pixel dial: centre (60, 46), R = 42, track width 3.57, arc radius 39.7, cap
// radius 32.9, pointer from 7.2 to 30.2 pixels from the centre, 2.44 pixels thick.
TEST (DynamicKnobPixels, TrackValueArcAndPointer)
{
    KnobPicture p;
    const auto image = p.snapshot ("knob-mid");

    // (99, 46) lies 39 pixels right of the centre, on the track's radius of about 39.7. At mid
    // travel the value arc has not reached three o'clock.
    EXPECT_TRUE (colourNear (image, 99, 46, 0xff0c0e13));   // track at three o'clock, beyond the value
    // (20, 46) lies 40 pixels left, on the same radius; the arc begins before nine o'clock, so it
    // covers this point at mid travel.
    EXPECT_TRUE (colourNear (image, 20, 46, 0xff69beff));   // value arc at nine o'clock
    // (59, 25) and (60, 25) lie 21 pixels above the centre, inside the pointer's span of 7.2 to
    // 30.2.
    EXPECT_TRUE (colourNear (image, 59, 25, 0xffe4ebf2));   // pointer straight up at mid travel
    EXPECT_TRUE (colourNear (image, 60, 25, 0xffe4ebf2));
    // 14 pixels left of the pointer, about 25 pixels from the centre: off the pointer but inside
    // the cap radius of 32.9. The tolerance of 40 makes sure the colour differs clearly.
    EXPECT_FALSE (colourNear (image, 46, 25, 0xffe4ebf2, 40)); // beside the pointer: the cap

    // At the bottom of the range there is no value arc: nine o'clock shows the bare track.
    p.tree.getParameter ("filterCutoff")->setValueNotifyingHost (0.0f);
    const auto atZero = p.snapshot ("knob-zero");
    // At normalised 0 the nine o'clock point shows the track colour.
    EXPECT_TRUE (colourNear (atZero, 20, 46, 0xff0c0e13));
}

TEST (DynamicKnobPixels, ControllerBadge)
{
    KnobPicture p;
    const auto none = p.snapshot ("knob-no-badge");
    // The top-right corner, inside the badge's area, is black while no controller is set.
    EXPECT_TRUE (colourNear (none, 116, 9, 0xff000000));

    p.knob.setBoundController (74);
    const auto cc74 = p.snapshot ("knob-cc74");
    // A static function of the knob width and the controller number, so the test can find the
    // badge without painting.
    const auto badge74 = DynamicKnob::badgeBounds (120, 74);
    // A right edge of 118 is exclusive: the badge keeps a margin of 2 pixels to the knob's right
    // edge of 120, and it starts 2 pixels from the top.
    EXPECT_EQ (badge74.getRight(), 118);
    EXPECT_EQ (badge74.getY(), 2);
    EXPECT_EQ (badge74.getHeight(), 14);
    EXPECT_TRUE (colourNear (cc74, 116, 9, overBlack (0xe61f4e7a)));           // fill, right margin
    EXPECT_TRUE (colourNear (cc74, badge74.getX() + 1, 9, overBlack (0xe61f4e7a))); // fill, left margin
    // Column 118 is the first column past the badge, so it must show the black background.
    EXPECT_TRUE (colourNear (cc74, 118, 9, 0xff000000));                        // 2 pixels from the right edge
    EXPECT_TRUE (colourNear (cc74, 116, 1, 0xff000000));                        // 2 pixels from the top

    // The badge text: bright pixels inside the badge, laid out as "CC74" in the read-out font.
    juce::Image expected (juce::Image::RGB, badge74.getWidth(), badge74.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (overBlack (0xe61f4e7a)));
        g.setColour (juce::Colour (0xffe4ebf2));
        g.setFont (makeRegularFont (9.5f));
        g.drawFittedText ("CC74", expected.getBounds(), juce::Justification::centred, 1);
    }
    int bright = 0, mismatches = 0;
    // Skips a 3-pixel border, where the edge of the rounded fill differs from the reference.
    for (int y = 3; y < badge74.getHeight() - 3; ++y)
        for (int x = 3; x < badge74.getWidth() - 3; ++x)
        {
            const auto want = expected.getPixelAt (x, y);
            if (want.getBrightness() > 0.8f)
                ++bright;
            // A tolerance of 24 allows for antialiasing differences between the two renderings of
            // the text.
            if (! colourNear (cc74, badge74.getX() + x, badge74.getY() + y, want.getARGB(), 24))
                ++mismatches;
        }
    // Makes sure the reference holds real text, so that zero mismatches is meaningful.
    EXPECT_GT (bright, 15);
    EXPECT_EQ (mismatches, 0);

    // A three-digit controller makes a wider badge with the same right edge.
    p.knob.setBoundController (127);
    const auto cc127 = p.snapshot ("knob-cc127");
    const auto badge127 = DynamicKnob::badgeBounds (120, 127);
    // More digits move the left edge further left while the right edge stays at 118.
    EXPECT_LT (badge127.getX(), badge74.getX());
    EXPECT_EQ (badge127.getRight(), 118);
    EXPECT_TRUE (colourNear (cc127, badge127.getX() + 1, 9, overBlack (0xe61f4e7a)));
    EXPECT_TRUE (colourNear (cc127, 118, 9, 0xff000000));

    // An unbound knob paints no badge.
    p.knob.clearBinding();
    const auto unbound = p.snapshot ("knob-unbound");
    EXPECT_TRUE (colourNear (unbound, 116, 9, 0xff000000));
}

TEST (DynamicKnobPixels, DragReadOutShowsOverTheDial)
{
    KnobPicture p;
    // Called directly to set the dragging state, as a press on the dial would.
    p.knob.sliderDragStarted (&p.knob.slider);
    const auto image = p.snapshot ("knob-dragging");
    p.knob.sliderDragEnded (&p.knob.slider);

    // The read-out (632 Hz at mid travel, the geometric mean of 20 and 20000) in the accent colour.
    int accent = 0;
    // The area scanned is the dial at x 14 and y 0 (see KnobPicture), less 16 pixels inside the
    // dial and 14 more, so the ring and the pointer stay out of it.
    for (int y = 16 + 14; y < 92 - 16 - 14; ++y)
        for (int x = 14 + 16; x < 14 + 92 - 16; ++x)
            if (colourNear (image, x, y, 0xff5db9ff, 30))
                ++accent;
    EXPECT_GT (accent, 20);

    // Painted again after the drag ended, so any accent pixels left would come from the read-out
    // still showing.
    const auto still = p.snapshot ("knob-after-drag");
    int accentAfter = 0;
    for (int y = 30; y < 62; ++y)
        for (int x = 30; x < 90; ++x)
            if (colourNear (still, x, y, 0xff5db9ff, 30))
                ++accentAfter;
    EXPECT_EQ (accentAfter, 0);
}

//==============================================================================
TEST (DynamicKnobGridInEditor, SixKnobsWhereTheWindowPutsThem)
{
    EditorHarness h;
    auto& grid = EditorTestAccess::knobGrid (h.editor());
    // The editor places the grid at (12, 152) with the 716 by 114 size used in GridFixture.
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (12, 152, 716, 114));
    ASSERT_EQ (grid.knobs.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (grid.knobs[i]->getBounds(), juce::Rectangle<int> (10 + i * 116, 10, 112, 94));

    // With no key parameters, fill takes the engine's defaults; the snapshot is saved for
    // inspection only.
    grid.fill ({});
    saveSnapshot (paintToImage (h.editor()), "knob-grid-editor");
}

TEST (DynamicKnobGridInEditor, MenuItemChosenAfterTheEditorClosedDoesNothing)
{
    EditorHarness h;
    auto& grid = EditorTestAccess::knobGrid (h.editor());
    int learned = 0, cleared = 0;
    grid.onMidiLearn = [&] (const juce::String&) { ++learned; };
    grid.onClearMidi = [&] (const juce::String&) { ++cleared; };

    auto& knob = *grid.knobs[0];
    knob.bindParameter (info ("filterReso", "Bite", 0, 0.98f, ""));
    // Set after binding, so a reset from the menu would bring the value back down from 0.9 and be
    // seen.
    setPlain (h.processor().parameters, "filterReso", 0.9f);

    // The menu is built and its items copied while the editor is open.
    auto menu = knob.createContextMenu();
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    ASSERT_EQ (items.size(), 4u);

    // The editor is closed and messages are pumped before any item runs.
    h.closeEditor();
    pumpMessages (100);

    // Some entries have no action, the separator among them, so each is checked before it is
    // called.
    for (auto& item : items)
        if (item.action)
            item.action();

    EXPECT_EQ (learned, 0);
    EXPECT_EQ (cleared, 0);
    EXPECT_NEAR (plainValue (h.processor().parameters, "filterReso"), 0.9f, 1e-6); // no reset to the bound value
}

TEST (DynamicKnobPixels, GridPanel)
{
    GridFixture f;
    const auto image = paintToImage (f.grid);
    saveSnapshot (image, "knob-grid-panel");

    // Between the third and fourth knob, half way down: the middle of the panel's gradient.
    EXPECT_TRUE (colourNear (image, 356, 57, 0xff1e2127, 2));
    // The outline on the top edge: black at alpha 0x8c over the gradient's top colour.
    EXPECT_TRUE (colourNear (image, 356, 0, juce::Colour (0xff24272d).overlaidWith (juce::Colour (0x8c000000)).getARGB(), 3));
    // The rounded corner leaves the very corner pixel (nearly) empty.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x40);
}

TEST (DynamicKnob, DialSetUp)
{
    GridFixture f;
    auto& knob = f.knob (0);
    auto& dial = knob.slider;
    EXPECT_EQ (dial.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (dial.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = dial.getRotaryParameters();
    // Angles in radians, clockwise from twelve o'clock: 1.25π starts at the lower left and 2.75π
    // ends at the lower right, a sweep of 1.5π. Mid travel is at 2π, straight up, which the pixel
    // test checks.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_TRUE (dial.isScrollWheelEnabled());
    // Without a binding the dial has no default to return to, and it starts disabled.
    EXPECT_FALSE (dial.isDoubleClickReturnEnabled());
    EXPECT_FALSE (dial.isEnabled());
    EXPECT_EQ (dial.getParentComponent(), &knob);

    // Bound, the dial returns to the parameter's default on a double-click of its own.
    knob.bindParameter (info ("osc2Detune", "Detune", -50, 50, ""));
    EXPECT_TRUE (dial.isDoubleClickReturnEnabled());
    // Bound, the double-click return value is the parameter's default. The read-out of the same
    // value shows two decimals, since the range is unitless and has a maximum of 50.
    EXPECT_NEAR (dial.getDoubleClickReturnValue(), 7.0, 1e-4);
    EXPECT_EQ (knob.valueText, "7.00");
}

//==============================================================================
// Presses and drags of the X server's pointer on the editor's window.
namespace
{
/** Host gestures and host-notified changes of some parameters, in the order they happen. */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // Listens to each given parameter and keeps its pointer and identifier. Every identifier must
    // name a parameter of the state.
    HostLog (juce::AudioProcessorValueTreeState& state, std::initializer_list<const char*> ids)
    {
        for (auto* id : ids)
        {
            auto* p = state.getParameter (id);
            p->addListener (this);
            watched.push_back ({ p, id });
        }
    }

    // Removes itself from every parameter, so no callback reaches the log after it is gone. It
    // must therefore be destroyed before the state.
    ~HostLog() override
    {
        for (auto& w : watched)
            w.first->removeListener (this);
    }

    // Maps a parameter index back to its identifier by a linear search; "?" for an index the log
    // does not watch.
    juce::String idOf (int index) const
    {
        for (auto& w : watched)
            if (w.first->getParameterIndex() == index)
                return w.second;
        return "?";
    }

    // Each parameter is listed once, in the order of its first change.
    void parameterValueChanged (int index, float) override { changed.addIfNotAlreadyThere (idOf (index)); }
    // Keeps every begin and end in order, so a count and an order of gestures can be compared as
    // one string.
    void parameterGestureChanged (int index, bool starting) override { gestures.add ((starting ? "begin " : "end ") + idOf (index)); }

    std::vector<std::pair<juce::AudioProcessorParameter*, juce::String>> watched;
    juce::StringArray gestures, changed;
};

/** History [a, b] and one undo: the cursor on a, a redo step waiting. */
::testing::AssertionResult historyWithARedoStep (TonvikAudioProcessor& p, HeaderTransport& transport)
{
    // Two entries, then one undo through the transport's own handler, which puts the cursor on the
    // first entry with the second waiting as a redo step.
    p.undoHistory.push (captureSnapshot (p.parameters, "a"));
    p.undoHistory.push (captureSnapshot (p.parameters, "b"));
    transport.onUndo();
    // Returned as an AssertionResult, so ASSERT_TRUE shows why the set-up failed.
    if (p.undoHistory.cursor != 0 || ! transport.redoButton.isEnabled())
        return ::testing::AssertionFailure() << "no redo step after one undo";
    return ::testing::AssertionSuccess();
}

/** The undo history's labels, oldest first, separated by blanks. */
std::string historyLabels (TonvikAudioProcessor& p)
{
    juce::StringArray labels;
    for (auto& entry : p.undoHistory.entries)
        labels.add (entry.label);
    // Joined with single spaces, so a whole history compares as one string such as "a b".
    return labels.joinIntoString (" ").toStdString();
}

/** One block through the processor on a thread of its own, as the host's audio thread runs it,
    carrying a controller message. */
void controllerFromTheAudioThread (TonvikAudioProcessor& p, int cc, int value)
{
    // One 256-sample stereo block of silence with the controller event at sample 0 on channel 1,
    // run through processBlock on a thread of its own and joined before returning. The processor
    // must have been prepared first.
    std::thread audio ([&p, cc, value]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), 0);
        p.processBlock (buffer, midi);
    });
    audio.join();
}

/** True while a popup menu's window is on the desktop. */
bool menuOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    // A popup menu is found by its window's component name, "menu", among the desktop's
    // components.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == "menu")
            return true;
    return false;
}

/** The real editor in a window of its own, its knobs on the current engine's defaults. */
struct EditorWindow
{
    EditorWindow()
    {
        // Signed in, so that the sign-in offer does not cover the window a moment after it opens.
        h.waitForStartupJob();
        h.processor().accountState.token = "test-token";
        auto& e = h.editor();
        // A fixed place on the screen, so the pointer's moves land on known screen points.
        e.setTopLeftPosition (40, 40);
        // Flags of 0 ask for a native window with none of the desktop style options.
        e.addToDesktop (0);
        e.setVisible (true);
        e.toFront (false);
        // Gives the window manager time to map the window before the pointer is used.
        pumpMessages (300);
        e.closeAccountDialog(); // offered already if the start-up job took longer than the offer's delay
    }

    ~EditorWindow()
    {
        // A menu left open by a right press is closed first, so it cannot outlive the editor it
        // belongs to.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
        // Some tests close the editor themselves; only an editor still there is taken off the
        // desktop.
        if (h.hasEditor())
            h.editor().removeFromDesktop();
        pumpMessages (30);
    }

    /** True once the window is shown and takes the pointer's motion. */
    bool hasWindow() { return pointer.enter (h.editor(), { 8, 8 }); }

    /** True when a press at the centre of the knob's dial lands on the dial (nothing covers it). */
    bool dialIsOnTop (DynamicKnob& knob)
    {
        auto& e = h.editor();
        // Hit-tests the dial's centre in the editor's coordinates; only the dial itself counts, so
        // anything painted over it fails the check.
        return e.getComponentAt (e.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre())) == &knob.slider;
    }

    DynamicKnobGrid& grid() { return EditorTestAccess::knobGrid (h.editor()); }

    // The harness is declared before the pointer, so the pointer is released first when the window
    // goes.
    EditorHarness h;
    XPointer pointer;
};
} // namespace

TEST (DynamicKnobWindow, ARightPressOnTheDialOnlyOpensTheMenu)
{
    VE1_REQUIRE_X_EVENTS();
    EditorWindow w;
    ASSERT_TRUE (w.hasWindow());
    auto& p = w.h.processor();
    auto& transport = EditorTestAccess::transport (w.h.editor());
    auto& knob = *w.grid().knobs[0];
    ASSERT_EQ (knob.paramId, "filterCutoff");
    ASSERT_TRUE (w.dialIsOnTop (knob));

    // A redo step is set up so the test can show that the right press leaves the history alone.
    ASSERT_TRUE (historyWithARedoStep (p, transport));

    const auto cutoff = plainValue (p.parameters, "filterCutoff");
    // Watches only the cutoff; any begin or end gesture on it would show a drag started by the
    // right button.
    HostLog log (p.parameters, { "filterCutoff" });
    const auto centre = knob.slider.getLocalBounds().getCentre();

    // A right press, held and dragged up, then released.
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
    ASSERT_TRUE (w.pointer.press (XPointer::right));
    // The menu opens on the press itself, before any release.
    EXPECT_TRUE (pumpUntil (menuOnDesktop, 3000)) << "the knob's menu opens";
    EXPECT_FALSE (knob.dragging) << "no drag read-out while the button is held";
    // Moving 30 pixels up with the right button held would turn the dial if the press counted as a
    // drag.
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -30)));
    pumpMessages (100);
    EXPECT_FALSE (knob.dragging);
    ASSERT_TRUE (w.pointer.release (XPointer::right));
    pumpMessages (150);

    // History, cursor, redo step and value are all as they were before the right press.
    EXPECT_EQ (historyLabels (p), "a b");
    EXPECT_EQ (p.undoHistory.cursor, 0);
    EXPECT_TRUE (transport.redoButton.isEnabled()) << "the redo step is kept";
    EXPECT_TRUE (log.gestures.isEmpty()) << log.gestures.joinIntoString (", ");
    EXPECT_FLOAT_EQ (plainValue (p.parameters, "filterCutoff"), cutoff);

    // The same window and pointer drag the dial with the left button: one gesture, one snapshot pair.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);
    log.gestures.clear();
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
    ASSERT_TRUE (w.pointer.press (XPointer::left));
    EXPECT_TRUE (pumpUntil ([&knob] { return knob.dragging; }, 3000));
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -30)));
    ASSERT_TRUE (w.pointer.release (XPointer::left));
    EXPECT_TRUE (pumpUntil ([&knob] { return ! knob.dragging; }, 3000));
    EXPECT_EQ (log.gestures.joinIntoString (", "), "begin filterCutoff, end filterCutoff");
    EXPECT_GT (plainValue (p.parameters, "filterCutoff"), cutoff);
    // The left drag pushes a pair, the values before it and after it. Since the cursor was on "a",
    // the waiting "b" is replaced and redo is disabled.
    EXPECT_EQ (historyLabels (p), "a pre-knob knob");
    EXPECT_FALSE (transport.redoButton.isEnabled());
}

TEST (DynamicKnobWindow, AClickOnADialIsNoEditAndKeepsTheRedoSteps)
{
    VE1_REQUIRE_X_EVENTS();
    EditorWindow w;
    ASSERT_TRUE (w.hasWindow());
    auto& p = w.h.processor();
    auto& transport = EditorTestAccess::transport (w.h.editor());
    auto& knob = *w.grid().knobs[1];
    ASSERT_TRUE (w.dialIsOnTop (knob));

    ASSERT_TRUE (historyWithARedoStep (p, transport));
    // The whole parameter state before the click, to show afterwards that not a single value
    // moved.
    const auto before = captureSnapshot (p.parameters, "before").values;

    // A left press and release on the dial without moving, as a user clicks it: the framework
    // reports it as the start and the end of a drag.
    const auto centre = knob.slider.getLocalBounds().getCentre();
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
    ASSERT_TRUE (w.pointer.press (XPointer::left));
    EXPECT_TRUE (pumpUntil ([&knob] { return knob.dragging; }, 3000));
    ASSERT_TRUE (w.pointer.release (XPointer::left));
    EXPECT_TRUE (pumpUntil ([&knob] { return ! knob.dragging; }, 3000));
    pumpMessages (100);

    EXPECT_EQ (captureSnapshot (p.parameters, "after").values, before) << "the click changes no value";
    EXPECT_EQ (historyLabels (p), "a b");
    EXPECT_EQ (p.undoHistory.cursor, 0);
    EXPECT_TRUE (transport.redoButton.isEnabled()) << "the redo step is kept";
    // With the cursor on the first entry, there is nothing to undo.
    EXPECT_FALSE (transport.undoButton.isEnabled());

    // The redo step still brings back b.
    transport.onRedo();
    // Redo is still possible: the cursor moves on to "b".
    EXPECT_EQ (p.undoHistory.cursor, 1);
}

TEST (DynamicKnobWindow, ARebindDuringADragClosesTheGestureOnItsOwnParameter)
{
    VE1_REQUIRE_X_EVENTS();

    // Two ways a knob is rebound while its dial is held: the editor's refresh brings a new key
    // parameter to the knob's place, or the knob is bound directly.
    enum class Rebind { refresh, bindParameter };
    for (auto how : { Rebind::refresh, Rebind::bindParameter })
    {
        SCOPED_TRACE (how == Rebind::refresh ? "refresh" : "bindParameter");
        EditorWindow w;
        ASSERT_TRUE (w.hasWindow());
        auto& p = w.h.processor();
        auto& knob = *w.grid().knobs[0];
        ASSERT_EQ (knob.paramId, "filterCutoff");
        ASSERT_TRUE (w.dialIsOnTop (knob));

        const auto cutoffBefore = plainValue (p.parameters, "filterCutoff");
        const auto lfoRate = plainValue (p.parameters, "lfoRate");
        // Watches both the old and the new parameter, so any gesture or change on lfoRate would
        // show up.
        HostLog log (p.parameters, { "filterCutoff", "lfoRate" });
        const auto centre = knob.slider.getLocalBounds().getCentre();

        ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
        const auto cutoffNow = [&p] { return plainValue (p.parameters, "filterCutoff"); };
        ASSERT_TRUE (w.pointer.press (XPointer::left));
        ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -20)));
        // Waiting for the cutoff to rise shows that the press reached the dial and the drag is
        // under way.
        ASSERT_TRUE (pumpUntil ([&] { return cutoffNow() > cutoffBefore; }, 3000)) << "the drag reached the dial";
        pumpMessages (50);
        // The cutoff at the moment of the rebind, against which the rest of the drag is measured.
        const auto cutoffAtRebind = cutoffNow();

        if (how == Rebind::refresh)
        {
            // A new key parameter list, so a refresh would bring lfoRate into knob 0's place.
            p.currentPatch.importantParams = { info ("lfoRate", "Wobble", 0, 20, " Hz") };
            w.h.editor().refreshFromProcessor();
            EXPECT_EQ (knob.paramId, "filterCutoff") << "the grid is rebuilt once the dial is released";
        }
        else
        {
            // Binds at once, while the button is still held.
            knob.bindParameter (info ("lfoRate", "Wobble", 0, 20, " Hz"));
        }

        ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -50)));
        if (how == Rebind::refresh)
        {
            // In the refresh case the binding waits, so the same drag keeps raising the cutoff.
            EXPECT_TRUE (pumpUntil ([&] { return cutoffNow() > cutoffAtRebind; }, 3000)) << "the drag goes on with its parameter";
        }
        else
        {
            pumpMessages (150);
            // After a direct bind, the rest of the drag moves neither the cutoff nor the new
            // parameter.
            EXPECT_FLOAT_EQ (cutoffNow(), cutoffAtRebind) << "the rest of the press does nothing";
        }
        ASSERT_TRUE (w.pointer.release (XPointer::left));
        // The result is not asserted; the checks below report what went wrong if the wait timed
        // out.
        pumpUntil ([&knob] { return ! knob.dragging && knob.paramId == "lfoRate"; }, 3000);

        EXPECT_EQ (knob.paramId, "lfoRate");
        EXPECT_FALSE (knob.dragging);
        // Exactly one gesture, opened and closed on the cutoff, however the knob was rebound in
        // between.
        EXPECT_EQ (log.gestures.joinIntoString (", "), "begin filterCutoff, end filterCutoff");
        EXPECT_FALSE (log.changed.contains ("lfoRate")) << "the drag never moves the parameter bound in its course";
        EXPECT_FLOAT_EQ (plainValue (p.parameters, "lfoRate"), lfoRate);
        // The fresh editor's history is empty, so the drag's pair is all there is.
        EXPECT_EQ (historyLabels (p), "pre-knob knob");

        // The pair brackets the drag: one undo returns the cutoff to its value before the press.
        EXPECT_NEAR (p.undoHistory.entries[1].values.at ("filterCutoff"), plainValue (p.parameters, "filterCutoff"), 1e-3);
        EXPECT_TRUE (p.undo());
        EXPECT_NEAR (plainValue (p.parameters, "filterCutoff"), cutoffBefore, 1e-3);
    }
}

TEST (DynamicKnobWindow, ClosingTheWindowDuringADragEndsTheGesture)
{
    VE1_REQUIRE_X_EVENTS();
    EditorWindow w;
    ASSERT_TRUE (w.hasWindow());
    auto& knob = *w.grid().knobs[0];
    ASSERT_EQ (knob.paramId, "filterCutoff");
    HostLog log (w.h.processor().parameters, { "filterCutoff" });

    const auto centre = knob.slider.getLocalBounds().getCentre();
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
    ASSERT_TRUE (w.pointer.press (XPointer::left));
    // Read after the press, so a rise can only come from the drag.
    const auto cutoffBefore = plainValue (w.h.processor().parameters, "filterCutoff");
    ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -20)));
    ASSERT_TRUE (pumpUntil ([&knob] { return knob.dragging; }, 3000));
    // Waits until the drag has really moved the cutoff before the window is closed.
    ASSERT_TRUE (pumpUntil ([&] { return plainValue (w.h.processor().parameters, "filterCutoff") > cutoffBefore; }, 3000));

    // The host's window stays under the pointer and takes the release (so this process also sees it).
    const auto area = w.h.editor().getScreenBounds();
    // Closing while the button is held must end the gesture and push the history pair at once,
    // without waiting for the release.
    w.h.closeEditor();
    EXPECT_EQ (log.gestures.joinIntoString (", "), "begin filterCutoff, end filterCutoff");
    EXPECT_EQ (historyLabels (w.h.processor()), "pre-knob knob") << "what the drag did so far can be undone";

    // A plain desktop window over the area the editor had, so the pointer's release goes to a
    // window of this process and its mouse state is cleared.
    juce::Component hostWindow;
    hostWindow.setBounds (area);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    pumpMessages (100);
    EXPECT_TRUE (w.pointer.release (XPointer::left));
    // Waits until the process sees no button held, so the release has been taken.
    EXPECT_TRUE (pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 3000));
    hostWindow.removeFromDesktop();
    // The release after closing adds no second end.
    EXPECT_EQ (log.gestures.joinIntoString (", "), "begin filterCutoff, end filterCutoff");
}

TEST (DynamicKnobWindow, OneUndoAfterAnInterruptedDragLandsJustBeforeTheDragsOwnChange)
{
    VE1_REQUIRE_X_EVENTS();

    // The dial is pressed with the cutoff at 500; while it is held a new patch arrives (or an undo
    // brings an older one back); then the dial is turned and let go.
    enum class Interruption { presetLoad, generationReply, undo };
    struct Case
    {
        Interruption what;
        const char* name;
        const char* labels;       // the history after the release
        // The figures of the patch that arrives: 2000 and 0.7 from the preset file and from entry
        // "a", 1500 and 0.4 from the generation reply.
        float cutoff, reso;       // what the patch that arrived gives, and one undo comes back to
    };
    const Case cases[] = {
        { Interruption::presetLoad, "a preset load", "start pre-preset Landed pre-knob knob", 2000.0f, 0.7f },
        { Interruption::generationReply, "a generation reply", "start pre-generate Night Glass pre-knob knob", 1500.0f, 0.4f },
        { Interruption::undo, "an undo (Ctrl+Z)", "a pre-knob knob", 2000.0f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeVendorService fake;
        // The reply to the generation request names "Night Glass" and gives the cutoff 1500 and
        // the reso 0.4 used in the second case.
        fake.setReply (getGenerationPath().toStdString(),
                       { 200, R"({"status":"success","message":"ok","suggested_preset_name":"Night Glass",)"
                              R"("parameters":{"filter":{"cutoff":1500,"reso":0.4}},"credit_balance":21,"cost":5})" });
        // A preset file named "Landed" with the figures of the first case.
        const widget_test::TemporaryPresetFile preset ("Landed", R"({"filterCutoff":2000,"filterReso":0.7})");

        EditorWindow w;
        ASSERT_TRUE (w.hasWindow());
        auto& p = w.h.processor();
        auto& e = w.h.editor();
        auto& transport = EditorTestAccess::transport (e);
        auto& knob = *w.grid().knobs[0];
        ASSERT_EQ (knob.paramId, "filterCutoff");
        ASSERT_TRUE (w.dialIsOnTop (knob));
        const auto cutoffNow = [&p] { return plainValue (p.parameters, "filterCutoff"); };

        // An empty history: a cursor of -1 points at no entry.
        p.undoHistory.entries.clear();
        p.undoHistory.cursor = -1;
        if (c.what == Interruption::undo)
        {
            // Only in the undo case: entry "a" holds the values one undo brings back while the
            // dial is held.
            setPlain (p.parameters, "filterCutoff", 2000.0f);
            setPlain (p.parameters, "filterReso", 0.7f);
            p.undoHistory.push (captureSnapshot (p.parameters, "a"));
        }
        setPlain (p.parameters, "filterCutoff", 500.0f);
        setPlain (p.parameters, "filterReso", 0.2f);
        // The state at the press, 500 and 0.2, is the last entry, named "b" for the undo case and
        // "start" otherwise.
        p.undoHistory.push (captureSnapshot (p.parameters, c.what == Interruption::undo ? "b" : "start"));
        // The history was edited directly, so the buttons are brought in line with it.
        e.updateUndoRedoButtons();

        const auto centre = knob.slider.getLocalBounds().getCentre();
        ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre));
        ASSERT_TRUE (w.pointer.press (XPointer::left));
        ASSERT_TRUE (pumpUntil ([&knob] { return knob.dragging; }, 3000));

        switch (c.what)
        {
            case Interruption::presetLoad:
                e.loadPresetFile (preset.file);
                break;
            case Interruption::generationReply:
                EditorTestAccess::promptPanel (e).promptEditor.setText ("glass pad");
                // Ctrl+G with a prompt in place sends the generation request; the wait allows up
                // to 8 seconds for the reply's entry.
                ASSERT_TRUE (e.keyPressed (juce::KeyPress ('g', juce::ModifierKeys::ctrlModifier, 0)));
                ASSERT_TRUE (pumpUntil ([&p] { return ! p.undoHistory.entries.empty()
                                                      && p.undoHistory.entries.back().label == "Night Glass"; }, 8000))
                    << "the reply arrived while the dial was held";
                break;
            case Interruption::undo:
                ASSERT_TRUE (e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
                break;
        }

        // The patch that arrived has settled: the state just before the drag's own change.
        ASSERT_TRUE (pumpUntil ([&p] { return ! p.parameterRamp.isRunning(); }, 3000));
        ASSERT_TRUE (knob.dragging);
        ASSERT_NEAR (cutoffNow(), c.cutoff, 0.01f);
        // What one undo must bring back: the values as the arrived patch left them, just before
        // the dial's own change.
        const auto settled = captureSnapshot (p.parameters, "settled");

        ASSERT_TRUE (w.pointer.moveTo (knob.slider, centre.translated (0, -100)));
        // Waits until the dial has moved the cutoff more than 1 away from the arrived value, so
        // the drag's change is real.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (cutoffNow() - c.cutoff) > 1.0f; }, 3000)) << "the dial turned";
        ASSERT_TRUE (w.pointer.release (XPointer::left));
        ASSERT_TRUE (pumpUntil ([&knob] { return ! knob.dragging; }, 3000));
        const auto released = cutoffNow();

        // In the undo case the cursor had moved back to "a", so the drag's pair replaces "b".
        EXPECT_EQ (historyLabels (p), c.labels);

        // One undo: the patch that arrived, as it was when the dial began to change it; not the
        // values at the press.
        transport.onUndo();
        EXPECT_NEAR (cutoffNow(), c.cutoff, 0.01f);
        EXPECT_NEAR (plainValue (p.parameters, "filterReso"), c.reso, 1e-4f);
        const auto afterUndo = captureSnapshot (p.parameters, "after undo");
        // Every parameter must come back, within 1e-4 scaled by the value's size but at least
        // 1e-4, not the cutoff alone.
        for (const auto& [id, value] : settled.values)
            EXPECT_NEAR (afterUndo.values.at (id), value, 1e-4f * std::max (1.0f, std::abs (value))) << id;

        transport.onRedo();
        // Redo brings back the value the release left.
        EXPECT_NEAR (cutoffNow(), released, 0.01f);
    }
}

TEST (DynamicKnobWindow, AClickWhileOtherValuesMoveIsNoEdit)
{
    VE1_REQUIRE_X_EVENTS();

    enum class Mover { presetOnTheDialledParameter, presetOnOthers, hostAutomation, learnedController };
    struct Case
    {
        Mover mover;
        const char* name;
        const char* knobParameter;   // the dial that is clicked
        const char* moved;           // a parameter that something else moves during the click
    };
    const Case cases[] = {
        { Mover::presetOnTheDialledParameter, "a preset morphing in, the dial's parameter among its values", "filterCutoff", "filterCutoff" },
        { Mover::presetOnOthers, "a preset morphing in other parameters", "filterReso", "filterCutoff" },
        { Mover::hostAutomation, "the host automating another parameter", "filterReso", "lfoRate" },
        { Mover::learnedController, "a learned controller moving another parameter", "filterReso", "driveAmount" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const widget_test::TemporaryPresetFile preset ("Landed", R"({"filterCutoff":8000})");

        EditorWindow w;
        ASSERT_TRUE (w.hasWindow());
        auto& p = w.h.processor();
        auto& e = w.h.editor();
        auto& transport = EditorTestAccess::transport (e);
        // The knob is found by the parameter it holds among the grid's defaults; null if no knob
        // holds it.
        DynamicKnob* knob = nullptr;
        for (auto* k : w.grid().knobs)
            if (k->paramId == c.knobParameter)
                knob = k;
        ASSERT_NE (knob, nullptr);
        ASSERT_TRUE (w.dialIsOnTop (*knob));
        const auto centre = knob->slider.getLocalBounds().getCentre();
        // The pointer goes to the dial before anything moves, so the press can come right after
        // the set-up.
        ASSERT_TRUE (w.pointer.moveTo (knob->slider, centre));

        // Set to 500 so the preset's 8000 moves the cutoff visibly while it morphs in.
        setPlain (p.parameters, "filterCutoff", 500.0f);
        const bool morphing = c.mover == Mover::presetOnTheDialledParameter || c.mover == Mover::presetOnOthers;
        if (morphing)
        {
            // The preset's entry waits as a redo step while its morph runs.
            e.loadPresetFile (preset.file);
            // The preset's entry becomes a redo step by moving the cursor back one; the buttons
            // are then brought in line.
            --p.undoHistory.cursor;
            e.updateUndoRedoButtons();
            ASSERT_TRUE (transport.redoButton.isEnabled());
        }
        else
        {
            ASSERT_TRUE (historyWithARedoStep (p, transport));
        }
        if (c.mover == Mover::learnedController)
        {
            // processBlock runs only after the processor is prepared; the learned binding maps
            // controller 21 to driveAmount in place of any others.
            p.prepareToPlay (48000.0, 256);
            p.midiLearn.replaceBindings ({ { 21, "driveAmount" } });
        }
        // The history and cursor before the click, which the click must leave exactly as they are.
        const auto labels = historyLabels (p);
        const auto cursor = p.undoHistory.cursor;

        ASSERT_TRUE (w.pointer.press (XPointer::left));
        ASSERT_TRUE (pumpUntil ([knob] { return knob->dragging; }, 3000));
        const auto movedAtPress = plainValue (p.parameters, c.moved);

        switch (c.mover)
        {
            case Mover::presetOnTheDialledParameter:
            case Mover::presetOnOthers:
                // The press must come while the morph still runs, or the case would check nothing.
                ASSERT_TRUE (p.parameterRamp.isRunning()) << "the press came while the preset was morphing in";
                ASSERT_TRUE (pumpUntil ([&] { return plainValue (p.parameters, c.moved) != movedAtPress; }, 3000));
                break;
            case Mover::hostAutomation:
            {
                // Host automation from a thread of its own, joined before the release.
                std::thread host ([&p] { p.parameters.getParameter ("lfoRate")->setValueNotifyingHost (0.8f); });
                host.join();
                break;
            }
            case Mover::learnedController:
                controllerFromTheAudioThread (p, 21, 100);
                break;
        }
        // Makes sure something really moved the parameter during the click, by more than 1e-3.
        ASSERT_GT (std::abs (plainValue (p.parameters, c.moved) - movedAtPress), 1e-3f) << c.moved << " moved during the click";

        ASSERT_TRUE (w.pointer.release (XPointer::left));
        ASSERT_TRUE (pumpUntil ([knob] { return ! knob->dragging; }, 3000));
        pumpMessages (50);

        // Even when the morph moved the dial's own parameter, a click without motion pushes no
        // entry and keeps the redo step.
        EXPECT_EQ (historyLabels (p), labels);
        EXPECT_EQ (p.undoHistory.cursor, cursor);
        EXPECT_TRUE (transport.redoButton.isEnabled()) << "the redo step is kept";
    }
}
