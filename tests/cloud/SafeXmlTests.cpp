// Which XML texts may reach the framework's reader: text as this program writes it passes, markup
// that makes the reader loop, read other files or produce bytes that are no UTF-8 does not.

#include "cloud/SafeXml.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>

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
