// The patch exchange format against a table of every section key (tests/data/exchange_format.tsv):
// the writer's members and keys in order, a bit-exact round trip through JSON text, and the reader's
// lenient rules (choice text and numbers, wrong types, unknown sections, both slot forms).

#include "cloud/PatchExchangeFormat.h"
#include "engine/PatchTestSupport.h"
#include "parameters/ChoiceLists.h"
#include "parameters/ParamIDs.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;

namespace
{
// One row of exchange_format.tsv: the JSON section and key, the parameter they map to, how the
// value is encoded, and whether patchToJson emits it. Rows with written false are only read.
struct KeyRow
{
    // For a "choice:" kind, the text after the prefix names a list in listNamed whose entries are
    // the value texts.
    juce::String section, key, param, kind;   // kind: number, switch, amount or choice:<list>
    // True only when column 4 is exactly "1".
    bool written;
};

const std::vector<KeyRow>& keyTable()
{
    // The immediately invoked lambda runs on the first call only; later calls return the same
    // rows.
    static const auto rows = []
    {
        std::vector<KeyRow> out;
        for (const auto& r : readTable ("exchange_format.tsv"))
            out.push_back ({ r.at (0), r.at (1), r.at (2), r.at (3), r.at (4) == "1" });
        return out;
    }();
    return rows;
}

// Maps a list name to its choice list. map::at throws std::out_of_range for a name missing here,
// so a list new to the table must be added too.
const juce::StringArray& listNamed (const juce::String& name)
{
    static const std::map<juce::String, const juce::StringArray*> lists {
        { "oscWaveNames", &oscWaveNames }, { "wavetableNames", &wavetableNames }, { "unisonNames", &unisonNames },
        { "subOctaveNames", &subOctaveNames }, { "noiseColorNames", &noiseColorNames }, { "filterTypeNames", &filterTypeNames },
        { "lfoShapeNames", &lfoShapeNames }, { "lfoDestNames", &lfoDestNames }, { "syncNoteNames", &syncNoteNames },
        { "driveTypeNames", &driveTypeNames }, { "voiceModeNames", &voiceModeNames }, { "polyVoicesNames", &polyVoicesNames },
        { "voiceStealNames", &voiceStealNames }, { "engineNames", &engineNames }, { "ksExciteNames", &ksExciteNames },
        { "grSourceNames", &grSourceNames }, { "grEnvShapeNames", &grEnvShapeNames }, { "addPresetNames", &addPresetNames },
        { "modSourceNames", &modSourceNames }, { "modDestNames", &modDestNames }, { "seqLengthNames", &seqLengthNames },
        { "distortionTypeNames", &distortionTypeNames }, { "tremShapeNames", &tremShapeNames },
    };
    // Drops the prefix: "choice:filterTypeNames" becomes "filterTypeNames".
    return *lists.at (name.fromFirstOccurrenceOf ("choice:", false, false));
}

/** The written value of one table row inside a written object. */
juce::var writtenValue (const juce::var& root, const KeyRow& row)
{
    // engine is a top-level string member, not a section object.
    if (row.section == "engine")
        return root["engine"];
    // Mod matrix keys have the form "<slot>.<field>" with slots counted from 1. For example
    // "3.amt": getIntValue reads the leading 3, giving index 2 and member "amt".
    if (row.section == "modMatrix")
        return root["modMatrix"][row.key.getIntValue() - 1][juce::Identifier (row.key.fromFirstOccurrenceOf (".", false, false))];
    return root[juce::Identifier (row.section)][juce::Identifier (row.key)];
}

// Keeps the object's stored member order, so tests compare order as well as content. It is called
// only on values expected to be objects.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;
    for (const auto& p : object.getDynamicObject()->getProperties())
        names.add (p.name.toString());
    return names;
}

PatchValues readText (const juce::String& json)
{
    return patchFromJson (juce::JSON::parse (json), "label").values;
}
} // namespace

// A parameter reachable from two keys would let two members compete when reading. Of 206
// parameters, 175 are written; the rest are read only.
TEST (PatchExchangeFormat, TableCoversTheExchangedParameters)
{
    std::set<juce::String> written, all;
    for (const auto& row : keyTable())
    {
        EXPECT_TRUE (all.insert (row.param).second) << row.param << " reachable from two keys";
        if (row.written)
            written.insert (row.param);
    }
    EXPECT_EQ (written.size(), 175u);
    EXPECT_EQ (all.size(), 206u);
}

TEST (PatchExchangeFormat, EmptyPatchWritesThe30MembersInOrderWithFirstEntriesAndZeros)
{
    const auto root = patchToJson (PatchValues {});

    juce::StringArray expectedMembers;
    for (const auto& row : keyTable())
        if (row.written)
            expectedMembers.addIfNotAlreadyThere (row.section);
    ASSERT_EQ (expectedMembers.size(), 30);
    EXPECT_EQ (memberNames (root), expectedMembers);

    // Keys of every section in table order; numbers 0, choices their first entry.
    std::map<juce::String, juce::StringArray> expectedKeys;
    for (const auto& row : keyTable())
    {
        if (! row.written)
            continue;
        // engine is not an object and modMatrix is an array; both are checked separately below.
        if (row.section != "engine" && row.section != "modMatrix")
            expectedKeys[row.section].add (row.key);

        SCOPED_TRACE (row.param);
        const auto value = writtenValue (root, row);
        // A choice defaults to its list's first entry. Anything else is numeric 0, stored as
        // either a JSON int or double.
        if (row.kind.startsWith ("choice:"))
            EXPECT_EQ (value.toString(), listNamed (row.kind)[0]);
        else
        {
            EXPECT_TRUE (value.isDouble() || value.isInt());
            EXPECT_EQ ((double) value, 0.0);
        }
    }
    for (const auto& [section, keys] : expectedKeys)
        EXPECT_EQ (memberNames (root[juce::Identifier (section)]), keys) << section;

    // Literal texts, so a change to the first entry of these lists fails here as well.
    EXPECT_EQ (root["engine"].toString(), "Subtractive");
    EXPECT_EQ (root["osc1"]["wave"].toString(), "Saw");
    EXPECT_EQ (root["osc2"]["wtTable"].toString(), "Analog Saw");
    ASSERT_EQ (root["modMatrix"].size(), 8);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (memberNames (root["modMatrix"][slot]), juce::StringArray ("src", "dst", "amt"));
}

TEST (PatchExchangeFormat, RoundTripThroughJsonTextGivesBackThe175WrittenValuesExactly)
{
    TonvikAudioProcessor proc;
    // Fixed seed 31 gives the same ten patches on every run.
    juce::Random random (31);

    std::set<juce::String> written;
    for (const auto& row : keyTable())
        if (row.written)
            written.insert (row.param);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        const auto patch = patch_test::randomPatch (proc.parameters, random);
        // randomPatch fills every parameter, so read-only ones must be dropped from the
        // expectation below.
        ASSERT_EQ ((int) patch.values.size(), ParamIDs::numParameters);

        // Going through JSON text, not only the var tree, checks that the printed numbers give
        // back each float bit for bit.
        const auto text = juce::JSON::toString (patchToJson (patch));
        const auto back = patchFromJson (juce::JSON::parse (text), "Round Trip");

        EXPECT_EQ (back.label, "Round Trip");
        // Only written parameters are expected; the rest are absent from the text, so they come
        // back absent.
        PatchValues expected;
        for (const auto& id : written)
            expected[id] = patch.values.at (id);
        EXPECT_TRUE (patch_test::sameValues (back.values, expected));
    }
}

TEST (PatchExchangeFormat, ReaderTakesEveryKeyOfEverySectionIncludingTheReadOnlyOnes)
{
    // One object holding every key of the table with a distinct value, slots in the "mod1".."mod8" form.
    auto* root = new juce::DynamicObject();
    // The var owns the DynamicObject through its reference count, so root must not be deleted by
    // hand and stays valid while parameters lives.
    const juce::var parameters (root);
    PatchValues expected;
    float next = 0.5f;

    for (const auto& row : keyTable())
    {
        const bool choice = row.kind.startsWith ("choice:");
        const int n = choice ? listNamed (row.kind).size() : 0;
        // A choice index is the count of values so far modulo the list length, which varies
        // indices and keeps them in range. Numbers run 0.5, 1.75, 3.0 and so on, and next advances
        // on every row, so each number is distinct and exact as a float.
        const float value = choice ? (float) (expected.size() % (size_t) n) : next;
        next += 1.25f;
        // Choices go in as their text, so the reader's text lookup is exercised for every index
        // used.
        const juce::var encoded = choice ? juce::var (listNamed (row.kind)[(int) value]) : juce::var ((double) value);

        if (row.section == "engine")
            root->setProperty ("engine", encoded);
        else
        {
            // Mod matrix rows use the per-slot form: "3.amt" becomes member "amt" of section
            // "mod3".
            const juce::String section = row.section == "modMatrix" ? "mod" + row.key.upToFirstOccurrenceOf (".", false, false) : row.section;
            const juce::String key = row.section == "modMatrix" ? row.key.fromFirstOccurrenceOf (".", false, false) : row.key;
            // A section object is created the first time one of its rows is met.
            if (! root->hasProperty (section))
                root->setProperty (section, new juce::DynamicObject());
            root->getProperty (section).getDynamicObject()->setProperty (key, encoded);
        }
        expected[row.param] = value;
    }

    EXPECT_TRUE (patch_test::sameValues (patchFromJson (parameters, {}).values, expected));
}

TEST (PatchExchangeFormat, ReaderRules)
{
    using ParamIDs::filterType, ParamIDs::filterCutoff;
    auto id = [] (const juce::ParameterID& p) { return p.getParamID(); };

    struct Case { const char* json; PatchValues expected; };
    // An empty expectation means the reader must produce no value at all for that input.
    const Case cases[] = {
        // Choice text: trimmed, any letter case; or a number: truncated and clamped.
        { R"({"filter": {"type": " lp24 "}})", { { id (filterType), 1.0f } } },
        { R"({"filter": {"type": "LP-24"}})", {} },
        { R"({"filter": {"type": 9}})", { { id (filterType), 6.0f } } },
        { R"({"filter": {"type": -3}})", { { id (filterType), 0.0f } } },
        { R"({"filter": {"type": 2.9}})", { { id (filterType), 2.0f } } },
        { R"({"engine": "granular"})", { { id (ParamIDs::engine), 3.0f } } },
        { R"({"engine": 7})", { { id (ParamIDs::engine), 4.0f } } },
        { R"({"engine": "karplusstrong"})", { { id (ParamIDs::engine), 2.0f } } },
        { R"({"engine": "Karplus-Strong"})", {} },
        { R"({"osc1": {"wave": "wavetable", "wtTable": "Formant Oo"}})", { { id (ParamIDs::osc1Wave), 3.0f }, { id (ParamIDs::osc1Table), 6.0f } } },
        { R"({"osc1": {"unison": "5"}, "osc2": {"unison": 5}})", { { id (ParamIDs::osc1Unison), 2.0f }, { id (ParamIDs::osc2Unison), 3.0f } } },
        { R"({"poly": {"voices": "8"}})", { { id (ParamIDs::polyVoices), 2.0f } } },
        { R"({"poly": {"voices": 8}})", { { id (ParamIDs::polyVoices), 3.0f } } },
        { R"({"sub": {"octave": "-2 oct"}, "noise": {"color": -1}})", { { id (ParamIDs::subOctave), 1.0f }, { id (ParamIDs::noiseColor), 0.0f } } },
        { R"({"character": {"driveType": "Fuzz"}, "fxDistortion": {"type": "Fuzz"}})", { { id (ParamIDs::driveType), 3.0f }, { id (ParamIDs::fxDistType), 2.0f } } },
        { R"({"fxDistortion": {"type": "Bitcrusher"}})", { { id (ParamIDs::fxDistType), 3.0f } } },
        { R"({"fxDistortion": {"type": "Transistor"}})", {} },
        { R"({"fxTremolo": {"shape": "square"}})", { { id (ParamIDs::fxTremShape), 2.0f } } },
        { R"({"fxTremolo": {"shape": 5}})", { { id (ParamIDs::fxTremShape), 2.0f } } },
        { R"({"fxDelay": {"time": "1/8d"}})", { { id (ParamIDs::fxDelayTime), 2.0f } } },
        { R"({"fxDelay": {"time": "1/8 D"}})", {} },
        { R"({"sequencer": {"length": "3"}})", { { id (ParamIDs::seqLength), 2.0f } } },
        { R"({"sequencer": {"length": 3}})", { { id (ParamIDs::seqLength), 3.0f } } },
        { R"({"sequencer": {"length": 8}})", { { id (ParamIDs::seqLength), 7.0f } } },

        // Numbers: JSON numbers or the leading number of a text; other types skipped.
        { R"({"filter": {"cutoff": "1200"}})", { { id (filterCutoff), 1200.0f } } },
        { R"({"filter": {"cutoff": "  -35.5 Hz"}})", { { id (filterCutoff), -35.5f } } },
        { R"({"filter": {"cutoff": "bright"}})", { { id (filterCutoff), 0.0f } } },
        { R"({"filter": {"cutoff": null}})", {} },
        { R"({"filter": {"cutoff": [1]}})", {} },
        { R"({"filter": {"cutoff": {"v": 1}}})", {} },
        { R"({"sub": {"on": true}})", {} },
        { R"({"sub": {"on": 1}})", { { id (ParamIDs::subOscEn), 1.0f } } },
        { R"({"filter": {"cutoff": 99999}})", { { id (filterCutoff), 99999.0f } } },   // not clamped here

        // Values that are not finite never get through.
        { R"({"filter": {"cutoff": "nan"}})", {} },
        { R"({"filter": {"cutoff": "-inf"}})", {} },
        { R"({"filter": {"cutoff": "1e999"}})", {} },
        { R"({"filter": {"cutoff": 1e999, "reso": 1e39}})", {} },
        { R"({"filter": {"type": 1e999}, "mod1": {"amt": 1e999}})", {} },

        // Names are exact: unknown or wrong-case sections and keys are ignored.
        { R"({"Filter": {"cutoff": 500}})", {} },
        { R"({"filter": {"Cutoff": 500, "cutoff": 600, "bogus": 1}, "bogus": {"cutoff": 1}})", { { id (filterCutoff), 600.0f } } },
        { R"({"fxParaEq": {"b1Gain": 3, "b2Gain": 4}})", { { id (ParamIDs::fxPeq2Gain), 4.0f } } },
        { R"({"filter": 5, "sub": "on", "noise": [1, 2]})", {} },

        // Slots: "mod1".."mod8" first, then "modMatrix" wins key by key; an amount only from a number.
        { R"({"mod3": {"src": "lfo", "dst": "Cutoff", "amt": 0.5}, "modMatrix": [{}, {}, {"amt": 0.2}]})",
          { { id (ParamIDs::mod3Src), 1.0f }, { id (ParamIDs::mod3Dst), 2.0f }, { id (ParamIDs::mod3Amt), 0.2f } } },
        { R"({"mod2": {"src": 12, "dst": "vol", "amt": "0.5"}, "filter": {"cutoff": "0.5"}})",
          { { id (ParamIDs::mod2Src), 9.0f }, { id (ParamIDs::mod2Dst), 15.0f }, { id (filterCutoff), 0.5f } } },
        { R"({"mod1": {"src": "AmpEnv"}, "modMatrix": [5, {"src": "LFO"}]})",
          { { id (ParamIDs::mod1Src), 3.0f }, { id (ParamIDs::mod2Src), 1.0f } } },
        { R"({"modMatrix": [{"amt": 1}, {"amt": 2}, {"amt": 3}, {"amt": 4}, {"amt": 5}, {"amt": 6}, {"amt": 7}, {"amt": 8}, {"amt": 9}, {"amt": 10}]})",
          { { id (ParamIDs::mod1Amt), 1.0f }, { id (ParamIDs::mod2Amt), 2.0f }, { id (ParamIDs::mod3Amt), 3.0f }, { id (ParamIDs::mod4Amt), 4.0f },
            { id (ParamIDs::mod5Amt), 5.0f }, { id (ParamIDs::mod6Amt), 6.0f }, { id (ParamIDs::mod7Amt), 7.0f }, { id (ParamIDs::mod8Amt), 8.0f } } },
        { R"({"modMatrix": {"src": "LFO"}, "mod9": {"src": "LFO"}})", {} },

        // Not an object: no values.
        { R"([{"filter": {"cutoff": 500}}])", {} },
        { R"("filter")", {} },
        { R"(null)", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_TRUE (patch_test::sameValues (readText (c.json), c.expected));
    }

    // A void var, not only parsed text, yields no values.
    EXPECT_TRUE (patchFromJson (juce::var(), "x").values.empty());
}

TEST (PatchExchangeFormat, AReplyOfTwoMembersBecomesAFullObjectWhenWrittenBack)
{
    const auto patch = patchFromJson (juce::JSON::parse (R"({"engine": "Granular", "gr": {"source": "Choir", "position": 0.4,
        "jitter": 0.1, "sizeMs": 80, "density": 20, "pitchSpread": 3, "envShape": "tukey", "reverse": 1, "texture": 0.6}})"), "Choir Cloud");
    // Ten values: engine plus the nine gr keys.
    EXPECT_EQ (patch.values.size(), 10u);

    const auto root = patchToJson (patch);
    // Every section is written, filled with defaults where the patch has no value.
    EXPECT_EQ (memberNames (root).size(), 30);
    EXPECT_EQ (root["engine"].toString(), "Granular");
    // Choice text is read in any case and written back in the list's own case: "tukey" becomes
    // "Tukey".
    EXPECT_EQ (root["gr"]["envShape"].toString(), "Tukey");
    EXPECT_EQ ((double) root["gr"]["sizeMs"], 80.0);
    // Absent parameters come out as 0 or as their list's first entry.
    EXPECT_EQ ((double) root["filter"]["cutoff"], 0.0);
    EXPECT_EQ (root["filter"]["type"].toString(), "LP12");
}

TEST (PatchExchangeFormat, WriterTruncatesAndClampsChoicesAndWritesNonFiniteAsZero)
{
    auto id = [] (const juce::ParameterID& p) { return p.getParamID(); };
    struct Case { float unison; const char* text; };
    // 2.0 and 2.7 both truncate to index 2 ("5"). 9.0 clamps to the last entry ("7") and -1.0 to
    // the first ("1"). NaN is written as index 0 ("1").
    for (const auto& c : { Case { 2.0f, "5" }, Case { 2.7f, "5" }, Case { 9.0f, "7" }, Case { -1.0f, "1" },
                           Case { std::numeric_limits<float>::quiet_NaN(), "1" } })
    {
        const auto root = patchToJson (PatchValues { { id (ParamIDs::osc1Unison), c.unison } });
        EXPECT_EQ (root["osc1"]["unison"].toString(), juce::String (c.text)) << c.unison;
    }

    EXPECT_EQ (patchToJson (PatchValues { { id (ParamIDs::polyVoices), 3.0f } })["poly"]["voices"].toString(), "16");

    // Slot mod4 is index 3 of the written array.
    const auto slots = patchToJson (PatchValues { { id (ParamIDs::mod4Src), 2.0f }, { id (ParamIDs::mod4Dst), 1.0f },
                                                  { id (ParamIDs::mod4Amt), -0.25f } })["modMatrix"];
    EXPECT_EQ (slots[3]["src"].toString(), "FilterEnv");
    EXPECT_EQ (slots[3]["dst"].toString(), "Pitch");
    EXPECT_EQ ((double) slots[3]["amt"], -0.25);

    // A stored 0.1 travels as the float's own value, widened to double.
    const auto cutoff = patchToJson (PatchValues { { id (ParamIDs::filterReso), 0.1f } })["filter"]["reso"];
    // 0.1f as a double differs from 0.1, so this shows the writer widens the float rather than
    // rounding it through shorter decimal text.
    EXPECT_EQ ((double) cutoff, (double) 0.1f);

    // JSON cannot carry infinity or NaN: such a value is written as an absent one would be.
    for (const float bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        // Both a section key and a slot amount, since the two are written by different paths.
        const auto root = patchToJson (PatchValues { { id (ParamIDs::filterCutoff), bad }, { id (ParamIDs::mod1Amt), bad } });
        EXPECT_EQ ((double) root["filter"]["cutoff"], 0.0);
        EXPECT_EQ ((double) root["modMatrix"][0]["amt"], 0.0);
        // The output still prints to text that parses back as an object.
        EXPECT_TRUE (juce::JSON::parse (juce::JSON::toString (root)).isObject());
    }
}
