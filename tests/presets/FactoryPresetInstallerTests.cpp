// The factory preset installer and the start-up job: when the marker lets an installation run, which
// files it deletes, keeps and moves aside, what it writes, what a failed save or a vanished
// processor leaves behind, and installations of several processes at the same moment.

#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetTestSupport.h"
#include "support/OddFiles.h"
#include "support/TestHelpers.h"

#include "presets/InstallationLock.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace preset_tests;
namespace Installer = FactoryPresetInstaller;

namespace
{
// Builds preset JSON text with the given name, the prompt "mine" and two parameter values.
// factoryMember is pasted in verbatim as the value of "factory", so callers can pass true, false,
// 0, 1 or a quoted string, and an empty factoryMember leaves the member out. For example,
// presetJson ("A", "true") gives { "name": "A", "prompt": "mine", "factory": true, "parameters": {
// ... } }.
juce::String presetJson (const juce::String& name, const juce::String& factoryMember)
{
    return "{ \"name\": \"" + name + "\", \"prompt\": \"mine\", " + (factoryMember.isEmpty() ? juce::String() : "\"factory\": " + factoryMember + ", ")
           + "\"parameters\": { \"filterCutoff\": 1234.5, \"aEnvA\": 0.25 } }";
}

// The fixture shares the installer namespace's name, which is why that namespace is reached
// through the Installer alias. Folder handling, writeFile, bytesOf and namesIn come from
// PresetFolderTest.
class FactoryPresetInstaller : public PresetFolderTest
{
protected:
    static juce::File presetFile (const juce::String& fileName) { return presetsFolder().getChildFile (fileName); }
    // The marker sits inside the presets folder itself, so a listing of that folder shows it next
    // to the presets.
    static juce::File marker() { return presetFile (Installer::markerFileName); }

    // Fails if the file does not parse as a JSON object. Otherwise it requires the "factory"
    // member to convert to true, and a missing member counts as false.
    static void expectFactoryFile (const juce::File& file)
    {
        juce::String error;
        const auto root = PresetStore::readPresetObject (file, error);
        // An ASSERT inside a helper returns only from the helper, so the calling test goes on to
        // its next check.
        ASSERT_TRUE (root.isObject()) << file.getFileName() << ": " << error;
        EXPECT_TRUE ((bool) root.getProperty ("factory", false)) << file.getFileName();
    }

    /** The folder after a clean installation: the 105 presets and the marker. */
    static std::vector<std::string> installedNames()
    {
        // The marker is counted as one of the names, and the list is sorted so that it can be
        // compared directly with the folder listing.
        std::vector<std::string> names { Installer::markerFileName };
        for (const auto& preset : getFactoryPresets())
            names.push_back (std::string (preset.name) + ".json");
        std::sort (names.begin(), names.end());
        return names;
    }
};
} // namespace

// Each case builds a marker in an empty folder beside a factory-marked preset that is not in the
// table. A run shows as that preset deleted, a table preset written and the marker rewritten. The
// cases show that the tag match is case-sensitive and may sit anywhere in the text. An empty
// marker, a directory or a different tag all let the installation run.
TEST_F (FactoryPresetInstaller, TheMarkerDecidesWhetherAnInstallationRuns)
{
    struct Case
    {
        const char* what;
        std::function<void()> makeMarker;
        bool installs;
    };

    // Returns a closure instead of writing at once, so the write happens inside the loop after the
    // folder has been cleared.
    auto markerText = [] (const char* text) { return [text] { writeFile (marker(), text); }; };

    const Case cases[] = {
        { "missing", [] {}, true },
        { "empty", markerText (""), true },
        { "another tag", markerText ("VE-1 factory presets installed (105). (re-2026a)"), true },
        { "the tag in upper case", markerText ("VE-1 factory presets installed (105). (RE-2026B)"), true },
        { "a folder of that name", [] { marker().createDirectory(); }, true },
        { "the written text", markerText (Installer::markerText), false },
        { "any text holding the tag", markerText ("installed by hand\n(re-2026b) and more"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without clearing, the marker written by the previous case would make every later case
        // look current.
        clearFolders();
        ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
        c.makeMarker();
        // The name is absent from the table but marked factory, so an installation deletes it; the
        // file surviving proves that nothing ran.
        const auto retired = writeFile (presetFile ("Retired Preset.json"), presetJson ("Retired Preset", "true"));

        EXPECT_EQ (Installer::installIfNeeded(), c.installs);
        EXPECT_EQ (retired.existsAsFile(), ! c.installs);
        EXPECT_EQ (presetFile ("Nylon Guitar.json").existsAsFile(), c.installs);
        if (c.installs)
        {
            // Exactly the table presets and the marker. In the directory case this also shows that
            // the directory in the marker's place was replaced by the marker file.
            EXPECT_EQ (namesIn (presetsFolder()), installedNames());
            EXPECT_EQ (bytesOf (marker()), std::string (Installer::markerText));
        }
    }
}

// Every kind of odd file from testing_support, plus oversized markers, is put where the marker
// goes. isMarkerCurrent must return in under a second with under 64 MiB (64 << 20 bytes) of memory
// growth. Afterwards an installation must leave a current marker.
TEST_F (FactoryPresetInstaller, AMarkerThatIsNoRegularFileOrTooLargeIsReadAtOnceAndNotCurrent)
{
    struct Case
    {
        juce::String what;
        std::function<bool()> makeMarker;
        bool current;
    };

    std::vector<Case> cases;
    // Every odd file is expected to read as not current, whatever text it was made with.
    for (const auto& odd : testing_support::oddFiles())
        cases.push_back ({ odd.what, [make = odd.make] { return make (marker(), Installer::markerText); }, false });

    // The marker holds 48 bytes: 4 KB is the most that is read of it.
    const auto markerCopy = presetsFolder().getSiblingFile ("marker copy");
    // 100 copies of the 48-byte text make 4800 bytes, above 4096, so the size alone rejects the
    // marker even though its first copy holds the tag.
    cases.push_back ({ "larger than 4 KB, holding the tag", [] { return marker().replaceWithText (juce::String::repeatedString (Installer::markerText, 100)); }, false });
    // Padding to exactly 4096 ASCII characters gives 4096 bytes, the limit itself, which must
    // still count as current.
    cases.push_back ({ "4 KB, holding the tag", [] { return marker().replaceWithText (juce::String (Installer::markerText).paddedRight (' ', 4096)); }, true });
   #if ! JUCE_WINDOWS   // a link needs extra rights there
    // A link whose target holds the marker text counts as current, so the marker is read through a
    // link; the lock file further down is not.
    cases.push_back ({ "a link to a current marker", [markerCopy]
                       {
                           return markerCopy.replaceWithText (Installer::markerText) && testing_support::makeLink (marker(), markerCopy);
                       }, true });
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearFolders();
        ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
        ASSERT_TRUE (c.makeMarker());

        // Starts as the opposite of the expected value, so a call that never assigns it fails the
        // check.
        bool current = ! c.current;
        const auto call = testing_support::callWithinLimits ([&] { current = Installer::isMarkerCurrent (presetsFolder()); }, 5000, marker());

        EXPECT_LT (call.seconds, 1.0);
        EXPECT_LT (call.memoryGrowth, 64 << 20);
        EXPECT_EQ (current, c.current);

        // A marker that is not current is replaced by one that is.
        EXPECT_EQ (Installer::installIfNeeded(), ! c.current);
        // Holds for every case, so an odd file in the marker's place never keeps the marker stale
        // after an installation.
        EXPECT_TRUE (Installer::isMarkerCurrent (presetsFolder()));
        if (! c.current)
        {
            EXPECT_EQ (bytesOf (marker()), std::string (Installer::markerText));
        }
    }

    // The link target sits beside the presets folder rather than in it, so it is removed here.
    markerCopy.deleteFile();
}

TEST_F (FactoryPresetInstaller, MissingFolderIsCreatedAndEveryPresetWrittenAsAFactoryFile)
{
    // Deleting the whole folder checks that installIfNeeded creates it before writing.
    presetsFolder().deleteRecursively();
    ASSERT_TRUE (Installer::installIfNeeded());
    ASSERT_EQ (namesIn (presetsFolder()), installedNames());

    // The exact marker bytes, with no line ending: 48 bytes, the same size the 4 KB cases rely on.
    EXPECT_EQ (bytesOf (marker()), "VE-1 factory presets installed (105). (re-2026b)");
    EXPECT_EQ (marker().getSize(), 48);

    // Creation stamps in milliseconds must rise strictly through the table; any real time exceeds
    // the starting 0.
    juce::int64 previousCreation = 0;
    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto file = presetFile (juce::String (preset.name) + ".json");
        expectFactoryFile (file);

        const auto data = PresetStore::loadPresetFile (file);
        ASSERT_TRUE (data.ok);
        EXPECT_EQ (data.name, preset.name);
        EXPECT_EQ (data.prompt, preset.description);
        EXPECT_FALSE (data.favorite);
        // Exactly four tags, compared one by one in table order.
        ASSERT_EQ (data.tags.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (data.tags[i], preset.tags[(size_t) i]);

        // Each value is the table's value narrowed to single precision; a repeated identifier once.
        std::map<juce::String, float> expected;
        // The last assignment to a key wins, so if an identifier were listed twice the expectation
        // would hold its later value.
        for (const auto& [id, value] : preset.params)
            expected[id] = (float) value;
        EXPECT_EQ (data.patch.values, expected);

        juce::String error;
        // createdAt is read from the raw JSON and parsed as ISO 8601, then compared in
        // milliseconds.
        const auto created = juce::Time::fromISO8601 (PresetStore::readPresetObject (file, error)["createdAt"].toString()).toMilliseconds();
        EXPECT_GT (created, previousCreation) << "stamped strictly increasing in table order";
        previousCreation = created;
    }

    // So the list (and the program numbers it gives) is the table's order, newest first, on every computer.
    const auto listed = PresetStore::scanPresets();
    const auto& table = getFactoryPresets();
    ASSERT_EQ (listed.size(), (int) table.size());
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ (listed[i].name, table[table.size() - 1 - (size_t) i].name) << "position " << i;

    // Spot checks of two literal values read back from disk after narrowing to float.
    const auto drone = PresetStore::loadPresetFile (presetFile ("Deep Space Drone.json"));
    EXPECT_EQ (drone.patch.values.at ("mixOsc2"), 0.9f);
    EXPECT_EQ (PresetStore::loadPresetFile (presetFile ("Bright Saw Lead.json")).patch.values.at ("filterReso"), 0.3f);
}

// All cases are written into one folder and a single installation runs. Deletion follows the
// parsed "factory" member and a .json extension in any letter case, not the file name. The values
// true, "true" and 1 count as factory. false, 0, a missing member, text that is not JSON, a
// top-level array and a .txt file all survive byte for byte, and a hidden file is deleted too.
TEST_F (FactoryPresetInstaller, OnlyFilesMarkedFactoryAreDeleted)
{
    struct Case
    {
        const char* fileName;
        juce::String text;
        bool deleted;
    };

    const Case cases[] = {
        { "Old Factory.json", presetJson ("Old Factory", "true"), true },
        { "Old Factory Caps.JSON", presetJson ("Old Factory Caps", "true"), true },
        { "Factory As Text.json", presetJson ("Factory As Text", "\"true\""), true },
        { "Factory As One.json", presetJson ("Factory As One", "1"), true },
        { ".hidden factory.json", presetJson ("hidden", "true"), true },
        { "User False.json", presetJson ("User False", "false"), false },
        { "User Zero.json", presetJson ("User Zero", "0"), false },
        { "User Plain.json", presetJson ("User Plain", {}), false },
        { "Not Json.json", "this is not JSON", false },
        { "An Array.json", "[ { \"factory\": true } ]", false },
        { "notes.txt", presetJson ("notes", "true"), false },
        // Former factory names: deleted only while they are still marked factory.
        { "Neuro Reese.json", presetJson ("Neuro Reese", "true"), true },
        { "Acid 303.json", presetJson ("Acid 303", {}), false },
        { "Kick 808.json", presetJson ("Kick 808", "false"), false },
        { "Snare Rim FM.json", "garbage", false },
    };

    for (const auto& c : cases)
        writeFile (presetFile (c.fileName), c.text);

    ASSERT_TRUE (Installer::installIfNeeded());

    for (const auto& c : cases)
    {
        const auto file = presetFile (c.fileName);
        EXPECT_EQ (file.existsAsFile(), ! c.deleted) << c.fileName;
        if (! c.deleted)
        {
            // Compared as text, so a kept file may not even be reformatted.
            EXPECT_EQ (juce::String (bytesOf (file)), c.text) << c.fileName << " is untouched";
        }
    }
}

// A non-factory file that occupies a table name is moved to "<name> _user_.json" and its name
// member becomes "<name> (user)", with the rest of its content kept. If that slot is taken, the
// move goes to "_user 2_" instead. A file marked factory is simply replaced.
TEST_F (FactoryPresetInstaller, AUsersPresetUnderAFactoryNameIsKeptAsUser)
{
    const auto nylon = presetJson ("Nylon Guitar", "false");
    writeFile (presetFile ("Nylon Guitar.json"), nylon);
    writeFile (presetFile ("Honky Tonk.json"), presetJson ("Honky Tonk", {}));        // also a former factory name
    writeFile (presetFile ("Trance Supersaw.json"), presetJson ("Trance Supersaw", "true"));
    writeFile (presetFile ("Toy Piano.json"), "not a preset at all");
    writeFile (presetFile ("Bell Pluck.json"), presetJson ("Bell Pluck", {}));
    // Fills the first move-aside slot so that Bell Pluck must take the numbered one, and this file
    // itself must keep its own name.
    writeFile (presetFile ("Bell Pluck _user_.json"), presetJson ("Bell Pluck (user)", {}));

    ASSERT_TRUE (Installer::installIfNeeded());

    struct Moved
    {
        const char* fileName;
        const char* name;
    };

    for (const auto& m : { Moved { "Nylon Guitar _user_.json", "Nylon Guitar (user)" },
                           Moved { "Honky Tonk _user_.json", "Honky Tonk (user)" },
                           Moved { "Bell Pluck _user 2_.json", "Bell Pluck (user 2)" } })
    {
        const auto data = PresetStore::loadPresetFile (presetFile (m.fileName));
        ASSERT_TRUE (data.ok) << m.fileName;
        EXPECT_EQ (data.name, m.name);
        EXPECT_EQ (data.prompt, "mine");
        EXPECT_EQ (data.patch.values.at ("filterCutoff"), 1234.5f) << "the user's values are kept";
    }

    // A file that is not JSON is moved as it is, with no name rewritten inside it.
    EXPECT_EQ (bytesOf (presetFile ("Toy Piano _user_.json")), "not a preset at all");
    EXPECT_EQ (PresetStore::loadPresetFile (presetFile ("Bell Pluck _user_.json")).name, "Bell Pluck (user)");
    EXPECT_FALSE (presetFile ("Trance Supersaw _user_.json").exists()) << "a factory file is replaced, not kept";

    for (const auto* name : { "Nylon Guitar", "Honky Tonk", "Trance Supersaw", "Toy Piano", "Bell Pluck" })
        expectFactoryFile (presetFile (juce::String (name) + ".json"));
    EXPECT_TRUE (Installer::isMarkerCurrent (presetsFolder()));
}

// Only files directly in the folder are looked at. Files in subfolders stay, even when they are
// marked factory or carry a table or former factory name.
TEST_F (FactoryPresetInstaller, SubFoldersAreNeitherReadNorChanged)
{
    const auto inner = writeFile (presetFile ("My Folder/Old Factory.json"), presetJson ("Old Factory", "true"));
    const auto legacy = writeFile (presetFile ("Archive/Acid 303.json"), presetJson ("Acid 303", "true"));
    const auto sameName = writeFile (presetFile ("Archive/Nylon Guitar.json"), presetJson ("Nylon Guitar", {}));

    ASSERT_TRUE (Installer::installIfNeeded());

    for (const auto& file : { inner, legacy, sameName })
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    // The listing holds exactly these two files, so nothing was moved into the subfolder or
    // written there.
    EXPECT_EQ (namesIn (presetFile ("Archive")), (std::vector<std::string> { "Acid 303.json", "Nylon Guitar.json" }));
    EXPECT_EQ (juce::String (bytesOf (sameName)), presetJson ("Nylon Guitar", {}));
}

TEST_F (FactoryPresetInstaller, APresetThatCannotBeSavedStillEndsTheInstallationForThisTag)
{
    int writes = 0;
    // A PresetWriter stands in for the save: it counts every call, fails for one name only and
    // otherwise passes the arguments to savePreset.
    const Installer::PresetWriter failOnHarp = [&writes] (const juce::String& name, const juce::String& prompt,
                                                           const std::map<juce::String, float>& values,
                                                           const juce::StringArray& tags, bool isFactory, juce::int64 createdAt)
    {
        ++writes;
        if (name == "Harp Glisten")
            return juce::Result::fail (PresetStore::writeFailedMessage);
        return PresetStore::savePreset (name, prompt, values, tags, isFactory, createdAt);
    };

    EXPECT_TRUE (Installer::installIfNeeded (failOnHarp));
    EXPECT_EQ (writes, 105) << "a failure does not stop the other saves";
    EXPECT_EQ (bytesOf (marker()), std::string (Installer::markerText)) << "the marker is written whatever the saves gave";
    EXPECT_FALSE (presetFile ("Harp Glisten.json").exists()) << "missing until the next tag";
    EXPECT_TRUE (presetFile ("Koto Breeze.json").existsAsFile());

    // The marker already holds the tag, so the failed preset is not retried on a later start.
    EXPECT_FALSE (Installer::installIfNeeded()) << "one installation per tag";
    EXPECT_FALSE (presetFile ("Harp Glisten.json").exists());
}

// A directory at a preset's path makes that save fail every time. Because the marker is still
// written, later starts do not install again; a new installation would delete and rewrite the
// factory files and lose the favourite set below.
TEST_F (FactoryPresetInstaller, ASaveThatCanNeverSucceedDoesNotResetTheFavouritesAtEveryStart)
{
    // A folder where a preset file should go: the store's safe write can never replace it.
    writeFile (presetFile ("Water Drop.json/keep.txt"), "occupied");

    EXPECT_TRUE (Installer::installIfNeeded());
    EXPECT_TRUE (Installer::isMarkerCurrent (presetsFolder()));
    EXPECT_TRUE (presetFile ("Water Drop.json/keep.txt").existsAsFile());
    ASSERT_TRUE (presetFile ("Rock Organ.json").existsAsFile());

    // setFavorite rewrites the file, and its bytes become the reference that three later starts
    // must leave unchanged.
    ASSERT_TRUE (PresetStore::setFavorite (presetFile ("Rock Organ.json"), true).wasOk());
    const auto favourite = bytesOf (presetFile ("Rock Organ.json"));

    for (int start = 0; start < 3; ++start)
        EXPECT_FALSE (Installer::installIfNeeded()) << "start " << start;

    EXPECT_EQ (bytesOf (presetFile ("Rock Organ.json")), favourite) << "favourite and creation time kept";
}

TEST_F (FactoryPresetInstaller, AnInstallationWaitsForTheLockAndThenFindsTheMarkerCurrent)
{
    const auto lockFile = Installer::installationLockFile (presetsFolder());
    {
        // A second lock on the same file, in the same process and with 50 passed instead of 0, is
        // not held while the first one lives.
        const InstallationLock held (lockFile, 0);
        ASSERT_TRUE (held.isHeld());

        const InstallationLock second (lockFile, 50);
        EXPECT_FALSE (second.isHeld()) << "one holder at a time, also within one process";
    }

    // Leaving the block destroys both locks, so a new lock on the file is held at once.
    const InstallationLock again (lockFile, 0);
    EXPECT_TRUE (again.isHeld()) << "released with its holder";

   #if JUCE_LINUX || JUCE_MAC
    // On Linux and macOS a symbolic link in place of the lock file is refused, even though it
    // points to an existing plain file.
    const auto elsewhere = scratchFolder().getChildFile ("elsewhere.lock");
    ASSERT_TRUE (elsewhere.create().wasOk());
    const auto linked = scratchFolder().getChildFile ("link.lock");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linked, true));
    EXPECT_FALSE (InstallationLock (linked, 0).isHeld()) << "a lock file is never followed through a link";
   #endif
}

TEST_F (FactoryPresetInstaller, AMoveAsideNeverReplacesAnExistingFile)
{
    const auto source = writeFile (presetFile ("Mine.json"), "mine");
    const auto taken = writeFile (presetFile ("Taken.json"), "someone else's");

    // When the target exists, the result is targetExists and both files keep their bytes.
    // Otherwise the file is moved and the source is gone.
    EXPECT_EQ (PresetStore::moveFileWithoutReplacing (source, taken), PresetStore::MoveResult::targetExists);
    EXPECT_EQ (bytesOf (source), "mine");
    EXPECT_EQ (bytesOf (taken), "someone else's");

    const auto vacant = presetFile ("Vacant.json");
    EXPECT_EQ (PresetStore::moveFileWithoutReplacing (source, vacant), PresetStore::MoveResult::moved);
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (bytesOf (vacant), "mine");
}

namespace
{
// The parent passes this home path to its children in VE1_TEST_SHARED_HOME. The ready files and
// the start signal are looked for under sharedHome in both processes.
juce::File sharedHome() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
juce::File startSignal() { return sharedHome().getChildFile ("install-go"); }
} // namespace

// Run only as a child process of the test below: announces itself, waits for the common start signal
// and installs, so that several processes install into one folder at the same moment.
TEST (FactoryPresetInstallerChildProcess, DISABLED_InstallsAtTheStartSignal)
{
    // A fresh Uuid gives each child its own ready file, so the parent can count how many have
    // started.
    const auto ready = sharedHome().getChildFile ("ready-" + juce::Uuid().toString());
    ASSERT_TRUE (ready.create().wasOk());

    // Polls every millisecond for up to 60 seconds. An ASSERT failure ends this test without
    // installing.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! startSignal().exists())
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "no start signal";
        juce::Thread::sleep (1);
    }

    // Each save takes a little longer than on a fast disk, so that the installations overlap.
    Installer::installIfNeeded ([] (const juce::String& name, const juce::String& prompt, const std::map<juce::String, float>& values,
                                    const juce::StringArray& tags, bool isFactory, juce::int64 createdAt)
                                {
                                    // Saves normally, then sleeps 2 ms after each preset.
                                    const auto result = PresetStore::savePreset (name, prompt, values, tags, isFactory, createdAt);
                                    juce::Thread::sleep (2);
                                    return result;
                                });
}

// Six trials alternate between an empty folder and a folder where every table name already holds a
// user preset. Three child processes install at one signal. Afterwards the folder must hold one
// factory file per table name, the marker and, in the filled trials, one "_user_" copy per name. A
// doubled move would leave an extra "_user 2_" file.
TEST_F (FactoryPresetInstaller, InstallationsInSeveralProcessesAtOnceLeaveEveryPresetExactlyOnce)
{
    constexpr int processesPerTrial = 3;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto& table = getFactoryPresets();

    for (int trial = 0; trial < 6; ++trial)
    {
        // The odd trials, 1, 3 and 5, pre-fill the folder.
        const bool userPresetsUnderFactoryNames = trial % 2 == 1;
        SCOPED_TRACE ("trial " + std::to_string (trial) + (userPresetsUnderFactoryNames ? ", the user's presets under every factory name" : ", a fresh folder"));

        clearFolders();
        ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
        // Ready files or a signal left from the previous trial would let the count be met, or the
        // children start, too early.
        for (const auto& f : sharedHome().findChildFiles (juce::File::findFiles, false, "ready-*"))
            f.deleteFile();
        startSignal().deleteFile();

        std::vector<std::string> expected = installedNames();
        if (userPresetsUnderFactoryNames)
            for (const auto& preset : table)
            {
                writeFile (presetFile (juce::String (preset.name) + ".json"), presetJson (preset.name, {}));
                expected.push_back (std::string (preset.name) + " _user_.json");
            }
        std::sort (expected.begin(), expected.end());

        std::vector<std::unique_ptr<juce::ChildProcess>> children;
       #if JUCE_WINDOWS
        // Set only while the children are started so that they inherit it, then removed so the
        // parent goes on without it.
        _putenv_s ("VE1_TEST_SHARED_HOME", sharedHome().getFullPathName().toRawUTF8());
       #else
        setenv ("VE1_TEST_SHARED_HOME", sharedHome().getFullPathName().toRawUTF8(), 1);
       #endif
        for (int i = 0; i < processesPerTrial; ++i)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            // Each child runs this same executable filtered to the disabled child test, which runs
            // only with --gtest_also_run_disabled_tests.
            ASSERT_TRUE (children.back()->start (juce::StringArray { executable.getFullPathName(),
                                                                     "--gtest_filter=FactoryPresetInstallerChildProcess.*",
                                                                     "--gtest_also_run_disabled_tests" }));
        }
       #if JUCE_WINDOWS
        _putenv_s ("VE1_TEST_SHARED_HOME", "");
       #else
        unsetenv ("VE1_TEST_SHARED_HOME");
       #endif

        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        // Waits until every child has announced itself, so all of them are waiting on the signal
        // when it appears.
        while (sharedHome().findChildFiles (juce::File::findFiles, false, "ready-*").size() < processesPerTrial)
        {
            ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "the children did not start";
            juce::Thread::sleep (2);
        }
        ASSERT_TRUE (startSignal().create().wasOk());

        for (auto& child : children)
        {
            // The output is kept so that it can be printed next to a nonzero exit code.
            const auto output = child->readAllProcessOutput();
            ASSERT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (child->getExitCode(), 0u) << output;
        }

        // The exact sorted list: a lost file leaves a gap and a doubled one adds a name.
        ASSERT_EQ (namesIn (presetsFolder()), expected) << "nothing lost, nothing doubled";
        EXPECT_TRUE (Installer::isMarkerCurrent (presetsFolder()));

        for (const auto& preset : table)
        {
            expectFactoryFile (presetFile (juce::String (preset.name) + ".json"));

            if (userPresetsUnderFactoryNames)
            {
                const auto mine = presetFile (juce::String (preset.name) + " _user_.json");
                juce::String error;
                // The moved copy must no longer be marked factory.
                EXPECT_FALSE ((bool) PresetStore::readPresetObject (mine, error).getProperty ("factory", false)) << mine.getFileName();
                const auto data = PresetStore::loadPresetFile (mine);
                EXPECT_EQ (data.name, juce::String (preset.name) + " (user)");
                EXPECT_EQ (data.patch.values.at ("filterCutoff"), 1234.5f) << "the user's own values";
            }
        }
    }

    // These files sit in the home directory, outside the preset folders, so they are removed after
    // the last trial.
    for (const auto& f : sharedHome().findChildFiles (juce::File::findFiles, false, "ready-*"))
        f.deleteFile();
    startSignal().deleteFile();
}

// installFactoryPresets takes a weak reference. With its processor destroyed, the job does nothing
// at all, while the live processor's job runs once and counts itself in startupJobRuns.
TEST_F (FactoryPresetInstaller, TheStartupJobInstallsOnceAndAJobWhoseProcessorIsGoneDoesNothing)
{
    auto survivor = std::make_unique<TonvikAudioProcessor>();   // keeps the module from counting as shutting down

    juce::WeakReference<TonvikAudioProcessor> gone;
    {
        TonvikAudioProcessor processor;
        gone = &processor;
    }
    // The destructor has cleared the weak reference, which is the state the job must handle.
    ASSERT_EQ (gone.get(), nullptr);

    installFactoryPresets (gone);
    EXPECT_EQ (namesIn (presetsFolder()), std::vector<std::string> {}) << "nothing installed, nothing created";

    testing_support::pumpMessages();   // the survivor's own job
    // The count of 1 is the survivor's queued job run once by pumping messages; the job with the
    // dead processor added nothing.
    EXPECT_EQ (survivor->startupJobRuns.load(), 1);
    ASSERT_EQ (namesIn (presetsFolder()), installedNames());

    // A later start with a current marker leaves the presets alone (a favourite keeps its mark).
    ASSERT_TRUE (PresetStore::setFavorite (presetFile ("Pad Organ.json"), true).wasOk());
    const auto before = bytesOf (presetFile ("Pad Organ.json"));
    // A direct run with a live processor raises the counter to 2. Because the marker is current,
    // the favourite's file stays byte for byte the same.
    installFactoryPresets (survivor.get());
    EXPECT_EQ (survivor->startupJobRuns.load(), 2);
    EXPECT_EQ (bytesOf (presetFile ("Pad Organ.json")), before);
}
