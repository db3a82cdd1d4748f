// The trailer that the framework's VST3 wrapper appends to a state and reads back before the processor
// sees it (the wrapper is built from a patched copy that reads it through WrapperStateTrailer). Any
// bytes a host hands back: the split stays inside the blob, the private section's reading stays inside
// the section (each piece is copied to a buffer of its exact size, so that a read past it is a
// sanitizer report) and finishes in time whatever counts it claims. And a trailer exactly as the
// framework writes it (its own tree writer, after the input as the processor's state) is split off
// exactly, and its bypass flag reads as the framework's own tree reader reads it.

#include "FuzzSupport.h"

#include "engine/WrapperStateTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <vector>

namespace
{
constexpr size_t identifierSize = 15;   // "JUCEPrivateData"
constexpr size_t sizeFieldBytes = 8, zeroBytes = 8;

bool readBypassOfCopy (const char* section, size_t size)
{
    const std::vector<char> copy (section, section + size);
    return WrapperStateTrailer::readBypass (copy.data(), copy.size());
}

void requireSplitInside (const uint8_t* data, size_t size)
{
    // The blob in a buffer of its own size: the split may look at its end only.
    const std::vector<char> blob (data, data + size);
    const auto parts = WrapperStateTrailer::split (blob.data(), blob.size());

    fuzz::require (parts.processorStateSize <= size, "the processor's state lies inside the blob");

    if (parts.privateSection == nullptr)
    {
        const auto trailer = identifierSize + sizeFieldBytes;
        fuzz::require (parts.privateSectionSize == 0
                           && (parts.processorStateSize == size || parts.processorStateSize + trailer == size
                               || parts.processorStateSize + zeroBytes + trailer == size),
                       "without a section the processor gets the whole blob, the blob without the trailer, or the "
                       "blob without an empty section's zeros and trailer");
        return;
    }

    const auto sectionOffset = (size_t) (parts.privateSection - blob.data());
    fuzz::require (sectionOffset == parts.processorStateSize + zeroBytes
                       && sectionOffset + parts.privateSectionSize + sizeFieldBytes + identifierSize == size,
                   "a private section lies between the zeros after the processor's state and the trailer");

    readBypassOfCopy (parts.privateSection, parts.privateSectionSize);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The input as a whole blob, and as a private section on its own.
    requireSplitInside (data, size);
    readBypassOfCopy (reinterpret_cast<const char*> (data), size);

    // The input as the processor's state, followed by the trailer exactly as the wrapper writes it, with
    // the bypass flag and a second property taken from the input's first bytes.
    const bool bypass = size > 0 && (data[0] & 1) != 0;
    juce::ValueTree privateData (WrapperStateTrailer::identifier);
    if (size > 1 && (data[1] & 1) != 0)
        privateData.setProperty ("Other", juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min (size, (size_t) 64)), nullptr);
    privateData.setProperty ("Bypass", bypass, nullptr);

    juce::MemoryOutputStream blob;
    blob.write (data, size);
    blob.writeInt64 (0);
    privateData.writeToStream (blob);
    const auto privateSize = (juce::int64) (blob.getDataSize() - size - zeroBytes);
    blob.writeInt64 (privateSize);
    blob << WrapperStateTrailer::identifier;

    const auto parts = WrapperStateTrailer::split (blob.getData(), blob.getDataSize());
    fuzz::require (parts.processorStateSize == size && parts.privateSectionSize == (size_t) privateSize,
                   "the framework's own trailer is split off exactly");
    fuzz::require (parts.privateSection != nullptr
                       && std::memcmp (parts.privateSection, static_cast<const char*> (blob.getData()) + size + zeroBytes, (size_t) privateSize) == 0,
                   "the private section is the bytes the framework wrote");

    const auto framework = (bool) juce::ValueTree::readFromData (parts.privateSection, parts.privateSectionSize).getProperty ("Bypass", false);
    fuzz::require (framework == bypass, "the framework reads its own writing");
    fuzz::require (readBypassOfCopy (parts.privateSection, parts.privateSectionSize) == framework,
                   "the bypass flag of the framework's own trailer reads as the framework's reader reads it");
    return 0;
}
