/*
 * Creates paths that hold no ordinary readable file (a FIFO, a link to /dev/zero, a 2 GB sparse
 * file) and runs a call on a worker thread while the caller's thread watches elapsed time and the
 * process's resident memory. On overrun it fails the test, keeps opening the FIFO for writing to
 * end a blocked read, and ends the process when the call still does not return, since the worker
 * can be neither stopped nor joined.
 */
#include "OddFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace testing_support
{
namespace
{
// 1 << 30 bytes is one GiB; the grace period after a failure allows up to twice that.
constexpr juce::int64 memoryGrowthLimit = 1LL << 30;

juce::int64 residentBytes()
{
   #if JUCE_LINUX
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    // The second field of statm is resident pages; e.g. 2560 pages of 4096 bytes gives 10 MiB. Off
    // Linux it is 0, so memory growth never trips the limit there.
    return (juce::int64) resident * (juce::int64) ::sysconf (_SC_PAGESIZE);
   #else
    return 0;
   #endif
}

#if ! JUCE_WINDOWS
bool makeFifo (const juce::File& path)
{
    path.deleteFile();
    // The old path is deleted first, since mkfifo fails on an existing path; 0600 gives access to
    // the owner only.
    return ::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool makeSparseFile (const juce::File& path, const juce::String& start)
{
    path.deleteFile();
    const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;

    const auto* bytes = start.toRawUTF8();
    const auto length = start.getNumBytesAsUTF8();
    // ftruncate extends the file to 2 GiB without writing data, so everything after the text reads
    // as zeros.
    const bool ok = ::write (fd, bytes, length) == (ssize_t) length && ::ftruncate (fd, (off_t) 2 * 1024 * 1024 * 1024) == 0;
    ::close (fd);
    return ok;
}

void openFifoForWriting (const juce::File& fifo)
{
    // Succeeds only while a reader waits in its open, which it lets go on (and read the end).
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
}
#endif
} // namespace

bool makeLink (const juce::File& path, const juce::File& target)
{
    path.deleteFile();
    return target.createSymbolicLink (path, true);
}

std::vector<OddFile> oddFiles()
{
   #if JUCE_WINDOWS
    return {};
   #else
    return {
        { "a FIFO nobody writes to", [] (const juce::File& f, const juce::String&) { return makeFifo (f); }, false },
        { "a link to /dev/zero", [] (const juce::File& f, const juce::String&) { return makeLink (f, juce::File ("/dev/zero")); }, false },
        { "a 2 GB sparse file", [] (const juce::File& f, const juce::String& start) { return makeSparseFile (f, start); }, true },
    };
   #endif
}

BoundedCall callWithinLimits (const std::function<void()>& call, int timeoutMs, const juce::File& fifo)
{
    BoundedCall result;
    std::atomic<bool> done { false };
    std::atomic<double> finishedAt { 0.0 };
    const auto baseline = residentBytes();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // The worker captures locals by reference, so this function must not return while it runs.
    std::thread worker ([&]
    {
        call();
        finishedAt = juce::Time::getMillisecondCounterHiRes();
        done = true;
    });

    bool overran = false;
    while (! done.load())
    {
        // Keeps the highest growth seen, sampled about once a millisecond.
        result.memoryGrowth = std::max (result.memoryGrowth, residentBytes() - baseline);

        if (juce::Time::getMillisecondCounterHiRes() - start > timeoutMs || result.memoryGrowth > memoryGrowthLimit)
        {
            overran = true;
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    if (overran)
    {
        ADD_FAILURE() << "the call had not returned after " << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0
                      << " s, with the process's memory grown by " << result.memoryGrowth / (1 << 20) << " MB";

        // Grace of up to 3 s, or until memory has grown by twice the limit.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
        while (! done.load() && juce::Time::getMillisecondCounterHiRes() < deadline
               && residentBytes() - baseline < 2 * memoryGrowthLimit)
        {
           #if ! JUCE_WINDOWS
            if (fifo != juce::File())
                openFifoForWriting (fifo);
           #endif
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        if (! done.load())
        {
            std::cerr << "A call that reads an odd file never returned: ending the test process." << std::endl;
            // _Exit skips destructors, as destroying the still joinable thread would call
            // std::terminate and the worker uses this frame's locals.
            std::_Exit (1);
        }
    }

    worker.join();
    // The time comes from when the call returned, not from when the join finished.
    result.seconds = (finishedAt.load() - start) / 1000.0;
    return result;
}
} // namespace testing_support
