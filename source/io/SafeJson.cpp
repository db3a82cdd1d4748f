#include "SafeJson.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#if ! JUCE_WINDOWS
 #include <locale.h>
 #if JUCE_MAC || JUCE_IOS
  #include <xlocale.h>
 #endif
#endif

namespace
{
int hexValue (juce::juce_wchar c) noexcept { return juce::CharacterFunctions::getHexDigitValue (c); }

/** Reads the four hex digits after a "\\u" at p (p stays put); -1 when they are not four hex digits. */
int readEscape (juce::String::CharPointerType p) noexcept
{
    int value = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (p.isEmpty())
            return -1;
        const int digit = hexValue (p.getAndAdvance());
        if (digit < 0)
            return -1;
        value = (value << 4) | digit;
    }
    return value;
}

/** The framework's parser turns each half of an escaped surrogate pair ("\\ud83c\\udfb9") into a
    character of its own, which are bytes that are not UTF-8 once written out again. Before parsing,
    each escaped pair inside a string becomes the one character it stands for, and a half without
    its partner becomes "\\ufffd". Text without such an escape is returned as it is. */
juce::String joinEscapedSurrogates (const juce::String& text)
{
    if (! text.containsIgnoreCase ("\\ud"))
        return text;

    // Collected as UTF-8 bytes: appending to a String walks the whole text for its end each time,
    // which makes a long reply take time in the square of its length.
    juce::MemoryOutputStream out (text.getNumBytesAsUTF8() + 1);
    const auto put = [&out] (juce::juce_wchar c)
    {
        char utf8[8] {};
        juce::CharPointer_UTF8 (utf8).write (c);
        out.write (utf8, juce::CharPointer_UTF8::getBytesRequiredFor (c));
    };
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (! inString)
        {
            inString = (c == '"');
            put (c);
            continue;
        }

        if (c == '"')
        {
            inString = false;
            put (c);
            continue;
        }

        if (c != '\\' || p.isEmpty())
        {
            put (c);
            continue;
        }

        const auto escaped = p.getAndAdvance();
        const int high = escaped == 'u' ? readEscape (p) : -1;

        if (high < 0xd800 || high > 0xdfff)
        {
            put ('\\');
            put (escaped);
            continue;
        }

        p += 4;
        auto after = p;
        if (high <= 0xdbff && ! after.isEmpty() && after.getAndAdvance() == '\\' && ! after.isEmpty()
            && after.getAndAdvance() == 'u')
        {
            const int low = readEscape (after);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                put ((juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00)));
                p = after + 4;
                continue;
            }
        }
        out << "\\ufffd";
    }
    return out.toUTF8();
}
} // namespace

namespace SafeJson
{
namespace
{
bool isNumberCharacter (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

/** Numbers this long, or with an exponent of more characters than this, may overflow the framework's
    digit counters. */
constexpr int longNumberLength = 18;
constexpr int longExponentLength = 4;

/** The characters of the exponent (sign and digits) within the first length characters of the token. */
size_t exponentDigits (const std::string& token, size_t length)
{
    const auto e = token.find_first_of ("eE");
    return e < length ? length - e - 1 : 0;
}

struct LeadingNumber
{
    double value;
    size_t length;   // characters of the token that make the number
};

/** The number at the start of the token in the C locale's notation, whatever locale the host has set. */
LeadingNumber readNumber (const std::string& token)
{
    char* end = nullptr;
   #if JUCE_WINDOWS
    static const _locale_t c = _create_locale (LC_NUMERIC, "C");
    const double value = _strtod_l (token.c_str(), &end, c);
   #else
    static const locale_t c = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (nullptr));
    const double value = strtod_l (token.c_str(), &end, c);
   #endif
    return { value, (size_t) (end - token.c_str()) };
}

/** A form of the number with at most 18 significant digits and a 3-digit exponent. */
juce::String shortForm (double value)
{
    if (std::isinf (value))
        return "1e999";   // read back as infinity, like any other number out of range

    return juce::String (value, 16, true);
}

enum class Scan { ok, tooDeep, badNumber };

/**
    Walks the text outside strings: checks the nesting and, when rewrite is given, copies the text
    with every long number replaced by its short form. Strings, numbers and signs are delimited as the
    framework's parser delimits them (double or single quotes; a backslash escapes the next character;
    a "-" takes the next character after white space as the number's first digit), so the depth seen
    here is the depth that parser reaches before it finishes or fails.
*/
Scan scan (const juce::String& text, juce::MemoryOutputStream* rewrite, bool& hasLongNumber)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;
    hasLongNumber = false;

    const auto copy = [rewrite] (juce::String::CharPointerType from, juce::String::CharPointerType to)
    {
        if (rewrite != nullptr)
            rewrite->write (from.getAddress(), (size_t) (to.getAddress() - from.getAddress()));
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto start = p;
        auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxNestingDepth)
                return Scan::tooDeep;
        }
        else if (c == '}' || c == ']')
        {
            depth = std::max (0, depth - 1);
        }
        else if (c == '-')
        {
            // The parser reads whatever follows as a digit: only a digit makes a number.
            p = p.findEndOfWhitespace();
            if (! (*p >= '0' && *p <= '9'))
                return Scan::badNumber;
        }
        else if (c >= '0' && c <= '9')
        {
            // The token as far as number characters go: the parser stops with an error right after
            // the part a C reader takes, so only that part is ever read and only it is shortened.
            while (isNumberCharacter (*p))
                ++p;

            const std::string token (start.getAddress(), (size_t) (p.getAddress() - start.getAddress()));
            const auto number = readNumber (token);

            if ((int) number.length > longNumberLength || exponentDigits (token, number.length) > longExponentLength)
            {
                hasLongNumber = true;
                if (rewrite != nullptr)
                {
                    *rewrite << shortForm (number.value);
                    rewrite->write (token.data() + number.length, token.size() - number.length);
                }
                continue;
            }
        }

        copy (start, p);
    }

    return Scan::ok;
}
} // namespace

size_t utf8SequenceLength (const unsigned char* bytes, size_t available) noexcept
{
    if (bytes == nullptr || available == 0)
        return 0;

    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    // The length a lead byte starts and the range its second byte must lie in: the narrower ranges
    // after E0, ED, F0 and F4 are what leaves out overlong forms, surrogates and values past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
    else if (lead == 0xe0)                  { length = 3; low = 0xa0; }
    else if (lead == 0xed)                  { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef)  length = 3;
    else if (lead == 0xf0)                  { length = 4; low = 0x90; }
    else if (lead >= 0xf1 && lead <= 0xf3)  length = 4;
    else if (lead == 0xf4)                  { length = 4; high = 0x8f; }
    else                                    return 0;   // a continuation byte, C0, C1 or F5 to FF

    if (available < length || bytes[1] < low || bytes[1] > high)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

    return length;
}

bool isValidUtf8 (const void* data, size_t numBytes)
{
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end && *p != 0)
    {
        const auto length = utf8SequenceLength (p, (size_t) (end - p));
        if (length == 0)
            return false;
        p += length;
    }

    return true;
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    result = juce::var();

    // Text made from bytes that are not UTF-8 keeps them, and the framework steps over a broken
    // sequence without looking for the end of the text.
    // (The String's own byte count walks its characters, which a broken sequence miscounts.)
    const auto* raw = text.toRawUTF8();
    if (! isValidUtf8 (raw, std::strlen (raw)))
        return juce::Result::fail ("Text that is not UTF-8");

    bool hasLongNumber = false;
    switch (scan (text, nullptr, hasLongNumber))
    {
        case Scan::tooDeep:   return juce::Result::fail ("JSON nested more than " + juce::String (maxNestingDepth) + " levels deep");
        case Scan::badNumber: return juce::Result::fail ("A \"-\" that starts no number");
        case Scan::ok:        break;
    }

    const auto joined = joinEscapedSurrogates (text);

    juce::Result status = juce::Result::ok();
    if (! hasLongNumber)
    {
        status = juce::JSON::parse (joined, result);
    }
    else
    {
        juce::MemoryOutputStream rewritten (joined.getNumBytesAsUTF8() + 16);
        scan (joined, &rewritten, hasLongNumber);
        status = juce::JSON::parse (rewritten.toUTF8(), result);
    }

    if (status.failed())
        result = juce::var();
    return status;
}

juce::String readableNumberText (const juce::String& text)
{
    // Where the framework's reader would read an exponent: after white space, a sign, and digits
    // and points, an "e" or "E" with its own sign.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    while (p.isDigit() || *p == '.')
        ++p;

    if (*p != 'e' && *p != 'E')
        return text;

    ++p;
    if (*p == '-' || *p == '+')
        ++p;

    const auto digitsStart = p;
    while (*p == '0')
        ++p;
    const auto significantStart = p;
    while (p.isDigit())
        ++p;

    if (p.getAddress() - significantStart.getAddress() <= 4)
        return text;

    return juce::String (text.getCharPointer(), digitsStart) + "9999" + juce::String (p);
}

double leadingNumber (const juce::String& text)
{
    return readableNumberText (text).getDoubleValue();
}

double numberOf (const juce::var& value)
{
    return value.isString() ? leadingNumber (value.toString()) : static_cast<double> (value);
}
} // namespace SafeJson
