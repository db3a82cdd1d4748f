/*
 * Screens outside XML text before the framework's reader sees it. isPlainDocument refuses NUL
 * bytes and non-UTF-8 text. It also refuses any "<?" or "<!" after the optional byte-order mark
 * and the opening "<?". Every "&" must begin a reference that referenceLength accepts, and the
 * scan skips past it.
 */
#include "SafeXml.h"

#include "SafeJson.h"

#include <cstring>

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
        // A ninth digit makes the reference invalid.
        if (++digits > 8)
            return 0;
        value = value * (hex ? 16 : 10) + digitValue (text[i], hex);
    }

    // Zero, surrogates and values above 0x10ffff are refused; for "#x41;", i stops at 4 on ';' and
    // 5 is returned.
    const bool character = value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
    return digits > 0 && character && i < size && text[i] == ';' ? i + 1 : 0;
}
} // namespace

bool isPlainDocument (const char* text, size_t size)
{
    if (text == nullptr || std::memchr (text, 0, size) != nullptr || ! SafeJson::isValidUtf8 (text, size))
        return false;

    size_t start = startsWith (text, size, "\xef\xbb\xbf") ? 3 : 0;
    // Only a "<?" right at the start (after the mark) is stepped over, so the declaration itself
    // is not refused.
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
            // i lands on the reference's ';' and the loop's ++i passes it, so the reference's
            // bytes are not scanned again.
            i += length;
        }
    }

    return true;
}
} // namespace SafeXml
