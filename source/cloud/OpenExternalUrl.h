#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The one road by which the plug-in hands an address to the user's browser: the sign-in page, the
    top-up page and the plan page.

    These addresses come from the vendor service's replies, so they are outside text. Only an absolute
    "https://" address made of plain URL characters is opened: a host name (or a bracketed IPv6 address)
    with an optional port, no user part, and no blanks, quotes, backticks, backslashes, '$', control
    characters or non-ASCII characters anywhere. On Linux the address goes to xdg-open as one argument
    of a child process, with no shell in between; on Windows to ShellExecuteW; on macOS to the system's
    URL opener.
*/

/** True for an address that openExternalUrl hands on (see above). */
bool isSafeExternalUrl (const juce::String& url);

/**
    Opens a safe address in the user's browser through the current launcher. Returns false, and
    launches nothing, for any other address; also false when the launcher reports a failure.
*/
bool openExternalUrl (const juce::String& url);

/** What actually opens a checked address; returns whether the launch started. */
using ExternalUrlLauncher = std::function<bool (const juce::String& url)>;

/** The system's launcher (xdg-open without a shell, ShellExecuteW, or the macOS opener). */
bool launchUrlWithSystemBrowser (const juce::String& url);

/**
    Puts another launcher in place for its lifetime and restores the previous one afterwards: tests put
    in one that records the addresses, so no browser is ever opened by a test. Message thread.
*/
class ScopedExternalUrlLauncher
{
public:
    explicit ScopedExternalUrlLauncher (ExternalUrlLauncher launcher);
    ~ScopedExternalUrlLauncher();

private:
    ExternalUrlLauncher previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedExternalUrlLauncher)
};
