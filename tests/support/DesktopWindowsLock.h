#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace testing_support
{
/**
    Held by every test that puts real windows on the shared X display and sends them pointer or key
    events or captures them: test processes run side by side, and a window of one would cover the
    points another presses (an X server delivers a press to the window on top), take its keyboard
    focus, close its popup menus or spoil the area it captures.
*/
class DesktopWindowsLock
{
public:
    DesktopWindowsLock() { lock.enter (-1); }
    ~DesktopWindowsLock() { lock.exit(); }

private:
    juce::InterProcessLock lock { "VE1Tests_DesktopWindows" };
};

/** True where real desktop windows may be opened: scripts/test.sh runs a window manager and says so.
    On a bare X server without one, a JUCE desktop window aborts the process (BadAtom). */
inline bool desktopWindowsAllowed()
{
    return juce::SystemStats::getEnvironmentVariable ("VE1_TEST_DESKTOP_WINDOWS", {}).isNotEmpty();
}
} // namespace testing_support

/** Skips the test where no desktop windows may be opened; otherwise holds the desktop lock to its end. */
#define VE1_REQUIRE_DESKTOP_WINDOWS()                                                                   \
    if (! testing_support::desktopWindowsAllowed())                                                   \
        GTEST_SKIP() << "needs a display with a window manager (scripts/test.sh provides one)";       \
    const testing_support::DesktopWindowsLock desktopWindowsLock
