/*
 * Takes an exclusive lock between processes on a lock file by retrying a non-blocking attempt
 * every 5 ms until the deadline passes. On Windows the lock covers one byte of the file. On other
 * systems flock locks the whole file, and only after the opened file proves to be a regular file
 * owned by the effective user. The destructor unlocks only when the lock was held, and always
 * closes the file.
 */
#include "InstallationLock.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
constexpr int retryIntervalMs = 5;
}

#if JUCE_WINDOWS

InstallationLock::InstallationLock (const juce::File& lockFile, int timeoutMs)
{
    // The file lives in the user's roaming application data, which only that user may write.
    auto h = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

    if (h == INVALID_HANDLE_VALUE)
        return;

    handle = h;
    // A negative timeout counts as zero, so there is still exactly one attempt.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        OVERLAPPED overlapped {};

        // LOCKFILE_FAIL_IMMEDIATELY keeps each attempt from blocking, so this loop enforces the
        // timeout.
        if (LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped))
        {
            held = true;
            return;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (retryIntervalMs);
    }
}

InstallationLock::~InstallationLock()
{
    if (handle == nullptr)
        return;

    if (held)
    {
        OVERLAPPED overlapped {};
        UnlockFileEx (handle, 0, 1, 0, &overlapped);
    }

    CloseHandle (handle);
}

#else

InstallationLock::InstallationLock (const juce::File& lockFile, int timeoutMs)
{
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
        return;

    struct stat info {};
    // Resetting fd to -1 makes the destructor skip this refused file.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        fd = -1;
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            held = true;
            return;
        }

        // Any error other than contention or interruption gives up at once, without the lock.
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (retryIntervalMs);
    }
}

InstallationLock::~InstallationLock()
{
    if (fd < 0)
        return;

    if (held)
        ::flock (fd, LOCK_UN);

    ::close (fd);
}

#endif
