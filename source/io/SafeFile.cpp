#include "SafeFile.h"

#include <algorithm>
#include <limits>
#include <optional>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace SafeFile
{
namespace
{
/** Reads from next until the source ends or limit bytes are in, growing bytes as they come (never
    beyond limit); firstGuess is the size the file reported. Returns the number of bytes read, or
    nothing when a read fails. */
template <typename ReadSome>
std::optional<size_t> readUpTo (size_t limit, size_t firstGuess, juce::MemoryBlock& bytes, ReadSome&& readSome)
{
    // One byte past the reported size, so that the end shows in the first pass.
    auto capacity = std::min (limit, std::max<size_t> (firstGuess, 1) + 1);
    bytes.setSize (capacity, false);
    size_t total = 0;

    for (;;)
    {
        if (total == capacity)
        {
            if (capacity == limit)
                break;

            // The file grew after its size was read, or reported none (as some system files do).
            capacity = std::min (limit, std::max<size_t> (capacity * 2, 4096));
            bytes.setSize (capacity, false);
        }

        const auto n = readSome (static_cast<char*> (bytes.getData()) + total, capacity - total);

        if (! n.has_value())
            return std::nullopt;

        if (*n == 0)
            break;

        total += *n;
    }

    return total;
}

ReadStatus finish (std::optional<size_t> total, size_t maxBytes, juce::MemoryBlock& bytes)
{
    if (! total.has_value() || *total > maxBytes)
    {
        bytes.reset();
        return total.has_value() ? ReadStatus::tooLarge : ReadStatus::failed;
    }

    bytes.setSize (*total, false);
    return ReadStatus::ok;
}

size_t limitFor (size_t maxBytes)
{
    return maxBytes < std::numeric_limits<size_t>::max() ? maxBytes + 1 : maxBytes;
}
} // namespace

#if JUCE_WINDOWS

// The file system of this platform has no FIFOs or devices in the user's folders; the framework's
// own stream reads, still never more than the cap plus one byte.
ReadStatus readWholeFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    if (file == juce::File() || ! file.existsAsFile())
        return ReadStatus::missing;

    if (file.getSize() < 0 || (juce::uint64) file.getSize() > (juce::uint64) maxBytes)
        return ReadStatus::tooLarge;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return ReadStatus::failed;

    const auto total = readUpTo (limitFor (maxBytes), (size_t) file.getSize(), bytes,
                                 [&in] (char* destination, size_t wanted) -> std::optional<size_t>
                                 {
                                     const auto n = in.read (destination, (int) std::min<size_t> (wanted, 1 << 20));
                                     if (n < 0 || in.getStatus().failed())
                                         return std::nullopt;
                                     return (size_t) n;
                                 });

    return finish (total, maxBytes, bytes);
}

#else

namespace
{
ReadStatus statusOfType (const struct stat& info, size_t maxBytes)
{
    if (S_ISDIR (info.st_mode))
        return ReadStatus::missing;

    if (! S_ISREG (info.st_mode))
        return ReadStatus::notRegularFile;

    if (info.st_size < 0 || (juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return ReadStatus::tooLarge;

    return ReadStatus::ok;
}

struct ScopedDescriptor
{
    int fd;
    ~ScopedDescriptor() { ::close (fd); }
};
} // namespace

ReadStatus readWholeFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return ReadStatus::missing;

    // Looked at first, so that a device is not even opened (opening one may have effects of its own).
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;

    if (const auto status = statusOfType (info, maxBytes); status != ReadStatus::ok)
        return status;

    // The path may name something else by now. Opening without waiting returns at once for a FIFO
    // without a writer, and the descriptor tells what was really opened.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
   #ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
   #endif

    int fd;
    do
        fd = ::open (path.toRawUTF8(), flags);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;

    const ScopedDescriptor descriptor { fd };

    if (::fstat (fd, &info) != 0)
        return ReadStatus::failed;

    if (const auto status = statusOfType (info, maxBytes); status != ReadStatus::ok)
        return status;

    // The descriptor stays non-blocking: a regular file never makes a read wait, and a system file
    // that would (one that only reports itself as regular) fails instead of hanging the caller.
    const auto total = readUpTo (limitFor (maxBytes), (size_t) info.st_size, bytes,
                                 [fd] (char* destination, size_t wanted) -> std::optional<size_t>
                                 {
                                     for (;;)
                                     {
                                         const auto n = ::read (fd, destination, wanted);
                                         if (n >= 0)
                                             return (size_t) n;
                                         if (errno != EINTR)
                                             return std::nullopt;
                                     }
                                 });

    return finish (total, maxBytes, bytes);
}

#endif
} // namespace SafeFile
