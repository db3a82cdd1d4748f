/*
 * Provides shared support for the preset tests: a gtest fixture that empties a presets folder and
 * a scratch folder around every test and offers helpers to write, read and list files; a
 * hand-written JSON checker; and, on Linux and macOS, a guard that caps file size for the duration
 * of a scope. The fixture's SetUp clears both folders before recreating them, and TearDown clears
 * them again, so no file outlives its test. StrictJson is a recursive-descent parser over a
 * borrowed string, reachable only through isValid.
 */
#pragma once

#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace preset_tests
{
/** Every test starts and ends with an empty presets folder (inside the test run's temporary home)
    and an empty scratch folder for files that live outside it. */
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default juce::File has an empty path; stopping here keeps deleteRecursively from
        // acting on an unresolved location.
        ASSERT_NE (presetsFolder(), juce::File());
        // Clearing before creating removes leftovers from a run that ended without reaching
        // TearDown.
        clearFolders();
        ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
        ASSERT_TRUE (scratchFolder().createDirectory().wasOk());
    }

    void TearDown() override { clearFolders(); }

    static juce::File presetsFolder() { return PresetStore::getPresetsDirectory(); }

    static juce::File scratchFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("preset-scratch");
    }

    static void clearFolders()
    {
        presetsFolder().deleteRecursively();
        scratchFolder().deleteRecursively();
    }

    /** Writes the text byte for byte (UTF-8, line ends untouched), creating missing folders. */
    static juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // The two false flags write UTF-8 without a byte-order mark, and nullptr line endings
        // leave each line end exactly as given.
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    static std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // An empty or unreadable file yields an empty string, so the string is never built from a
        // null data pointer.
        if (block.getSize() == 0)
            return {};
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** Names of everything in the folder, hidden files included, sorted. */
    static std::vector<std::string> namesIn (const juce::File& folder)
    {
        std::vector<std::string> names;
        // The false argument limits the search to direct children of the folder.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (f.getFileName().toStdString());
        // Sorting makes comparisons independent of the order the file system returns entries in.
        std::sort (names.begin(), names.end());
        return names;
    }
};

//==============================================================================
/** A strict RFC 8259 check, independent of the framework's lenient parser. */
class StrictJson
{
public:
    static bool isValid (const std::string& text)
    {
        StrictJson p (text);
        p.skipWhitespace();
        // The top level starts at depth 0 and may be any single value, not only an object or
        // array.
        if (! p.value (0))
            return false;
        p.skipWhitespace();
        // Trailing text such as "{} x" leaves pos short of the end and fails the check.
        return p.pos == text.size();
    }

private:
    explicit StrictJson (const std::string& t) : s (t) {}

    bool at (char c) const { return pos < s.size() && s[pos] == c; }
    bool digitAt() const { return pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; }

    void skipWhitespace()
    {
        while (at (' ') || at ('\t') || at ('\r') || at ('\n'))
            ++pos;
    }

    bool literal (const char* word)
    {
        const auto n = std::strlen (word);
        // compare clamps the length to what remains, so "tru" at the end of the text fails instead
        // of reading past it.
        if (s.compare (pos, n, word) != 0)
            return false;
        pos += n;
        return true;
    }

    bool digits()
    {
        const auto start = pos;
        while (digitAt())
            ++pos;
        return pos > start;
    }

    bool number()
    {
        if (at ('-'))
            ++pos;
        // A leading zero takes no more digits, so "01" stops after "0" and the stray "1" then
        // fails in the caller.
        if (at ('0'))
            ++pos;
        else if (! digits())
            return false;
        // The comma expression steps past the dot and then demands at least one digit, so "1." is
        // rejected.
        if (at ('.') && (++pos, ! digits()))
            return false;
        if (at ('e') || at ('E'))
        {
            ++pos;
            if (at ('+') || at ('-'))
                ++pos;
            if (! digits())
                return false;
        }
        return true;
    }

    bool string()
    {
        if (! at ('"'))
            return false;
        ++pos;

        while (pos < s.size())
        {
            // Casting to unsigned keeps bytes of 0x80 and above from comparing as negative, so
            // multi-byte UTF-8 passes the control-character test unchanged.
            const auto c = (unsigned char) s[pos++];
            if (c == '"')
                return true;
            // Raw tabs, newlines and other characters below 0x20 must appear escaped inside a
            // string.
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (pos >= s.size())
                return false;
            // A zero byte is rejected before strchr because strchr would match the terminator of
            // its own search string.
            const auto e = s[pos++];
            if (e == 'u')
            {
                for (int k = 0; k < 4; ++k, ++pos)
                    if (pos >= s.size() || ! std::isxdigit ((unsigned char) s[pos]))
                        return false;
            }
            else if (e == 0 || std::strchr ("\"\\/bfnrt", e) == nullptr)
            {
                return false;
            }
        }
        // Running off the end without a closing quote means the string is unterminated.
        return false;
    }

    // Entered with pos on the opening bracket; objects and arrays share it and differ only in the
    // element lambda. A trailing comma fails: in "[1,]" the loop resumes after the comma and the
    // element call meets "]".
    template <typename Element>
    bool sequence (char close, Element element)
    {
        ++pos;
        skipWhitespace();
        if (at (close))
            return ++pos, true;

        for (;;)
        {
            skipWhitespace();
            if (! element())
                return false;
            skipWhitespace();
            if (at (','))
                ++pos;
            else if (at (close))
                return ++pos, true;
            else
                return false;
        }
    }

    bool value (int depth)
    {
        // The cap bounds recursion, so input nested more than 64 levels below the top fails
        // instead of exhausting the stack.
        if (depth > 64)
            return false;

        skipWhitespace();

        if (at ('{'))
            return sequence ('}', [&]
            {
                if (! string())
                    return false;
                skipWhitespace();
                if (! at (':'))
                    return false;
                ++pos;
                return value (depth + 1);
            });

        if (at ('['))
            return sequence (']', [&] { return value (depth + 1); });

        if (at ('"'))
            return string();

        // Any token matching none of these fails, e.g. "nul" or a bare "+1".
        return literal ("true") || literal ("false") || literal ("null") || number();
    }

    // Only a reference is kept, so the text must outlive the parser; isValid confines both to one
    // call.
    const std::string& s;
    size_t pos = 0;
};

//==============================================================================
#if JUCE_LINUX || JUCE_MAC
/** Caps the size of files this process may write, so a write runs short whatever the user's
    permissions (root included). The signal that would end the process is ignored meanwhile. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // The limits in force now are kept so the destructor can put them back.
        getrlimit (RLIMIT_FSIZE, &saved);
        // SIGXFSZ ends the process by default; with it ignored, an oversized write fails with an
        // error instead.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        auto limited = saved;
        limited.rlim_cur = bytes;
        // setrlimit fails when the cap exceeds the hard limit, leaving active false so callers can
        // tell the cap never took effect.
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        // Restoring runs even when the cap was never applied, which just rewrites the saved
        // values.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool active = false;

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
#endif
} // namespace preset_tests
