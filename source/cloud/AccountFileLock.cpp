/*
 * Provides the lock that guards the account folder and two helpers for writing into it, with one
 * implementation per platform. On Windows the lock is a named InterProcessLock, and the helpers
 * use the framework's directory and temporary-file calls. Elsewhere the lock is flock on a hidden
 * file inside the folder, opened without following a link and retried every 5 ms until the
 * deadline. There a replacement goes through a new randomly named file, created exclusively with
 * mode 0600, synced to disk and renamed over the target.
 */
#include "AccountFileLock.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
AccountFileLock::AccountFileLock (const juce::File&, int timeoutMs)
    : lock (std::make_unique<juce::InterProcessLock> (lockName))
{
    // locked stays false when enter times out, and the destructor then leaves nothing.
    locked = lock->enter (timeoutMs);
}

AccountFileLock::~AccountFileLock()
{
    if (locked)
        lock->exit();
}

bool createPrivateFolder (const juce::File& folder)
{
    return folder.createDirectory().wasOk() && folder.isDirectory();
}

bool replaceFilePrivately (const juce::File& file, const void* data, size_t size)
{
    // The temporary file sits beside the target; when it is not moved over the target, its
    // destructor deletes it.
    juce::TemporaryFile temp (file);
    {
        auto out = temp.getFile().createOutputStream();
        if (out == nullptr || ! out->write (data, size))
            return false;
        out->flush();
        // A failed flush shows up only in the stream's status, so it is checked before the move.
        if (out->getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

#else
namespace
{
// With O_NOFOLLOW, open fails when the last path component is a symbolic link. The call is retried
// when a signal interrupts it.
int openNoFollow (const juce::File& file, int flags, mode_t mode)
{
   #ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
   #endif
   #ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
   #endif
    int handle;
    do
        handle = ::open (file.getFullPathName().toRawUTF8(), flags, mode);
    while (handle < 0 && errno == EINTR);
    return handle;
}
} // namespace

AccountFileLock::AccountFileLock (const juce::File& accountFolder, int timeoutMs)
{
    if (! createPrivateFolder (accountFolder))
        return;

    fd = openNoFollow (accountFolder.getChildFile (juce::String (".") + lockName + ".lock"), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return;

    // flock belongs to the open file, so two instances in one host exclude each other too.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        // Any error other than "held elsewhere" or "interrupted" gives up at once, and the lock is
        // not held.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (5);
    }
}

AccountFileLock::~AccountFileLock()
{
    if (fd >= 0)
    {
        // Closing the descriptor also releases an flock, so the unlock is only the explicit first
        // step.
        if (locked)
            ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}

bool createPrivateFolder (const juce::File& folder)
{
    const bool existed = folder.isDirectory();

    if (! existed && ! folder.createDirectory().wasOk())
        return false;

    if (! folder.isDirectory())
        return false;

    // Restrict it to its owner; a folder of another owner is left as it is (chmod fails on it).
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return true;
}

bool replaceFilePrivately (const juce::File& file, const void* data, size_t size)
{
    // The random 64-bit suffix and O_EXCL make open fail rather than reuse a file that is already
    // there under that name.
    const auto temp = file.getSiblingFile ("." + file.getFileName() + ".tmp-"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    const int handle = openNoFollow (temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (handle < 0)
        return false;

    // The create mode is narrowed by the umask; fchmod sets exactly 0600.
    bool ok = ::fchmod (handle, 0600) == 0;
    const auto* bytes = static_cast<const char*> (data);

    // write may store fewer bytes than asked, so the loop continues from the count written; a
    // return of 0 or an error other than EINTR counts as failure.
    for (size_t written = 0; ok && written < size;)
    {
        const auto n = ::write (handle, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += (size_t) n;
    }

    // The data is synced before the rename, so the target's name never points to content still
    // unwritten.
    ok = ok && ::fsync (handle) == 0;
    // close runs even after a failure, and its result is combined with what came before.
    ok = (::close (handle) == 0) && ok;
    ok = ok && ::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

    // The rename is the last step, so on any failure the target keeps its old content and only the
    // temporary file is removed.
    if (! ok)
        ::unlink (temp.getFullPathName().toRawUTF8());

    return ok;
}
#endif
