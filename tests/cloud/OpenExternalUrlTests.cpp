// Addresses handed to the browser: which ones are opened at all, that a refused one reaches no
// launcher, and that the system launcher passes the address to xdg-open as one argument, with no
// shell that could read it (checked with a stand-in xdg-open on PATH, never a real browser).

#include "cloud/OpenExternalUrl.h"
#include "cloud/ServiceRequestRegistry.h"
#include "support/CloudTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace testing_support;

namespace
{
// Each row pairs an address with the expected answer of both isSafeExternalUrl and
// openExternalUrl. The same table feeds the recording-launcher test and the system-launcher test,
// so a row added here is checked against both.
struct UrlCase
{
    // Printed with each failing expectation so the row can be found; it plays no part in what is
    // checked.
    const char* name;
    juce::String url;
    // True means both calls must return true and the launcher must receive exactly this address
    // once; false means both return false and the launcher receives nothing.
    bool opened;
};

// A function-local static, so the table is built once on first use and shared by both loops. That
// includes the 9000-character address built at run time.
const std::vector<UrlCase>& urlCases()
{
    static const std::vector<UrlCase> cases = {
        { "plan page", "https://vorn.test/gild-pass.html", true },
        { "sign-in page with query", "https://login.vorn.test/auth?state=a1b2&device=x;y=z", true },
        { "port, fragment, sub-delims", "https://vorn.test:8443/p/(a)*!+,=~_.-#frag", true },
        { "percent-encoding", "https://vorn.test/a%20b%22c", true },
        { "IPv6 host with port", "https://[2001:db8::1]:443/x", true },
        { "upper-case scheme", "HTTPS://vorn.test/", true },
        { "host only", "https://vorn.test", true },

        { "empty", "", false },
        { "plain http", "http://vorn.test/gild-pass.html", false },
        { "file", "file:///etc/passwd", false },
        { "file without slashes", "file:/tmp/x", false },
        { "javascript", "javascript:alert(1)", false },
        { "relative", "vorn.test/page", false },
        { "scheme-relative", "//vorn.test/page", false },
        { "quote breaking out of a shell string", "https://vendor.example/x\"; touch f; \"", false },
        { "command substitution", "https://vendor.example/$(touch f)", false },
        { "dollar alone", "https://vendor.example/a$b", false },
        { "backticks", "https://vendor.example/`touch f`", false },
        { "single quote", "https://vendor.example/x'y", false },
        { "backslash", "https://vendor.example/x\\y", false },
        { "blank in path", "https://vendor.example/a b", false },
        { "leading blank", " https://vendor.example/", false },
        { "trailing blank", "https://vendor.example/ ", false },
        { "tab", "https://vendor.example/a\tb", false },
        { "line break", "https://vendor.example/a\nb", false },
        { "carriage return", "https://vendor.example/a\rb", false },
        { "DEL", "https://vendor.example/a\x7f", false },
        { "pipe and redirect", "https://vendor.example/a|b>c", false },
        { "non-ASCII", juce::String::fromUTF8 ("https://v\xc3\xb6rn.test/"), false },
        { "no host", "https:///path", false },
        { "scheme only", "https://", false },
        { "user part", "https://vorn.test@elsewhere.example/", false },
        { "host starting with a dash", "https://-n/", false },
        { "host starting with a dot", "https://.vorn.test/", false },
        { "empty port", "https://vorn.test:/", false },
        { "port out of range", "https://vorn.test:70000/", false },
        { "port not a number", "https://vorn.test:8o/", false },
        { "too long", "https://vorn.test/" + juce::String::repeatedString ("a", 9000), false },
    };
    return cases;
}

/** A launcher that records every address it is given and reports success. */
struct RecordingLauncher
{
    std::shared_ptr<juce::StringArray> seen = std::make_shared<juce::StringArray>();
    // Declared after seen because members initialise in declaration order and the capture copies
    // seen. The shared_ptr keeps the list alive for both this struct and the installed lambda. The
    // scope installs the lambda for this object's lifetime and, as the nested test shows, brings
    // back the earlier launcher when destroyed.
    ScopedExternalUrlLauncher scope { [s = seen] (const juce::String& url) { s->add (url); return true; } };
};

#if JUCE_LINUX
/** Puts a stand-in xdg-open first on PATH for its lifetime: it writes its argument count and arguments to a file. */
struct FakeXdgOpen
{
    // Used only for a unique path; the folder at that path is created in the constructor and
    // removed recursively in the destructor.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File argsFile = folder.getChildFile ("args.txt");
    juce::File workFolder = folder.getChildFile ("work");
    // PATH and the working directory are saved before anything changes them, so the destructor can
    // put both back for later tests in the same process.
    juce::String previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    juce::File previousCwd = juce::File::getCurrentWorkingDirectory();

    // Puts the script's folder ahead of the old PATH so a lookup of xdg-open finds it first. It
    // also moves the process into workFolder, so a file that a shell command makes by a relative
    // name such as "f" lands where the tests look.
    FakeXdgOpen()
    {
        folder.createDirectory();
        workFolder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        // The script writes to args.txt.part and renames it only at the end, so args.txt appears
        // complete or not at all. The first line is the argument count and each argument gets its
        // own line, which shows whether the address was split.
        script.replaceWithText ("#!/bin/sh\n"
                                "out=\"$(dirname \"$0\")/args.txt\"\n"
                                "printf '%s\\n' \"$#\" > \"$out.part\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                                "mv \"$out.part\" \"$out\"\n",
                                false, false, "\n"); // a shebang line must not end in "\r"
        script.setExecutePermission (true);
        // setenv acts on the whole process; the final 1 overwrites the existing value.
        setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
        workFolder.setAsCurrentWorkingDirectory();
    }

    // Undoes the constructor: working directory first, then PATH, then the folder with the script
    // and args.txt.
    ~FakeXdgOpen()
    {
        previousCwd.setAsCurrentWorkingDirectory();
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The lines the stand-in wrote (count first), once it has run; empty when it did not run in time. */
    juce::StringArray waitForArguments (int timeoutMs)
    {
        // Waits until args.txt exists or timeoutMs passes. The file is tested again afterwards
        // because the wait may end on timeout.
        pumpUntil ([this] { return argsFile.existsAsFile(); }, timeoutMs);
        juce::StringArray lines;
        if (argsFile.existsAsFile())
            lines.addLines (argsFile.loadFileAsString());
        // Drops empty lines, such as one left after the final newline, so size() counts only lines
        // the script wrote.
        lines.removeEmptyStrings (false);
        return lines;
    }
};
#endif
} // namespace

TEST (OpenExternalUrl, OnlyPlainHttpsAddressesAreOpened)
{
    for (const auto& c : urlCases())
    {
        // A fresh launcher per row, so seen holds only this row's address.
        RecordingLauncher launcher;
        EXPECT_EQ (isSafeExternalUrl (c.url), c.opened) << c.name;
        EXPECT_EQ (openExternalUrl (c.url), c.opened) << c.name;

        if (c.opened)
            EXPECT_EQ (*launcher.seen, juce::StringArray { c.url }) << c.name;
        else
            EXPECT_TRUE (launcher.seen->isEmpty()) << c.name << " reached the launcher";
    }
}

// A launcher's false is passed through even for an address the check accepts.
TEST (OpenExternalUrl, ReportsALauncherThatFailed)
{
    ScopedExternalUrlLauncher failing ([] (const juce::String&) { return false; });
    EXPECT_FALSE (openExternalUrl ("https://vorn.test/gild-pass.html"));
}

// While inner lives it receives the open. Once it is destroyed, outer is active again and sees
// only the later address.
TEST (OpenExternalUrl, ScopedLauncherRestoresThePreviousOne)
{
    RecordingLauncher outer;
    {
        RecordingLauncher inner;
        openExternalUrl ("https://vorn.test/inner");
        EXPECT_EQ (inner.seen->size(), 1);
    }
    openExternalUrl ("https://vorn.test/outer");
    EXPECT_EQ (*outer.seen, juce::StringArray { "https://vorn.test/outer" });
}

#if JUCE_LINUX
TEST (OpenExternalUrl, SystemLauncherGivesXdgOpenTheAddressAsOneArgumentWithoutAShell)
{
    ScopedLivePlugin live;
    FakeXdgOpen xdg;
    // The real system launcher, so openExternalUrl reaches the xdg-open found first on PATH.
    ScopedExternalUrlLauncher system (launchUrlWithSystemBrowser);

    // '&', ';', '(', ')', '*' and '!' would each change the command under a shell.
    const juce::String url = "https://login.vorn.test/auth?state=a&x=(1);y=*!#f";
    // ASSERT ends the test here if opening fails, since waiting for args.txt would then only time
    // out.
    ASSERT_TRUE (openExternalUrl (url));

    const auto lines = xdg.waitForArguments (5000);
    // Expects two lines: the count "1" and the whole address. Splitting at '&' or ';' would change
    // the count or cut the address; the joined lines are printed to show what arrived.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString (" | ");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], url);

    // Its exit is collected (no zombie is left in the host), and the worker that waited for it ends.
    EXPECT_TRUE (pumpUntil ([] { return ServiceRequestRegistry::runningWorkerCount() == 0; }, 5000));
}

// Each refused row is also passed straight to launchUrlWithSystemBrowser, so the system launcher
// must refuse it without openExternalUrl's check in front.
TEST (OpenExternalUrl, HostileAddressesNeverStartAnything)
{
    ScopedLivePlugin live;
    FakeXdgOpen xdg;
    ScopedExternalUrlLauncher system (launchUrlWithSystemBrowser);

    for (const auto& c : urlCases())
        if (! c.opened)
        {
            EXPECT_FALSE (openExternalUrl (c.url)) << c.name;
            EXPECT_FALSE (launchUrlWithSystemBrowser (c.url)) << c.name;
        }

    // Gives any started process time to write, then checks three things: args.txt never appeared,
    // no "f" from the touch commands in the table, and workFolder is empty.
    pumpMessages (300);
    EXPECT_FALSE (xdg.argsFile.existsAsFile()) << "xdg-open was started";
    EXPECT_FALSE (xdg.workFolder.getChildFile ("f").exists()) << "a command in an address ran";
    // Catches a file created under any other name too.
    EXPECT_EQ (xdg.workFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
#endif
