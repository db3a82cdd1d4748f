#pragma once

#include <juce_core/juce_core.h>

/**
    The lock that every reader and writer of the account file holds, between all plug-in instances and
    hosts of this user. It is entered on construction, waiting at most the given time, and left on
    destruction; when it could not be had, isLocked() is false and the caller must neither read nor write.

    On Windows it is the named inter-process lock "VornAudio_QX1_AccountSettings". On Linux and macOS it
    is an exclusive lock on a file inside the account folder itself (mode 0700, in the user's own
    application-data folder): a named lock in the shared temporary folder could be created or held by
    another user, and the framework's lock then reports success without holding anything.
*/
class AccountFileLock
{
public:
    static constexpr int defaultTimeoutMs = 1500;
    static constexpr const char* lockName = "VornAudio_QX1_AccountSettings";

    /** accountFolder: the folder that holds the account file; it is created (mode 0700) when missing. */
    explicit AccountFileLock (const juce::File& accountFolder, int timeoutMs = defaultTimeoutMs);
    ~AccountFileLock();

    bool isLocked() const noexcept { return locked; }

private:
    bool locked = false;

   #if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> lock;
   #else
    int fd = -1;
   #endif

    JUCE_DECLARE_NON_COPYABLE (AccountFileLock)
};

/**
    Makes the folder when missing and, on Linux and macOS, restricts it to its owner (0700). False when
    the folder does not exist afterwards.
*/
bool createPrivateFolder (const juce::File& folder);

/**
    Replaces the file's content with the bytes through a temporary file beside it, so a reader never sees
    half a file. On Linux and macOS the file is readable and writable by its owner only (0600). False when
    anything failed; the old file then stays as it was.
*/
bool replaceFilePrivately (const juce::File& file, const void* data, size_t size);
