// The preset file: what the writer produces (members, order, types, layout, line ends, escapes,
// numbers, time stamps) and what the reader makes of every kind of file.

#include "PresetTestSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "presets/PresetImport.h"
#include "support/TestHelpers.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

using preset_tests::PresetFolderTest;
using preset_tests::StrictJson;

namespace
{
using Values = std::map<juce::String, float>;

// Returns the members in their stored order, which lets tests check the writer's order. The caller
// must pass an object, because the dynamic-object pointer is used without a check.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;
    for (const auto& member : object.getDynamicObject()->getProperties())
        names.add (member.name.toString());
    return names;
}

// An LF at index 0, or one not preceded by CR, fails the check. A CR on its own is not examined.
bool everyLineEndIsCrLf (const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return true;
}
} // namespace

//==============================================================================
class PresetFileFormat : public PresetFolderTest {};

TEST_F (PresetFileFormat, FullPatchRoundTripsThroughSaveAndLoad)
{
    TonvikAudioProcessor processor;
    testing_support::setParameter (processor.parameters, "filterCutoff", 1234.5f);
    testing_support::setParameter (processor.parameters, "osc2Detune", -13.7f);
    testing_support::setParameter (processor.parameters, "engine", 2.0f);
    testing_support::setParameter (processor.parameters, "fxReverbEn", 1.0f);

    // The label passed here plays no part, because the loaded label is expected to be the preset
    // name.
    const auto patch = captureSnapshot (processor.parameters, "ignored");
    // The snapshot holds one value for every processor parameter, so the round trip covers the
    // whole patch.
    ASSERT_EQ (patch.values.size(), (size_t) processor.getParameters().size());

    const juce::StringArray tags { "pad", "warm", "Ärger" };
    // The last argument false saves it as a user preset, so the file carries no factory member.
    ASSERT_TRUE (PresetStore::savePreset ("Full Patch", "a wide warm pad", patch.values, tags, false).wasOk());

    const auto loaded = PresetStore::loadPresetFile (presetsFolder().getChildFile ("Full Patch.json"));
    ASSERT_TRUE (loaded.ok) << loaded.error;
    EXPECT_TRUE (loaded.error.isEmpty());
    EXPECT_EQ (loaded.name, "Full Patch");
    EXPECT_EQ (loaded.prompt, "a wide warm pad");
    EXPECT_EQ (loaded.tags, tags);
    EXPECT_FALSE (loaded.favorite);
    EXPECT_EQ (loaded.patch.label, "Full Patch");
    // Files carry neither importantParams nor advancedParams, so both come back empty.
    EXPECT_TRUE (loaded.patch.importantParams.empty());
    EXPECT_TRUE (loaded.patch.advancedParams.isEmpty());
    // Exact equality works because the writer prints enough decimals for each float to read back
    // to the same bits.
    EXPECT_EQ (loaded.patch.values, patch.values);   // every value back to the exact float
}

TEST_F (PresetFileFormat, MembersComeInOrderWithTheirTypesAndCrLfLineEnds)
{
    // 0.55f is not exact in binary, so widened to double it prints as a long decimal. The ids are
    // chosen to test the ordering rules at 700.
    const Values values { { "osc2Detune", 0.55f }, { "filterCutoff", 400.0f }, { "lfoSyncNote", 3.0f },
                          { "lfoSync", 1.0f }, { "lfoAmount", 0.5f }, { "lfo2Rate", 2.0f }, { "fEnvA", 1.0e7f },
                          { "fEnvD", 0.0f }, { "fEnvS", -2.5e-6f } };

    for (const bool isFactory : { false, true })
    {
        SCOPED_TRACE (isFactory ? "factory" : "user");

        // The save is bracketed by two clock readings, so createdAt must fall between them.
        const auto before = juce::Time::currentTimeMillis();
        ASSERT_TRUE (PresetStore::savePreset ("Warm Pad", "soft and wide", values, { "pad", "warm" }, isFactory).wasOk());
        const auto after = juce::Time::currentTimeMillis();

        const auto raw = bytesOf (presetsFolder().getChildFile ("Warm Pad.json"));
        // rfind with position 0 only matches at the very start. This pins the opening brace, CRLF,
        // two-space indent and name as the first member.
        EXPECT_EQ (raw.rfind ("{\r\n  \"name\": \"Warm Pad\",\r\n  \"prompt\": ", 0), 0u);   // no byte-order mark
        EXPECT_EQ (raw.back(), '}');                                                      // no line end after it
        EXPECT_TRUE (everyLineEndIsCrLf (raw));
        EXPECT_TRUE (StrictJson::isValid (raw)) << raw;

        // Numbers as the writer prints them: whole numbers with one decimal, the widened float
        // with up to 15 decimals, very large and very small ones in short scientific form.
        for (const auto* text : { "\"filterCutoff\": 400.0", "\"osc2Detune\": 0.550000011920929", "\"lfoAmount\": 0.5",
                                  "\"fEnvA\": 1.0e7", "\"fEnvD\": 0.0" })
            EXPECT_NE (raw.find (text), std::string::npos) << text;

        const auto root = juce::JSON::parse (juce::String::fromUTF8 (raw.data(), (int) raw.size()));
        ASSERT_NE (root.getDynamicObject(), nullptr);

        // Factory files add one member, factory, between favorite and tags. User files leave it
        // out.
        const auto expectedMembers = isFactory ? juce::StringArray { "name", "prompt", "createdAt", "favorite", "factory", "tags", "parameters" }
                                               : juce::StringArray { "name", "prompt", "createdAt", "favorite", "tags", "parameters" };
        EXPECT_EQ (memberNames (root), expectedMembers);

        EXPECT_TRUE (root["name"].isString());
        EXPECT_TRUE (root["prompt"].isString());
        ASSERT_TRUE (root["createdAt"].isString());
        const auto created = juce::Time::fromISO8601 (root["createdAt"].toString()).toMilliseconds();
        EXPECT_GE (created, before);
        EXPECT_LE (created, after);
        EXPECT_TRUE (root["favorite"].isBool());
        EXPECT_FALSE ((bool) root["favorite"]);
        if (isFactory)
        {
            EXPECT_TRUE (root["factory"].isBool() && (bool) root["factory"]);
        }

        ASSERT_TRUE (root["tags"].isArray());
        EXPECT_EQ (root["tags"].size(), 2);
        EXPECT_TRUE (root["tags"][0].isString());

        // Identifiers ascending by code point: digits before letters, upper case before lower, a prefix first.
        const auto& parameters = root["parameters"];
        ASSERT_NE (parameters.getDynamicObject(), nullptr);
        // Worked order: "fEnvA" precedes "filterCutoff" because 'E' sorts before 'i', "lfo2Rate"
        // precedes "lfoAmount" because '2' sorts before 'A', and "lfoSync" precedes "lfoSyncNote"
        // as its prefix.
        EXPECT_EQ (memberNames (parameters), (juce::StringArray { "fEnvA", "fEnvD", "fEnvS", "filterCutoff", "lfo2Rate",
                                                                  "lfoAmount", "lfoSync", "lfoSyncNote", "osc2Detune" }));
        for (const auto& [id, value] : values)
        {
            EXPECT_TRUE (parameters[juce::Identifier (id)].isDouble()) << id;
            // Every value is written as a double, so narrowing it back to float must give the
            // saved float exactly.
            EXPECT_EQ ((float) (double) parameters[juce::Identifier (id)], value) << id;
        }
    }
}

TEST_F (PresetFileFormat, TextsStayValidJsonWithEscapesAndUtf8)
{
    // The name mixes quotes, a backslash, a tab, two control characters, DEL and multi-byte text.
    // It is also used as the only tag.
    const juce::String name = juce::String::fromUTF8 ("Bell \"Glass\" \\ tab\tbel\a ctl\x01 del\x7f \xc3\x84rger \xe9\x9f\xb3\xe8\x89\xb2");
    const juce::String prompt = "line one\nline two\r\nback/slash";

    const auto text = PresetStore::presetToJson (name, prompt, { { "filterCutoff", 400.0f } }, { name }, false);
    const auto raw = text.toStdString();

    EXPECT_TRUE (StrictJson::isValid (raw)) << raw;
    EXPECT_TRUE (everyLineEndIsCrLf (raw));
    EXPECT_NE (raw.find ("\\\"Glass\\\" \\\\ tab\\tbel\\u0007 ctl\\u0001 del\\u007f"), std::string::npos) << raw;
    EXPECT_NE (raw.find ("\xc3\x84rger \xe9\x9f\xb3\xe8\x89\xb2"), std::string::npos);   // non-ASCII as itself
    // Newline and CR inside text become escapes, so the file's own line ends stay the only raw
    // CRLFs. The forward slash is left as it is.
    EXPECT_NE (raw.find ("line one\\nline two\\r\\nback/slash"), std::string::npos);

    const auto file = writeFile (scratchFolder().getChildFile ("escapes.json"), text);
    const auto loaded = PresetStore::loadPresetFile (file);
    EXPECT_EQ (loaded.name, name);
    EXPECT_EQ (loaded.prompt, prompt);
    EXPECT_EQ (loaded.tags, juce::StringArray { name });
}

TEST_F (PresetFileFormat, NonFiniteValuesAreWrittenAsNullOrAnOverflowingNumberAndDroppedOnReading)
{
    const Values values { { "filterCutoff", 400.0f }, { "osc2Detune", std::numeric_limits<float>::quiet_NaN() },
                          { "osc1Spread", std::numeric_limits<float>::infinity() },
                          { "osc1Fine", -std::numeric_limits<float>::infinity() } };
    // An empty prompt and no tags, so only the values matter here.
    const auto text = PresetStore::presetToJson ("Odd", {}, values, {}, false);

    EXPECT_TRUE (StrictJson::isValid (text.toStdString())) << text;
    EXPECT_TRUE (text.contains ("\"osc2Detune\": null")) << text;
    // Infinity is written as a number too large for a double, which keeps the JSON valid. NaN has
    // no such form and becomes null.
    EXPECT_TRUE (text.contains ("\"osc1Spread\": 1e999")) << text;
    EXPECT_TRUE (text.contains ("\"osc1Fine\": -1e999")) << text;

    const auto loaded = PresetStore::loadPresetFile (writeFile (scratchFolder().getChildFile ("odd.json"), text));
    // On reading, null and both overflowing numbers are dropped, and only the finite value
    // remains.
    EXPECT_EQ (loaded.patch.values, (Values { { "filterCutoff", 400.0f } }));
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (PresetFileFormat, CreatedAtCarriesTheLocalOffsetFromUtc)
{
    struct Case { const char* zone; const char* suffix; };
    // POSIX zone rules give the offset to add to local time to reach UTC, so the sign flips. A
    // rule of 3:30 is written as -03:30, and -5:30 as +05:30.
    const Case cases[] = { { "UTC0", "Z" }, { "<-0330>3:30", "-03:30" }, { "<+0530>-5:30", "+05:30" } };

    // The caller's TZ is saved so it can be put back afterwards. tzset makes the C library reread
    // it after each change.
    const char* saved = std::getenv ("TZ");
    const std::optional<std::string> previous = saved != nullptr ? std::optional<std::string> (saved) : std::nullopt;

    for (const auto& c : cases)
    {
        setenv ("TZ", c.zone, 1);
        tzset();

        const auto before = juce::Time::currentTimeMillis();
        const auto root = juce::JSON::parse (PresetStore::presetToJson ("Zone", {}, { { "filterCutoff", 1.0f } }, {}, false));
        const auto created = root["createdAt"].toString();

        EXPECT_TRUE (created.endsWith (c.suffix)) << c.zone << ": " << created;
        // The stamp must be the current moment within two seconds, whatever the offset printed.
        EXPECT_NEAR ((double) juce::Time::fromISO8601 (created).toMilliseconds(), (double) before, 2000.0) << created;
    }

    if (previous)
        setenv ("TZ", previous->c_str(), 1);
    else
        unsetenv ("TZ");
    tzset();
}
#endif

#if JUCE_LINUX || JUCE_MAC
TEST_F (PresetFileFormat, CreatedAtReadsBackToItsMomentAcrossDaylightSavingChanges)
{
    // Zones given by rule, so no time-zone database is needed: Central Europe changes at 01:00 UTC
    // on the last Sundays of March and October, US Eastern at 02:00 local on the second Sunday of
    // March and the first of November.
    struct Case { const char* zone; const char* utc; const char* written; };
    // Each case sits just before, inside or just after a daylight-saving change. In the autumn,
    // the same local time appears twice with different offsets, and only the offset lets it read
    // back to one moment.
    const Case cases[] = {
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T00:59:59.999Z", "2026-03-29T01:59:59.999+01:00" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:30:00.000Z", "2026-03-29T03:30:00.000+02:00" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T00:30:00.000Z", "2026-10-25T02:30:00.000+02:00" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T01:30:00.000Z", "2026-10-25T02:30:00.000+01:00" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01T12:00:00.250Z", "2026-07-01T14:00:00.250+02:00" },
        { "EST5EDT,M3.2.0,M11.1.0", "2026-03-08T07:30:00.000Z", "2026-03-08T03:30:00.000-04:00" },
        { "EST5EDT,M3.2.0,M11.1.0", "2026-11-01T05:30:00.000Z", "2026-11-01T01:30:00.000-04:00" },
        { "EST5EDT,M3.2.0,M11.1.0", "2026-11-01T06:30:00.000Z", "2026-11-01T01:30:00.000-05:00" },
    };

    const char* saved = std::getenv ("TZ");
    const std::optional<std::string> previous = saved != nullptr ? std::optional<std::string> (saved) : std::nullopt;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.zone) + " at " + c.utc);
        setenv ("TZ", c.zone, 1);
        tzset();

        const auto moment = juce::Time::fromISO8601 (c.utc).toMilliseconds();
        // A UTC text that failed to parse would give 0 here.
        ASSERT_NE (moment, 0);

        // The extra argument gives the moment to stamp instead of the current time.
        const auto root = juce::JSON::parse (PresetStore::presetToJson ("Zone", {}, { { "filterCutoff", 1.0f } }, {}, false, moment));
        const auto created = root["createdAt"].toString();
        EXPECT_EQ (created, c.written);
        EXPECT_EQ (juce::Time::fromISO8601 (created).toMilliseconds(), moment) << "reads back to the moment it was written";
    }

    if (previous)
        setenv ("TZ", previous->c_str(), 1);
    else
        unsetenv ("TZ");
    tzset();
}
#endif

TEST_F (PresetFileFormat, AStrayInvalidByteIsReadAsAReplacementCharacterAndTheRestAsUtf8)
{
    // "Ärger" in UTF-8, and one byte that is not UTF-8 in the prompt.
    const std::string bytes = "{ \"name\": \"\xc3\x84rger\", \"prompt\": \"dark \xff pad\", \"parameters\": { \"filterCutoff\": 400 } }";
    const auto file = scratchFolder().getChildFile ("stray.json");
    // The bytes are written raw, so the invalid byte reaches the reader unaltered.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    const auto data = PresetStore::loadPresetFile (file);
    ASSERT_TRUE (data.ok);
    EXPECT_EQ (data.name, juce::String (juce::CharPointer_UTF8 ("\xc3\x84rger")));
    EXPECT_EQ (data.prompt, juce::String (juce::CharPointer_UTF8 ("dark \xef\xbf\xbd pad")));

    struct Case { std::string bytes; bool clean; const char* text; };
    // A leading byte-order mark is dropped and the text still counts as clean. Each byte of an
    // overlong or surrogate sequence gets its own replacement, a sequence cut short at the end
    // gets one, and a NUL is treated as a bad byte.
    const Case cases[] = {
        { "plain", true, "plain" },
        { "\xef\xbb\xbf" "marked", true, "marked" },
        { "\xe6\x97\xa5\xf0\x9f\x8e\xb9", true, "\xe6\x97\xa5\xf0\x9f\x8e\xb9" },
        { "a\xc3", false, "a\xef\xbf\xbd" },                       // cut short at the end
        { "\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd" },           // overlong "/"
        { "\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },   // a surrogate
        { std::string ("a\0b", 3), false, "a\xef\xbf\xbd" "b" },
    };

    for (const auto& c : cases)
    {
        // The flag starts as the opposite of the expected result, which proves decodeText sets it
        // in both directions.
        bool clean = ! c.clean;
        EXPECT_EQ (PresetStore::decodeText (c.bytes.data(), c.bytes.size(), clean), juce::String (juce::CharPointer_UTF8 (c.text))) << c.text;
        EXPECT_EQ (clean, c.clean) << c.text;
    }
}

namespace
{
/** UTF-16 bytes with a byte-order mark: every code unit of the pieces is written as it is, so that a
    test can also write a lone surrogate half. */
std::string utf16Bytes (std::initializer_list<std::u16string> pieces, bool littleEndian)
{
    // The byte-order mark is chosen to match the byte order of the units that follow.
    std::string bytes = littleEndian ? "\xff\xfe" : "\xfe\xff";
    for (const auto& piece : pieces)
        for (const auto unit : piece)
        {
            // Each 16-bit unit is split into two bytes, which are appended in the chosen order.
            const auto low = (char) (unit & 0xff), high = (char) (unit >> 8);
            bytes += littleEndian ? std::string { low, high } : std::string { high, low };
        }
    return bytes;
}
} // namespace

TEST_F (PresetFileFormat, Utf16FilesInEitherByteOrderReadCharactersBeyondU_FFFFAndImportWhole)
{
    // A piano keyboard (U+1F3B9) is the surrogate pair D83C DFB9 in UTF-16.
    struct Case { const char* what; std::u16string prompt; const char* expected; bool clean; };
    // A lone high or low half, and a pair in the wrong order, each give one replacement per unit
    // and mark the text as not clean.
    const Case cases[] = {
        { "accent", u"caf\u00e9 pad", "caf\xc3\xa9 pad", true },
        { "CJK", u"\u6f22 pad", "\xe6\xbc\xa2 pad", true },
        { "beyond U+FFFF", u"keys \xd83c\xdfb9 pad", "keys \xf0\x9f\x8e\xb9 pad", true },
        { "two in a row", u"\xd83c\xdfb9\xd83c\xdfb9", "\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9", true },
        { "lone high half", u"a\xd83c pad", "a\xef\xbf\xbd pad", false },
        { "lone low half", u"a\xdfb9 pad", "a\xef\xbf\xbd pad", false },
        { "halves swapped", u"\xdfb9\xd83c", "\xef\xbf\xbd\xef\xbf\xbd", false },
    };

    for (const bool littleEndian : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (littleEndian ? ", little-endian" : ", big-endian"));
            const auto bytes = utf16Bytes ({ u"{ \"name\": \"Keys\", \"prompt\": \"", c.prompt,
                                             u"\", \"parameters\": { \"filterCutoff\": 400 } }" },
                                           littleEndian);
            // The extension differs from the preset folder's, so the import below has to pick its
            // own file name.
            const auto file = scratchFolder().getChildFile ("keys.qx1preset");
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

            const auto data = PresetStore::loadPresetFile (file);
            ASSERT_TRUE (data.ok) << data.error;
            EXPECT_EQ (data.prompt, juce::String (juce::CharPointer_UTF8 (c.expected)));
            EXPECT_FLOAT_EQ (data.patch.values.at ("filterCutoff"), 400.0f);

            bool clean = ! c.clean;
            // The whole file is decoded directly, and the result is ignored; only the flag is
            // checked.
            PresetStore::decodeText (bytes.data(), bytes.size(), clean);
            EXPECT_EQ (clean, c.clean);

            // Imported byte for byte under its preset name, and read back from there the same way.
            const auto imported = importPresetFile (file);
            // The imported copy is named after the name member inside the file, not after the
            // source file.
            ASSERT_EQ (imported, presetsFolder().getChildFile ("Keys.json"));
            // The copy keeps the UTF-16 bytes unchanged rather than rewriting them as UTF-8.
            EXPECT_EQ (bytesOf (imported), bytes);
            EXPECT_EQ (PresetStore::loadPresetFile (imported).prompt, juce::String (juce::CharPointer_UTF8 (c.expected)));
        }

    // The ends of a UTF-16 text: a NUL and an odd last byte are bad bytes too.
    struct Tail { std::string bytes; const char* text; };
    // Each tail must mark the text as not clean. A NUL unit and a lone last byte each give one
    // replacement.
    const Tail tails[] = {
        { std::string ("\xff\xfe" "a\0\0\0b\0", 8), "a\xef\xbf\xbd" "b" },
        { std::string ("\xfe\xff\0a\0", 5), "a\xef\xbf\xbd" },
        { std::string ("\xff\xfe\x3c\xd8", 4), "\xef\xbf\xbd" },        // a high half cut off by the end
    };
    for (const auto& t : tails)
    {
        bool clean = true;
        EXPECT_EQ (PresetStore::decodeText (t.bytes.data(), t.bytes.size(), clean), juce::String (juce::CharPointer_UTF8 (t.text)));
        EXPECT_FALSE (clean);
    }
}

//==============================================================================
// The reader takes what it can from every file and never fails outright.

TEST_F (PresetFileFormat, ReaderToleratesMissingMembersWrongTypesAndBadValues)
{
    // One row per input file. The fields after ok are the expected reader output, including the
    // error text.
    struct Case
    {
        const char* what;
        const char* fileName;
        const char* text;
        bool ok;
        const char* name;
        const char* prompt;
        bool favorite;
        juce::StringArray tags;
        Values values;
        const char* error;
    };

    const auto noError = "";
    // Only a missing name falls back to the file name up to its last dot, while an empty name
    // stays empty. Numbers become text and null or objects become empty. Favourite is true for 1
    // or "yes", and a non-array tags member is ignored. Value text is parsed, 0 if not a number.
    // 1e39 is finite as a double but too large for a float, so it is dropped. With no usable
    // values, ok is false but the other members are still read; an unreadable root gives no name
    // at all.
    const Case cases[] = {
        { "complete", "a.json", R"({"name":"Lead","prompt":"bright","favorite":true,"tags":["x","y"],"parameters":{"filterCutoff":800,"osc2Detune":-3.5}})",
          true, "Lead", "bright", true, { "x", "y" }, { { "filterCutoff", 800.0f }, { "osc2Detune", -3.5f } }, noError },
        { "no name: the file name up to its last dot", "Bass.old.json", R"({"parameters":{"filterCutoff":100}})",
          true, "Bass.old", "", false, {}, { { "filterCutoff", 100.0f } }, noError },
        { "empty name stays empty", "b.json", R"({"name":"","parameters":{"filterCutoff":100}})",
          true, "", "", false, {}, { { "filterCutoff", 100.0f } }, noError },
        { "name and prompt as a number", "c.json", R"({"name":42,"prompt":7.5,"parameters":{"filterCutoff":100}})",
          true, "42", "7.5", false, {}, { { "filterCutoff", 100.0f } }, noError },
        { "name null, prompt an object", "d.json", R"({"name":null,"prompt":{"a":1},"parameters":{"filterCutoff":100}})",
          true, "", "", false, {}, { { "filterCutoff", 100.0f } }, noError },
        { "tags as one string, favourite as 1", "e.json", R"({"name":"E","favorite":1,"tags":"pad","parameters":{"filterCutoff":100}})",
          true, "E", "", true, {}, { { "filterCutoff", 100.0f } }, noError },
        { "tags of mixed types, favourite as text", "f.json", R"({"name":"F","favorite":"yes","tags":["a",2,true,null],"parameters":{"filterCutoff":100}})",
          true, "F", "", true, { "a", "2", "1", "" }, { { "filterCutoff", 100.0f } }, noError },
        { "values as text and booleans", "g.json", R"({"name":"G","parameters":{"filterCutoff":"0.25","osc2Detune":"abc","lfoSync":true,"engine":3}})",
          true, "G", "", false, {}, { { "filterCutoff", 0.25f }, { "osc2Detune", 0.0f }, { "lfoSync", 1.0f }, { "engine", 3.0f } }, noError },
        { "non-finite and null values dropped", "h.json",
          R"({"name":"H","parameters":{"a":"nan","b":1e999,"c":-1e999,"d":"inf","e":1e39,"f":null,"filterCutoff":5}})",
          true, "H", "", false, {}, { { "filterCutoff", 5.0f } }, noError },
        { "out-of-range and unknown identifiers kept for applying", "i.json", R"({"name":"I","parameters":{"filterCutoff":99999,"noSuchParam":1}})",
          true, "I", "", false, {}, { { "filterCutoff", 99999.0f }, { "noSuchParam", 1.0f } }, noError },
        { "only non-finite values", "j.json", R"({"name":"J","parameters":{"filterCutoff":"NaN"}})",
          false, "J", "", false, {}, {}, PresetStore::noValuesMessage },
        { "empty parameters: the rest still read", "k.json", R"({"name":"K","prompt":"p","tags":["t"],"parameters":{}})",
          false, "K", "p", false, { "t" }, {}, PresetStore::noValuesMessage },
        { "no parameters", "l.json", R"({"name":"L"})",
          false, "L", "", false, {}, {}, PresetStore::noValuesMessage },
        { "parameters as an array", "m.json", R"({"name":"M","parameters":[1,2]})",
          false, "M", "", false, {}, {}, PresetStore::noValuesMessage },
        { "root is an array", "n.json", R"([{"name":"N","parameters":{"filterCutoff":1}}])",
          false, "", "", false, {}, {}, PresetStore::corruptMessage },
        { "root is a string", "o.json", R"("text")",
          false, "", "", false, {}, {}, PresetStore::corruptMessage },
        { "empty file", "p.json", "",
          false, "", "", false, {}, {}, PresetStore::corruptMessage },
        { "malformed", "q.json", R"({"name":"Q","parameters":{"filterCutoff":1)",
          false, "", "", false, {}, {}, PresetStore::corruptMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own file name, because the no-name case takes its name from the file.
        const auto loaded = PresetStore::loadPresetFile (writeFile (scratchFolder().getChildFile (c.fileName), c.text));

        EXPECT_EQ (loaded.ok, c.ok);
        EXPECT_EQ (loaded.name, c.name);
        EXPECT_EQ (loaded.prompt, c.prompt);
        EXPECT_EQ (loaded.favorite, c.favorite);
        EXPECT_EQ (loaded.tags, c.tags);
        EXPECT_EQ (loaded.patch.values, c.values);
        // The patch label follows the name in every case, including the empty ones.
        EXPECT_EQ (loaded.patch.label, loaded.name);
        EXPECT_EQ (loaded.error, c.error);
    }
}

TEST_F (PresetFileFormat, MissingHugeAndCorruptFilesGiveAClearErrorAndChangeNothing)
{
    const auto folder = scratchFolder();
    // A directory with a preset-like name is reported as not found rather than read.
    folder.getChildFile ("a folder.json").createDirectory();

    juce::String huge = R"({"name":"Huge","prompt":")";
    // The prompt alone is maxPresetFileBytes long, so the whole file is over the limit.
    huge << juce::String::repeatedString ("x", (int) PresetStore::maxPresetFileBytes) << R"(","parameters":{"filterCutoff":1}})";

    struct Case { const char* what; juce::File file; const char* error; };
    // The last four cases nest far deeper than any preset, or hide the nesting behind broken text.
    // The reader must return corrupt for each of them.
    const Case cases[] = {
        { "no file given", juce::File(), PresetStore::notFoundMessage },
        { "missing file", folder.getChildFile ("missing.json"), PresetStore::notFoundMessage },
        { "a folder", folder.getChildFile ("a folder.json"), PresetStore::notFoundMessage },
        { "larger than any preset", writeFile (folder.getChildFile ("huge.json"), huge), PresetStore::tooLargeMessage },
        { "nested a hundred thousand deep", writeFile (folder.getChildFile ("deep.json"), juce::String::repeatedString ("[", 100000)),
          PresetStore::corruptMessage },
        { "deep inside a member", writeFile (folder.getChildFile ("deep member.json"),
                                             R"({"name":"D","parameters":{"filterCutoff":1,"x":)" + juce::String::repeatedString ("{\"a\":", 5000)),
          PresetStore::corruptMessage },
        { "nesting behind a minus sign that swallows a quote", writeFile (folder.getChildFile ("minus quote.json"),
                                             R"({"name":"M","x":[-"1,)" + juce::String::repeatedString ("[", 100000)),
          PresetStore::corruptMessage },
        { "binary", writeFile (folder.getChildFile ("binary.json"), juce::String::fromUTF8 ("\x01\x02\xff\xfe{\x80")),
          PresetStore::corruptMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bytes are read before and after the load, which shows the reader leaves the file as
        // it was, or absent, on every error.
        const auto before = bytesOf (c.file);
        const auto loaded = PresetStore::loadPresetFile (c.file);

        EXPECT_FALSE (loaded.ok);
        EXPECT_EQ (loaded.error, c.error);
        // On these errors no partial data comes back, not even the name member the huge file
        // carries.
        EXPECT_TRUE (loaded.name.isEmpty());
        EXPECT_TRUE (loaded.patch.values.empty());
        EXPECT_EQ (bytesOf (c.file), before);
    }
}

TEST_F (PresetFileFormat, ExtraMembersNestedAFewLevelsStillRead)
{
    // Extra members of any reasonable shape don't stop a preset from loading.
    const auto text = R"({"name":"Deepish","extra":[[[{"a":[1,2,{"b":"]]]]"}]}]]],"parameters":{"filterCutoff":10}})";
    // The brackets inside the quoted string must not be counted as nesting, so the text after it
    // is still reached.
    const auto loaded = PresetStore::loadPresetFile (writeFile (scratchFolder().getChildFile ("deepish.json"), text));

    EXPECT_TRUE (loaded.ok) << loaded.error;
    EXPECT_EQ (loaded.patch.values, (Values { { "filterCutoff", 10.0f } }));
}
