// Loads the freshly built VE-1.vst3 through the headless host, as a DAW would, and checks what the
// host sees: identity, layouts, tail, the 264 parameters plus bypass, and a state round trip.

#include "support/DesktopWindowsLock.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

juce::String field (const juce::StringArray& lines, const juce::String& key)
{
    for (const auto& l : lines)
        if (l.startsWith (key + "\t"))
            return l.fromFirstOccurrenceOf ("\t", false, false);
    return {};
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
