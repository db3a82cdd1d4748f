#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/**
    Held by every test that puts real windows on the shared X display and sends them pointer events or
    captures them: test processes run side by side, and a window of one would cover the points another
    presses (an X server delivers a press to the window on top) or the area it captures.
*/
class DesktopWindowsLock
{
public:
    DesktopWindowsLock() { lock.enter (-1); }
    ~DesktopWindowsLock() { lock.exit(); }

private:
    juce::InterProcessLock lock { "VE1Tests_DesktopWindows" };
};
} // namespace testing_support
