// Which XML texts may reach the framework's reader: text as this program writes it passes, markup
// that makes the reader loop, read other files or produce bytes that are no UTF-8 does not.

#include "io/SafeXml.h"
#include "support/OddFiles.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iterator>
#include <string>

using testing_support::repeatedBytes;

TEST (SafeXml, TextAsThisProgramWritesItPassesAndOtherMarkupDoesNot)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool passes;
    };

    const std::vector<Case> cases {
        { "declaration and element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QX1 a=\"1\"><PARAM id=\"x\"/></QX1>", true },
        { "byte-order mark first", "\xef\xbb\xbf<?xml version=\"1.0\"?><A/>", true },
        { "no declaration", "<A b=\"c\">text</A>", true },
        { "the five named references", "<A b=\"&amp;&lt;&gt;&quot;&apos;\"/>", true },
        { "numeric references", "<A b=\"&#10;&#x1F3B9;&#X10FFFF;&#1114111;\"/>", true },
        { "UTF-8 text", "<A b=\"\xc3\xa4\xe6\xbc\xa2\xf0\x9f\x8e\xb9\"/>", true },
        { "empty", "", true },

        { "processing instruction in an element", "<A><?x?>b</A>", false },
        { "second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><A/>", false },
        { "declaration after text", " <?xml version=\"1.0\"?><A/>", false },
        { "document type", "<!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>", false },
        { "comment", "<A><!-- c --></A>", false },
        { "section", "<A><![CDATA[x]]></A>", false },
        { "reference to an entity", "<A>&e;</A>", false },
        { "ampersand alone", "<A b=\"R&D\"/>", false },
        { "reference without its semicolon", "<A b=\"&amp\"/>", false },
        { "reference beyond Unicode", "<A b=\"&#3628395;\"/>", false },
        { "hexadecimal reference beyond Unicode", "<A b=\"&#x110000;\"/>", false },
        { "reference with too many digits", "<A b=\"&#0000000065;\"/>", false },
        { "reference to NUL", "<A b=\"&#0;\"/>", false },
        { "reference to a surrogate", "<A b=\"&#xDC00;\"/>", false },
        { "reference without digits", "<A b=\"&#;\"/>", false },
        { "bytes that are no UTF-8", "<A b=\"\xfd\xb5\xb5\xab\"/>", false },
        { "a NUL byte", std::string ("<A/>\0<A/>", 9), false },
        { "a base64 attribute", "<A base64:b=\"-1.\"/>", false },
        { "a base64 attribute after others", "<A b=\"1\"><C d=\"2\" base64:=\"100000000.\"/></A>", false },
        { "base64 elsewhere in a name", "<base64:A b=\"base64:\" c.base64:d=\"1\"/>", true },
        { "a name beginning Base64", "<A Base64:b=\"-1.\"/>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SafeXml::isPlainDocument (c.text.data(), c.text.size()), c.passes) << c.name;

    EXPECT_FALSE (SafeXml::isPlainDocument (nullptr, 4));
}

TEST (SafeXml, EveryDocumentTheFrameworkWritesPasses)
{
    // Attribute and text values with every kind of character the writer escapes.
    juce::XmlElement root ("ROOT");
    root.setAttribute ("a", juce::String::fromUTF8 ("<&>\"' \t\r\n\x01\x1f \xc3\xa4 \xf0\x9f\x8e\xb9 ]]> ?> <!-- <?"));
    root.createNewChildElement ("C")->addTextElement ("text <&> ?> ]]> <? <!");

    const auto text = root.toString();
    EXPECT_TRUE (SafeXml::isPlainDocument (text.toRawUTF8(), text.getNumBytesAsUTF8())) << text;
}

namespace
{
size_t treeDepth (const juce::XmlElement& element)
{
    size_t deepest = 0;
    for (auto* child : element.getChildIterator())
        deepest = std::max (deepest, treeDepth (*child));
    return (element.isTextElement() ? 0 : 1) + deepest;
}
} // namespace

TEST (SafeXml, NestingIsCountedAsTheFrameworkReaderNestsElements)
{
    // The framework's reader calls itself once per level of nesting: the count must never fall short
    // of what it would do with the text, whatever the text is.
    struct Case
    {
        const char* name;
        std::string text;
        size_t depth;
    };

    const std::vector<Case> cases {
        { "empty", "", 0 },
        { "text only", "no markup", 0 },
        { "one element", "<A/>", 1 },
        { "a state as this program writes it",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QX1 lastPrompt=\"p\"><PARAM id=\"a\" value=\"1\"/>"
          "<MidiLearn><Binding cc=\"1\" param=\"a\"/></MidiLearn></QX1>", 3 },
        { "siblings do not add up", "<A><B/><B></B><B>t</B></A>", 2 },
        { "names of letters, digits and - . : _", "<a-b.c:d_1><e2/></a-b.c:d_1>", 2 },
        { "a name after white space", "<A>< B>< C/></B></A>", 3 },
        { "markup inside attribute values is text", "<A a=\"&lt;B&gt;\" b='<B><B><B>' c=\"/>\"><C/></A>", 2 },
        { "a closing tag inside a value ends nothing", "<A b=\"</A>\"><B><C/></B></A>", 3 },
        { "a closing tag of any name ends the innermost element", "<A><B></X><C/></A>", 2 },
        { "unclosed elements stay open", "<A><B><C><D>", 4 },
        { "nothing after the root is read", "<A/><B><C><D></D></C></B>", 1 },
        { "comments, sections and text hold no elements", "<A><!-- <B><B> --><![CDATA[<B><B>]]>text &lt;B&gt;</A>", 1 },
        { "processing instructions hold no elements", "<?xml version=\"1.0\"?><A><?x <B><B> ?></A>", 1 },
        { "a document type is stepped over", "<!DOCTYPE A [<!ELEMENT A ANY>]><A><B/></A>", 2 },
        // Tags the reader gives up on: the element ends there, and what follows is its parent's text,
        // where a quote is no quote.
        { "a value without quotes ends its element", "<A><B x=1><C><D/></C></A>", 3 },
        { "a quote after a value without quotes is text", "<R><A x=y z=\"<B><C>\"/></R>", 3 },
        { "an attribute name the reader does not take", "<A><B #x=\"<C><D>\"><E/></A>", 4 },
        { "an attribute without a value", "<A><B x y=\"<C>\"><D/></A>", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SafeXml::nestingDepth (c.text.data(), c.text.size()), c.depth);

        // Where the reader takes the document, its tree is exactly that deep.
        if (const auto parsed = juce::parseXML (juce::String::fromUTF8 (c.text.data(), (int) c.text.size())))
        {
            EXPECT_EQ (treeDepth (*parsed), c.depth);
        }
    }

    // The count stops once past the limit asked for.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    EXPECT_EQ (SafeXml::nestingDepth (nested.data(), nested.size(), 64), 65u);
    EXPECT_EQ (SafeXml::nestingDepth (nested.data(), nested.size()), 100000u);
}

TEST (SafeXml, DocumentsNestedBeyondTheLimitAreNotPlain)
{
    const auto nestedText = [] (size_t depth)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        for (size_t i = 0; i < depth; ++i)
            text += "<a x=\"1\">";
        for (size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };

    // A state of this program nests three deep; the limit leaves a wide margin above that.
    EXPECT_GE (SafeXml::maxNestingDepth, 32u);
    EXPECT_TRUE (SafeXml::isPlainDocument (nestedText (SafeXml::maxNestingDepth).data(), nestedText (SafeXml::maxNestingDepth).size()));
    EXPECT_FALSE (SafeXml::isPlainDocument (nestedText (SafeXml::maxNestingDepth + 1).data(), nestedText (SafeXml::maxNestingDepth + 1).size()));
    EXPECT_FALSE (SafeXml::isPlainDocument (nestedText (40000).data(), nestedText (40000).size()));
}

TEST (SafeXml, RandomMarkupIsNeverCountedShallowerThanTheReaderBuildsIt)
{
    // Pieces of markup in random order: wherever the framework's reader takes the text, the count is
    // the depth of the tree it builds.
    const char* pieces[] = { "<a>", "</a>", "<b/>", "<c x=\"", "\"", "'", " y='", "<d z=1>", "text", "&amp;", "/>", ">",
                             "<", "=", " ", "</", "<!--", "-->", "<e ", "\t", "<![CDATA[", "]]>" };
    juce::Random random (36);
    int parsed = 0;

    for (int trial = 0; trial < 20000; ++trial)
    {
        std::string text = "<r>";
        for (int n = random.nextInt (30); --n >= 0;)
            text += pieces[random.nextInt ((int) std::size (pieces))];
        text += "</r>";

        if (const auto tree = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            ++parsed;
            ASSERT_EQ (SafeXml::nestingDepth (text.data(), text.size()), treeDepth (*tree)) << text;
        }
    }

    EXPECT_GT (parsed, 1000);
}

TEST (SafeXml, OverlongFormsOfMarkupAreNoWayAroundTheChecks)
{
    // A lenient UTF-8 decoder, as the framework's is, reads C0 BC as "<", E0 80 BC and F0 80 80 BC
    // too, C0 BE as ">", C0 A6 as "&" and C0 BF as "?". Such bytes are no UTF-8, so none of these
    // texts is plain, whatever markup the bytes would spell for that reader.
    struct Case
    {
        const char* name;
        std::string text;
    };

    const std::vector<Case> cases {
        { "a processing instruction in text", "<QX1>\xc0\xbc?x?>b</QX1>" },
        { "a processing instruction with an overlong question mark", "<QX1><\xc0\xbfx\xc0\xbf>b</QX1>" },
        { "deep nesting, two-byte forms", "<QX1>" + repeatedBytes ("\xc0\xbc" "a\xc0\xbe", 40000) + repeatedBytes ("\xc0\xbc/a\xc0\xbe", 40000) + "</QX1>" },
        { "deep nesting, three-byte forms", "<QX1>" + repeatedBytes ("\xe0\x80\xbc" "a\xe0\x80\xbe", 100) + "</QX1>" },
        { "deep nesting, four-byte forms", "<QX1>" + repeatedBytes ("\xf0\x80\x80\xbc" "a\xf0\x80\x80\xbe", 100) + "</QX1>" },
        { "an entity from a document type",
          "\xc0\xbc!DOCTYPE QX1 [\xc0\xbc!ENTITY e \"\xc0\xbc" "Child/\xc0\xbe\"\xc0\xbe]\xc0\xbe<QX1>\xc0\xa6" "e;</QX1>" },
        { "a reference to an entity", "<QX1 a=\"\xc0\xa6" "e;\"/>" },
        { "a surrogate", "<QX1 a=\"\xed\xa0\x80\"/>" },
        { "past U+10FFFF", "<QX1 a=\"\xf4\x90\x80\x80\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (SafeXml::isPlainDocument (c.text.data(), c.text.size()));
        EXPECT_FALSE (SafeXml::staysWithin (c.text.data(), c.text.size(), SafeXml::documentLimits));
        EXPECT_EQ (SafeXml::nestingDepth (c.text.data(), c.text.size()), SafeXml::unreadable);
    }
}

TEST (SafeXml, TheNestingCountFinishesWhereTheReaderWouldNot)
{
    // The framework's reader goes round for good on a processing instruction followed by text inside
    // an element: the count says so rather than going round with it.
    for (const std::string text : { "<a><?x?>b</a>", "<a> <?x?>b</a>", "<a><b/>\n<?x y?>text</a>" })
    {
        size_t depth = 0;
        testing_support::callWithinLimits ([&] { depth = SafeXml::nestingDepth (text.data(), text.size()); }, 2000);
        EXPECT_EQ (depth, SafeXml::unreadable) << text;
        EXPECT_FALSE (SafeXml::staysWithin (text.data(), text.size(), SafeXml::documentLimits)) << text;
    }

    // A processing instruction followed by an element, or by white space and the closing tag, is stepped over.
    for (const std::string text : { "<a><?x?><b/></a>", "<a><?x?> </a>" })
        EXPECT_EQ (SafeXml::nestingDepth (text.data(), text.size()), text.find ("<b/>") != std::string::npos ? 2u : 1u) << text;
}

TEST (SafeXml, TheReadersWorkIsBoundedWhileEveryStateThisProgramWritesPasses)
{
    // The reader builds an attribute value by appending each reference and each run of text to a
    // string it copies whole each time: references in one value cost time with their square.
    // Elements and attributes each put a name into a pool that grows with the square of the names.
    const auto elements = [] (size_t count)
    {
        return "<QX1>" + repeatedBytes ("<P/>", count - 1) + "</QX1>";
    };
    const auto attributes = [] (size_t count)
    {
        return "<QX1" + repeatedBytes (" a=\"\"", count) + "/>";
    };
    // Distinct names: the root's, then element and attribute names in turn.
    const auto names = [] (size_t count)
    {
        std::string text = "<QX1>";
        for (size_t i = 1; i < count; ++i)
            text += i % 2 == 1 ? "<E" + std::to_string (i) + " " : "A" + std::to_string (i) + "=\"\"/>";
        return text + (count % 2 == 0 ? "/>" : "") + "</QX1>";
    };

    struct Case
    {
        const char* name;
        std::string text;
        bool passes;
    };

    const std::vector<Case> cases {
        { "the largest state this program writes", testing_support::largestStateText(), true },
        { "a long value with a few references", "<QX1 a=\"" + repeatedBytes ("x", 700000) + repeatedBytes ("&amp;", 100) + "\"/>", true },
        { "200,000 references in one value", "<QX1 a=\"" + repeatedBytes ("&amp;", 200000) + "\"/>", false },
        { "104,850 references to U+10FFFF in one value", "<QX1 a=\"" + repeatedBytes ("&#1114111;", 104850) + "\"/>", false },
        { "200,000 references in a binding", "<QX1><MidiLearn><Binding cc=\"1\" param=\"" + repeatedBytes ("&lt;", 200000) + "\"/></MidiLearn></QX1>", false },
        { "references spread over many values", "<QX1" + repeatedBytes (" a=\"" + repeatedBytes ("&#1114111;", 2000) + "\"", 45) + "/>", false },
        { "elements up to the limit", elements (SafeXml::documentLimits.elements), true },
        { "one element more", elements (SafeXml::documentLimits.elements + 1), false },
        { "attributes up to the limit", attributes (SafeXml::documentLimits.attributes), true },
        { "one attribute more", attributes (SafeXml::documentLimits.attributes + 1), false },
        { "distinct names up to the limit", names (SafeXml::documentLimits.names), true },
        { "one distinct name more", names (SafeXml::documentLimits.names + 1), false },
        { "one name more on the root", "<QX1 z=\"\">" + names (SafeXml::documentLimits.names).substr (5), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_LE (c.text.size(), (size_t) 1 << 20);
        EXPECT_EQ (SafeXml::isPlainDocument (c.text.data(), c.text.size()), c.passes);
    }

    // The whole check reads a megabyte of text in a few milliseconds.
    const auto& heaviest = cases[2].text;
    const auto check = testing_support::callWithinLimits ([&] { SafeXml::isPlainDocument (heaviest.data(), heaviest.size()); });
    EXPECT_LT (check.seconds, 0.25);
}
