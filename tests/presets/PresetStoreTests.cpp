// The preset store: file names from preset names, saving and its failures, the favourite rewrite
// and the sorted preset list.

#include "PresetTestSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresetInstaller.h"
#include "support/OddFiles.h"
#include "support/TestHelpers.h"

#include <cstdlib>

using preset_tests::PresetFolderTest;
using preset_tests::StrictJson;

namespace
{
using Values = std::map<juce::String, float>;

// A patch of two values shared by most saves below; loads compare against it through patch.values.
const Values somePatch { { "filterCutoff", 800.0f }, { "osc2Detune", 7.0f } };

// Builds names from UTF-8 byte escapes, so the encoding of this source file does not matter.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

//==============================================================================
TEST (PresetFileNames, SanitisingKeepsLettersDigitsSpacesDashesAndUnderscores)
{
    // Seventy letters, the ten-letter run repeated seven times, used below to build an 80-letter
    // name.
    const auto seventy = juce::String::repeatedString ("abcdefghij", 7);
    // 63 x's, a space and "tail" make 68 characters, so the cut at 64 lands just after the space.
    const auto sixtyThreeThenSpace = juce::String::repeatedString ("x", 63) + " tail";

    struct Case { juce::String name; juce::String file; };
    // The whole name is trimmed first. Then every character that is not a letter, digit, space,
    // dash or underscore becomes one underscore, and the result is cut to 64 characters with no
    // trim after the cut. So 70 spaces plus "abc" gives "abc", but "abc", 70 spaces and "d" keeps
    // "abc" and 61 spaces. Dots become underscores, so no name can turn into "." or "..".
    const Case cases[] = {
        { "Warm Pad", "Warm Pad" },
        { "Warm/Pad?", "Warm_Pad_" },
        { "Warm:Pad*", "Warm_Pad_" },
        { "Warm.Pad", "Warm_Pad" },
        { "  Pad  ", "Pad" },
        { utf8 ("\xc3\x84rger 2"), utf8 ("\xc3\x84rger 2") },                            // Ärger 2
        { utf8 ("Stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xd0\x96\xd0\xb0\xd1\x80 \xe9\x9f\xb3\xe8\x89\xb2"),
          utf8 ("Stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xd0\x96\xd0\xb0\xd1\x80 \xe9\x9f\xb3\xe8\x89\xb2") },   // Latin, Cyrillic, CJK
        { "..", "__" },
        { "a/b", "a_b" },
        { "a\\b", "a_b" },
        { "tab\there\r\n", "tab_here__" },
        { juce::String ("x") + juce::String::charToString (0x7f), "x_" },
        { utf8 ("\xf0\x9f\x8e\xb9 Keys"), "_ Keys" },                                      // a symbol outside the 16-bit range
        { "-_ok_-", "-_ok_-" },
        { "", "" },
        { "   ", "" },
        { seventy + seventy.substring (0, 10), seventy.substring (0, 64) },               // 80 letters: the first 64
        { sixtyThreeThenSpace, juce::String::repeatedString ("x", 63) + " " },            // the cut may end on a space
        { juce::String::repeatedString (" ", 70) + "abc", "abc" },
        { "abc" + juce::String::repeatedString (" ", 100), "abc" },
        { "abc" + juce::String::repeatedString (" ", 70) + "d", "abc" + juce::String::repeatedString (" ", 61) },
        { juce::String::repeatedString (utf8 ("\xc3\xa4"), 70), juce::String::repeatedString (utf8 ("\xc3\xa4"), 64) },   // counted in characters
        { juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 70), juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 64) },   // 192 bytes
        // Letters of four bytes (U+1D400): the temporary file's name (18 bytes more than the file
        // name's) must fit in 255 bytes, so the name keeps the 58 that fit in 232 bytes.
        { juce::String::repeatedString (utf8 ("\xf0\x9d\x90\x80"), 64), juce::String::repeatedString (utf8 ("\xf0\x9d\x90\x80"), 58) },
        { "ab" + juce::String::repeatedString (utf8 ("\xf0\x9d\x90\x80"), 62), "ab" + juce::String::repeatedString (utf8 ("\xf0\x9d\x90\x80"), 57) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetStore::sanitiseFileName (c.name), c.file) << c.name;

    // A preset file of a megabyte may carry a name of nearly that many characters (an import names
    // its copy after it): it takes no longer than a short one.
    const auto huge = juce::String::repeatedString ("a", 1000000) + " ";
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The name has 1,000,001 characters, yet the trailing space goes in the trim and the cut
    // leaves 64 'a's. The whole call must finish within the 250 ms checked next.
    EXPECT_EQ (PresetStore::sanitiseFileName (huge), juce::String::repeatedString ("a", 64));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 250.0);
}

//==============================================================================
class PresetStoreTest : public PresetFolderTest {};

TEST_F (PresetStoreTest, SavingNamesTheFileAfterTheSanitisedNameAndKeepsTheTypedName)
{
    const auto seventy = juce::String::repeatedString ("L", 70);

    struct Case { juce::String name; juce::String file; };
    // "Warm:Pad*" maps to the same file as "Warm/Pad?", so seven cases leave six files.
    const Case cases[] = {
        { "Warm Pad", "Warm Pad.json" },
        { "Warm/Pad?", "Warm_Pad_.json" },
        { "Warm:Pad*", "Warm_Pad_.json" },   // replaces the one before
        { "Warm.Pad", "Warm_Pad.json" },
        { "  Pad  ", "Pad.json" },
        { utf8 ("\xc3\x84rger 2"), utf8 ("\xc3\x84rger 2.json") },
        { seventy, seventy.substring (0, 64) + ".json" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (PresetStore::savePreset (c.name, "prompt", somePatch, {}, false).wasOk());

        const auto loaded = PresetStore::loadPresetFile (presetsFolder().getChildFile (c.file));
        EXPECT_TRUE (loaded.ok);
        // The loaded name is the typed one, neither trimmed nor sanitised: "  Pad  " loads back
        // with its spaces from "Pad.json".
        EXPECT_EQ (loaded.name, c.name);
    }

    // Six files, including the 70-L name cut to 64 L's plus ".json".
    EXPECT_EQ (namesIn (presetsFolder()),
               (std::vector<std::string> { "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL.json", "Pad.json",
                                           "Warm Pad.json", "Warm_Pad.json", "Warm_Pad_.json", "\xc3\x84rger 2.json" }));
}

TEST_F (PresetStoreTest, ASaveNeverWritesWhatCannotBeReadBack)
{
    // A preset whose file would be larger than the readers take is refused: the preset it would
    // replace stays exactly as it was, and no temporary file is left behind.
    ASSERT_TRUE (PresetStore::savePreset ("Water Drop", "drops", somePatch, { "water" }, false).wasOk());
    const auto waterDrop = presetsFolder().getChildFile ("Water Drop.json");
    juce::MemoryBlock before;
    ASSERT_TRUE (waterDrop.loadFileAsData (before));

    // At 1,100,000 characters a tag, a prompt or a name makes the file too large, while the
    // 900,000-character tag case below still saves.
    const auto huge = juce::String::repeatedString ("x", 1100000);
    const auto fourByteLetter = utf8 ("\xf0\x9d\x90\x80");   // U+1D400

    struct Case
    {
        const char* what;
        juce::String name, prompt;
        juce::StringArray tags;
        bool saves;
        juce::String file;   // where it is read back from
    };

    // The 1,100,000-character name is refused even though its file name would be cut to 64
    // characters, because the JSON holds the whole name; its file entry is never used. Names of 64
    // four-byte letters (256 bytes) and 60 (240 bytes) both exceed 232 bytes. Both therefore land
    // in the same file of 58 letters, the second replacing the first.
    const Case cases[] = {
        { "tags of 1,100,000 characters", "Water Drop", "drops", { huge }, false, "Water Drop.json" },
        { "a prompt of 1,100,000 characters", "Water Drop", huge, {}, false, "Water Drop.json" },
        { "a name of 1,100,000 characters", huge, "p", {}, false, {} },
        { "tags of 900,000 characters", "Big Tags", "p", { huge.substring (0, 900000) }, true, "Big Tags.json" },
        { "a name of 64 four-byte letters", juce::String::repeatedString (fourByteLetter, 64), "p", {}, true,
          juce::String::repeatedString (fourByteLetter, 58) + ".json" },
        { "a name of 60 four-byte letters", juce::String::repeatedString (fourByteLetter, 60), "p", {}, true,
          juce::String::repeatedString (fourByteLetter, 58) + ".json" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = PresetStore::savePreset (c.name, c.prompt, somePatch, c.tags, false);
        EXPECT_EQ (result.wasOk(), c.saves) << result.getErrorMessage();

        // A refused save reports this exact message and leaves nothing to read back.
        if (! c.saves)
        {
            EXPECT_EQ (result.getErrorMessage(), "Preset is too large to save");
            continue;
        }

        const auto loaded = PresetStore::loadPresetFile (presetsFolder().getChildFile (c.file));
        EXPECT_TRUE (loaded.ok) << loaded.error;
        EXPECT_EQ (loaded.name, c.name);
        EXPECT_EQ (loaded.tags, c.tags);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (waterDrop.loadFileAsData (after));
    EXPECT_EQ (after, before) << "the preset a refused save would have replaced is untouched";

    // Temporary files end in ".tmp", and none may remain after the refusals.
    for (const auto& name : namesIn (presetsFolder()))
        EXPECT_FALSE (juce::String (name).endsWith (".tmp")) << name;
}

TEST_F (PresetStoreTest, SavingOverAFavouriteOrAFactoryPresetReplacesItWholly)
{
    ASSERT_TRUE (PresetStore::savePreset ("Bass", "old", somePatch, { "factory" }, true).wasOk());
    const auto file = presetsFolder().getChildFile ("Bass.json");
    ASSERT_TRUE (PresetStore::setFavorite (file, true).wasOk());

    // The new save writes only the values it is given, so the old favourite flag and the "factory"
    // member do not survive.
    ASSERT_TRUE (PresetStore::savePreset ("Bass", "new", { { "filterCutoff", 50.0f } }, {}, false).wasOk());

    const auto root = juce::JSON::parse (file);
    EXPECT_EQ (root["prompt"].toString(), "new");
    EXPECT_FALSE ((bool) root["favorite"]);
    EXPECT_FALSE (root.getDynamicObject()->hasProperty ("factory"));
    EXPECT_EQ (PresetStore::loadPresetFile (file).patch.values, (Values { { "filterCutoff", 50.0f } }));
}

TEST_F (PresetStoreTest, AnEmptyNameIsRefusedAndNothingIsWritten)
{
    // Three names that trim to nothing: empty, spaces, and a mix of tab, space, CR and LF.
    for (const auto* name : { "", "   ", "\t \r\n" })
    {
        const auto result = PresetStore::savePreset (name, "prompt", somePatch, {}, false);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Preset name is empty");
    }

    EXPECT_TRUE (namesIn (presetsFolder()).empty());
}

TEST_F (PresetStoreTest, SavingIntoAMissingFolderFails)
{
    // With the folder gone the save fails with the write error, and the folder is not recreated.
    ASSERT_TRUE (presetsFolder().deleteRecursively());

    const auto result = PresetStore::savePreset ("Pad", "prompt", somePatch, {}, false);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Could not write preset file");
    EXPECT_FALSE (presetsFolder().exists());
}

TEST_F (PresetStoreTest, AShortWriteKeepsTheOldPresetAndReportsTheFailure)
{
   #if JUCE_LINUX || JUCE_MAC
    ASSERT_TRUE (PresetStore::savePreset ("Pad", "old", somePatch, {}, false).wasOk());
    const auto file = presetsFolder().getChildFile ("Pad.json");
    const auto before = bytesOf (file);

    // Patches far larger than the files this process may now write: one that fits the stream's
    // buffer (the write runs short when the buffer is emptied) and one written past it at once.
    for (const int numValues : { 150, 1000 })
    {
        SCOPED_TRACE (numValues);

        Values large;
        for (int i = 0; i < numValues; ++i)
            large["param" + juce::String (i)] = 0.123f * (float) i;

        juce::Result result = juce::Result::ok();
        {
            // While this limit holds, the process may write no file larger than the old preset
            // plus 1,024 bytes. Both patches need far more, so the write fails partway.
            preset_tests::ScopedFileSizeLimit limit ((rlim_t) before.size() + 1024);
            if (! limit.active)
                GTEST_SKIP() << "the file size limit can't be set here";
            result = PresetStore::savePreset ("Pad", "new", large, {}, false);
        }

        EXPECT_EQ (result.getErrorMessage(), "Could not write preset file");
        // The failed save leaves "Pad.json" exactly as it was.
        EXPECT_EQ (bytesOf (file), before);
        EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Pad.json" }));   // no temporary file left
    }
   #else
    GTEST_SKIP() << "needs a per-process file size limit";
   #endif
}

TEST_F (PresetStoreTest, AFolderWhereThePresetFileMustGoFailsTheSave)
{
    // A directory named "Pad.json", made by creating a file inside it, sits where the save must
    // write.
    const auto blocker = presetsFolder().getChildFile ("Pad.json");
    ASSERT_TRUE (blocker.getChildFile ("keep.txt").create().wasOk());

    const auto result = PresetStore::savePreset ("Pad", "prompt", somePatch, {}, false);
    EXPECT_EQ (result.getErrorMessage(), "Could not write preset file");
    EXPECT_TRUE (blocker.getChildFile ("keep.txt").existsAsFile());
    // The blocking directory keeps its content and is still the only entry.
    EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Pad.json" }));
}

//==============================================================================
TEST_F (PresetStoreTest, TheFavouriteRewriteChangesOnlyTheFlag)
{
    // Members in a set order, a nested array holding a null, and a fractional value: the rewrite
    // must keep all of them, in this order, and change only "favorite".
    const auto withFlag = writeFile (presetsFolder().getChildFile ("a.json"),
                                     R"({"name":"A","favorite":false,"factory":true,"custom":[1,"two",{"x":null}],"tags":["t"],"parameters":{"filterCutoff":0.55,"engine":2}})");
    const auto withoutFlag = writeFile (presetsFolder().getChildFile ("b.json"), R"({"name":"B","parameters":{"filterCutoff":1}})");

    ASSERT_TRUE (PresetStore::setFavorite (withFlag, true).wasOk());
    ASSERT_TRUE (PresetStore::setFavorite (withoutFlag, true).wasOk());

    const auto a = juce::JSON::parse (withFlag);
    ASSERT_NE (a.getDynamicObject(), nullptr);
    juce::StringArray members;
    for (const auto& m : a.getDynamicObject()->getProperties())
        members.add (m.name.toString());
    EXPECT_EQ (members, (juce::StringArray { "name", "favorite", "factory", "custom", "tags", "parameters" }));
    EXPECT_TRUE ((bool) a["favorite"]);
    EXPECT_TRUE ((bool) a["factory"]);
    EXPECT_EQ (juce::JSON::toString (a["custom"], true), juce::JSON::toString (juce::JSON::parse (R"([1,"two",{"x":null}])"), true));
    // Read as double and compared at float width, so the rewrite must keep the value as written.
    EXPECT_EQ ((float) (double) a["parameters"]["filterCutoff"], 0.55f);

    const auto raw = bytesOf (withFlag);
    EXPECT_TRUE (StrictJson::isValid (raw)) << raw;
    // The first '\n' must sit right after a '\r', as the rewrite writes "\r\n" line ends. In a
    // file with no line break both finds give npos, and npos + 1 wraps to 0, so the check also
    // fails on a one-line file.
    EXPECT_EQ (raw.find ('\n'), raw.find ("\r\n") + 1);

    const auto b = juce::JSON::parse (withoutFlag);
    // b had only "name" and "parameters", so the new member goes after them, at index 2.
    EXPECT_EQ (b.getDynamicObject()->getProperties().getName (2).toString(), "favorite");   // appended last

    ASSERT_TRUE (PresetStore::setFavorite (withFlag, false).wasOk());
    // Clearing the flag uses the same rewrite and reads back as false.
    EXPECT_FALSE (PresetStore::loadPresetFile (withFlag).favorite);
}

TEST_F (PresetStoreTest, TheFavouriteRewriteKeepsANameOrTagThatOverflowedToInfinity)
{
    // JSON has no infinity, but an overflowing number reads as one (a name of 1e999 shows as "inf"):
    // marking the file must not turn it into another name.
    const auto file = writeFile (presetsFolder().getChildFile ("odd.json"),
                                 R"({"name":1e999,"tags":[-1e999,"t"],"parameters":{"filterCutoff":1e999,"engine":2}})");
    // Loaded before the rewrite, so the comparisons do not depend on how the overflowed values
    // print.
    const auto before = PresetStore::loadPresetFile (file);

    ASSERT_TRUE (PresetStore::setFavorite (file, true).wasOk());
    const auto after = PresetStore::loadPresetFile (file);
    EXPECT_TRUE (after.favorite);
    EXPECT_EQ (after.name, before.name);
    EXPECT_EQ (after.tags, before.tags);
    EXPECT_EQ (after.patch.values, before.patch.values);
}

TEST_F (PresetStoreTest, TheFavouriteRewriteLeavesAFileThatIsNotAnObjectAlone)
{
    // An array, text that is not JSON, and an empty file: each is refused, and its bytes stay as
    // they were.
    for (const auto* text : { "[1,2]", "not json", "" })
    {
        const auto file = writeFile (presetsFolder().getChildFile ("odd.json"), text);
        const auto result = PresetStore::setFavorite (file, true);

        EXPECT_TRUE (result.failed()) << text;
        EXPECT_EQ (bytesOf (file), std::string (text));
    }

    // A missing file is refused and is not created.
    EXPECT_TRUE (PresetStore::setFavorite (presetsFolder().getChildFile ("missing.json"), true).failed());
    EXPECT_FALSE (presetsFolder().getChildFile ("missing.json").exists());
}

TEST_F (PresetStoreTest, TheFavouriteRewriteNeverTouchesAFileThatDidNotDecodeCleanly)
{
    // The name is valid UTF-8 but the prompt's byte makes the file fail to decode cleanly, so
    // setFavorite must refuse and leave every byte in place.
    const std::string bytes = "{ \"name\": \"\xc3\x84rger\", \"prompt\": \"\xe4\", \"favorite\": false, \"parameters\": { \"aEnvA\": 0.5 } }";
    const auto file = presetsFolder().getChildFile ("Aerger.json");
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    EXPECT_TRUE (PresetStore::setFavorite (file, true).failed());
    EXPECT_EQ (bytesOf (file), bytes) << "not one byte changed";

    // The scan still lists the file with its name and with the file's false favourite flag.
    const auto listed = PresetStore::scanPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].name, juce::String (juce::CharPointer_UTF8 ("\xc3\x84rger")));
    EXPECT_FALSE (listed[0].favorite);
}

TEST_F (PresetStoreTest, AnEscapedCharacterBeyondSixteenBitsSurvivesTheFavouriteRewrite)
{
    // "\\ud83c\\udfb9" is one character (a keyboard emoji) written as an escaped surrogate pair.
    const auto file = writeFile (presetsFolder().getChildFile ("pad.json"),
                                 R"({"name":"Pad \u00e4 \ud83c\udfb9 \ud83c","parameters":{"aEnvA":0.5}})");
    const juce::String expected (juce::CharPointer_UTF8 ("Pad \xc3\xa4 \xf0\x9f\x8e\xb9 \xef\xbf\xbd"));

    ASSERT_EQ (PresetStore::loadPresetFile (file).name, expected) << "a half without its partner reads as U+FFFD";
    // After the rewrite the name is unchanged: the escaped pair stays one character, and the lone
    // half stays U+FFFD.
    ASSERT_TRUE (PresetStore::setFavorite (file, true).wasOk());

    const auto reread = PresetStore::loadPresetFile (file);
    EXPECT_TRUE (reread.favorite);
    EXPECT_EQ (reread.name, expected);
}

//==============================================================================
TEST_F (PresetStoreTest, TheListPutsFavouritesFirstThenTheNewestThenFileNames)
{
    // Builds a preset's text. A null name or date leaves that member out, while the favourite
    // flag, prompt, tag and one parameter are always written.
    const auto entry = [] (const char* name, const char* created, bool favorite)
    {
        juce::String text = "{";
        if (name != nullptr)
            text << "\"name\":\"" << name << "\",";
        if (created != nullptr)
            text << "\"createdAt\":\"" << created << "\",";
        text << "\"favorite\":" << (favorite ? "true" : "false") << ",\"prompt\":\"p\",\"tags\":[\"t\"],\"parameters\":{\"filterCutoff\":1}}";
        return text;
    };

    const auto folder = presetsFolder();
    writeFile (folder.getChildFile ("old fav.json"), entry ("Old Favourite", "2020-01-01T00:00:00.000Z", true));
    writeFile (folder.getChildFile ("newer.json"), entry ("Newer", "2026-03-01T10:00:00.000+01:00", false));   // 09:00 UTC
    writeFile (folder.getChildFile ("half nine.json"), entry ("Half Nine", "2026-03-01T09:30:00.000Z", false));
    writeFile (folder.getChildFile ("newest.json"), entry ("Newest", "2026-03-02T00:00:00.000Z", false));
    writeFile (folder.getChildFile ("b tie.json"), entry ("b", "2025-01-01T00:00:00.000Z", false));
    writeFile (folder.getChildFile ("A tie.json"), entry ("A", "2025-01-01T00:00:00.000Z", false));
    writeFile (folder.getChildFile ("c tie.json"), entry ("c", "2025-01-01T00:00:00.000Z", false));
    writeFile (folder.getChildFile ("no date.json"), entry (nullptr, nullptr, false));
    writeFile (folder.getChildFile ("bad date.json"), entry ("Bad Date", "yesterday", false));
    writeFile (folder.getChildFile ("not json.json"), "this is not JSON");
    writeFile (folder.getChildFile ("UPPER.JSON"), entry ("Upper", nullptr, false));
    writeFile (folder.getChildFile ("readme.txt"), entry ("Not A Preset", nullptr, true));
    writeFile (folder.getChildFile ("sub").getChildFile ("nested.json"), entry ("Nested", nullptr, true));

    const auto presets = PresetStore::scanPresets();

    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);

    // Favourites come first. Then presets are ordered by creation time, newest first, comparing
    // instants, so "Newer" at 10:00+01:00 (09:00 UTC) falls after "Half Nine" at 09:30 UTC. Equal
    // dates go by file name. Then come the undated ones (no date, an unparsable date, unreadable
    // JSON) by file name ignoring case, so "UPPER.JSON" follows "not json.json". "readme.txt" and
    // the file in "sub" are not listed, leaving 11 of 13 files.
    EXPECT_EQ (names, (juce::StringArray { "Old Favourite", "Newest", "Half Nine", "Newer", "A", "b", "c",
                                           "Bad Date", "no date", "not json", "Upper" }));

    ASSERT_EQ (presets.size(), 11);
    EXPECT_EQ (presets[0].createdAt, juce::Time::fromISO8601 ("2020-01-01T00:00:00Z").toMilliseconds());
    EXPECT_EQ (presets[3].createdAt, juce::Time::fromISO8601 ("2026-03-01T09:00:00Z").toMilliseconds());
    EXPECT_TRUE (presets[0].favorite);
    EXPECT_EQ (presets[1].prompt, "p");
    EXPECT_EQ (presets[1].tags, juce::StringArray { "t" });
    EXPECT_EQ (presets[1].file, folder.getChildFile ("newest.json"));
    // "Bad Date" is at index 7, and its unparsable date reads as 0.
    EXPECT_EQ (presets[7].createdAt, 0);

    const auto& unreadable = presets[9];   // listed under its file name with nothing else
    EXPECT_EQ (unreadable.file, folder.getChildFile ("not json.json"));
    EXPECT_TRUE (unreadable.prompt.isEmpty());
    EXPECT_TRUE (unreadable.tags.isEmpty());

    // juce::Array's operator[] returns a default-constructed element outside its range, so both -1
    // and size() give an empty entry.
    for (const int outside : { -1, presets.size() })
    {
        const auto empty = presets[outside];
        EXPECT_TRUE (empty.name.isEmpty() && empty.prompt.isEmpty() && empty.tags.isEmpty());
        EXPECT_EQ (empty.file, juce::File());
        EXPECT_EQ (empty.createdAt, 0);
        EXPECT_FALSE (empty.favorite);
    }

}

TEST_F (PresetStoreTest, AMissingFolderListsNothing)
{
    ASSERT_TRUE (presetsFolder().deleteRecursively());
    // A missing folder gives an empty list rather than a failure.
    EXPECT_TRUE (PresetStore::scanPresets().isEmpty());
}

TEST_F (PresetStoreTest, AHugeFileIsListedUnderItsFileNameOnly)
{
    // The prompt alone holds maxPresetFileBytes characters, so the file is over the limit. The
    // scan lists it as "huge" without taking its favourite flag or date.
    juce::String huge = R"({"name":"Huge","favorite":true,"createdAt":"2026-01-01T00:00:00Z","prompt":")";
    huge << juce::String::repeatedString ("x", (int) PresetStore::maxPresetFileBytes) << R"(","parameters":{"filterCutoff":1}})";
    writeFile (presetsFolder().getChildFile ("huge.json"), huge);

    const auto presets = PresetStore::scanPresets();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].name, "huge");
    EXPECT_FALSE (presets[0].favorite);
    EXPECT_EQ (presets[0].createdAt, 0);
}

//==============================================================================
// Files where a preset file is looked for that name no regular file, or a huge one.

TEST_F (PresetStoreTest, WhatNamesNoRegularFileOrAHugeOneIsListedUnreadableAtOnce)
{
    // A preset saved the normal way; its date puts it before the undated odd entry.
    ASSERT_TRUE (PresetStore::savePreset ("Real", "mine", somePatch, {}, false).wasOk());
    const auto real = presetsFolder().getChildFile ("Real.json");
    const auto realBytes = bytesOf (real);

    // If read, this text would make "evil.json" a dated favourite named "Evil", so any of these
    // fields in the listing would show the odd file was read.
    const juce::String text = R"({"name":"Evil","prompt":"p","favorite":true,"tags":["t"],)"
                              R"("createdAt":"2030-01-01T00:00:00.000Z","parameters":{"filterCutoff":1}})";
    const auto evil = presetsFolder().getChildFile ("evil.json");

    for (const auto& odd : testing_support::oddFiles())
    {
        SCOPED_TRACE (odd.what);
        ASSERT_TRUE (odd.make (evil, text));

        juce::Array<PresetInfo> listed;
        PresetData loaded;
        auto favourite = juce::Result::ok();
        // The scan, the load and the favourite rewrite all run inside the same time and memory
        // limits.
        const auto call = testing_support::callWithinLimits ([&]
        {
            listed = PresetStore::scanPresets();
            loaded = PresetStore::loadPresetFile (evil);
            favourite = PresetStore::setFavorite (evil, true);
        }, 5000, evil);

        EXPECT_LT (call.seconds, 1.0);
        EXPECT_LT (call.memoryGrowth, 64 << 20);

        // Listed under its file name, not a favourite, no date (so after the dated preset).
        ASSERT_EQ (listed.size(), 2);
        EXPECT_EQ (listed[0].file, real);
        EXPECT_EQ (listed[1].file, evil);
        EXPECT_EQ (listed[1].name, "evil");
        EXPECT_EQ (listed[1].prompt, "");
        EXPECT_FALSE (listed[1].favorite);
        EXPECT_EQ (listed[1].createdAt, 0);
        EXPECT_TRUE (listed[1].tags.isEmpty());

        EXPECT_FALSE (loaded.ok);
        // The load's error tells files over the size limit apart from the others through the two
        // messages.
        EXPECT_EQ (loaded.error, odd.tooLarge ? PresetStore::tooLargeMessage : PresetStore::unreadableMessage);
        EXPECT_TRUE (loaded.patch.values.empty());
        EXPECT_TRUE (favourite.failed());

        // Nothing else changed.
        EXPECT_EQ (bytesOf (real), realBytes);
        EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Real.json", "evil.json" }));
        // Each odd file is removed before the next one is made at the same path.
        ASSERT_TRUE (evil.deleteFile());
    }

   #if ! JUCE_WINDOWS   // a link needs extra rights there
    // A link to a regular preset file reads as that file does.
    const auto target = writeFile (scratchFolder().getChildFile ("elsewhere.json"), text);
    // A link to a regular file is read through, so "Evil" is a favourite and lists first.
    ASSERT_TRUE (testing_support::makeLink (evil, target));
    const auto listed = PresetStore::scanPresets();
    ASSERT_EQ (listed.size(), 2);
    EXPECT_EQ (listed[0].name, "Evil");
    EXPECT_TRUE (listed[0].favorite);
    EXPECT_TRUE (PresetStore::loadPresetFile (evil).ok);
   #endif
}

//==============================================================================
// Temporary files of saves that never ended.

TEST_F (PresetStoreTest, LeftoverTemporaryFilesAreNeverListedAndTheStartupJobRemovesOldOnes)
{
    struct Case
    {
        const char* fileName;
        bool leftover;   // a temporary file of a save that never ended
        bool fresh;      // modified just now (a save in another instance may still be writing it)
    };

    // A leftover is named with a dot, the target file name, "_temp", eight lower-case hex digits
    // and ".tmp". That adds 18 bytes to the file name, the allowance the sanitiser keeps for
    // four-byte letters.
    const Case cases[] = {
        { ".Race.json_temp0123abcd.tmp", true, false },        // as a save names them
        { "..factory_installed_tempdeadbeef.tmp", true, true },
        { ".Race.json_temp0123ABCD.tmp", false, false },       // a save writes lower-case digits
        { ".Race.json_temp0123abc.tmp", false, false },        // seven digits
        { "Race.json_temp0123abcd.tmp", false, false },        // not hidden
        { "._temp0123abcd.tmp", false, false },                // no name before "_temp"
        { "Race.json", false, false },
        { ".hidden.json", false, false },                       // a hidden preset is a preset
        // Every ".json" file is a preset, also one named as earlier versions named their temporary
        // files: it may be the user's own.
        { ".My Lead_tempCAFE.json", false, false },
        { ".Race_temp1a2b3c4d.json", false, false },
        { ".My Pad_temp0.JSON", false, false },
        { "Race_temp1a2b.json", false, false },
    };

    const juce::String text = R"({"name":"Race","parameters":{"filterCutoff":100}})";
    const auto tenMinutesAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    // The kept list starts with the marker written below, which the start-up job leaves in place.
    std::vector<std::string> expectedListed, expectedKept { FactoryPresetInstaller::markerFileName };

    for (const auto& c : cases)
    {
        const auto file = writeFile (presetsFolder().getChildFile (c.fileName), text);
        // Stale files get a time ten minutes back. Fresh ones keep their write time, so the job
        // must leave them.
        if (! c.fresh)
        {
            ASSERT_TRUE (file.setLastModificationTime (tenMinutesAgo));
        }

        EXPECT_EQ (PresetStore::isTemporaryFileName (c.fileName), c.leftover) << c.fileName;

        // Every non-leftover ending in ".json", in any case, is listed. The ".tmp" look-alikes
        // that are not leftovers are kept but not listed.
        if (! c.leftover && juce::String (c.fileName).endsWithIgnoreCase (".json"))
            expectedListed.push_back (c.fileName);
        if (! c.leftover || c.fresh)
            expectedKept.push_back (c.fileName);
    }

    std::vector<std::string> listed;
    for (const auto& preset : PresetStore::scanPresets())
        listed.push_back (preset.file.getFileName().toStdString());
    // Both lists are sorted, since only membership is checked here, not the scan's order.
    std::sort (listed.begin(), listed.end());
    std::sort (expectedListed.begin(), expectedListed.end());
    EXPECT_EQ (listed, expectedListed);

    // The start-up job (with a current marker, so that it installs nothing).
    writeFile (presetsFolder().getChildFile (FactoryPresetInstaller::markerFileName), FactoryPresetInstaller::markerText);
    {
        // Constructing the processor starts the start-up job, and pumping messages lets it run
        // exactly once. The processor is destroyed at the end of this scope, before the folder is
        // checked.
        TonvikAudioProcessor processor;
        testing_support::pumpMessages();
        ASSERT_EQ (processor.startupJobRuns.load(), 1);
    }

    std::sort (expectedKept.begin(), expectedKept.end());
    // Only the stale leftovers are gone; fresh leftovers, look-alikes and presets remain.
    EXPECT_EQ (namesIn (presetsFolder()), expectedKept);

    // The user's hidden preset, old enough for any leftover, still loads.
    const auto users = PresetStore::loadPresetFile (presetsFolder().getChildFile (".My Lead_tempCAFE.json"));
    EXPECT_TRUE (users.ok);
    EXPECT_EQ (users.name, "Race");
}

namespace
{
// The home folder is handed to the child through VE1_TEST_SHARED_HOME.
juce::File sharedHome() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
// The child creates this file after its first complete save, and the parent waits for it.
juce::File savingSignal() { return sharedHome().getChildFile ("saving"); }
// 14 characters times 65,536 gives 917,504 characters.
const juce::String racePrompt = juce::String::repeatedString ("a long prompt ", 64 * 1024);   // about 900 KB
} // namespace

// Run only as a child process of the test below: saves one large preset again and again until it is
// killed. The file's bytes are made once (as the save makes them: the text has "\r\n" line ends
// already), so that the child spends nearly all its time writing the file.
TEST (PresetStoreChildProcess, DISABLED_SavesUntilKilled)
{
    // The first save creates the file the normal way; the loop then rewrites the same bytes
    // through replaceFileContent alone.
    ASSERT_TRUE (PresetStore::savePreset ("Race", racePrompt, somePatch, {}, false).wasOk());
    const auto file = PresetStore::getPresetsDirectory().getChildFile ("Race.json");
    const auto text = PresetStore::presetToJson ("Race", racePrompt, somePatch, {}, false);
    // Every '\n' must belong to a "\r\n": once all "\r\n" pairs are removed, no '\n' may remain.
    ASSERT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // Signalling only after a whole save means every kill finds a complete "Race.json" already
    // there.
    ASSERT_TRUE (savingSignal().create().wasOk());

    // Bounded to one minute, so a child that is never killed still ends.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < deadline)
        PresetStore::replaceFileContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

TEST_F (PresetStoreTest, ASaveKilledHalfwayLeavesNothingTheScanLists)
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // A fixed seed gives the same kill delays on every run.
    juce::Random random (36);
    int leftovers = 0;

    // Runs up to 60 kills, and stops early once two temporary files lie in the folder.
    for (int kill = 0; kill < 60 && leftovers < 2; ++kill)
    {
        // Removes the previous child's signal, so the wait below sees only this child's.
        savingSignal().deleteFile();
       #if JUCE_WINDOWS
        _putenv_s ("VE1_TEST_SHARED_HOME", sharedHome().getFullPathName().toRawUTF8());
       #else
        // The variable is set only around start, so the child inherits it and the parent's
        // environment is restored right after.
        setenv ("VE1_TEST_SHARED_HOME", sharedHome().getFullPathName().toRawUTF8(), 1);
       #endif
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray { executable.getFullPathName(), "--gtest_filter=PresetStoreChildProcess.*",
                                                              "--gtest_also_run_disabled_tests" }, 0);
       #if JUCE_WINDOWS
        _putenv_s ("VE1_TEST_SHARED_HOME", "");
       #else
        unsetenv ("VE1_TEST_SHARED_HOME");
       #endif
        ASSERT_TRUE (started);

        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        // Waits for the signal, and fails if the child ends first or a minute passes.
        while (! savingSignal().exists())
        {
            ASSERT_TRUE (child.isRunning()) << "the child ended before it saved";
            ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "the child did not start saving";
            juce::Thread::sleep (1);
        }

        // A delay of 0 to 19 ms spreads the kills over different points of the write.
        juce::Thread::sleep (random.nextInt (20));
        ASSERT_TRUE (child.kill());
        ASSERT_TRUE (child.waitForProcessToFinish (10000));

        leftovers = 0;
        // Counts every temporary file now in the folder, whether left by this kill or an earlier
        // one.
        for (const auto& file : presetsFolder().findChildFiles (juce::File::findFiles, false, "*"))
            leftovers += PresetStore::isTemporaryFileName (file.getFileName()) ? 1 : 0;
    }
    savingSignal().deleteFile();

    // At least one kill must have interrupted a write, or the checks below would show nothing.
    ASSERT_GT (leftovers, 0) << "no kill ended a save halfway";

    // The preset itself is whole, and it is all the scan lists.
    const auto listed = PresetStore::scanPresets();
    // Temporary files remain in the folder, yet the scan lists only "Race.json", and it loads
    // whole with the full prompt.
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].file.getFileName(), "Race.json");
    const auto loaded = PresetStore::loadPresetFile (listed[0].file);
    EXPECT_TRUE (loaded.ok);
    EXPECT_EQ (loaded.prompt, racePrompt);
}
