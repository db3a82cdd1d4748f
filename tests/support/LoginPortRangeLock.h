#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/**
    Held by every test that binds the sign-in callback server's port range, so test processes that
    run side by side do not take each other's ports (a test may need exactly the first port free).
*/
class LoginPortRangeLock
{
public:
    LoginPortRangeLock() { lock.enter (-1); }
    ~LoginPortRangeLock() { lock.exit(); }

private:
    juce::InterProcessLock lock { "VE1Tests_LoginServerPorts" };
};
} // namespace testing_support
