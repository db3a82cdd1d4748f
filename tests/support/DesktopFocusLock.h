#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/**
    Held by every test that puts a window on the shared X display and sends it mouse or key input, so
    test processes that run side by side do not take each other's focus or input.
*/
class DesktopFocusLock
{
public:
    DesktopFocusLock() { lock.enter (-1); }
    ~DesktopFocusLock() { lock.exit(); }

private:
    juce::InterProcessLock lock { "VE1Tests_DesktopFocus" };
};
} // namespace testing_support
