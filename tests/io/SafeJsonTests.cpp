// JSON from outside the process: read as the framework reads it, except for nesting deep enough to
// exhaust the stack and numbers long enough to overflow the framework's digit counters.

#include "io/SafeJson.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
juce::var parsed (const juce::String& text)
{
    juce::var result;
    const auto status = SafeJson::parse (text, result);
    EXPECT_TRUE (status.wasOk()) << text << ": " << status.getErrorMessage();
    return result;
}
} // namespace

TEST (SafeJson, OrdinaryDocumentsReadAsTheFrameworkReadsThem)
{
    const char* documents[] = {
        R"({"name": "Pad", "parameters": {"filterCutoff": 800, "osc2Detune": -3.5, "on": true, "off": null}})",
        R"([1, -2, 3.25, 1e3, -4.5E-2, 123456789012345678, "12345678901234567890123", 'single'])",
        R"({"text": "brackets [[[{{ and a minus -\" inside", "list": [[], {}, [[1]]]})",
        R"({"escapes": "\u00e4\n\t\\", "minus then space": - 5})",
        "  {\"leading white space\": 1}  trailing text is ignored",
    };

    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        juce::var expected;
        ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk());
        EXPECT_EQ (juce::JSON::toString (parsed (text)), juce::JSON::toString (expected));
    }
}

TEST (SafeJson, NestingDeeperThanTheLimitIsRefused)
{
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    juce::var result;
    EXPECT_TRUE (SafeJson::parse (nested (SafeJson::maxNestingDepth), result).wasOk());
    EXPECT_TRUE (result.isArray());

    struct Case { const char* what; juce::String text; };
    const Case refused[] = {
        { "one level too deep", nested (SafeJson::maxNestingDepth + 1) },
        { "a million open brackets", juce::String::repeatedString ("[", 1000000) },
        { "objects inside a member", R"({"a":)" + juce::String::repeatedString ("{\"a\":", 100000) },
        // The framework's parser reads the character after a "-" as a digit, quote or not: a check that
        // took that quote for the start of a string would not see the brackets after it.
        { "brackets behind a minus sign that swallows a quote", R"([-"1,)" + juce::String::repeatedString ("[", 100000) },
        { "brackets behind a minus sign and white space", "[- \t'1," + juce::String::repeatedString ("[", 100000) },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        result = juce::var ("left over");
        EXPECT_TRUE (SafeJson::parse (c.text, result).failed());
        EXPECT_TRUE (result.isVoid());
    }
}

TEST (SafeJson, LongNumbersReadAsTheirValue)
{
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* text; double expected; };
    const Case cases[] = {
        { "[12345678901234567890]", 12345678901234567890.0 },
        { "[-98765432109876543210123]", -98765432109876543210123.0 },
        { "[99999999999999999999999999999999999999999999999999]", 1.0e50 },
        { "[1e99999999999]", inf },
        { "[-1e99999999999]", -inf },
        { "[1e-99999999999]", 0.0 },
        { "[0.000000000000000000000001234]", 1.234e-24 },
        { "[1234567890123456789012.5e-3]", 1234567890123456789.0125 },
        { "[00000000000000000000000000042]", 42.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto value = parsed (c.text)[0];
        ASSERT_TRUE (value.isDouble());
        if (std::isinf (c.expected))
            EXPECT_EQ ((double) value, c.expected);
        else
            EXPECT_NEAR ((double) value, c.expected, std::abs (c.expected) * 1.0e-15);
    }

    // A long number inside a string is text like any other.
    EXPECT_EQ (parsed (R"(["123456789012345678901234567890"])")[0].toString(), "123456789012345678901234567890");
}

TEST (SafeJson, TextThatIsNotJsonStaysRefused)
{
    const char* refused[] = {
        "[1-2-3-4-5-6-7-8-9-0-1-2-3]",
        "[12345678901234567890-1]",
        "[1.5.5.5.5.5.5.5.5.5.5]",
        "[-]",
        "[-x]",
        "[-.5]",
        "[-\"1\"]",
        "\"a string at the top\"",
        "{\"unterminated\": [1, 2",
    };

    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        juce::var result;
        EXPECT_TRUE (SafeJson::parse (text, result).failed());
        EXPECT_TRUE (result.isVoid());
    }
}

TEST (SafeJson, BytesThatAreNotUtf8AreRefused)
{
    // Broken sequences, among them the one whose character count the framework gets wrong.
    const char* const inputs[] = { "t\xf0" "5\xf0\xb2q", "{\"a\": \"\xff\"}", "[\"\xc3\"]", "[1, \"\xe2\x82\"]", "{\"\x97\": 1}" };

    for (const auto* bytes : inputs)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)));
        juce::var result;
        EXPECT_TRUE (SafeJson::parse (juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)), result).failed());
        EXPECT_TRUE (result.isVoid());
    }

    EXPECT_TRUE (SafeJson::isValidUtf8 ("plain \xc3\xa4 \xe6\xbc\xa2 \xf0\x9f\x8e\xb9", 17));
    EXPECT_FALSE (SafeJson::isValidUtf8 ("cut \xe6\xbc", 6));
}

TEST (SafeJson, Utf8IsWhatRfc3629AllowsAndNothingElse)
{
    // The boundaries of each sequence length: the shortest and longest form of each, the overlong
    // forms just below, the surrogates and the values past U+10FFFF, and lead bytes that never occur.
    struct Case
    {
        std::string bytes;
        bool valid;
    };

    const std::vector<Case> cases {
        { "\x7f", true },
        { "\xc2\x80", true },            // U+0080
        { "\xdf\xbf", true },            // U+07FF
        { "\xe0\xa0\x80", true },        // U+0800
        { "\xed\x9f\xbf", true },        // U+D7FF
        { "\xee\x80\x80", true },        // U+E000
        { "\xef\xbf\xbf", true },        // U+FFFF
        { "\xf0\x90\x80\x80", true },    // U+10000
        { "\xf4\x8f\xbf\xbf", true },    // U+10FFFF

        { "\xc0\xbc", false },           // "<" in two bytes
        { "\xc0\xa6", false },           // "&"
        { "\xc1\xbf", false },           // U+007F in two bytes
        { "\xe0\x80\xbc", false },       // "<" in three bytes
        { "\xe0\x9f\xbf", false },       // U+07FF in three bytes
        { "\xf0\x80\x80\xbc", false },   // "<" in four bytes
        { "\xf0\x8f\xbf\xbf", false },   // U+FFFF in four bytes
        { "\xed\xa0\x80", false },       // U+D800
        { "\xed\xbf\xbf", false },       // U+DFFF
        { "\xf4\x90\x80\x80", false },   // U+110000
        { "\xf5\x80\x80\x80", false },
        { "\xf8\x88\x80\x80\x80", false },
        { "\xfe", false },
        { "\xff", false },
        { "\x80", false },               // a continuation byte alone
        { "\xe2\x82", false },           // cut short
        { "\xe2\x28\xa1", false },       // a second byte that continues nothing
    };

    for (const auto& c : cases)
    {
        const auto hex = juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
        const auto text = "a" + c.bytes + "b";
        EXPECT_EQ (SafeJson::isValidUtf8 (text.data(), text.size()), c.valid) << hex;
        EXPECT_EQ (SafeJson::utf8SequenceLength (reinterpret_cast<const unsigned char*> (c.bytes.data()), c.bytes.size()),
                   c.valid ? c.bytes.size() : 0u) << hex;

        // The preset reader decodes by the same rule: a sequence it does not allow is a replacement
        // character, never the character an overlong form stands for.
        bool clean = true;
        const auto decoded = PresetStore::decodeText (text.data(), text.size(), clean);
        EXPECT_EQ (clean, c.valid) << hex;
        if (! c.valid)
        {
            EXPECT_FALSE (decoded.containsAnyOf ("<&")) << hex;
        }
    }
}

TEST (SafeJson, ALongReplyWithAnEscapedSurrogatePairReadsInTimeInProportionToItsLength)
{
    // Joining the pairs once appended character by character to a String, which walks the whole text
    // for its end each time: a reply of a few megabytes kept its request thread busy for hours.
    const std::string filler (4 * 1024 * 1024, 'a');
    const auto text = juce::String::fromUTF8 (("{\"name\": \"\\ud83c\\udfb9" + filler + "\"}").c_str());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::var parsed;
    ASSERT_TRUE (SafeJson::parse (text, parsed).wasOk());
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto name = parsed["name"].toString();
    EXPECT_EQ (name.length(), (int) filler.size() + 1);
    EXPECT_EQ ((int) name[0], 0x1f3b9);
    EXPECT_LT (seconds, 10.0);
}

TEST (SafeJson, ANumberInATextReadsAsTheFrameworkReadsItButAnExponentOfManyDigitsSaturates)
{
    // The framework reads any exponent beyond double's range as infinity (a zero mantissa included)
    // or zero; one of more digits than an int holds overflowed its reader.
    struct Case { const char* text; double expected; };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "1.5", 1.5 },                       { "  -2e3 and more", -2000.0 },      { "+.25E+1", 2.5 },
        { "1e0000000000005", 1.0e5 },         { "7", 7.0 },                        { "abc", 0.0 },
        { "1e4457071831", inf },              { "-2E+99999", -inf },               { "3e-99999999999", 0.0 },
        { "00E00004457071831159581354", inf }, { "4.5e1234", inf },                { "", 0.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SafeJson::leadingNumber (c.text), c.expected) << c.text;
        EXPECT_EQ (SafeJson::numberOf (juce::var (c.text)), c.expected) << c.text;
    }

    EXPECT_TRUE (std::isnan (SafeJson::leadingNumber ("nan")));
    EXPECT_EQ (SafeJson::readableNumberText ("0.1000000014901161"), "0.1000000014901161");   // kept as it is
    EXPECT_EQ (SafeJson::readableNumberText ("-1e-00012345x"), "-1e-9999x");
    EXPECT_EQ (SafeJson::numberOf (juce::var (3)), 3.0);
    EXPECT_EQ (SafeJson::numberOf (juce::var (0.125)), 0.125);
}
