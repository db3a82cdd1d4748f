#pragma once

// What every fuzz target shares: a private home folder, JUCE's message manager, scratch files and a
// small reader that takes values off the front of the fuzzer's bytes.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

// libFuzzer's entry points: each target defines the first, FuzzSupport.cpp the second.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace fuzz
{
/** The fuzzer's private temporary folder; HOME and XDG_CONFIG_HOME point inside it (set up before the first input). */
juce::File scratchFolder();

/** Makes the file hold exactly these bytes (an empty input gives an empty file, not a missing one). */
bool writeFile (const juce::File& file, const uint8_t* data, size_t size);

/** Runs the message-thread work that the input left queued (a processor posts its start-up job). */
void drainMessages();

/** Stops the run with a message when a property every input must keep does not hold. */
[[noreturn]] void fail (const char* what);

inline void require (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** Every key of the map names a parameter; a choice holds a whole entry index of its list and a
    number is finite. The parameters come from one processor made on first use. */
void requireReadableValues (const std::map<juce::String, float>& values);

/** What a guard in front of the framework's XML reader promises of the tree that reader then builds
    from the text it let through: no element deeper than SafeXml's limit, no more elements,
    attributes or distinct names (text pieces are not counted), and no attribute name that the
    framework's tree would decode as base64. Walks the tree without recursion, so a guard that was
    walked around is reported here rather than by a stack overflow in the check itself. */
void requireTreeWithinGuardLimits (const juce::XmlElement& root);

/** Takes values off the front of the input; once it is used up, every value reads as 0. */
class ByteReader
{
public:
    ByteReader (const uint8_t* data, size_t size) : p (data), end (data + size) {}

    bool empty() const noexcept { return p >= end; }
    size_t remaining() const noexcept { return (size_t) (end - p); }

    uint8_t byte() noexcept { return p < end ? *p++ : 0; }
    uint16_t u16() noexcept { const uint16_t lo = byte(); return (uint16_t) (lo | (byte() << 8)); }

    /** Up to count bytes (fewer when the input ends). */
    std::vector<uint8_t> bytes (size_t count)
    {
        const auto n = std::min (count, remaining());
        std::vector<uint8_t> result (p, p + n);
        p += n;
        return result;
    }

private:
    const uint8_t* p;
    const uint8_t* end;
};
} // namespace fuzz
