// Importing a single preset file into the presets folder under its preset name.

#include "PresetTestSupport.h"

#include "presets/PresetImport.h"
#include "support/OddFiles.h"

using preset_tests::PresetFolderTest;

// Each test starts from an empty presets folder, as the exact listings at the ends of the tests
// require.
class PresetImport : public PresetFolderTest {};

TEST_F (PresetImport, EachExtensionIsCopiedByteForByteUnderItsPresetName)
{
    // Each case gives a source file name, its exact bytes, and the name the copy must get in the
    // presets folder. That name is the sanitised "name" member plus ".json". When there is no
    // "name" member it is the source's file name without its extension, so "my_pad.qx1preset"
    // becomes "my_pad.json".
    struct Case { const char* source; const char* text; const char* target; };
    const Case cases[] = {
        { "exported.qx1preset", "{\"name\":\"Deep Bass\",\"favorite\":true,\"factory\":true,\"parameters\":{\"filterCutoff\":90}}", "Deep Bass.json" },
        { "whatever.json", "{\r\n  \"name\": \"Lead/1\",\r\n  \"parameters\": {}\r\n}", "Lead_1.json" },   // no values: still imported
        { "my_pad.qx1preset", "{\"parameters\":{\"filterCutoff\":1}}", "my_pad.json" },                      // no name: the file name
        { "Upper.JSON", "{\"name\":\"Upper\",\"parameters\":{\"filterCutoff\":1}}", "Upper.json" },
    };

    // All cases import into the same folder, so the four targets must differ, or a later case
    // would replace an earlier one and the final listing would come up short.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        const auto source = writeFile (scratchFolder().getChildFile (c.source), c.text);

        const auto imported = importPresetFile (source);

        EXPECT_EQ (imported, presetsFolder().getChildFile (c.target));
        // The copy equals the source byte for byte. The "\r\n" line ends and the "favorite" and
        // "factory" members stay as written, so an import does not rewrite the file the way a save
        // does.
        EXPECT_EQ (bytesOf (imported), std::string (c.text));
        EXPECT_EQ (bytesOf (source), std::string (c.text));   // the source stays where it was
    }

    EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Deep Bass.json", "Lead_1.json", "Upper.json", "my_pad.json" }));
}

TEST_F (PresetImport, ImportingOverAPresetOfTheSameNameReplacesIt)
{
    // A saved preset named "Deep Bass" already occupies "Deep Bass.json", the target of the import
    // below.
    ASSERT_TRUE (PresetStore::savePreset ("Deep Bass", "old", { { "filterCutoff", 50.0f } }, {}, false).wasOk());

    const auto text = "{\"name\":\"Deep Bass\",\"prompt\":\"new\",\"parameters\":{\"filterCutoff\":900}}";
    const auto imported = importPresetFile (writeFile (scratchFolder().getChildFile ("x.qx1preset"), text));

    EXPECT_EQ (imported, presetsFolder().getChildFile ("Deep Bass.json"));
    EXPECT_EQ (bytesOf (imported), std::string (text));
    // One file, not two: the import overwrote the saved preset rather than choosing another name.
    EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Deep Bass.json" }));
}

TEST_F (PresetImport, AFileAlreadyInTheFolderUnderItsOwnNameIsReturnedAsItIs)
{
    ASSERT_TRUE (PresetStore::savePreset ("Pad", "p", { { "filterCutoff", 50.0f } }, {}, false).wasOk());
    const auto file = presetsFolder().getChildFile ("Pad.json");
    const auto before = bytesOf (file);

    // Importing a file that already sits in the folder under its own name returns that same file,
    // and makes no copy onto itself.
    EXPECT_EQ (importPresetFile (file), file);
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Pad.json" }));
}

TEST_F (PresetImport, FilesThatAreNoPresetAreNotImported)
{
    // The prompt alone holds maxPresetFileBytes characters, so the JSON around it pushes the file
    // past the limit.
    juce::String huge = R"({"name":"Huge","prompt":")";
    huge << juce::String::repeatedString ("x", (int) PresetStore::maxPresetFileBytes) << R"(","parameters":{"filterCutoff":1}})";

    struct Case { const char* what; juce::File source; };
    const auto folder = scratchFolder();
    folder.getChildFile ("folder.json").createDirectory();

    // Each case must come back as an empty juce::File. An empty, all-space or null name is refused
    // here, while a file with no "name" member at all falls back to its file name, as in the first
    // test.
    const Case cases[] = {
        { "no file chosen", juce::File() },
        { "missing", folder.getChildFile ("missing.json") },
        { "a folder", folder.getChildFile ("folder.json") },
        { "not JSON", writeFile (folder.getChildFile ("text.json"), "hello") },
        { "an array", writeFile (folder.getChildFile ("array.qx1preset"), "[{\"name\":\"A\"}]") },
        { "an empty name", writeFile (folder.getChildFile ("named.json"), "{\"name\":\"\",\"parameters\":{\"filterCutoff\":1}}") },
        { "a name of spaces", writeFile (folder.getChildFile ("spaces.json"), "{\"name\":\"   \",\"parameters\":{\"filterCutoff\":1}}") },
        { "a null name", writeFile (folder.getChildFile ("null.json"), "{\"name\":null,\"parameters\":{\"filterCutoff\":1}}") },
        { "too large", writeFile (folder.getChildFile ("huge.json"), huge) },
        { "nested too deep", writeFile (folder.getChildFile ("deep.json"), "{\"name\":\"Deep\",\"x\":" + juce::String::repeatedString ("[", 50000)) },
    };

    // The unterminated nesting of 50,000 brackets and the oversized file are refused like the
    // plain failures, and nothing reaches the presets folder.
    for (const auto& c : cases)
        EXPECT_EQ (importPresetFile (c.source), juce::File()) << c.what;

    EXPECT_TRUE (namesIn (presetsFolder()).empty());
}

TEST_F (PresetImport, ASourceThatIsNoRegularFileOrAHugeOneIsNotImportedAtOnce)
{
    const juce::String text = R"({"name":"Evil","parameters":{"filterCutoff":1}})";
    const auto source = scratchFolder().getChildFile ("evil.json");

    // oddFiles() gives named ways to make the source something other than a small regular file.
    // Each must be refused within one second and 64 << 20 = 67,108,864 bytes of memory growth.
    for (const auto& odd : testing_support::oddFiles())
    {
        SCOPED_TRACE (odd.what);
        ASSERT_TRUE (odd.make (source, text));

        // Starts non-empty, so the empty result checked below proves the call returned and
        // assigned it.
        juce::File imported { "/not/empty" };
        const auto call = testing_support::callWithinLimits ([&] { imported = importPresetFile (source); }, 5000, source);

        EXPECT_LT (call.seconds, 1.0);
        EXPECT_LT (call.memoryGrowth, 64 << 20);
        EXPECT_EQ (imported, juce::File());
        EXPECT_TRUE (namesIn (presetsFolder()).empty());
        // A refused source stays in place: the import neither moves nor deletes it.
        EXPECT_TRUE (source.exists());
    }

   #if ! JUCE_WINDOWS   // a link needs extra rights there
    // A link to a regular file is imported as that file.
    const auto target = writeFile (scratchFolder().getChildFile ("elsewhere.txt"), text);
    // The source is now a link to elsewhere.txt. The copy is named after the JSON's "name", and
    // the target's ".txt" extension does not stop the import.
    ASSERT_TRUE (testing_support::makeLink (source, target));
    const auto imported = importPresetFile (source);
    EXPECT_EQ (imported, presetsFolder().getChildFile ("Evil.json"));
    EXPECT_EQ (bytesOf (imported), text.toStdString());
   #endif
}

TEST_F (PresetImport, NoPresetsFolderMeansNoImport)
{
    const auto source = writeFile (scratchFolder().getChildFile ("a.json"), "{\"name\":\"A\",\"parameters\":{\"filterCutoff\":1}}");
    // With the presets folder gone the import fails and, as the next check requires, does not
    // create the folder.
    ASSERT_TRUE (presetsFolder().deleteRecursively());

    EXPECT_EQ (importPresetFile (source), juce::File());
    EXPECT_FALSE (presetsFolder().exists());
}

TEST_F (PresetImport, AFailedCopyKeepsThePresetAlreadyThere)
{
   #if JUCE_LINUX || JUCE_MAC
    ASSERT_TRUE (PresetStore::savePreset ("Deep Bass", "old", { { "filterCutoff", 50.0f } }, {}, false).wasOk());
    const auto existing = presetsFolder().getChildFile ("Deep Bass.json");
    const auto before = bytesOf (existing);

    juce::String text = "{\"name\":\"Deep Bass\",\"prompt\":\"";
    // Twelve characters repeated 800 times make a 9,600-character prompt, well beyond the old
    // file's size plus the 1,024 bytes allowed below.
    text << juce::String::repeatedString ("long prompt ", 800) << "\",\"parameters\":{\"filterCutoff\":900}}";
    const auto source = writeFile (scratchFolder().getChildFile ("big.qx1preset"), text);

    juce::File imported { "/not/empty" };
    {
        // The copy can't be completed whatever this process's permissions (root included).
        preset_tests::ScopedFileSizeLimit limit ((rlim_t) before.size() + 1024);
        // GTEST_SKIP returns from the test body, so no import runs when the limit could not be
        // set.
        if (! limit.active)
            GTEST_SKIP() << "the file size limit can't be set here";
        imported = importPresetFile (source);
    }

    // The cut-off copy reports failure with an empty file, and the old preset keeps its bytes.
    EXPECT_EQ (imported, juce::File());
    EXPECT_EQ (bytesOf (existing), before);
    EXPECT_EQ (namesIn (presetsFolder()), (std::vector<std::string> { "Deep Bass.json" }));   // no temporary file left
   #else
    GTEST_SKIP() << "needs a per-process file size limit";
   #endif
}
