// The host state: its byte layout, its round trip into a fresh instance, and blobs that must change nothing.

#include "engine/HostState.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/ChildTestRun.h"
#include "support/OddFiles.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstring>

using namespace testing_support;
using Binding = MidiLearnBindings::Binding;

namespace
{
std::vector<float> allRawValues (TonvikAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values.push_back (p.parameters.getRawParameterValue (ranged->paramID)->load());
    return values;
}

juce::MemoryBlock saveState (TonvikAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restoreState (TonvikAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML text of a state blob, as the wrapper's length field gives it. */
/** A state blob as the framework wraps XML text: magic number, length, the text with its NUL. */
juce::MemoryBlock blobOf (const std::string& text)
{
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() + 1);
    blob.append (&length, 4);
    blob.append (text.c_str(), text.size() + 1);
    return blob;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::String::fromUTF8 (bytes + 8, length);
}

/** Every parameter moved to a seeded random value: macros first, so their targets take their own values after. */
void scrambleAllParameters (TonvikAudioProcessor& p, int64_t seed)
{
    juce::Random random (seed);
    std::vector<juce::RangedAudioParameter*> macros, others;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            (ranged->paramID.startsWith ("macro") ? macros : others).push_back (ranged);

    for (auto* list : { &macros, &others })
        for (auto* ranged : *list)
            ranged->setValueNotifyingHost (random.nextFloat());
}

int countChildrenNamed (const juce::XmlElement& root, const char* name)
{
    int n = 0;
    for (auto* child : root.getChildIterator())
        n += child->getTagName().equalsIgnoreCase (name) ? 1 : 0;
    return n;
}
} // namespace

TEST (HostState, BytesAreTheFrameworkXmlWrapperWithBindingsAndPrompt)
{
    TonvikAudioProcessor p;
    p.lastPrompt = "warm pad";
    p.midiLearn.replaceBindings ({ { 74, "filterCutoff" }, { 1, "filterReso" } });

    const auto block = saveState (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QX1");
    EXPECT_EQ (xml->getStringAttribute ("lastPrompt"), "warm pad");
    ASSERT_EQ (xml->getNumChildElements(), 265);

    for (int i = 0; i < 264; ++i)
    {
        const auto* param = xml->getChildElement (i);
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("id") && param->hasAttribute ("value")) << i;
    }

    const auto* midiLearn = xml->getChildElement (264);
    EXPECT_EQ (midiLearn->getTagName(), "MidiLearn");
    ASSERT_EQ (midiLearn->getNumChildElements(), 2);
    for (const auto& [index, cc, param] : { std::tuple { 0, "1", "filterReso" }, std::tuple { 1, "74", "filterCutoff" } })
    {
        const auto* binding = midiLearn->getChildElement (index);
        EXPECT_EQ (binding->getTagName(), "Binding");
        EXPECT_EQ (binding->getStringAttribute ("cc"), cc);
        EXPECT_EQ (binding->getStringAttribute ("param"), param);
        EXPECT_EQ (binding->getNumAttributes(), 2);
    }
}

TEST (HostState, WithoutBindingsOrPromptTheMidiLearnChildIsEmptyAndThereIsNoPromptAttribute)
{
    TonvikAudioProcessor p;
    const auto xml = juce::parseXML (textOf (saveState (p)));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("lastPrompt"));
    ASSERT_EQ (countChildrenNamed (*xml, "MidiLearn"), 1);
    EXPECT_EQ (xml->getChildByName ("MidiLearn")->getNumChildElements(), 0);
}

TEST (HostState, RoundTripIntoAFreshInstanceGivesBackEveryValueBindingAndPrompt)
{
    TonvikAudioProcessor a;
    scrambleAllParameters (a, 20240611);
    // The macros' targets differ from what the macros would write.
    a.parameters.getParameter ("macroSpace")->setValueNotifyingHost (0.9f);
    setParameter (a.parameters, "fxReverbMix", 0.1f);
    a.midiLearn.replaceBindings ({ { 74, "filterCutoff" }, { 7, "outputGain" }, { 1, "macroMix" } });
    a.lastPrompt = juce::CharPointer_UTF8 ("glassy \xc3\xa4 bells, \"quoted\" & <tagged>");

    const auto saved = saveState (a);

    TonvikAudioProcessor b;
    restoreState (b, saved);

    const auto expected = allRawValues (a);
    const auto restored = allRawValues (b);
    ASSERT_EQ (expected.size(), 264u);
    ASSERT_EQ (restored.size(), 264u);
    int index = 0;
    for (auto* param : a.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            EXPECT_EQ (restored[(size_t) index], expected[(size_t) index]) << ranged->paramID;
            ++index;
        }

    EXPECT_FLOAT_EQ (b.parameters.getRawParameterValue ("fxReverbMix")->load(), 0.1f);
    EXPECT_EQ (b.midiLearn.getBindings(), a.midiLearn.getBindings());
    EXPECT_EQ (b.lastPrompt, a.lastPrompt);

    // Saving the restored instance gives the same bytes, with one MidiLearn element.
    const auto resaved = saveState (b);
    EXPECT_EQ (resaved, saved);
    const auto xml = juce::parseXML (textOf (resaved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (countChildrenNamed (*xml, "MidiLearn"), 1);

    // The macros answer again once the restore is over.
    setParameter (b.parameters, "macroSpace", 0.5f);
    EXPECT_FLOAT_EQ (b.parameters.getRawParameterValue ("fxReverbMix")->load(), 0.5f);
}

TEST (HostState, SavingAfterARestoreKeepsOnlyTheCurrentBindingsAndPrompt)
{
    TonvikAudioProcessor a;
    a.midiLearn.replaceBindings ({ { 74, "filterCutoff" }, { 10, "filterReso" } });
    a.lastPrompt = "first";

    TonvikAudioProcessor b;
    restoreState (b, saveState (a));
    restoreState (b, saveState (b));   // save, restore, save, restore

    b.midiLearn.clearParameter ("filterReso");
    b.lastPrompt = juce::String();

    const auto xml = juce::parseXML (textOf (saveState (b)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (countChildrenNamed (*xml, "MidiLearn"), 1);
    EXPECT_FALSE (xml->hasAttribute ("lastPrompt"));
    ASSERT_EQ (xml->getChildByName ("MidiLearn")->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildByName ("MidiLearn")->getChildElement (0)->getStringAttribute ("param"), "filterCutoff");

    // The parameter tree itself holds no bindings or prompt after a restore.
    EXPECT_FALSE (b.parameters.state.getChildWithName ("MidiLearn").isValid());
    EXPECT_FALSE (b.parameters.state.hasProperty ("lastPrompt"));
}

TEST (HostState, SavingReplacesBindingsAndPromptLeftInTheParameterTree)
{
    TonvikAudioProcessor p;
    juce::ValueTree stale ("midiLearn");
    stale.appendChild (juce::ValueTree ("Binding", { { "cc", 9 }, { "param", "filterReso" } }), nullptr);
    p.parameters.state.appendChild (stale, nullptr);
    p.parameters.state.setProperty ("lastPrompt", "stale", nullptr);
    p.midiLearn.replaceBindings ({ { 74, "filterCutoff" } });

    const auto xml = juce::parseXML (textOf (saveState (p)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (countChildrenNamed (*xml, "MidiLearn"), 1);
    EXPECT_FALSE (xml->hasAttribute ("lastPrompt"));
    const auto* learn = xml->getChildByName ("MidiLearn");
    ASSERT_NE (learn, nullptr);
    ASSERT_EQ (learn->getNumChildElements(), 1);
    EXPECT_EQ (learn->getChildElement (0)->getStringAttribute ("cc"), "74");
}

TEST (HostState, BrokenBlobsLeaveTheInstanceAsItWas)
{
    TonvikAudioProcessor source;
    scrambleAllParameters (source, 77);
    source.midiLearn.replaceBindings ({ { 21, "filterCutoff" } });
    source.lastPrompt = "source prompt";
    const auto valid = saveState (source);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    auto blob = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock b;
        for (const auto& part : parts)
            b.append (part.getData(), part.getSize());
        return b;
    };
    auto header = [] (uint32_t magic, int32_t length)
    {
        juce::MemoryBlock b (8);
        const uint32_t fields[] = { juce::ByteOrder::swapIfBigEndian (magic), juce::ByteOrder::swapIfBigEndian ((uint32_t) length) };
        b.copyFrom (fields, 0, 8);
        return b;
    };
    auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t) + 1); };

    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases {
        { "empty", {} },
        { "header only", header (0x21324356, 0) },
        { "eight bytes with a length", header (0x21324356, 100) },
        { "another magic number", blob ({ header (0x12345678, 20), text ("<QX1><MidiLearn/></QX1>") }) },
        { "length 0", blob ({ header (0x21324356, 0), text ("<QX1><MidiLearn/></QX1>") }) },
        { "negative length", blob ({ header (0x21324356, -5), text ("<QX1><MidiLearn/></QX1>") }) },
        { "text that is not XML", blob ({ header (0x21324356, 12), text ("hello world!") }) },
        { "unclosed XML", blob ({ header (0x21324356, 24), text ("<QX1 lastPrompt=\"x\"><MidiLearn>") }) },
        { "random bytes", {} },
    };

    juce::Random random (5);
    cases.back().bytes.setSize (4096);
    for (size_t i = 0; i < 4096; ++i)
        static_cast<char*> (cases.back().bytes.getData())[i] = (char) random.nextInt (256);

    // Truncations of a valid state: the text ends early while the length field still claims it all.
    for (size_t cut : { (size_t) 9, (size_t) 60, valid.getSize() / 3, valid.getSize() / 2, valid.getSize() - 40, valid.getSize() - 3, valid.getSize() - 2 })
        cases.push_back ({ "truncated to " + juce::String ((int) cut) + " bytes", juce::MemoryBlock (validBytes, cut) });

    for (const auto& c : cases)
    {
        TonvikAudioProcessor p;
        restoreState (p, valid);
        const auto before = allRawValues (p);

        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (allRawValues (p), before) << c.name;
        EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 21, "filterCutoff" } })) << c.name;
        EXPECT_EQ (p.lastPrompt, "source prompt") << c.name;

        // Still working: it renders and saves as before.
        const auto out = renderOffline (p, { { 0, juce::MidiMessage::noteOn (1, 60, (uint8_t) 100) } }, 1024);
        EXPECT_TRUE (allFinite (out)) << c.name;
        EXPECT_EQ (saveState (p), valid) << c.name;
    }

    // A null pointer with a size is ignored too.
    TonvikAudioProcessor p;
    restoreState (p, valid);
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (p), valid);
}

TEST (HostState, AnotherRootKeepsTheParametersButReplacesBindingsAndPrompt)
{
    TonvikAudioProcessor p;
    setParameter (p.parameters, "filterReso", 0.7f);
    p.midiLearn.replaceBindings ({ { 21, "filterCutoff" } });
    p.lastPrompt = "old";

    juce::XmlElement other ("OtherPlugin");
    other.setAttribute ("lastPrompt", "new prompt");
    auto* param = other.createNewChildElement ("PARAM");
    param->setAttribute ("id", "filterReso");
    param->setAttribute ("value", 0.1);
    auto* learn = other.createNewChildElement ("midilearn");
    auto* binding = learn->createNewChildElement ("BINDING");
    binding->setAttribute ("cc", 5);
    binding->setAttribute ("param", "filterReso");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (other, block);
    restoreState (p, block);

    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterReso")->load(), 0.7f);
    EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 5, "filterReso" } }));
    EXPECT_EQ (p.lastPrompt, "new prompt");

    // Without a MidiLearn child or prompt, both are emptied.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherPlugin"), block);
    restoreState (p, block);
    EXPECT_TRUE (p.midiLearn.getBindings().empty());
    EXPECT_TRUE (p.lastPrompt.get().isEmpty());
}

TEST (HostState, RootNameMatchesIgnoringCaseAndTheTreeKeepsItsOwnName)
{
    TonvikAudioProcessor a;
    setParameter (a.parameters, "filterCutoff", 500.0f);
    auto xml = juce::parseXML (textOf (saveState (a)));
    ASSERT_NE (xml, nullptr);
    xml->setTagName ("qx1");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    TonvikAudioProcessor b;
    restoreState (b, block);
    EXPECT_FLOAT_EQ (b.parameters.getRawParameterValue ("filterCutoff")->load(), 500.0f);
    EXPECT_EQ (juce::parseXML (textOf (saveState (b)))->getTagName(), "QX1");
}

TEST (HostState, BindingsAreReadLikeTheCFunctionAtoi)
{
    struct Case
    {
        const char* cc;   // nullptr: attribute missing
        const char* param;
        bool bound;
        int controller;
    };

    const Case cases[] = {
        { "12", "filterReso", true, 12 },
        { "  7", "filterReso", true, 7 },
        { "+5", "filterReso", true, 5 },
        { "33abc", "filterReso", true, 33 },
        { "x", "filterReso", true, 0 },    // no digits read as 0
        { "", "filterReso", true, 0 },
        { "127", "filterReso", true, 127 },
        { "128", "filterReso", false, 0 },
        { "-1", "filterReso", false, 0 },
        { "99999999999999", "filterReso", false, 0 },
        { nullptr, "filterReso", false, 0 },
        { "3", "", false, 0 },
        { "4", nullptr, false, 0 },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement root ("QX1");
        auto* binding = root.createNewChildElement ("MidiLearn")->createNewChildElement ("Binding");
        if (c.cc != nullptr)
            binding->setAttribute ("cc", c.cc);
        if (c.param != nullptr)
            binding->setAttribute ("param", c.param);

        TonvikAudioProcessor p;
        p.midiLearn.replaceBindings (HostState::readBindings (root));
        const auto expected = c.bound ? std::vector<Binding> { { c.controller, c.param } } : std::vector<Binding> {};
        EXPECT_EQ (p.midiLearn.getBindings(), expected) << (c.cc != nullptr ? c.cc : "(no cc)");
    }
}

TEST (HostState, RestoreInTheSameInstanceSetsEveryParameterToExactlyItsSavedValue)
{
    // A host may leave a switch at a normalised value between its two states (0.33 reads "off",
    // 0.73 "on"); the state saves 0 or 1. Restoring must give back exactly the saved value, also
    // when the value the host set in between already reads on the same side.
    for (const int64_t seed : { 1, 2, 3 })
    {
        TonvikAudioProcessor p;
        scrambleAllParameters (p, seed);
        const auto saved = allRawValues (p);
        const auto block = saveState (p);

        scrambleAllParameters (p, seed + 100);
        restoreState (p, block);

        size_t i = 0;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            {
                const float expected = saved[i++];
                SCOPED_TRACE (ranged->paramID + ", seed " + juce::String (seed));
                EXPECT_EQ (p.parameters.getRawParameterValue (ranged->paramID)->load(), expected);

                // Switches and choices hold their normalised value as set: it must be the saved one.
                if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr
                    || dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
                {
                    EXPECT_EQ (ranged->getValue(), ranged->convertTo0to1 (expected));
                }
            }
    }

    // The plain case: a switch at 0.33 is saved off, moved to 0.2 (still off), restored: exactly 0.
    TonvikAudioProcessor p;
    auto* sub = p.parameters.getParameter ("subOscEn");
    sub->setValueNotifyingHost (0.33f);
    const auto block = saveState (p);
    sub->setValueNotifyingHost (0.2f);
    restoreState (p, block);
    EXPECT_EQ (sub->getValue(), 0.0f);
}

TEST (HostState, ValuesThatReadAsNoNumberGiveTheDefaultAndOthersAreClampedToTheRange)
{
    // A corrupt project must not leave a parameter outside its range, least of all at NaN.
    TonvikAudioProcessor p;
    for (const auto* id : { "filterCutoff", "filterReso", "osc1Tune", "osc1Wave", "fxDelayEn", "aEnvA", "osc2Fine", "fEnvA" })
        setParameter (p.parameters, id, p.parameters.getParameter (id)->getNormalisableRange().end);

    struct Case { const char* id; const char* text; enum { defaultValue, rangeStart, rangeEnd } expected; };
    const Case cases[] = {
        { "filterCutoff", "nan", Case::defaultValue },
        { "filterReso", "-NaN", Case::defaultValue },
        { "osc1Wave", "nan", Case::defaultValue },
        { "fxDelayEn", "NAN", Case::defaultValue },
        { "osc1Tune", "-inf", Case::rangeStart },
        { "aEnvA", "1e39", Case::rangeEnd },
        // an exponent of more digits than an int holds (the framework's own reading overflows)
        { "osc2Fine", "-1e4457071831159", Case::rangeStart },
        { "fEnvA", "00E00004457071831159581354", Case::rangeEnd },
    };

    juce::XmlElement state ("QX1");
    for (const auto& c : cases)
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", c.id);
        param->setAttribute ("value", c.text);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    restoreState (p, block);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (c.id));
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        const float expected = c.expected == Case::rangeStart ? range.start
                             : c.expected == Case::rangeEnd   ? range.end
                                                              : range.convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_EQ (p.parameters.getRawParameterValue (c.id)->load(), expected);
    }

    for (const auto value : allRawValues (p))
        EXPECT_TRUE (std::isfinite (value));
}

TEST (HostState, TextThatIsNotUtf8ChangesNothing)
{
    // Broken UTF-8 sequences up to the text's end: the framework's XML reader would step past it.
    TonvikAudioProcessor p;
    setParameter (p.parameters, "filterCutoff", 500.0f);
    p.lastPrompt = "kept";

    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QX1 lastPrompt=\"x\"><PARAM id=\"filterCutoff\" "
                             "\xff\xff\xff\xff value=\"300.0\"/><\x97MidiLearn></MidiLearn></QX1\xf0>";
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() + 1);
    block.append (&length, 4);
    block.append (text.c_str(), text.size() + 1);

    const auto before = allRawValues (p);
    restoreState (p, block);
    EXPECT_EQ (allRawValues (p), before);
    EXPECT_EQ (p.lastPrompt, "kept");
}

TEST (HostState, APromptReplacedWhileTheHostSavesFromAnotherThreadIsSavedWhole)
{
    // The window replaces the prompt on the message thread; a host may save the state from its own
    // thread at the same moment. Every saved prompt is one of the prompts written, never a torn mix.
    TonvikAudioProcessor p;
    const juce::StringArray prompts { "short", "a much longer prompt about warm evolving pads with shimmer", "" };
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int i = 0; i < 20000; ++i)
            p.lastPrompt = prompts[i % prompts.size()];
        done = true;
    });

    int saves = 0;
    while (! done.load() || saves < 20)
    {
        const auto xml = juce::parseXML (textOf (saveState (p)));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (prompts.contains (xml->getStringAttribute ("lastPrompt"))) << xml->getStringAttribute ("lastPrompt");
        ++saves;
    }
    writer.join();
}

TEST (HostState, MarkupAStateIsNeverWrittenWithChangesNothing)
{
    // The framework's XML reader runs without end on a processing instruction inside an element's
    // text, expands entities from a document type, and turns a character reference beyond Unicode
    // into bytes that are no UTF-8 (which the next save would write out). None of these reaches it.
    const auto blob = [] (const std::string& text)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() + 1);
        block.append (&length, 4);
        block.append (text.c_str(), text.size() + 1);
        return block;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    struct Case
    {
        const char* name;
        std::string text;
        bool restored;
        juce::String prompt;
    };
    const std::vector<Case> cases {
        { "processing instruction in the text", head + "<QX1 lastPrompt=\"new\"><?x?>p<PARAM id=\"filterCutoff\" value=\"300\"/></QX1>", false, "kept" },
        { "document type with an entity",
          head + "<!DOCTYPE QX1 [<!ENTITY e \"new\">]>\n<QX1 lastPrompt=\"&e;\"><PARAM id=\"filterCutoff\" value=\"300\"/></QX1>", false, "kept" },
        { "reference beyond Unicode", head + "<QX1 lastPrompt=\"&#3628395;\"><PARAM id=\"filterCutoff\" value=\"300\"/></QX1>", false, "kept" },
        { "surrogate reference", head + "<QX1 lastPrompt=\"&#xD800;\"><PARAM id=\"filterCutoff\" value=\"300\"/></QX1>", false, "kept" },
        { "the references a state is written with",
          head + "<QX1 lastPrompt=\"a &amp; &lt;b&gt; &quot;&apos;&#10;&#x21;\"><PARAM id=\"filterCutoff\" value=\"300\"/></QX1>", true,
          "a & <b> \"'\n!" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonvikAudioProcessor p;
        setParameter (p.parameters, "filterCutoff", 500.0f);
        p.lastPrompt = "kept";

        restoreState (p, blob (c.text));
        EXPECT_EQ (p.lastPrompt, c.prompt);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterCutoff")->load(), c.restored ? 300.0f : 500.0f);
    }
}

TEST (HostState, WhatARestoredStateBringsBesideTheParametersIsNotSavedAgain)
{
    // A state keeps only its parameters' ids and values (and the extras read apart): another element,
    // attribute or nested content would be written out by the next save (an element name with a letter
    // beyond ASCII comes out of the framework in another encoding, and the saved state is unreadable).
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<QX1 stranger=\"x\" lastPrompt=\"kept prompt\"><StrayElement id=\"fmOp1Level\" value=\"0.9\"/>"
                             "<PARAM id=\"filterCutoff\" value=\"300\" colour=\"red\"><InnerStray/></PARAM><OtherStray a=\"b\"/></QX1>";
    const auto blob = blobOf (text);

    TonvikAudioProcessor p;
    restoreState (p, blob);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterCutoff")->load(), 300.0f);
    EXPECT_EQ (p.lastPrompt, "kept prompt");

    const auto saved = saveState (p);
    const auto savedText = textOf (saved);
    for (auto* stray : { "stranger", "StrayElement", "colour", "InnerStray", "OtherStray" })
        EXPECT_FALSE (savedText.contains (juce::CharPointer_UTF8 (stray))) << stray;

    // And the processor takes its own state back.
    const auto tree = p.parameters.state;
    restoreState (p, saved);
    EXPECT_NE (p.parameters.state, tree);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterCutoff")->load(), 300.0f);
    EXPECT_EQ (p.lastPrompt, "kept prompt");
}

TEST (HostState, AParameterOrAnAttributeGivenTwiceIsReadFromItsFirstAndSavedOnce)
{
    // A hand-edited or damaged state may list a parameter twice (the second time without a value), or
    // give an element an attribute twice: the first is read, and the saved state holds it once, so
    // the next restore gives the same values.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<QX1><PARAM id=\"arpRate\" value=\"3.0\"/><PARAM id=\"filterCutoff\" value=\"300\"/>"
                             "<PARAM id=\"arpRate\"/><PARAM id=\"filterCutoff\" value=\"5000\"/><PARAM value=\"1\"/>"
                             "<PARAM id=\"osc2Detune\" value=\"-3\" value=\"0.5\"/><PARAM id=\"fEnvR\" id=\"arpGate\" value=\"0.2\"/></QX1>";
    const auto blob = blobOf (text);

    TonvikAudioProcessor p;
    restoreState (p, blob);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("arpRate")->load(), 3.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterCutoff")->load(), 300.0f);

    const auto saved = saveState (p);
    const auto savedText = textOf (saved);
    for (auto* id : { "\"arpRate\"", "\"filterCutoff\"" })
        EXPECT_EQ (savedText.indexOf (id), savedText.lastIndexOf (id)) << id << " is saved once";

    // An attribute given twice: the first is read (and the element is saved with that one alone).
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("osc2Detune")->load(), -3.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("fEnvR")->load(), 0.2f);
    EXPECT_FALSE (savedText.contains ("arpGate\" value=\"0.2")) << savedText;

    for (int round = 0; round < 2; ++round)
    {
        restoreState (p, saveState (p));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("arpRate")->load(), 3.0f);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("filterCutoff")->load(), 300.0f);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("osc2Detune")->load(), -3.0f);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("fEnvR")->load(), 0.2f);
    }
}

TEST (HostState, AnUnknownParameterOrAValueWithStrayTextIsNotSavedAgain)
{
    // An id this program does not have (here with letters beyond ASCII) is dropped, and a value with
    // text after its number is kept as the number: the next save writes neither, and the processor
    // takes its own state back.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<QX1><PARAM id=\"osc\xc3\xa4\xef\xbf\xbe\" value=\"0.0\"/>"
                             "<PARAM id=\"osc2Pw\" value=\"0.25N10__\xc3\xa4stray\"/></QX1>";
    const auto blob = blobOf (text);

    TonvikAudioProcessor p;
    restoreState (p, blob);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("osc2Pw")->load(), 0.25f);

    const auto saved = saveState (p);
    const auto savedText = textOf (saved);
    EXPECT_FALSE (savedText.contains ("stray")) << savedText;
    EXPECT_FALSE (savedText.contains (juce::CharPointer_UTF8 ("osc\xc3\xa4"))) << savedText;

    const auto tree = p.parameters.state;
    restoreState (p, saved);
    EXPECT_NE (p.parameters.state, tree) << "the processor takes its own state back";
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("osc2Pw")->load(), 0.25f);
}

TEST (HostState, AStateNestedFarTooDeepOrFarTooLargeIsIgnoredAtOnceAndTheNextNotePlays)
{
    // A state from someone else's project: the framework's reader would take a level of its stack
    // per level of nesting (and time that grows with the square of the depth to free the tree), and
    // time and memory in proportion to the size. Such a state is ignored as text that is not XML is.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QX1 lastPrompt=\"new\">";
    const auto repeated = [] (const std::string& piece, size_t totalBytes)
    {
        std::string text;
        text.reserve (totalBytes + piece.size());
        while (text.size() < totalBytes)
            text += piece;
        return text;
    };
    constexpr size_t hundredMegabytes = 100u << 20;

    struct Case
    {
        const char* what;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back ({ "40,000 nested elements", head + repeated ("<QX1>", 5 * 40000) + repeated ("</QX1>", 6 * 40000) + "</QX1>" });
    cases.push_back ({ "40,000 nested elements, never closed", head + repeated ("<a x=\"1\">", 9 * 40000) });
    cases.push_back ({ "100 MB of parameter entries it does not have",
                       head + repeated ("<PARAM id=\"noSuchParameter\" value=\"1.0\"/>", hundredMegabytes) + "<MidiLearn/></QX1>" });
    cases.push_back ({ "100 MB of bindings",
                       head + "<MidiLearn>" + repeated ("<Binding cc=\"1\" param=\"filterReso\"/>", hundredMegabytes) + "</MidiLearn></QX1>" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blob = blobOf (c.text);

        TonvikAudioProcessor p;
        setParameter (p.parameters, "filterCutoff", 500.0f);
        p.midiLearn.replaceBindings ({ { 21, "filterCutoff" } });
        p.lastPrompt = "kept";
        const auto before = allRawValues (p);

        const auto call = callWithinLimits ([&] { restoreState (p, blob); }, 10000);

        EXPECT_LT (call.seconds, 1.0);
        EXPECT_EQ (allRawValues (p), before);
        EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 21, "filterCutoff" } }));
        EXPECT_EQ (p.lastPrompt, "kept");

        // The next note plays.
        const auto out = renderOffline (p, { { 0, juce::MidiMessage::noteOn (1, 60, (uint8_t) 100) } }, 4800);
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (peakOf (out), 0.01f);
    }

    // Nesting a few levels deeper than a state of this program is still read (a document of another
    // kind replaces the bindings and the prompt).
    TonvikAudioProcessor p;
    p.lastPrompt = "kept";
    restoreState (p, blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OTHER lastPrompt=\"other\"><MidiLearn>"
                             "<Binding cc=\"3\" param=\"filterReso\"/></MidiLearn>"
                             + repeated ("<a>", 3 * 20) + repeated ("</a>", 4 * 20) + "</OTHER>"));
    EXPECT_EQ (p.lastPrompt, "other");
    EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 3, "filterReso" } }));
}

TEST (HostState, TheLargestStateThisProgramCanWriteIsTakenBackWhole)
{
    // Every state this program saves must be taken back: the prompt is kept to its first 10,000
    // characters wherever it is set, and a binding to an identifier longer than any parameter's
    // binds nothing, so a state can only grow so far. Here both are at their largest, in the
    // character the writer spells with the most bytes.
    const auto widest = juce::String::charToString ((juce::juce_wchar) 0x10ffff);
    const auto longId = juce::String::repeatedString (widest, HostState::maxBindingParameterLength);

    TonvikAudioProcessor source;
    scrambleAllParameters (source, 36);
    source.lastPrompt = juce::String::repeatedString (widest, 3 * HostState::maxPromptLength);
    EXPECT_EQ (source.lastPrompt.get().length(), HostState::maxPromptLength);
    EXPECT_TRUE (source.lastPrompt.get() == juce::String::repeatedString (widest, HostState::maxPromptLength)) << "the first characters are kept";

    std::string bindings;
    for (int cc = 0; cc < 128; ++cc)
        bindings += "<Binding cc=\"" + std::to_string (cc) + "\" param=\"" + juce::String::repeatedString ("&#1114111;", HostState::maxBindingParameterLength + (cc == 0 ? 1 : 0)).toStdString() + "\"/>";
    // One character more than the prompt keeps (a state with far longer values is refused whole: the
    // reader's time in one value grows with the square of its references).
    restoreState (source, blobOf ("<OTHER lastPrompt=\"" + juce::String::repeatedString ("&#1114111;", HostState::maxPromptLength + 1).toStdString()
                                  + "\"><MidiLearn>" + bindings + "</MidiLearn></OTHER>"));

    EXPECT_EQ (source.lastPrompt.get().length(), HostState::maxPromptLength);
    const auto learnt = source.midiLearn.getBindings();
    ASSERT_EQ (learnt.size(), 127u) << "the identifier one character too long binds nothing";
    for (const auto& b : learnt)
        EXPECT_EQ (b.parameterID, longId) << b.controller;

    const auto saved = saveState (source);
    EXPECT_LT (saved.getSize(), (size_t) HostState::maxStateTextBytes / 2);

    TonvikAudioProcessor copy;
    restoreState (copy, saved);
    EXPECT_EQ (allRawValues (copy), allRawValues (source));
    EXPECT_EQ (copy.midiLearn.getBindings(), learnt);
    EXPECT_TRUE (copy.lastPrompt.get() == source.lastPrompt.get());
}

namespace
{
/** What the child below finds before it restores: a state the restore of a hostile blob must leave alone. */
void setKnownState (TonvikAudioProcessor& p)
{
    setParameter (p.parameters, "filterCutoff", 500.0f);
    p.midiLearn.replaceBindings ({ { 21, "filterCutoff" } });
    p.lastPrompt = "kept";
}
} // namespace

// Run only as a child process of the test below: restores the blob in the input file into a
// processor that holds a known state, then plays a note, and reports what it found.
TEST (HostStateChildProcess, DISABLED_RestoresTheBlobThenPlaysANote)
{
    juce::MemoryBlock blob;
    ASSERT_TRUE (childInput().loadFileAsData (blob));

    TonvikAudioProcessor p;
    setKnownState (p);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    restoreState (p, blob);
    reportToParent ("restoreSeconds", juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0));

    reportToParent ("filterCutoff", juce::String (p.parameters.getRawParameterValue ("filterCutoff")->load()));
    reportToParent ("bindings", juce::String ((int) p.midiLearn.getBindings().size()));
    reportToParent ("promptLength", juce::String (p.lastPrompt.get().length()));
    reportToParent ("promptKept", p.lastPrompt.get() == "kept" ? "1" : "0");

    const auto out = renderOffline (p, { { 0, juce::MidiMessage::noteOn (1, 60, (uint8_t) 100) } }, 4800);
    reportToParent ("finite", allFinite (out) ? "1" : "0");
    reportToParent ("peak", juce::String (peakOf (out)));
}

TEST (HostState, HostileTextIsIgnoredAtOnceAndTheLargestStateThisProgramWritesIsRestoredWhole)
{
    // Each blob is restored in a child process that is killed when it runs too long, so a blob that
    // crashes the restore (a stack overflow in the XML reader) or makes it run for good fails this
    // test instead of ending or hanging the test run.
    //
    // Overlong UTF-8 forms (C0 BC for "<", C0 BE for ">") are markup to a lenient decoder but no UTF-8:
    // they are refused as text that is not UTF-8 is. References in one attribute value cost the XML
    // reader time with their square: a megabyte of them is refused. The largest state this program
    // can write (a 10,000-character prompt each written as a reference, 128 bindings of 128 such
    // references) is restored whole.
    const auto lt2 = std::string ("\xc0\xbc"), gt2 = std::string ("\xc0\xbe");
    const auto lt3 = std::string ("\xe0\x80\xbc"), gt3 = std::string ("\xe0\x80\xbe");
    const auto lt4 = std::string ("\xf0\x80\x80\xbc"), gt4 = std::string ("\xf0\x80\x80\xbe");
    const auto deep = [] (const std::string& lt, const std::string& gt)
    {
        return "<QX1>" + repeatedBytes (lt + "a" + gt, 40000) + repeatedBytes (lt + "/a" + gt, 40000) + "</QX1>";
    };

    struct Case
    {
        const char* what;
        std::string text;
        bool restored;
    };

    const std::vector<Case> cases {
        { "40,000 levels of overlong two-byte tags", deep (lt2, gt2), false },
        { "40,000 levels of overlong three-byte tags", deep (lt3, gt3), false },
        { "40,000 levels of overlong four-byte tags", deep (lt4, gt4), false },
        { "an overlong processing instruction in text (27 bytes)", "<QX1>" + lt2 + "?x?>b</QX1>", false },
        { "an overlong document type whose entity is an element",
          lt2 + "!DOCTYPE QX1 [" + lt2 + "!ENTITY e \"" + lt2 + "PARAM id='filterCutoff' value='20'/" + gt2 + "\"" + gt2 + "]" + gt2
              + "<QX1>\xc0\xa6" "e;<MidiLearn/></QX1>", false },
        { "200,000 \"&amp;\" in one attribute", "<QX1 lastPrompt=\"" + repeatedBytes ("&amp;", 200000) + "\"/>", false },
        { "104,850 \"&#1114111;\" in one attribute", "<QX1 lastPrompt=\"" + repeatedBytes ("&#1114111;", 104850) + "\"/>", false },
        { "200,000 \"&lt;\" in a binding's parameter",
          "<QX1><MidiLearn><Binding cc=\"1\" param=\"" + repeatedBytes ("&lt;", 200000) + "\"/></MidiLearn></QX1>", false },
        { "the largest state this program writes", largestStateText(), true },
    };

    const auto input = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ve1-state", ".bin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.text.size(), (size_t) HostState::maxStateTextBytes);

        const auto blob = blobOf (c.text);
        ASSERT_TRUE (input.replaceWithData (blob.getData(), blob.getSize()));

        const auto run = runChildTest ("HostStateChildProcess.DISABLED_RestoresTheBlobThenPlaysANote", input, 30000);
        const auto ended = run.ranToItsLastFigure ("peak");
        EXPECT_TRUE (ended);
        if (! ended)
            continue;

        EXPECT_LT (run.figure ("restoreSeconds"), 1.0);
        EXPECT_EQ (run.figure ("finite"), 1.0);
        EXPECT_GT (run.figure ("peak"), 0.01) << "the next note plays";

        if (c.restored)
        {
            EXPECT_FLOAT_EQ ((float) run.figure ("filterCutoff"), 1234.0f);
            EXPECT_EQ (run.figure ("promptLength"), (double) HostState::maxPromptLength);
            EXPECT_EQ (run.figure ("bindings"), 128.0);
        }
        else
        {
            EXPECT_FLOAT_EQ ((float) run.figure ("filterCutoff"), 500.0f);
            EXPECT_EQ (run.figure ("promptKept"), 1.0);
            EXPECT_EQ (run.figure ("bindings"), 1.0);
        }
    }

    input.deleteFile();
    input.getSiblingFile (input.getFileName() + ".figures").deleteFile();
}
