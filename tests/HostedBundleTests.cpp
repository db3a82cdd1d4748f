// Loads the freshly built VE-1.vst3 through the headless host, as a DAW would, and checks what the
// host sees: identity, layouts, tail, the 264 parameters plus bypass, and a state round trip.

#include "support/DesktopWindowsLock.h"
#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/PresetStore.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace testing_support;

namespace
{
juce::StringArray runHost (const juce::StringArray& args, int& exitCode)
{
    juce::ChildProcess child;
    juce::StringArray command { VE1_HOST_EXE, juce::File (VE1_BUNDLE_PATH).getFullPathName() };
    command.addArray (args);

    if (! child.start (command))
    {
        exitCode = -1;
        return {};
    }

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    exitCode = (int) child.getExitCode();
    return juce::StringArray::fromLines (output);
}

/** runHost for a command that may crash the host or make it hang: the host is killed once timeoutMs
    have passed (finished is then false). The output is read on a thread of its own, which the kill
    lets go. */
juce::StringArray runHostWithin (const juce::StringArray& args, int timeoutMs, bool& finished)
{
    juce::ChildProcess child;
    juce::StringArray command { VE1_HOST_EXE, juce::File (VE1_BUNDLE_PATH).getFullPathName() };
    command.addArray (args);

    finished = false;
    if (! child.start (command))
        return {};

    juce::String output;
    std::thread reader ([&] { output = child.readAllProcessOutput(); });
    finished = child.waitForProcessToFinish (timeoutMs);
    if (! finished)
        child.kill();
    reader.join();
    return juce::StringArray::fromLines (output);
}

juce::String field (const juce::StringArray& lines, const juce::String& key)
{
    for (const auto& l : lines)
        if (l.startsWith (key + "\t"))
            return l.fromFirstOccurrenceOf ("\t", false, false);
    return {};
}

/** Every value of a key the host printed once per instance, in order. */
std::vector<double> numbersOf (const juce::StringArray& lines, const juce::String& key)
{
    std::vector<double> numbers;
    for (const auto& l : lines)
        if (l.startsWith (key + "\t"))
            numbers.push_back (l.fromFirstOccurrenceOf ("\t", false, false).getDoubleValue());
    return numbers;
}

/** The value text of a parameter that the host saw off its default ("changed" lines, by the display
    name of the layout table), or an empty text. */
juce::String changedValue (const juce::StringArray& lines, const juce::String& parameterId)
{
    juce::String name;
    for (const auto& row : readTable ("parameter_layout.tsv"))
        if (row[1] == parameterId.toStdString())
            name = row[2];

    const auto prefix = "changed\t" + name + "\t";
    for (const auto& l : lines)
        if (l.startsWith (prefix))
            return l.substring (prefix.length());
    return {};
}

/** A state as the processor's own wrapper holds it: "VC2!", the text's length with its NUL, the text. */
std::string stateBlob (const std::string& text)
{
    juce::MemoryOutputStream blob;
    blob.write ("VC2!", 4);
    blob.writeInt ((int) text.size() + 1);
    blob.write (text.data(), text.size());
    blob.writeByte (0);
    return { static_cast<const char*> (blob.getData()), blob.getDataSize() };
}

/** Writes each blob to a file of its own and runs the host on them (killed after timeoutMs). */
juce::StringArray restoreInHost (const std::vector<std::string>& blobs, int timeoutMs, bool& finished)
{
    juce::StringArray args { "--restore-state" };
    juce::Array<juce::File> files;
    for (const auto& blob : blobs)
    {
        files.add (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ve1-bundle-state", ".bin"));
        files.getLast().replaceWithData (blob.data(), blob.size());
        args.add (files.getLast().getFullPathName());
    }

    const auto lines = runHostWithin (args, timeoutMs, finished);
    for (auto& f : files)
        f.deleteFile();
    return lines;
}
} // namespace

TEST (HostedBundle, HostSeesIdentityLayoutsAndEveryParameter)
{
    int exitCode = 0;
    const auto lines = runHost ({ "--info" }, exitCode);
    ASSERT_EQ (exitCode, 0) << lines.joinIntoString ("\n");

    EXPECT_EQ (field (lines, "name"), "VE-1");
    EXPECT_EQ (field (lines, "vendor"), "Vorn Audio");
    EXPECT_EQ (field (lines, "version"), "1.0.6");
    EXPECT_EQ (field (lines, "instrument"), "1");
    EXPECT_EQ (field (lines, "tail"), "8");
    EXPECT_EQ (field (lines, "layout.mono"), "1");
    EXPECT_EQ (field (lines, "layout.stereo"), "1");
    EXPECT_EQ (field (lines, "layout.5.1"), "0");
    ASSERT_EQ (field (lines, "parameters"), "265");

    const auto rows = readTable ("parameter_layout.tsv");
    TonvikAudioProcessor reference;
    const auto& own = reference.getParameters();

    juce::StringArray params;
    for (const auto& l : lines)
        if (l.startsWith ("param\t"))
            params.add (l);
    ASSERT_EQ (params.size(), 265);
    EXPECT_TRUE (params[264].contains ("Bypass")) << params[264];

    for (int i = 0; i < 264; ++i)
    {
        // param, index, name, label, steps, default, text at 0, text at default, text at 1
        auto f = juce::StringArray::fromTokens (params[i], "\t", "");
        while (f.size() < 9)
            f.add ({});
        const auto& r = rows[(size_t) i];
        SCOPED_TRACE (r[1]);

        EXPECT_EQ (f[2], juce::String::fromUTF8 (r[2].c_str()));
        EXPECT_EQ (f[3], juce::String (r[10]));
        EXPECT_NEAR (f[5].getFloatValue(), own[i]->getDefaultValue(), 1.0e-6f);

        if (r[3] == "float")
        {
            EXPECT_FLOAT_EQ (f[6].getFloatValue(), std::stof (r[4]));
            EXPECT_FLOAT_EQ (f[8].getFloatValue(), std::stof (r[5]));
        }
        else if (r[3] == "choice")
        {
            EXPECT_EQ (f[4].getIntValue(), std::stoi (r[5]) + 1);
        }
        else
        {
            EXPECT_EQ (f[4].getIntValue(), 2);
        }
    }

    pumpMessages();
}

TEST (HostedBundle, StateRoundTripThroughTheVst3Interface)
{
    int exitCode = 0;
    const auto lines = runHost ({ "--state-roundtrip" }, exitCode);
    EXPECT_EQ (exitCode, 0) << lines.joinIntoString ("\n");
    EXPECT_TRUE (field (lines, "state round trip").endsWith ("\t0")) << lines.joinIntoString ("\n");
}

TEST (HostedBundle, ScreenshotOfTheHostedWindowClosedAndOpen)
{
    // The host opens the plug-in's own window through the VST3 interface: it needs an X display
    // (scripts/test.sh starts a private one with a window manager).
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";

    const testing_support::DesktopWindowsLock desktop;   // no other test's window covers the captures
    const juce::File dir (VE1_SNAPSHOT_DIR);
    dir.createDirectory();
    const auto closed = dir.getChildFile ("hosted-editor.png");
    const auto open = dir.getChildFile ("hosted-editor-open.png");
    closed.deleteFile();
    open.deleteFile();

    int exitCode = -1;
    const auto lines = runHost ({ "--screenshot", closed.getFullPathName() }, exitCode);
    ASSERT_EQ (exitCode, 0) << lines.joinIntoString ("\n");

    const auto closedImage = juce::ImageFileFormat::loadFrom (closed);
    const auto openImage = juce::ImageFileFormat::loadFrom (open);
    ASSERT_TRUE (closedImage.isValid());
    ASSERT_TRUE (openImage.isValid());
    EXPECT_EQ (closedImage.getBounds(), juce::Rectangle<int> (0, 0, 1000, 296));
    EXPECT_EQ (openImage.getBounds(), juce::Rectangle<int> (0, 0, 1000, 822));

    // The window's dark background, and the spectrum view's screen at the same place in both.
    EXPECT_LT (closedImage.getPixelAt (300, 100).getBrightness(), 0.2f);
    EXPECT_LT (openImage.getPixelAt (300, 100).getBrightness(), 0.2f);
    EXPECT_LT (std::abs (closedImage.getPixelAt (760, 250).getBrightness() - openImage.getPixelAt (760, 250).getBrightness()), 0.05f);
}

namespace
{
/** The "value" lines of one stage: normalised values by parameter index. */
std::vector<float> valuesAt (const juce::StringArray& lines, const juce::String& stage)
{
    std::vector<float> values;
    for (const auto& l : lines)
        if (l.startsWith ("value\t" + stage + "\t"))
            values.push_back (juce::StringArray::fromTokens (l, "\t", "")[3].getFloatValue());
    return values;
}
} // namespace

TEST (HostedBundle, AHostsProgramChangeLoadsThePresetAtThatPositionAndASessionReloadKeepsTheEditedSound)
{
    // The host process shares this process's home, so it sees the same presets folder.
    FactoryPresetInstaller::installIfNeeded();
    const auto presets = PresetStore::scanPresets();
    constexpr int program = 5;
    ASSERT_GT (presets.size(), program);
    const auto preset = PresetStore::loadPresetFile (presets[program].file);
    ASSERT_TRUE (preset.ok);

    TonvikAudioProcessor reference;
    std::vector<juce::RangedAudioParameter*> own;
    int cutoffIndex = -1;
    for (auto* p : reference.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (ranged->paramID == "filterCutoff")
                cutoffIndex = (int) own.size();
            own.push_back (ranged);
        }
    ASSERT_GE (cutoffIndex, 0);

    constexpr float editedCutoff = 0.123f;
    int exitCode = 0;
    const auto lines = runHost ({ "--programs", juce::String (program), "--edit", juce::String (cutoffIndex), juce::String (editedCutoff) }, exitCode);
    ASSERT_EQ (exitCode, 0) << lines.joinIntoString ("\n");

    // A fixed list of 128 programs, every name non-empty, program n named after the preset at position n.
    EXPECT_EQ (field (lines, "programs"), "128");
    EXPECT_EQ (field (lines, "program parameter steps"), "128");
    EXPECT_EQ (field (lines, "program text"), "0\t" + presets[0].name);
    for (const auto& l : lines)
        if (l.startsWith ("program text\t" + juce::String (program) + "\t"))
            EXPECT_EQ (l.fromLastOccurrenceOf ("\t", false, false), presets[program].name);

    int names = 0;
    for (const auto& l : lines)
        if (l.startsWith ("program name\t"))
        {
            const auto f = juce::StringArray::fromTokens (l, "\t", "");
            const int index = f[1].getIntValue();
            EXPECT_TRUE (f[2].trim().isNotEmpty()) << "program " << index;
            if (index < presets.size())
                EXPECT_EQ (f[2], presets[index].name) << "program " << index;
            ++names;
        }
    EXPECT_EQ (names, 128);

    // Selecting the program loads that preset: the parameters it names take its values, the others their defaults.
    EXPECT_EQ (field (lines, "current after program"), juce::String (program));
    // The host lists the plug-in's parameters, then "Bypass".
    const auto loaded = valuesAt (lines, "program");
    ASSERT_EQ (loaded.size(), own.size() + 1);
    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto named = preset.patch.values.find (own[i]->paramID);
        const auto expected = named != preset.patch.values.end()
                                  ? own[i]->convertTo0to1 (own[i]->getNormalisableRange().snapToLegalValue (named->second))
                                  : own[i]->getDefaultValue();
        EXPECT_NEAR (loaded[i], expected, 1.0e-4f) << own[i]->paramID;
    }

    // A session saved after an edit comes back with the edit, whichever order the host restores in.
    const auto saved = valuesAt (lines, "saved");
    ASSERT_EQ (saved.size(), own.size() + 1);
    EXPECT_NEAR (saved[(size_t) cutoffIndex], editedCutoff, 1.0e-6f);
    ASSERT_GT (std::abs (loaded[(size_t) cutoffIndex] - editedCutoff), 0.01f) << "the edit must differ from the preset";

    for (const auto* stage : { "program then state", "state then program" })
    {
        SCOPED_TRACE (stage);
        const auto restored = valuesAt (lines, stage);
        ASSERT_EQ (restored.size(), own.size() + 1);
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_NEAR (restored[i], saved[i], 1.0e-6f) << own[i]->paramID;

        bool reported = false;
        for (const auto& l : lines)
            if (l.startsWith ("current after reload\t" + juce::String (stage) + "\t"))
            {
                EXPECT_EQ (l.fromLastOccurrenceOf ("\t", false, false), juce::String (program));
                reported = true;
            }
        EXPECT_TRUE (reported);
    }

    pumpMessages();
}

TEST (HostedBundle, HostileStatesNeitherCrashNorHangTheHostAndTheNextNotePlays)
{
    // State bytes handed to the bundle's component as a host restoring a project hands them: hostile
    // text must neither crash the host (a stack overflow in the XML reader) nor hang it, and the next
    // note plays; the largest state this program can write is restored in time as well.
    const std::string lt = "\xc0\xbc", gt = "\xc0\xbe";
    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "40,000 levels of overlong tags", "<QX1>" + repeatedBytes (lt + "a" + gt, 40000) + repeatedBytes (lt + "/a" + gt, 40000) + "</QX1>" },
        { "an overlong processing instruction in text", "<QX1>" + lt + "?x?>b</QX1>" },
        { "200,000 references in one attribute", "<QX1 lastPrompt=\"" + repeatedBytes ("&amp;", 200000) + "\"/>" },
        { "the largest state this program writes", largestStateText() },
        // The framework's tree decodes an attribute named "base64:..." into a block sized by the number
        // in front of the '.': 2^64 bytes for "-1." (an uncaught bad_alloc), 100 MB for the last.
        { "a base64 parameter value", "<QX1><PARAM id=\"filterCutoff\" base64:value=\"-1.\"/></QX1>" },
        { "a base64 root attribute", "<QX1 base64:lastPrompt=\"-1.\"><MidiLearn/></QX1>" },
        { "a 100 MB base64 value", "<QX1><PARAM id=\"filterCutoff\" base64:value=\"100000000.\"/></QX1>" },
    };

    const auto blobFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ve1-bundle-state", ".bin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream blob;
        blob.write ("VC2!", 4);
        blob.writeInt ((int) c.text.size() + 1);
        blob.write (c.text.data(), c.text.size());
        blob.writeByte (0);
        ASSERT_TRUE (blobFile.replaceWithData (blob.getData(), blob.getDataSize()));

        bool finished = false;
        const auto lines = runHostWithin ({ "--restore-state", blobFile.getFullPathName() }, 60000, finished);
        EXPECT_TRUE (finished) << "the host hung";
        ASSERT_TRUE (field (lines, "note peak").isNotEmpty()) << "the host died: " << lines.joinIntoString ("\n");
        EXPECT_LT (field (lines, "restore seconds").getDoubleValue(), 1.0);
        EXPECT_EQ (field (lines, "note finite"), "yes");
        EXPECT_GT (field (lines, "note peak").getDoubleValue(), 0.01);
    }

    blobFile.deleteFile();
}

TEST (HostedBundle, TheWrapperReadsOnlyTheTrailerItsBlobHolds)
{
    // The framework's wrapper reads its trailer (a size, a private section, "JUCEPrivateData") before
    // the processor sees the state. The state in front of it sets the filter cutoff to 500.
    const auto state = stateBlob ("<QX1><PARAM id=\"filterCutoff\" value=\"500\"/><MidiLearn/></QX1>");
    const auto fits = [&state] (const std::string& section) { return withWrapperTrailer (state, section, section.size()); };

    struct Case
    {
        const char* what;
        std::string blob;
        int bypass;
    };

    const Case cases[] = {
        // As the framework writes it: restored whole, the bypass flag included.
        { "the framework's trailer, bypass off", fits (wrapperPrivateSection ({ { "Bypass", false } })), 0 },
        { "the framework's trailer, bypass on", fits (wrapperPrivateSection ({ { "Bypass", true } })), 1 },
        // A size that does not fit in front of the trailer: the state is restored without the trailer.
        { "a size of 2^40 + 16", withWrapperTrailer (state, {}, (juce::uint64 { 1 } << 40) + 16), 0 },
        { "a size 100 bytes larger than the blob", withWrapperTrailer (state, {}, state.size() + 8 + 100), 0 },
        // A private section that claims 2^31 - 1 properties in 7 bytes: read as far as its bytes go.
        { "a section claiming 2^31 - 1 properties", fits (std::string ("X\0\x04\xff\xff\xff\x7f", 7)), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool finished = false;
        const auto lines = restoreInHost ({ c.blob }, 20000, finished);
        ASSERT_TRUE (finished) << "the host hung";
        ASSERT_TRUE (field (lines, "note peak").isNotEmpty()) << "the host died: " << lines.joinIntoString ("\n");
        EXPECT_LT (field (lines, "restore seconds").getDoubleValue(), 1.0);
        EXPECT_EQ (field (lines, "bypass"), juce::String (c.bypass));
        EXPECT_TRUE (changedValue (lines, "filterCutoff").startsWith ("500")) << lines.joinIntoString ("\n");
        EXPECT_EQ (field (lines, "note finite"), "yes");
        if (c.bypass == 0)
            EXPECT_GT (field (lines, "note peak").getDoubleValue(), 0.01) << "the next note plays";
        else
            EXPECT_EQ (field (lines, "note peak").getDoubleValue(), 0.0) << "a bypassed instrument is silent";
    }
}

TEST (HostedBundle, WhateverStateWasTakenTheStateSavedNextRestoresToItself)
{
    // States within the size cap whose texts VE-1 keeps: a value of a megabyte of digits (or of signs,
    // no number at all) is saved again as the number it reads as, so that the next save stays far
    // below the cap and reads back whole, the prompt and the bindings with it.
    const auto characters = [] (const char* utf8, int count) { return repeatedBytes (utf8, (size_t) count); };
    std::string bindings;
    for (int cc = 0; cc < 128; ++cc)
        bindings += "<Binding cc=\"" + std::to_string (cc) + "\" param=\"" + characters ("\xf4\x8f\xbf\xbf", 128) + "\"/>";

    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "1,048,000 zeros", "<QX1><PARAM id=\"masterWidth\" value=\"0.5\"/><PARAM id=\"masterPan\" value=\"0."
                                 + repeatedBytes ("0", 1048000) + "\"/><MidiLearn/></QX1>" },
        { "1,048,000 signs", "<QX1><PARAM id=\"masterWidth\" value=\"0.5\"/><PARAM id=\"masterPan\" value=\""
                                 + repeatedBytes ("-", 1048000) + "\"/><MidiLearn/></QX1>" },
        { "a long prompt, 128 bindings and 880,000 digits",
          "<QX1 lastPrompt=\"" + characters ("\xf4\x8f\xbf\xbf", 10000) + "\"><PARAM id=\"masterWidth\" value=\"0.5\"/>"
              + "<PARAM id=\"masterPan\" value=\"0." + repeatedBytes ("0", 880000) + "\"/><MidiLearn>" + bindings + "</MidiLearn></QX1>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.text.size(), (size_t) 1 << 20) << "within the state's size cap";
        bool finished = false;
        const auto lines = restoreInHost ({ stateBlob (c.text) }, 60000, finished);
        ASSERT_TRUE (finished) << "the host hung";
        ASSERT_TRUE (field (lines, "note peak").isNotEmpty()) << "the host died: " << lines.joinIntoString ("\n");
        EXPECT_TRUE (changedValue (lines, "masterWidth").isNotEmpty()) << "the state was taken";
        EXPECT_LT (field (lines, "saved component bytes").getIntValue(), 400000);
        EXPECT_EQ (field (lines, "saved state restores to itself"), "yes");
    }
}

TEST (HostedBundle, RestoresOfManyInstancesCostTheSameWhateverNamesEarlierOnesLeft)
{
    // The framework keeps every XML name it reads in one process-wide sorted pool, emptied at most every
    // 30 s. 24 states, each within the element and attribute limits, each bringing 24,573 names that
    // sort before all the earlier ones, restored into 24 live instances of one host process: each
    // restore must cost about what the first did.
    std::vector<std::string> blobs;
    for (int k = 0; k < 24; ++k)
    {
        const std::string prefix (1, (char) ('Z' - k));
        std::string text = "<QX1>";
        for (int i = 1; i < 8192; ++i)
        {
            const auto n = prefix + juce::String::toHexString (i).toStdString();
            text += "<" + n + "E " + n + "A=\"\" " + n + "B=\"\"/>";
        }
        blobs.push_back (stateBlob (text + "</QX1>"));
    }

    bool finished = false;
    const auto lines = restoreInHost (blobs, 300000, finished);
    ASSERT_TRUE (finished) << "the host hung";
    ASSERT_TRUE (field (lines, "note peak").isNotEmpty()) << "the host died: " << lines.joinIntoString ("\n");
    // Processor time, which other processes on a loaded machine do not stretch; the slowest restore, not
    // the last, since the pool is emptied once 30 s have passed, which may come within the run; and the
    // middle of the first three, so that one lucky first restore sets no bound.
    const auto seconds = numbersOf (lines, "restore cpu seconds");
    ASSERT_EQ (seconds.size(), blobs.size());
    auto firstThree = std::vector<double> (seconds.begin(), seconds.begin() + 3);
    std::sort (firstThree.begin(), firstThree.end());
    const auto slowest = *std::max_element (seconds.begin(), seconds.end());
    EXPECT_LE (slowest, 4.0 * firstThree[1] + 0.05) << "first three " << firstThree[0] << ", " << firstThree[1] << ", "
                                                    << firstThree[2] << " s, slowest " << slowest << " s";
}
