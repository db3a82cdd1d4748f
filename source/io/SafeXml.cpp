#include "SafeXml.h"

#include "SafeJson.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace SafeXml
{
namespace
{
bool startsWith (const char* text, size_t size, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return size >= length && std::memcmp (text, prefix, length) == 0;
}

int digitValue (char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** The length of a reference the text may hold at text (just after its "&"), or 0. */
size_t referenceLength (const char* text, size_t size)
{
    for (const auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (startsWith (text, size, name))
            return std::strlen (name);

    if (size == 0 || text[0] != '#')
        return 0;

    const bool hex = size > 1 && (text[1] == 'x' || text[1] == 'X');
    size_t i = hex ? 2 : 1;
    long value = 0;
    int digits = 0;

    for (; i < size && digitValue (text[i], hex) >= 0; ++i)
    {
        if (++digits > 8)
            return 0;
        value = value * (hex ? 16 : 10) + digitValue (text[i], hex);
    }

    const bool character = value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
    return digits > 0 && character && i < size && text[i] == ';' ? i + 1 : 0;
}

//==============================================================================
/**
    The framework's XML reader (XmlDocument) step by step, keeping nothing but counts: how many
    elements it holds open, how many elements and attributes it has made, and how many bytes it has
    copied building attribute values. Where the reader calls itself for a child element this counts
    one up, where it returns one down; every other step moves through the text as the reader's does,
    so that what the reader takes for markup and what for text (or an attribute value, a comment, a
    section) is the same here. Once the reader runs out of text (outOfData) it opens nothing more, so
    the reading ends there.

    The text must be UTF-8 (SafeJson::utf8SequenceLength): then every byte below 0x80 is the very
    character the reader's decoder sees, and the comparisons of bytes below are comparisons of its
    characters.
*/
class ReaderSteps
{
public:
    enum class Outcome { finishes, passesALimit, neverFinishes };

    /** refuseEncodedNames: an attribute whose name begins with "base64:" ends the reading as a
        limit passed does. */
    ReaderSteps (const char* t, size_t n, const Limits& l, bool refuseEncodedNames = false)
        : text (t), size (n), limits (l), refuseBase64Names (refuseEncodedNames) {}

    Outcome read()
    {
        // The reader of a byte source steps over a UTF-8 byte-order mark.
        if (startsWithAt (0, "\xef\xbb\xbf"))
            pos = 3;

        // The header: white space, comments and processing instructions (the declaration among them).
        skipWhitespace();
        if (outOfData)
            return Outcome::finishes;

        // A document type: everything up to its balancing '>'.
        if (startsWithAt (pos, "<!DOCTYPE"))
        {
            pos += 9;
            for (int open = 1; open > 0;)
            {
                const auto c = readNextChar();
                if (outOfData)
                    return Outcome::finishes;
                open += c == '<' ? 1 : (c == '>' ? -1 : 0);
            }
        }

        return walk();
    }

    /** The most elements held open at one time so far. */
    size_t deepest() const noexcept { return most; }

private:
    Outcome walk()
    {
        size_t open = 0;      // elements whose children the reader is reading (0: at the root)
        bool readingChildren = false;

        for (;;)
        {
            if (passedALimit)
                return Outcome::passesALimit;

            if (! readingChildren)
            {
                // readNextElement: an element at the current position, or none.
                bool opened = false, hasChildren = false;
                skipWhitespace();

                if (! outOfData && byteAt (pos) == '<')
                {
                    ++pos;
                    auto nameEnd = identifierEnd (pos);
                    if (nameEnd == pos)
                    {
                        skipWhitespace();
                        nameEnd = identifierEnd (pos);
                    }

                    if (nameEnd != pos)
                    {
                        opened = true;
                        most = std::max (most, open + 1);
                        if (most > limits.depth || ++elements > limits.elements || ! noteName (pos, nameEnd))
                            return Outcome::passesALimit;
                        if (outOfData)
                            return Outcome::finishes;

                        pos = nameEnd;
                        hasChildren = readAttributes();
                        if (passedALimit)
                            return Outcome::passesALimit;
                    }
                }

                if (outOfData)
                    return Outcome::finishes;

                if (hasChildren)
                {
                    ++open;
                    readingChildren = true;
                    continue;
                }

                // Back in the parent's loop, which ends when no element could be read.
                if (open == 0 || (! opened && --open == 0))
                    return Outcome::finishes;

                readingChildren = true;
                continue;
            }

            // readChildElements: the children of the innermost open element.
            const auto beforeWhitespace = pos;
            skipWhitespace();
            if (outOfData)
                return Outcome::finishes;

            if (byteAt (pos) == '<')
            {
                if (byteAt (pos + 1) == '/')
                {
                    // A closing tag ends the innermost element, whatever its name. Without a '>'
                    // every open element ends at this point.
                    const auto end = find (pos, ">");
                    if (! end.has_value())
                        return Outcome::finishes;

                    pos = *end + 1;
                    if (--open == 0)
                        return Outcome::finishes;
                    continue;
                }

                if (byteAt (pos + 1) == '!' && startsWithAt (pos + 2, "[CDATA["))
                {
                    const auto end = find (pos + 9, "]]>");
                    if (! end.has_value())
                        return Outcome::finishes;

                    pos = *end + 3;
                    continue;
                }

                readingChildren = false;
                continue;
            }

            // Text: the reader goes back to before the white space it skipped and reads a character
            // block from there. A block that stops at once, at a '<' that opens no comment (a
            // processing instruction, which the skip stepped over to reach this text), leaves the
            // reader where it started this loop: it would go round for good.
            pos = beforeWhitespace;
            if (! readCharacterBlock())
                return Outcome::finishes;
            if (pos == beforeWhitespace)
                return Outcome::neverFinishes;
        }
    }

    /** The attributes of a tag, up to its end. True when the tag ended with '>' (the reader goes on
        to the element's children), false when it ended with "/>" or the reader gave up on it. */
    bool readAttributes()
    {
        for (;;)
        {
            skipWhitespace();
            const auto c = current();

            if (c == '/' && byteAt (pos + 1) == '>')
            {
                pos += 2;
                return false;
            }

            if (c == '>')
            {
                ++pos;
                return true;
            }

            if (! isIdentifierChar (c))
                return false;

            const auto nameStart = pos;
            pos = identifierEnd (pos);
            const auto nameEnd = pos;
            skipWhitespace();

            if (readNextChar() != '=')
                return false;

            skipWhitespace();
            const auto quote = current();

            // A value without quotes ends the element here; the rest is read as its parent's text.
            if (quote != '"' && quote != '\'')
                return false;

            if (++attributes > limits.attributes || ! noteName (nameStart, nameEnd)
                || (refuseBase64Names && startsWithAt (nameStart, "base64:")))
            {
                passedALimit = true;
                return false;
            }

            readQuotedString();
            if (passedALimit)
                return false;
        }
    }

    /** An attribute value, as the reader builds it: each reference and each run of text between
        references is appended to the value, and each append copies the value built so far. */
    void readQuotedString()
    {
        const auto quote = (char) readNextChar();
        uint64_t valueBytes = 0;

        const auto append = [this, &valueBytes] (size_t bytes)
        {
            valueBytes += bytes;
            copiedBytes += valueBytes;
            if (copiedBytes > limits.valueCopyBytes)
                passedALimit = true;
        };

        while (! outOfData && ! passedALimit)
        {
            const auto before = pos;
            const auto c = readNextChar();

            if (c == (juce::juce_wchar) quote)
                return;

            if (c == 0)
            {
                outOfData = true;
                return;
            }

            pos = before;

            if (c == '&')
            {
                append (readEntity());
                continue;
            }

            for (;;)
            {
                const auto b = byteAt (pos);

                if (b == quote)
                {
                    append (pos - before);
                    ++pos;
                    return;
                }

                if (b == '&')
                {
                    append (pos - before);
                    break;
                }

                if (pos >= size)
                {
                    outOfData = true;
                    break;
                }

                ++pos;
            }
        }
    }

    /** Text between elements, with its comments and references. False when the text runs out. */
    bool readCharacterBlock()
    {
        for (;;)
        {
            const auto b = byteAt (pos);

            if (b == '<')
            {
                if (! startsWithAt (pos, "<!--"))
                    return true;

                const auto end = find (pos + 4, "-->");
                if (! end.has_value())
                    return false;

                pos = *end + 3;
                continue;
            }

            if (pos >= size)
                return false;

            if (b == '&')
            {
                readEntity();
                if (outOfData)
                    return false;
                continue;
            }

            while (pos < size && text[pos] != '<' && text[pos] != '&')
                ++pos;
        }
    }

    /** A reference, from its '&'. Returns how many bytes the character it stands for takes in the
        text the reader builds (a reference it gives up on stands for nothing). */
    size_t readEntity()
    {
        ++pos;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithAt (pos, name, true))
            {
                pos += std::strlen (name);
                return 1;
            }
        }

        if (byteAt (pos) == '#')
        {
            ++pos;
            juce::uint64 code = 0;

            if (byteAt (pos) == 'x' || byteAt (pos) == 'X')
            {
                ++pos;
                for (int digits = 0; byteAt (pos) != ';'; ++pos)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue (current());
                    if (digit < 0 || ++digits > 8)
                        break;
                    code = (code << 4) | (juce::uint64) digit;
                }
                advance();
            }
            else if (byteAt (pos) >= '0' && byteAt (pos) <= '9')
            {
                for (int digits = 0;; advance())
                {
                    if (pos >= size)
                        return 0;
                    if (byteAt (pos) == ';' || ++digits > 12)
                        break;
                    code = code * 10 + (juce::uint64) (byteAt (pos) - '0');
                }
                advance();
            }
            else
            {
                return 1;   // the '&' itself
            }

            return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        }

        if (const auto end = find (pos, ";"))
            pos = *end + 1;
        else
            outOfData = true;

        return 1;
    }

    /** White space, comments and processing instructions (skipNextWhiteSpace). */
    void skipWhitespace()
    {
        for (;;)
        {
            while (pos < size && juce::CharacterFunctions::isWhitespace (current()))
                advance();

            if (pos >= size)
            {
                outOfData = true;
                return;
            }

            const char* terminator = nullptr;
            size_t opening = 0;

            if (startsWithAt (pos, "<!--"))
            {
                terminator = "-->";
                opening = 4;
            }
            else if (startsWithAt (pos, "<?"))
            {
                terminator = "?>";
                opening = 2;
            }
            else
            {
                return;
            }

            const auto end = find (pos + opening, terminator);
            if (! end.has_value())
            {
                outOfData = true;
                return;
            }

            pos = *end + std::strlen (terminator);
        }
    }

    /** Counts a name that the reader puts into the framework's name pool; false once it is one
        distinct name more than the limit. Names are compared by their bytes, as the pool compares
        the text the reader decodes from them (the text is UTF-8). */
    bool noteName (size_t start, size_t end)
    {
        if (limits.names == SIZE_MAX)
            return true;

        const std::string_view name (text + start, end - start);
        for (size_t i = 0; i < numNames; ++i)
            if (names[i] == name)
                return true;

        if (numNames >= std::min (limits.names, maxTrackedNames))
            return false;

        names[numNames++] = name;
        return true;
    }

    juce::juce_wchar readNextChar()
    {
        if (pos >= size)
        {
            outOfData = true;
            return 0;
        }

        const auto c = current();
        advance();
        return c;
    }

    static bool isIdentifierChar (juce::juce_wchar c)
    {
        // The reader's own table for the first 160 code points, its letter-or-digit test beyond.
        static const juce::uint32 table[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if (c < 160)
            return (table[c >> 5] & (1u << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    size_t identifierEnd (size_t from) const
    {
        auto p = from;
        while (p < size && isIdentifierChar (codePointAt (p)))
            p += lengthAt (p);
        return p;
    }

    /** The code point at p (0 at the end); a byte that starts no sequence counts as itself. */
    juce::juce_wchar codePointAt (size_t p) const
    {
        if (p >= size)
            return 0;

        const auto lead = (juce::uint8) text[p];
        const auto length = lengthAt (p);
        if (length == 1)
            return lead;

        juce::uint32 c = lead & (0x7fu >> length);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | ((juce::uint8) text[p + k] & 0x3fu);
        return (juce::juce_wchar) c;
    }

    size_t lengthAt (size_t p) const
    {
        const auto lead = (juce::uint8) text[p];
        const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        return p + length <= size ? length : 1;
    }

    juce::juce_wchar current() const { return codePointAt (pos); }
    void advance() { if (pos < size) pos += lengthAt (pos); }
    char byteAt (size_t p) const { return p < size ? text[p] : 0; }

    bool startsWithAt (size_t p, const char* prefix, bool ignoreCase = false) const
    {
        const auto length = std::strlen (prefix);
        if (p > size || size - p < length)
            return false;

        for (size_t k = 0; k < length; ++k)
        {
            auto c = text[p + k];
            if (ignoreCase && c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
            if (c != prefix[k])
                return false;
        }

        return true;
    }

    std::optional<size_t> find (size_t from, const char* what) const
    {
        if (from >= size)
            return std::nullopt;

        const auto found = std::string_view (text + from, size - from).find (what);
        if (found == std::string_view::npos)
            return std::nullopt;

        return from + found;
    }

    const char* text;
    size_t size;
    const Limits limits;
    const bool refuseBase64Names;
    size_t pos = 0;
    bool outOfData = false;

    size_t most = 0;
    size_t elements = 0;
    size_t attributes = 0;
    uint64_t copiedBytes = 0;
    bool passedALimit = false;
    std::string_view names[maxTrackedNames];
    size_t numNames = 0;
};
} // namespace

namespace
{
/** How many bytes of the text the reader reads (up to a NUL, where isValidUtf8 stops too), when
    they are UTF-8: only then do the reader's steps above compare characters by their bytes. */
std::optional<size_t> utf8TextLength (const char* text, size_t size)
{
    if (text == nullptr || ! SafeJson::isValidUtf8 (text, size))
        return std::nullopt;

    const auto* nul = static_cast<const char*> (std::memchr (text, 0, size));
    return nul != nullptr ? (size_t) (nul - text) : size;
}
} // namespace

bool staysWithin (const char* text, size_t size, const Limits& limits)
{
    const auto length = utf8TextLength (text, size);
    return length.has_value() && ReaderSteps (text, *length, limits).read() == ReaderSteps::Outcome::finishes;
}

size_t nestingDepth (const char* text, size_t size, size_t stopAbove)
{
    if (text == nullptr)
        return 0;

    const auto length = utf8TextLength (text, size);
    if (! length.has_value())
        return unreadable;

    constexpr auto unlimited = std::numeric_limits<uint64_t>::max();
    ReaderSteps steps (text, *length, { stopAbove, SIZE_MAX, SIZE_MAX, unlimited, SIZE_MAX });
    return steps.read() == ReaderSteps::Outcome::neverFinishes ? unreadable : steps.deepest();
}

bool isPlainDocument (const char* text, size_t size)
{
    if (text == nullptr || std::memchr (text, 0, size) != nullptr || ! SafeJson::isValidUtf8 (text, size))
        return false;

    size_t start = startsWith (text, size, "\xef\xbb\xbf") ? 3 : 0;
    if (startsWith (text + start, size - start, "<?"))
        start += 2;

    for (size_t i = start; i < size; ++i)
    {
        if (text[i] == '<' && i + 1 < size && (text[i + 1] == '?' || text[i + 1] == '!'))
            return false;

        if (text[i] == '&')
        {
            const auto length = referenceLength (text + i + 1, size - i - 1);
            if (length == 0)
                return false;
            i += length;
        }
    }

    // UTF-8 without a NUL, as checked above.
    return ReaderSteps (text, size, documentLimits, true).read() == ReaderSteps::Outcome::finishes;
}
} // namespace SafeXml
