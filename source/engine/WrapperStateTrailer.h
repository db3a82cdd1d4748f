#pragma once

#include <cstddef>

/**
    The trailer that the framework's VST3 wrapper appends to the processor's state and reads back
    before the processor sees it (the build compiles a patched copy of the wrapper that calls these).

    As the wrapper writes a state:

        | the processor's state | 8 zero bytes | private section (p bytes) | p, 8 bytes little-endian | "JUCEPrivateData" |

    The private section is a tree in the framework's binary form (a type name, its properties, its
    children) whose only property the wrapper writes is "Bypass". Both the size and the section come
    from the host's bytes: the framework's own reading trusts them, reads outside the blob for a size
    that does not fit, and follows any count the section claims (a stream of two thousand million
    empty reads, or an allocation of that size). The functions here read only what the blob holds.
    Any thread but the audio thread; no allocation but the text of a string-valued "Bypass".
*/
namespace WrapperStateTrailer
{
inline constexpr const char* identifier = "JUCEPrivateData";

struct Parts
{
    /** The bytes at the blob's start that are the processor's own state. */
    size_t processorStateSize = 0;

    /** The private section, when the blob ends with a trailer whose size fits in front of it. */
    const char* privateSection = nullptr;
    size_t privateSectionSize = 0;
};

/**
    Splits a state blob as the wrapper wrote it. Without the identifier at its end the whole blob is
    the processor's state. With it, the size counts only when the private section, the zeros in
    front of it and the trailer all fit inside the blob; a trailer whose size does not fit is left
    off (the identifier and the size), and the bytes in front of it go to the processor as they are,
    whose own reader takes only what its header names. Never reads outside [data, data + size).
*/
Parts split (const void* data, size_t size) noexcept;

/**
    The "Bypass" flag of a private section, read as the framework's tree reader reads its own
    writing (a bool, or a number or text read as the framework's var reads it as a bool; a later
    "Bypass" replaces an earlier one), but bounded by the section's bytes: a count, length or string
    that the remaining bytes cannot hold ends the reading, and then, as for a section that is no
    tree, the flag is false (the instrument plays). Text that is not UTF-8 reads as false. Children
    are not read: the flag is a property of the root.
*/
bool readBypass (const void* data, size_t size);
} // namespace WrapperStateTrailer
