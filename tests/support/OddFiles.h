#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/**
    Things a user, another program or an attacker may leave where the plug-in reads a file: paths that
    name no regular file, or one far too large to read. And a guard for calls that read them: a call
    that blocks for good or eats memory must fail its test, not hang or kill the run.
*/
namespace testing_support
{
struct OddFile
{
    const char* what;
    /** Creates it at the path, replacing what is there; a regular file begins with the text. */
    std::function<bool (const juce::File&, const juce::String&)> make;
    bool tooLarge;   // a regular file, but larger than any cap
};

/** A FIFO nobody writes to, a link to /dev/zero and a 2 GB sparse file that begins with the given
    text (POSIX; none elsewhere). */
std::vector<OddFile> oddFiles();

/** A link at path to target. */
bool makeLink (const juce::File& path, const juce::File& target);

struct BoundedCall
{
    double seconds = 0.0;           // how long the call took
    juce::int64 memoryGrowth = 0;   // the most the process's resident memory grew meanwhile, in bytes
};

/**
    Runs the call on a thread of its own and waits for it. When it has not returned after timeoutMs,
    or the process's memory has grown by more than a gigabyte, the test fails: a FIFO at fifo (when
    given) is then opened for writing so that a read waiting on it ends, and a call that still does
    not return within a few seconds ends the test process (it would hang the run or take all memory).
*/
BoundedCall callWithinLimits (const std::function<void()>& call, int timeoutMs = 5000, const juce::File& fifo = {});
} // namespace testing_support
