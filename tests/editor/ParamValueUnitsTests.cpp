// Value texts of the parameters whose range reaches 100 or more without a unit label: the advanced
// panel's value box and the knob grid's read-out say what the numbers are (hertz for the frequencies,
// milliseconds for the grain size, cents for the grain pitch spread), and a shown text typed back into
// the value box reads as the same value.

#include "editor/DynamicKnob.h"
#include "editor/ParamControl.h"
#include "support/ParameterTreeFixture.h"

#include <gtest/gtest.h>

#include <map>

using testing_support::ParameterTreeFixture;

namespace
{
const juce::String cents (juce::CharPointer_UTF8 ("\xc2\xa2"));

/** Every unlabelled parameter with a wide range, and the unit its values are in (from the parameter
    tables: the names, the engines' and the effects' use of the values). */
std::map<juce::String, juce::String> expectedUnits()
{
    return {
        { "filterCutoff", "Hz" },  { "fxDelayLowCut", "Hz" }, { "fxDelayHighCut", "Hz" },
        { "fxExciterFreq", "Hz" }, { "fxWahMin", "Hz" },      { "fxWahRange", "Hz" },
        { "fxPeq1Freq", "Hz" },    { "fxPeq2Freq", "Hz" },    { "fxPeq3Freq", "Hz" },
        { "fxPeq4Freq", "Hz" },
        { "grSize", "ms" },        // "GR Size ms": the grain length
        { "grPitchSpread", cents }, // 0 to 1200: up to an octave of random detune
    };
}

/** The parameters that the value box's wide-range rule reaches: sliders without a unit label whose
    range is not within +-1 and ends at 100 or more. */
juce::StringArray wideRangeWithoutLabel (juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || dynamic_cast<juce::AudioParameterBool*> (p) != nullptr
            || dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr || ranged->getLabel().isNotEmpty())
            continue;

        const auto& range = ranged->getNormalisableRange();
        if (! (range.end <= 1.001f && range.start >= -1.001f) && range.end >= 100.0f)
            ids.add (ranged->getParameterID());
    }
    return ids;
}

bool showsUnit (const juce::String& text, const juce::String& unit)
{
    if (unit == "Hz")
        return text.endsWith (" Hz") || text.endsWith (" kHz");
    return text.endsWith (" " + unit);
}

/** How far a shown text may be from the value: the text's own resolution. */
double resolution (double value, const juce::String& unit)
{
    if (unit == "Hz" && value >= 10000.0)
        return 50.0;   // "12.3 kHz"
    if (unit == "Hz" && value >= 1000.0)
        return 5.0;    // "1.23 kHz"
    return 0.5;        // whole hertz, milliseconds and cents
}
} // namespace

TEST (ParamValueUnits, TheValueBoxShowsTheUnitOfEveryWideRangeParameterAndReadsItBack)
{
    ParameterTreeFixture f;
    const auto expected = expectedUnits();

    const auto reached = wideRangeWithoutLabel (f.processor);
    juce::StringArray expectedIds, reachedSorted (reached);
    for (const auto& [id, unit] : expected)
        expectedIds.add (id);
    expectedIds.sort (false);
    reachedSorted.sort (false);
    EXPECT_EQ (reachedSorted, expectedIds) << "a parameter joined or left the wide-range rule: give it its unit here";

    for (const auto& id : reached)
    {
        SCOPED_TRACE (id);
        const auto it = expected.find (id);
        ASSERT_NE (it, expected.end());
        const auto& unit = it->second;

        ParamControl control (f.tree, id, "x");
        auto* slider = control.getSlider();
        ASSERT_NE (slider, nullptr);
        auto* parameter = f.tree.getParameter (id);
        const auto& range = parameter->getNormalisableRange();

        for (double value : { (double) range.start, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()),
                              (double) range.convertFrom0to1 (0.37f), (double) range.convertFrom0to1 (0.81f), (double) range.end })
        {
            const auto text = slider->getTextFromValue (value);
            EXPECT_TRUE (showsUnit (text, unit)) << value << " shows \"" << text << "\"";

            // Typed back, the shown text is the same value and shows the same text again.
            const double back = slider->getValueFromText (text);
            EXPECT_NEAR (back, value, resolution (value, unit)) << text;
            EXPECT_EQ (slider->getTextFromValue (back), text);
        }
    }
}

TEST (ParamValueUnits, GrainSizeInMillisecondsAndPitchSpreadInCents)
{
    ParameterTreeFixture f;
    ParamControl size (f.tree, "grSize", "Size");
    ParamControl spread (f.tree, "grPitchSpread", "Spread");

    const struct { ParamControl& control; double value; juce::String text; } shown[] = {
        { size, 80.0, "80 ms" },    { size, 5.0, "5 ms" },          { size, 499.6, "500 ms" },
        { spread, 1200.0, "1200 " + cents }, { spread, 37.4, "37 " + cents }, { spread, 0.0, "0 " + cents },
    };
    for (const auto& c : shown)
        EXPECT_EQ (c.control.getSlider()->getTextFromValue (c.value), c.text) << c.value;

    // What a user types: the bare number, or the number with the unit the box shows.
    const struct { ParamControl& control; juce::String typed; double value; } typed[] = {
        { size, "250", 250.0 },     { size, "250 ms", 250.0 },      { size, "1000", 500.0 },
        { spread, "600", 600.0 },   { spread, "600 " + cents, 600.0 }, { spread, "-5", 0.0 },
    };
    for (const auto& c : typed)
        EXPECT_DOUBLE_EQ (c.control.getSlider()->getValueFromText (c.typed), c.value) << c.typed;
}

TEST (ParamValueUnits, KnobReadOutOfARecordWithoutUnit)
{
    // The service's records name a unit or none; without one, a wide range read as hertz.
    ParameterTreeFixture f;
    DynamicKnob knob (f.tree);
    const struct { const char* id; float min, max; double value; juce::String text; } cases[] = {
        { "grSize", 5.0f, 500.0f, 80.0, "80 ms" },
        { "grSize", 5.0f, 50.0f, 37.5, "37.5 ms" },
        { "grPitchSpread", 0.0f, 1200.0f, 600.0, "600 " + cents },
        { "fxDelayLowCut", 20.0f, 2000.0f, 1500.0, "1.50 kHz" },
        { "filterCutoff", 200.0f, 8000.0f, 880.0, "880 Hz" },
    };
    for (const auto& c : cases)
    {
        knob.bindParameter ({ c.id, "K", c.min, c.max, "" });
        EXPECT_EQ (knob.formatValue (c.value), c.text) << c.id;
    }

    // A record's own unit still wins.
    knob.bindParameter ({ "grSize", "Grain", 5.0f, 500.0f, " ms" });
    EXPECT_EQ (knob.formatValue (37.5), "38 ms");
}
