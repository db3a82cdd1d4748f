#pragma once

#include <juce_core/juce_core.h>

/**
    An exclusive lock between processes, held through a lock file in the user's own folder: while one
    process holds it, every other process (and every other holder in this process) waits for it.

    Unlike juce::InterProcessLock, whose files live in a folder shared by all users (where another
    user's file makes entering succeed without holding anything), the lock file here is created by
    this user with owner-only permissions, is never followed through a symbolic link, and is refused
    when it belongs to someone else. The system releases the lock when its process ends, crashed or
    not, so a stale file never blocks anyone. The file itself stays in place.
*/
class InstallationLock
{
public:
    /** Tries to take the lock for up to timeoutMs milliseconds; isHeld tells whether it succeeded. */
    InstallationLock (const juce::File& lockFile, int timeoutMs);
    ~InstallationLock();

    bool isHeld() const noexcept { return held; }

private:
   #if JUCE_WINDOWS
    void* handle = nullptr;
   #else
    int fd = -1;
   #endif
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (InstallationLock)
};
