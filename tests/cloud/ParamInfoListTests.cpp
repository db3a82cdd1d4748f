// The reply's key parameters (at most 6, captions cut to 16 characters, units to 8) and advanced
// identifiers (at most 20, no repeats).

#include "cloud/ParamInfoList.h"

#include <gtest/gtest.h>

namespace
{
PatchSnapshot parse (const juce::String& replyJson)
{
    PatchSnapshot s;
    s.values["filterCutoff"] = 500.0f;
    s.label = "kept";
    s.importantParams.push_back ({ "old", "old", 0, 1, "" });
    s.advancedParams.add ("old");
    parseParamInfoList (s, juce::JSON::parse (replyJson));
    EXPECT_EQ (s.label, "kept");
    EXPECT_EQ (s.values.size(), 1u);
    return s;
}

juce::String describe (const std::vector<ParamInfo>& list)
{
    juce::StringArray parts;
    for (const auto& p : list)
        parts.add ("[" + p.id + "|" + p.label + "|" + juce::String (p.min) + "|" + juce::String (p.max) + "|" + p.unit + "]");
    return parts.joinIntoString ("");
}

juce::String numberedObjects (int count, const juce::String& prefix)
{
    juce::StringArray items;
    for (int i = 1; i <= count; ++i)
        items.add ("{\"id\": \"" + prefix + juce::String (i) + "\"}");
    return "[" + items.joinIntoString (",") + "]";
}
} // namespace

TEST (ParamInfoList, ImportantParameters)
{
    struct Case { juce::String json; juce::String expected; };
    const Case cases[] = {
        { R"({"important_params": [{"id": "filterCutoff", "label": "Cutoff", "min": 20, "max": 20000, "unit": "Hz"}]})",
          "[filterCutoff|Cutoff|20|20000|Hz]" },
        { "{\"important_params\": " + numberedObjects (8, "p") + "}",
          "[p1|p1|0|1|][p2|p2|0|1|][p3|p3|0|1|][p4|p4|0|1|][p5|p5|0|1|][p6|p6|0|1|]" },
        // Trimmed ids; an element without an id or with blanks only is dropped and a later one takes its place.
        { R"({"important_params": [{"id": "  filterCutoff  "}, {"label": "x"}, {"id": "   "}, 7, "filterReso", {"id": "a"},
              {"id": "b"}, {"id": "c"}, {"id": "d"}, {"id": "e"}, {"id": "f"}]})",
          "[filterCutoff|filterCutoff|0|1|][a|a|0|1|][b|b|0|1|][c|c|0|1|][d|d|0|1|][e|e|0|1|]" },
        // Default label is the id, cut to 16 characters; labels are cut, not trimmed; units cut to 8.
        { R"({"important_params": [{"id": "fxCompSidechainHpf"}, {"id": "x", "label": "Fifteen chars!! and more", "unit": "semitones"}]})",
          "[fxCompSidechainHpf|fxCompSidechainH|0|1|][x|Fifteen chars!! |0|1|semitone]" },
        // Numbers from text, null and booleans; a null label or unit is empty text.
        { R"({"important_params": [{"id": "x", "min": "20", "max": null}, {"id": "y", "min": true, "max": false, "label": null, "unit": 12}]})",
          "[x|x|20|0|][y||1|0|12]" },
        // Non-finite figures take their defaults.
        { R"({"important_params": [{"id": "x", "min": "nan", "max": 1e999}, {"id": "y", "min": "-inf", "max": "inf"}]})",
          "[x|x|0|1|][y|y|0|1|]" },
        // Texts with exponents too large for any figure are infinite, as the preset and exchange
        // readers read them (a reader counting the exponent in an int would overflow).
        { R"({"important_params": [{"id": "x", "max": "1e2147483648"}, {"id": "y", "min": "-1e4294967297"}, {"id": "z", "min": "1e-99999", "max": "2.5e1"}]})",
          "[x|x|0|1|][y|y|0|1|][z|z|0|25|]" },
        // Repeats are kept; characters, not bytes, are counted.
        { juce::String::fromUTF8 (R"({"important_params": [{"id": "x"}, {"id": "x", "label": "Größe der Hallfahne", "unit": "Sekunden°"}]})"),
          juce::String::fromUTF8 ("[x|x|0|1|][x|Größe der Hallfa|0|1|Sekunden]") },
        { R"({"important_params": {"id": "x"}, "advanced_params": ["a"]})", "" },
        { R"({"important_params": "filterCutoff"})", "" },
        { R"([{"important_params": [{"id": "x"}]}])", "" },
        { R"("text")", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (describe (parse (c.json).importantParams), c.expected);
    }
}

TEST (ParamInfoList, AdvancedParameters)
{
    juce::StringArray twentyFive;
    for (int i = 1; i <= 25; ++i)
        twentyFive.add ("\"p" + juce::String (i) + "\"");

    struct Case { juce::String json; juce::String expected; };
    const Case cases[] = {
        { R"({"advanced_params": ["filterReso", "filterReso", "FilterReso", "", "   ", " lfoRate ", 5, {"id": "x"}, ["y"]]})",
          "filterReso,FilterReso,lfoRate,5" },
        { "{\"advanced_params\": [" + twentyFive.joinIntoString (",") + "]}",
          "p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11,p12,p13,p14,p15,p16,p17,p18,p19,p20" },
        { R"({"important_params": {"id": "x"}, "advanced_params": ["a", "b"]})", "a,b" },
        { R"({"advanced_params": "filterReso"})", "" },
        { R"({})", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (parse (c.json).advancedParams.joinIntoString (","), c.expected);
    }
}
