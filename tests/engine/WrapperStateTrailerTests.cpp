// The trailer that the framework's VST3 wrapper appends to a state: where it is split off, and what
// its private section's bypass flag reads as, for trailers as the framework writes them and for
// sizes and sections that claim more than the blob holds.

#include "engine/WrapperStateTrailer.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace
{
const std::string processorState = "VC2!\x05\0\0\0<A/>\0";   // any bytes: the split does not read them

/** A blob of the processor's state with the wrapper's trailer. */
std::string withTrailer (const std::string& section, juce::uint64 claimedSize)
{
    return testing_support::withWrapperTrailer (processorState, section, claimedSize);
}

} // namespace

TEST (WrapperStateTrailer, SplitsOffOnlyATrailerThatFitsInItsBlob)
{
    const auto section = testing_support::wrapperPrivateSection ({ { "Bypass", true } });
    const auto trailerBytes = (size_t) 8 + 15;

    struct Case
    {
        const char* what;
        std::string blob;
        size_t processorStateSize;
        size_t privateSectionSize;   // 0: no section handed on
    };

    const Case cases[] = {
        { "no trailer", processorState, processorState.size(), 0 },
        { "as the framework writes it", withTrailer (section, section.size()), processorState.size(), section.size() },
        { "an empty section", withTrailer ({}, 0), processorState.size(), 0 },
        { "a size of 2^40 + 16", withTrailer (section, (juce::uint64 { 1 } << 40) + 16), processorState.size() + 8 + section.size(), 0 },
        { "a size one byte over", withTrailer (section, section.size() + processorState.size() + 1), processorState.size() + 8 + section.size(), 0 },
        { "a size that takes the whole blob in front", withTrailer (section, section.size() + processorState.size()), 0, section.size() + processorState.size() },
        { "the largest size there is", withTrailer ({}, ~juce::uint64 { 0 }), processorState.size() + 8, 0 },
        { "only the trailer", std::string (8, '\0') + "JUCEPrivateData", 0, 0 },
        { "the identifier alone", "JUCEPrivateData", 15, 0 },
        { "the identifier cut short", withTrailer ({}, 0).substr (0, processorState.size() + 8 + 8 + 14), processorState.size() + 8 + 8 + 14, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parts = WrapperStateTrailer::split (c.blob.data(), c.blob.size());
        EXPECT_EQ (parts.processorStateSize, c.processorStateSize);
        EXPECT_EQ (parts.privateSectionSize, c.privateSectionSize);
        if (c.privateSectionSize > 0)
            EXPECT_EQ (parts.privateSection, c.blob.data() + c.blob.size() - trailerBytes - c.privateSectionSize);
        else
            EXPECT_EQ (parts.privateSection, nullptr);
    }

    EXPECT_EQ (WrapperStateTrailer::split (nullptr, 0).processorStateSize, 0u);
}

TEST (WrapperStateTrailer, TheBypassFlagReadsAsTheFrameworkReadsItsOwnWritingAndOtherwiseOff)
{
    // The framework's own writing, read by its own reader as well.
    struct Written
    {
        const char* what;
        juce::NamedValueSet properties;
        bool bypass;
    };

    const Written written[] = {
        { "on", { { "Bypass", true } }, true },
        { "off", { { "Bypass", false } }, false },
        { "after another property", { { "Other", "text" }, { "Bypass", true } }, true },
        { "before an array", { { "Bypass", true }, { "List", juce::Array<juce::var> { 1, "two", 3.0 } } }, true },
        { "as a number", { { "Bypass", 1 } }, true },
        { "as a large number", { { "Bypass", (juce::int64) 1 << 40 } }, true },
        { "as a fraction", { { "Bypass", 0.5 } }, true },
        { "as zero", { { "Bypass", 0.0 } }, false },
        { "as text", { { "Bypass", "1" } }, true },
        { "absent", { { "Other", true } }, false },
    };

    for (const auto& c : written)
    {
        SCOPED_TRACE (c.what);
        const auto section = testing_support::wrapperPrivateSection (c.properties);
        EXPECT_EQ ((bool) juce::ValueTree::readFromData (section.data(), section.size()).getProperty ("Bypass", false), c.bypass);
        EXPECT_EQ (WrapperStateTrailer::readBypass (section.data(), section.size()), c.bypass);
    }

    // Counts and sizes that the section's bytes cannot hold: nothing is read past them, and the
    // instrument is not bypassed.
    struct Broken
    {
        const char* what;
        std::string section;
    };

    const Broken broken[] = {
        { "empty", "" },
        { "2^31 - 1 properties in 7 bytes", std::string ("X\0\x04\xff\xff\xff\x7f", 7) },
        { "a negative count", std::string ("X\0\x81\x01", 4) },
        { "a count of five bytes", std::string ("X\0\x05\x01\0\0\0\0", 8) },
        { "no type", std::string ("\0\x01", 2) },
        { "a type without its end", "JUCEPrivateData" },
        { "a value claiming 2^31 - 1 bytes", std::string ("X\0\x01\x01" "Bypass\0\x04\xff\xff\xff\x7f\x02", 17) },
        { "a name without its end", std::string ("X\0\x01\x01" "Bypass", 10) },
        { "the framework's writing cut short", testing_support::wrapperPrivateSection ({ { "Other", "text" }, { "Bypass", true } }).substr (0, 30) },
        { "text that is not UTF-8", std::string ("X\0\x01\x01" "Bypass\0\x01\x02\x05\xe9", 15) },   // the framework's string reads past it
    };

    for (const auto& c : broken)
    {
        // Each in a buffer of its own size, so that a read past it is a sanitizer report.
        const std::vector<char> bytes (c.section.begin(), c.section.end());
        EXPECT_FALSE (WrapperStateTrailer::readBypass (bytes.data(), bytes.size())) << c.what;
    }

    EXPECT_FALSE (WrapperStateTrailer::readBypass (nullptr, 0));
}
