// The editor's preset actions: save through the dialog, step, load, import and export. The file
// choosers are never opened: a recording launcher takes their place and the tests give the answer.

#include "editor/WidgetTestSupport.h"
#include "presets/PresetTestSupport.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/TestHelpers.h"

#include "presets/FactoryPresetInstaller.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

/** Tests that put windows of their own on the desktop. */
#define VE1_NEEDS_DESKTOP_WINDOWS() VE1_REQUIRE_DESKTOP_WINDOWS()

using Access = EditorTestAccess;
using testing_support::EditorHarness;

namespace
{
/** What the editor asked of its file chooser. */
struct RecordedChooser
{
    // Overwritten on each launch, so it holds only the most recent request.
    TonvikAudioProcessorEditor::ChooserRequest request;
    // The editor's callback for the user's pick. Tests call it to play the answer, and an empty
    // File stands for a dismissed chooser.
    std::function<void (const juce::File&)> answer;
    // Lets a test check that one action opened exactly one chooser.
    int launches = 0;
};

/** The six default knobs of each engine (identifier and caption), by the engine's choice index. */
struct DefaultKnobs
{
    // Used only in failure messages.
    const char* engine;
    std::array<std::pair<const char*, const char*>, 6> knobs;
};

// knobsOf indexes this array by engine number. The import test's "engine":4 expects the Additive
// row, so the row order must follow the engine parameter's choices.
const DefaultKnobs defaultKnobs[] = {
    { "Subtractive", { { { "filterCutoff", "Darkness" }, { "filterReso", "Bite" }, { "driveAmount", "Grit" },
                         { "aEnvA", "Attack" }, { "aEnvR", "Release" }, { "fxReverbMix", "Space" } } } },
    { "FM", { { { "fmFeedback", "Noise" }, { "fmOp1Level", "Depth" }, { "fmOp2Ratio", "Color" },
                { "aEnvA", "Attack" }, { "aEnvR", "Release" }, { "fxReverbMix", "Space" } } } },
    { "KarplusStrong", { { { "ksExcite", "Pluck" }, { "ksDecay", "Sustain" }, { "ksDamping", "Softness" },
                           { "ksBrightness", "Air" }, { "ksBodyMix", "Body" }, { "fxReverbMix", "Space" } } } },
    { "Granular", { { { "grSize", "Grain" }, { "grDensity", "Density" }, { "grPosition", "Scan" },
                      { "grPitchSpread", "Spread" }, { "grEnvShape", "Shape" }, { "fxReverbMix", "Space" } } } },
    { "Additive", { { { "addBrightness", "Brightness" }, { "addInharmonicity", "Detune" }, { "addEvenOddMix", "Balance" },
                      { "addDriftAmount", "Drift" }, { "addPartialSpread", "Spread" }, { "fxReverbMix", "Space" } } } },
};

/** The engine index a factory preset sets (its first pair). */
int factoryEngine (const juce::String& name)
{
    // Linear search by exact name. The first preset with that name wins.
    for (const auto& preset : getFactoryPresets())
        if (name == preset.name)
        {
            // The engine is read from the first pair, so a factory preset whose first pair is not
            // "engine" fails here.
            EXPECT_STREQ (preset.params.front().first, "engine");
            return (int) preset.params.front().second;
        }
    // Returns 0 so that defaultKnobs[0] is still a valid index. The caller then reports a knob
    // mismatch instead of reading out of range.
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}

/** "id caption" of each knob, left to right. */
juce::StringArray knobsShown (TonvikAudioProcessorEditor& e)
{
    juce::StringArray shown;
    for (auto* k : Access::knobGrid (e).knobs)
        shown.add (k->paramId + " " + k->label);
    return shown;
}

// No bounds check: engine must be 0 to 4.
juce::StringArray knobsOf (int engine)
{
    juce::StringArray expected;
    for (const auto& [id, caption] : defaultKnobs[engine].knobs)
        expected.add (juce::String (id) + " " + caption);
    return expected;
}

float plainValue (TonvikAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    // getValue is normalised; convertFrom0to1 maps it back to the parameter's own units, such as
    // the cutoff in Hz.
    return param->convertFrom0to1 (param->getValue());
}

class PresetActions : public preset_tests::PresetFolderTest
{
protected:
    void SetUp() override
    {
        PresetFolderTest::SetUp();
        harness = std::make_unique<EditorHarness>();
        // The processor's start-up job installs the factory presets: let it finish, then start empty.
        testing_support::pumpMessages (50);
        // Removes whatever the install wrote, so each test starts with both folders empty. The
        // next two lines recreate them.
        clearFolders();
        ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
        ASSERT_TRUE (scratchFolder().createDirectory().wasOk());
        // Stands in for the real chooser. It only records, so no dialog opens and the editor's
        // callback runs only when a test calls chooser.answer.
        Access::setChooserLauncher (editor(), [this] (juce::FileChooser&, const TonvikAudioProcessorEditor::ChooserRequest& request,
                                                      std::function<void (const juce::File&)> answer)
        {
            chooser.request = request;
            chooser.answer = std::move (answer);
            ++chooser.launches;
        });
    }

    void TearDown() override
    {
        // The editor and processor go first. The pump then handles messages they left queued,
        // before the base class removes the folders.
        harness.reset();
        testing_support::pumpMessages (10);
        PresetFolderTest::TearDown();
    }

    TonvikAudioProcessorEditor& editor() { return harness->editor(); }
    TonvikAudioProcessor& processor() { return harness->processor(); }
    HeaderTransport& transport() { return Access::transport (editor()); }
    StatusBanner& banner() { return Access::statusBanner (editor()); }

    /** A preset file written by hand, so that its creation time (and so its place in the list) is known. */
    static juce::File writePreset (const juce::String& fileName, const juce::String& name, const juce::String& createdAt,
                                   float cutoff = 1000.0f, bool favourite = false)
    {
        // The JSON is built by hand. createdAt decides the list position, and the prompt "p " +
        // name is what the step tests expect in lastPrompt after loading.
        juce::String text;
        text << "{\"name\":" << juce::JSON::toString (name) << ",\"prompt\":\"p " << name << "\",\"createdAt\":\""
             << createdAt << "\",\"favorite\":" << (favourite ? "true" : "false")
             << ",\"tags\":[],\"parameters\":{\"filterCutoff\":" << cutoff << "}}";
        return writeFile (presetsFolder().getChildFile (fileName), text);
    }

    /** Opens the save dialog from the header's Save button, types into it and presses its Save button. */
    void saveThroughDialog (const juce::String& name, const juce::String& tags, const char* button = "Save",
                            const char* snapshotName = nullptr)
    {
        EditorHarness::click (transport().saveButton);
        auto* dialog = Access::saveDialog (editor());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Save Preset");
        EXPECT_TRUE (dialog->isCurrentlyModal());
        ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
        ASSERT_NE (dialog->getTextEditor ("tags"), nullptr);
        // The dialog must open with an empty name box each time; the helper sets its text rather
        // than appending.
        EXPECT_TRUE (dialog->getTextEditor ("name")->isEmpty());
        EXPECT_EQ (dialog->getTextEditor ("name")->getPasswordCharacter(), (juce::juce_wchar) 0);
        dialog->getTextEditor ("name")->setText (name);
        dialog->getTextEditor ("tags")->setText (tags);
        if (snapshotName != nullptr)
            testing_support::saveSnapshot (testing_support::paintToImage (*dialog), snapshotName);
        // The button is chosen by its caption, so a test passes "Cancel" to dismiss without
        // saving.
        dialog->triggerButtonClick (button);
        // Lets the dialog's close and the save run before the checks that follow.
        testing_support::pumpMessages (30);
        // The dialog is gone after either button.
        EXPECT_EQ (Access::saveDialog (editor()), nullptr);
    }

    // Held by pointer so that TearDown can destroy it at a chosen moment and a test can close the
    // editor early.
    std::unique_ptr<EditorHarness> harness;
    RecordedChooser chooser;
};
} // namespace

TEST (PresetActionTags, SplitAtCommasOutsideQuotes)
{
    struct Row { const char* text; std::vector<const char*> tags; };
    // Trace of the first row: "bass" and "warm" are trimmed, the empty piece between ",," is
    // dropped, and the quoted part keeps its comma and its quotes.
    const Row rows[] = {
        { R"(bass,  warm  ,, "dark, deep")", { "bass", "warm", R"("dark, deep")" } },
        { "", {} },
        { " , ,", {} },
        { "pad, pad", { "pad", "pad" } },          // duplicates stay, in the order typed
        { "Lead", { "Lead" } },
        { R"("a,b,c)", { R"("a,b,c)" } },          // an unclosed quote keeps the rest together
    };

    for (const auto& row : rows)
    {
        juce::StringArray expected;
        for (auto* t : row.tags)
            expected.add (t);
        // splitTags is static, so it is tested without an editor.
        EXPECT_EQ (TonvikAudioProcessorEditor::splitTags (row.text), expected) << row.text;
    }
}

TEST_F (PresetActions, SaveWritesNameTagsPromptAndValues)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    testing_support::setParameter (processor().parameters, "filterCutoff", 1234.0f);
    processor().lastPrompt = "deep warm bass";

    // The name is padded with blanks. The file "Warm Bass.json" and the stored name both show that
    // the blanks are trimmed.
    saveThroughDialog ("  Warm Bass  ", R"(bass,  warm  ,, "dark, deep")", "Save", "save-preset-dialog");

    const auto file = presetsFolder().getChildFile ("Warm Bass.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto data = PresetStore::loadPresetFile (file);
    ASSERT_TRUE (data.ok);
    EXPECT_EQ (data.name, "Warm Bass");
    EXPECT_EQ (data.prompt, "deep warm bass");
    EXPECT_EQ (data.tags, juce::StringArray ({ "bass", "warm", R"("dark, deep")" }));
    EXPECT_FALSE (data.favorite);
    EXPECT_NEAR (data.patch.values.at ("filterCutoff"), 1234.0f, 1.0f);
    // The saved patch holds as many values as a full snapshot, so every captured parameter was
    // written, not only the one changed here.
    EXPECT_EQ (data.patch.values.size(), captureSnapshot (processor().parameters, "x").values.size());

    EXPECT_EQ (transport().getPresetName(), "Warm Bass");
    // After a save, the editor treats the new file as the current preset for stepping.
    EXPECT_EQ (Access::currentPresetFile (editor()), file);
    EXPECT_FALSE (banner().isVisible());
}

TEST_F (PresetActions, TheSaveDialogsBoxesTakeAtMost256CharactersOfNameAnd1000OfTags)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    EditorHarness::click (transport().saveButton);
    auto* dialog = Access::saveDialog (editor());
    ASSERT_NE (dialog, nullptr);

    // Pasted (or typed) text goes in at the caret, as far as each box takes it.
    auto* name = dialog->getTextEditor ("name");
    auto* tags = dialog->getTextEditor ("tags");
    name->insertTextAtCaret (juce::String::repeatedString ("N", 300));
    // 600 copies of "ab," make 1800 characters, and the box keeps the first 1000. That is 333 full
    // "ab," groups (999 characters) plus one "a".
    tags->insertTextAtCaret (juce::String::repeatedString ("ab,", 600));
    EXPECT_EQ (name->getText().length(), 256);
    EXPECT_EQ (tags->getText().length(), 1000);

    dialog->triggerButtonClick ("Save");
    testing_support::pumpMessages (30);

    // scanPresets reads the folder back, so these checks see what was written to disk, not what
    // the boxes held.
    const auto listed = PresetStore::scanPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].name, juce::String::repeatedString ("N", 256));
    EXPECT_EQ (listed[0].tags.size(), 334);   // 333 times "ab", then the "a" the box had room for
    EXPECT_EQ (listed[0].tags[333], "a");
    EXPECT_FALSE (banner().isVisible());
}

TEST_F (PresetActions, SaveUnderAnExistingNameReplacesThatPreset)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    // The old file is a favourite with a cutoff of 500, so the checks below can tell the old
    // content from the new.
    const auto old = writePreset ("Warm Bass.json", "Warm Bass", "2020-01-01T00:00:00Z", 500.0f, true);
    testing_support::setParameter (processor().parameters, "filterCutoff", 4321.0f);

    saveThroughDialog ("Warm Bass", "");

    // Exactly one file remains: the save wrote into the existing file instead of adding a second
    // one.
    EXPECT_EQ (namesIn (presetsFolder()), std::vector<std::string> { "Warm Bass.json" });
    const auto data = PresetStore::loadPresetFile (old);
    EXPECT_NEAR (data.patch.values.at ("filterCutoff"), 4321.0f, 1.0f);
    // The favourite flag is not carried over from the replaced file.
    EXPECT_FALSE (data.favorite);
    EXPECT_EQ (Access::currentPresetFile (editor()), old);
}

TEST_F (PresetActions, TwoPresetsOfOneNamePointAtTheLaterInTheList)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    // "Twin.json" is rewritten by the save (newest); the other keeps the name, older. The list is
    // newest first, so the other one comes later and wins.
    writePreset ("other twin.json", "Twin", "2020-01-01T00:00:00Z");
    saveThroughDialog ("Twin", "");
    // Both files are named "Twin", and the current file is the one found later in the newest-first
    // list.
    EXPECT_EQ (Access::currentPresetFile (editor()), presetsFolder().getChildFile ("other twin.json"));
}

TEST_F (PresetActions, EmptyNameOrCancelSavesNothing)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    // A name of blanks only counts as empty after trimming, so nothing is saved.
    saveThroughDialog ("    ", "tag");
    // With Cancel, nothing is saved even though a name was typed.
    saveThroughDialog ("Named", "tag", "Cancel");

    EXPECT_TRUE (namesIn (presetsFolder()).empty());
    EXPECT_FALSE (banner().isVisible());
    EXPECT_EQ (transport().getPresetName(), juce::String());
    EXPECT_EQ (Access::currentPresetFile (editor()), juce::File());
}

#if JUCE_LINUX || JUCE_MAC
// Relies on read-only folders and a per-process file-size limit, which are available on these
// platforms only.
TEST_F (PresetActions, FailedSaveShowsBannerAndKeepsTheOldFile)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    const auto old = writePreset ("Keep.json", "Keep", "2020-01-01T00:00:00Z", 500.0f);
    const auto before = bytesOf (old);

    {
        // Read-only for ordinary users; the size cap makes the write fail for root as well.
        old.getParentDirectory().setReadOnly (true, false);
        // A 16-byte cap makes the write fail even where the read-only folder does not stop it.
        preset_tests::ScopedFileSizeLimit limit (16);
        ASSERT_TRUE (limit.active);
        saveThroughDialog ("Keep", "");
        // Write access is restored inside the block, before the size limit ends, so the folder can
        // be cleaned up in TearDown.
        old.getParentDirectory().setReadOnly (false, false);
    }

    EXPECT_TRUE (banner().isVisible());
    EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
    EXPECT_EQ (banner().getMessage(), "Save failed: Could not write preset file");
    // The old file's bytes are unchanged after the failed write.
    EXPECT_EQ (bytesOf (old), before);
    EXPECT_EQ (namesIn (presetsFolder()), std::vector<std::string> { "Keep.json" });
    // A failed save leaves the preset name and the current file unset.
    EXPECT_EQ (transport().getPresetName(), juce::String());
    EXPECT_EQ (Access::currentPresetFile (editor()), juce::File());
}
#endif

TEST_F (PresetActions, SaveDialogAnsweredAfterTheEditorClosedDoesNothing)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    EditorHarness::click (transport().saveButton);
    ASSERT_NE (Access::saveDialog (editor()), nullptr);
    Access::saveDialog (editor())->getTextEditor ("name")->setText ("Late");
    // Closes the editor while the modal dialog is still open with a name typed in it.
    harness->closeEditor();
    // Gives any pending dialog callback the chance to run; it must write nothing.
    testing_support::pumpMessages (30);
    EXPECT_TRUE (namesIn (presetsFolder()).empty());
}

TEST_F (PresetActions, StepWrapsAtBothEndsOfTheSortedList)
{
    // Newest first: Cee, Bee, Ay.
    const auto a = writePreset ("a.json", "Ay", "2026-01-01T00:00:00Z");
    const auto b = writePreset ("b.json", "Bee", "2026-02-01T00:00:00Z");
    const auto c = writePreset ("c.json", "Cee", "2026-03-01T00:00:00Z");

    struct Step { int direction; juce::File expected; const char* name; };
    const Step steps[] = {
        { +1, c, "Cee" },  // nothing loaded yet: next is the first entry
        { +1, b, "Bee" },
        { +1, a, "Ay" },
        { +1, c, "Cee" },  // past the end: back to the first
        { -1, a, "Ay" },   // before the first: the last
        { -1, b, "Bee" },
    };

    for (const auto& s : steps)
    {
        // Steps through the header's arrow buttons, the same path a user takes.
        EditorHarness::click (s.direction > 0 ? transport().nextButton : transport().previousButton);
        EXPECT_EQ (Access::currentPresetFile (editor()), s.expected) << s.name;
        EXPECT_EQ (transport().getPresetName(), s.name);
        // The prompt comes from the file written above, which shows the stepped file's contents
        // actually reached the processor.
        EXPECT_EQ (processor().lastPrompt, juce::String ("p ") + s.name);
    }
    EXPECT_FALSE (banner().isVisible());
}

TEST_F (PresetActions, StepFromNoCurrentOrADeletedPresetGoesToTheEnds)
{
    const auto a = writePreset ("a.json", "Ay", "2026-01-01T00:00:00Z");
    const auto b = writePreset ("b.json", "Bee", "2026-02-01T00:00:00Z");
    const auto c = writePreset ("c.json", "Cee", "2026-03-01T00:00:00Z");

    // With no current preset, stepping back goes to the last entry, Ay, the oldest.
    editor().stepPreset (-1);
    EXPECT_EQ (Access::currentPresetFile (editor()), a);

    editor().loadPresetFile (b);
    ASSERT_TRUE (b.deleteFile());
    // The current file no longer exists, so stepping forward starts from the top of the list (now
    // Cee, then Ay) and lands on Cee.
    editor().stepPreset (+1);
    EXPECT_EQ (Access::currentPresetFile (editor()), c);

    editor().loadPresetFile (c);
    ASSERT_TRUE (c.deleteFile());
    // The same case going back ends on the last entry, Ay.
    editor().stepPreset (-1);
    EXPECT_EQ (Access::currentPresetFile (editor()), a);
}

TEST_F (PresetActions, StepWithOneOrNoPreset)
{
    // An empty folder: the step changes nothing and shows no banner.
    editor().stepPreset (+1);
    EXPECT_EQ (Access::currentPresetFile (editor()), juce::File());
    EXPECT_EQ (transport().getPresetName(), juce::String());
    EXPECT_FALSE (banner().isVisible());

    const auto only = writePreset ("only.json", "Only", "2026-01-01T00:00:00Z");
    for (int d : { +1, -1, +1 })
    {
        const auto depth = processor().undoHistory.entries.size();
        editor().stepPreset (d);
        EXPECT_EQ (Access::currentPresetFile (editor()), only);
        // Stepping onto the same single preset reloads it, and each reload adds undo entries.
        EXPECT_GT (processor().undoHistory.entries.size(), depth); // reloaded each time
    }
}

TEST_F (PresetActions, CorruptFileShowsBannerAndChangesNothing)
{
    const auto good = writePreset ("good.json", "Good", "2026-01-01T00:00:00Z", 900.0f);
    editor().loadPresetFile (good);
    testing_support::setParameter (processor().parameters, "filterCutoff", 2500.0f);

    // Four ways to fail: an empty file, text that is not JSON, a preset with no parameter values,
    // and a JSON array.
    const juce::String corrupt[] = { "", "not json", R"({"name":"Empty","parameters":{}})", R"([1,2,3])" };
    for (const auto& text : corrupt)
    {
        // The banner is hidden on each round, so its visibility reflects this file only.
        banner().hide();
        const auto bad = writeFile (presetsFolder().getChildFile ("bad.json"), text);
        const auto before = captureSnapshot (processor().parameters, "before").values;
        const auto depth = processor().undoHistory.entries.size();

        editor().loadPresetFile (bad);

        EXPECT_TRUE (banner().isVisible()) << text;
        EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
        EXPECT_EQ (banner().getMessage(), "Preset file is empty or corrupt.");
        // Parameters, undo history, name, current file and prompt all keep Good's state.
        EXPECT_EQ (captureSnapshot (processor().parameters, "after").values, before);
        EXPECT_EQ (processor().undoHistory.entries.size(), depth);
        EXPECT_EQ (transport().getPresetName(), "Good");
        EXPECT_EQ (Access::currentPresetFile (editor()), good);
        EXPECT_EQ (processor().lastPrompt, "p Good");
    }
}

TEST_F (PresetActions, ExportWritesTheValuesCapturedWhenAsked)
{
    testing_support::setParameter (processor().parameters, "filterCutoff", 1000.0f);
    processor().lastPrompt = "first prompt";

    // This only opens the chooser. The parameter values are taken here, before any answer arrives.
    editor().exportPresetToFile();
    ASSERT_EQ (chooser.launches, 1);
    ASSERT_NE (Access::presetFileChooser (editor()), nullptr);
    EXPECT_NE (chooser.request.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (chooser.request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    // Moved while the chooser is open: not in the file. The prompt is the one current at the answer.
    testing_support::setParameter (processor().parameters, "filterCutoff", 5000.0f);
    processor().lastPrompt = "later prompt";

    const auto target = scratchFolder().getChildFile ("My Export");
    // Answering runs the editor's callback, which writes the file.
    chooser.answer (target);

    EXPECT_EQ (namesIn (scratchFolder()), std::vector<std::string> { "My Export" });
    const auto text = juce::String::fromUTF8 (bytesOf (target).c_str());
    EXPECT_TRUE (preset_tests::StrictJson::isValid (bytesOf (target)));
    // The file must pass the strict JSON check and use CRLF line endings.
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto root = juce::JSON::parse (text);
    // The exported name comes from the chosen file name.
    EXPECT_EQ (root["name"].toString(), "My Export");
    EXPECT_EQ (root["prompt"].toString(), "later prompt");
    EXPECT_FALSE ((bool) root["favorite"]);
    EXPECT_FALSE (root.hasProperty ("factory"));
    // The file has 1000 and not 5000, so the values are the ones from when the export was asked
    // for.
    EXPECT_NEAR ((float) root["parameters"]["filterCutoff"], 1000.0f, 1.0f);

    // Export writes outside the presets folder and changes neither the shown name nor the banner.
    EXPECT_TRUE (namesIn (presetsFolder()).empty());
    EXPECT_EQ (transport().getPresetName(), juce::String());
    EXPECT_FALSE (banner().isVisible());
}

TEST_F (PresetActions, ExportUnderTheOfferedNameAndADismissedChooser)
{
    editor().exportPresetToFile();
    // An empty File is a dismissed chooser: nothing is written and no banner shows.
    chooser.answer ({});
    EXPECT_TRUE (namesIn (scratchFolder()).empty());
    EXPECT_FALSE (banner().isVisible());

    editor().exportPresetToFile();
    const auto target = scratchFolder().getChildFile ("VE-1_preset.qx1preset");
    chooser.answer (target);
    // The name stored in the file is the file name without its extension.
    EXPECT_EQ (juce::JSON::parse (target.loadFileAsString())["name"].toString(), "VE-1_preset");
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (PresetActions, FailedExportLeavesNoHalfWrittenFile)
{
    const auto target = writeFile (scratchFolder().getChildFile ("old.qx1preset"), "old content");

    editor().exportPresetToFile();
    {
        // A 64-byte cap makes the write of the export fail.
        preset_tests::ScopedFileSizeLimit limit (64);
        ASSERT_TRUE (limit.active);
        chooser.answer (target);
    }

    // The existing file keeps its old content, and no other file is left beside it.
    EXPECT_EQ (bytesOf (target), "old content");
    EXPECT_EQ (namesIn (scratchFolder()), std::vector<std::string> { "old.qx1preset" });
    EXPECT_TRUE (banner().isVisible());
    EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
    EXPECT_EQ (banner().getMessage(), "Could not write export file");

    // A folder, or a place whose folder is missing, cannot be written either.
    for (const auto& bad : { scratchFolder(), scratchFolder().getChildFile ("missing/inner.json") })
    {
        banner().hide();
        editor().exportPresetToFile();
        chooser.answer (bad);
        EXPECT_EQ (banner().getMessage(), "Could not write export file") << bad.getFullPathName();
    }
    EXPECT_TRUE (scratchFolder().isDirectory());
    // The failed export did not create the missing folder.
    EXPECT_FALSE (scratchFolder().getChildFile ("missing").exists());
}
#endif

TEST_F (PresetActions, ChooserAnsweredAfterTheEditorClosedDoesNothing)
{
    editor().exportPresetToFile();
    // Each launch overwrites chooser.answer, so each callback is copied before the next action
    // replaces it.
    auto exportAnswer = chooser.answer;
    editor().importPresetFromFile();
    auto importAnswer = chooser.answer;

    const auto source = writeFile (scratchFolder().getChildFile ("in.json"), R"({"name":"In","parameters":{"filterCutoff":300}})");
    // Both callbacks are kept but called only after the editor is gone; neither may write
    // anything.
    harness->closeEditor();

    exportAnswer (scratchFolder().getChildFile ("late.qx1preset"));
    importAnswer (source);
    EXPECT_FALSE (scratchFolder().getChildFile ("late.qx1preset").exists());
    EXPECT_TRUE (namesIn (presetsFolder()).empty());
}

TEST_F (PresetActions, ImportCopiesIntoTheFolderAndLoads)
{
    const auto source = writeFile (scratchFolder().getChildFile ("download.qx1preset"),
                                   R"({"name":"Imported Pad","prompt":"airy","parameters":{"filterCutoff":300}})");

    editor().importPresetFromFile();
    ASSERT_EQ (chooser.launches, 1);
    // Import asks for open mode and must not set save mode.
    EXPECT_NE (chooser.request.flags & juce::FileBrowserComponent::openMode, 0);
    EXPECT_EQ (chooser.request.flags & juce::FileBrowserComponent::saveMode, 0);

    chooser.answer (source);

    // The copy is named after the preset's name field, not after the source file
    // "download.qx1preset".
    const auto copy = presetsFolder().getChildFile ("Imported Pad.json");
    ASSERT_TRUE (copy.existsAsFile());
    // A byte-for-byte copy: the imported text is not rewritten.
    EXPECT_EQ (bytesOf (copy), bytesOf (source));
    EXPECT_EQ (transport().getPresetName(), "Imported Pad");
    EXPECT_EQ (Access::currentPresetFile (editor()), copy);
    EXPECT_EQ (processor().lastPrompt, "airy");
}

TEST_F (PresetActions, ImportOfAnUnusableFileIsSilent)
{
    const auto junk = writeFile (scratchFolder().getChildFile ("junk.json"), "[not a preset");

    // A dismissed chooser, a file that is not a preset, and a file that does not exist are all
    // ignored without a banner.
    for (const auto& chosen : { juce::File(), junk, scratchFolder().getChildFile ("missing.json") })
    {
        editor().importPresetFromFile();
        chooser.answer (chosen);
    }

    EXPECT_TRUE (namesIn (presetsFolder()).empty());
    EXPECT_FALSE (banner().isVisible());
    EXPECT_EQ (transport().getPresetName(), juce::String());
}

TEST_F (PresetActions, ChoosersOpenWithTheirTitleThePresetPatternsAndTheirStart)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The choosers start in the documents folder, so it must exist for the start paths to compare
    // equal.
    ASSERT_TRUE (documents.createDirectory().wasOk());

    struct Row
    {
        const char* name;
        // A pointer to a member function, so one loop drives both actions.
        void (TonvikAudioProcessorEditor::*action)();
        const char* title;
        juce::File start;
        int flagsSet, flagsClear;
    };
    const Row rows[] = {
        { "import", &TonvikAudioProcessorEditor::importPresetFromFile, "Import preset...", documents,
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectMultipleItems },
        { "export", &TonvikAudioProcessorEditor::exportPresetToFile, "Export preset...",
          documents.getChildFile ("VE-1_preset.qx1preset"),
          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
              | juce::FileBrowserComponent::warnAboutOverwriting,
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectMultipleItems },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Launches before the call, so the check below sees exactly one new launch.
        const int launches = chooser.launches;
        (editor().*row.action)();
        ASSERT_EQ (chooser.launches, launches + 1);
        ASSERT_NE (Access::presetFileChooser (editor()), nullptr);
        EXPECT_EQ (chooser.request.title, row.title);
        EXPECT_EQ (chooser.request.filePatterns, "*.qx1preset;*.json");
        EXPECT_EQ (chooser.request.initialFileOrDirectory, row.start);
        // Every flag in flagsSet must be present, and none in flagsClear.
        EXPECT_EQ (chooser.request.flags & row.flagsSet, row.flagsSet);
        EXPECT_EQ (chooser.request.flags & row.flagsClear, 0);
    }
}

TEST_F (PresetActions, StepGoesPastAPresetThatCannotBeLoaded)
{
    // Newest first: Ay, Bee (no parameter value), Cee.
    const auto a = writePreset ("a.json", "Ay", "2026-03-01T00:00:00Z", 700.0f);
    const auto b = writeFile (presetsFolder().getChildFile ("b.json"),
                              R"({"name":"Bee","prompt":"p Bee","createdAt":"2026-02-01T00:00:00Z","parameters":{}})");
    const auto c = writePreset ("c.json", "Cee", "2026-01-01T00:00:00Z", 3000.0f);

    struct Step { int direction; const char* shown; juce::File loaded; bool fails; };
    const Step steps[] = {
        { +1, "Ay", a, false },
        { +1, "Ay", a, true },    // Bee fails: the sound and the name stay Ay's
        { +1, "Cee", c, false },  // the next press goes past it
        { -1, "Cee", c, true },   // and so does a step back over it
        { -1, "Ay", a, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.direction) + " to " + step.shown);
        // Waits for the previous morph to finish, so the before and after snapshots are not moved
        // by the ramp.
        ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! processor().parameterRamp.isRunning(); }, 3000));
        banner().hide();
        const auto before = captureSnapshot (processor().parameters, "before").values;
        const auto depth = processor().undoHistory.entries.size();

        // A failed step leaves the name, prompt, values and undo depth untouched.
        EditorHarness::click (step.direction > 0 ? transport().nextButton : transport().previousButton);

        EXPECT_EQ (transport().getPresetName(), step.shown);
        EXPECT_EQ (processor().lastPrompt, juce::String ("p ") + step.shown);
        EXPECT_EQ (banner().isVisible(), step.fails);
        if (step.fails)
        {
            EXPECT_EQ (banner().getKind(), StatusBanner::Kind::error);
            EXPECT_EQ (banner().getMessage(), "Preset file is empty or corrupt.");
            EXPECT_EQ (captureSnapshot (processor().parameters, "after").values, before);
            EXPECT_EQ (processor().undoHistory.entries.size(), depth);
            EXPECT_EQ (Access::currentPresetFile (editor()), b) << "the next step starts from the entry tried";
        }
        else
        {
            EXPECT_EQ (Access::currentPresetFile (editor()), step.loaded);
        }
    }

    ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! processor().parameterRamp.isRunning(); }, 3000));
    // The final load of Ay has to settle at Ay's cutoff of 700.
    EXPECT_NEAR (plainValue (processor(), "filterCutoff"), 700.0f, 1.0f);
}

TEST_F (PresetActions, KnobsShowTheLoadedEngineOnceThePresetHasMorphedIn)
{
    // The browser is a window of its own: its row needs a display with a window manager.
    const bool windows = testing_support::desktopWindowsAllowed();
    // The lock is taken only when desktop windows are allowed; otherwise the browser step is
    // skipped below.
    std::optional<testing_support::DesktopWindowsLock> desktopWindowsLock;
    if (windows)
        desktopWindowsLock.emplace();

    // SetUp emptied the folder, so the factory presets are installed again for this test.
    ASSERT_TRUE (FactoryPresetInstaller::installIfNeeded());
    ASSERT_EQ (knobsShown (editor()), knobsOf (0)) << "the initial patch is subtractive";

    // An Additive preset from anywhere on disk, for the import.
    const auto source = writeFile (scratchFolder().getChildFile ("organ.qx1preset"),
                                   R"({"name":"Imported Organ","parameters":{"engine":4,"addBrightness":0.6,"aEnvA":0.01}})");

    struct Load
    {
        const char* how;
        std::function<void()> load;
        const char* name;   // the preset loaded
        int engine;         // from the factory table, or the imported file
        bool needsWindows = false;
    };

    // Maps each filtered row back to its preset through getAllPresets. A double-click on the
    // matching row loads it, and failing to find the name ends the lambda with a failure.
    const auto chooseInBrowser = [this] (const juce::String& name)
    {
        editor().showPresetBrowser();
        auto* browser = Access::presetBrowser (editor());
        ASSERT_NE (browser, nullptr);
        const auto& rows = browser->getFilteredRows();
        for (int row = 0; row < rows.size(); ++row)
            if (browser->getAllPresets()[rows[row]].name == name)
            {
                browser->listBoxItemDoubleClicked (row, widget_test::mouseEventAt (browser->getListBox(), {}));
                return;
            }
        FAIL() << "not listed: " << name;
    };

    const Load loads[] = {
        { "next", [this] { EditorHarness::click (transport().nextButton); }, "Heartbeat Pulse", factoryEngine ("Heartbeat Pulse") },
        { "next again", [this] { EditorHarness::click (transport().nextButton); }, "Shimmer Cloud", factoryEngine ("Shimmer Cloud") },
        { "browser", [&] { chooseInBrowser ("Nylon Guitar"); }, "Nylon Guitar", factoryEngine ("Nylon Guitar"), true },
        { "import", [&, this] { editor().importPresetFromFile(); chooser.answer (source); }, "Imported Organ", 4 },
        // The oldest preset, whichever end of the list the imported one takes.
        { "previous", [this] { EditorHarness::click (transport().previousButton); }, "Bright Saw Lead", factoryEngine ("Bright Saw Lead") },
    };

    for (const auto& step : loads)
    {
        // Without windows the browser step is skipped, and the following steps run from the state
        // the import leaves.
        if (step.needsWindows && ! windows)
            continue;

        SCOPED_TRACE (step.how);
        step.load();

        EXPECT_EQ (transport().getPresetName(), step.name);
        // The knobs change only once the morph is done, so the check waits up to 3000 ms for the
        // grid to match the engine's defaults.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return knobsShown (editor()) == knobsOf (step.engine); }, 3000))
            << defaultKnobs[step.engine].engine << ": " << knobsShown (editor()).joinIntoString (", ");
        // By the time the knobs match, the ramp has finished.
        EXPECT_FALSE (processor().parameterRamp.isRunning());
    }
}

TEST_F (PresetActions, AProgramChangeBringsTheKnobsAndTheArrowsUpToDate)
{
    ASSERT_TRUE (FactoryPresetInstaller::installIfNeeded());

    // The program number is the preset's position in the scanned list, and the loop stops at the
    // first match.
    const auto list = PresetStore::scanPresets();
    int program = -1;
    for (int i = 0; i < list.size() && program < 0; ++i)
        if (list[i].name == "Electric FM Lead")
            program = i;
    ASSERT_GE (program, 0);
    // The position must fit a program number below 128.
    ASSERT_LT (program, 128);

    // Two entries and one undo: the redo arrow is lit.
    auto& history = processor().undoHistory;
    // Two entries and one undo leave a redo step available and no undo step.
    history.push (captureSnapshot (processor().parameters, "a"));
    history.push (captureSnapshot (processor().parameters, "b"));
    transport().onUndo();
    ASSERT_TRUE (transport().redoButton.isEnabled());
    ASSERT_FALSE (transport().undoButton.isEnabled());

    // The program change is queued on the processor; the editor picks it up later, so the check
    // below waits for the knobs.
    ASSERT_TRUE (processor().programChanges.push (program));
    const auto fm = knobsOf (factoryEngine ("Electric FM Lead"));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return knobsShown (editor()) == fm; }, 3000))
        << knobsShown (editor()).joinIntoString (", ");
    EXPECT_EQ (processor().currentPatch.label, "Electric FM Lead");
    // Loading the preset adds undo entries, which turns the undo arrow on.
    EXPECT_TRUE (transport().undoButton.isEnabled());
    EXPECT_FALSE (transport().redoButton.isEnabled()) << "the preset's entries dropped the redo step";
}
