#include "HostState.h"

#include "io/SafeJson.h"
#include "io/SafeXml.h"

#include <cmath>
#include <cstring>
#include <set>

namespace HostState
{
bool passesTextGuard (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length > maxStateTextBytes)
        return false;

    return length <= 0 || SafeXml::isPlainDocument (bytes + 8, strnlen (bytes + 8, (size_t) length));
}

void removeExtras (juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->getTagName().equalsIgnoreCase (midiLearnTag))
            root.removeChildElement (child, true);
        child = next;
    }

    root.removeAttribute (lastPromptAttribute);
    root.removeAttribute (programAttribute);
}

void removeExtras (juce::ValueTree& root)
{
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).getType().toString().equalsIgnoreCase (midiLearnTag))
            root.removeChild (i, nullptr);

    root.removeProperty (lastPromptAttribute, nullptr);
    root.removeProperty (programAttribute, nullptr);
}

void removeUnreadableValues (juce::ValueTree& root)
{
    static const juce::Identifier value ("value");

    for (auto child : root)
        if (const auto* v = child.getPropertyPointer (value); v != nullptr && std::isnan ((float) *v))
            child.removeProperty (value, nullptr);
}

void keepOnlyParameterEntries (juce::ValueTree& root)
{
    static const juce::Identifier parameterTag ("PARAM"), id ("id"), value ("value");

    root.removeAllProperties (nullptr);

    // One entry per parameter, the first: the restore reads the first entry of an id while the
    // parameter tree binds a parameter to its last, so a second one would make the next save write a
    // value the restore did not give. An element may also repeat an attribute: the tree keeps every
    // copy, its readers take the first and its writer the last, so each entry is rebuilt with one
    // "id" and one "value", the ones that were read.
    std::set<juce::String> seen;

    for (int i = 0; i < root.getNumChildren();)
    {
        auto child = root.getChild (i);
        const auto parameterId = child[id];

        if (! child.hasType (parameterTag) || ! child.hasProperty (id) || ! seen.insert (parameterId.toString()).second)
        {
            root.removeChild (i, nullptr);
            continue;
        }

        const bool hasValue = child.hasProperty (value);
        // A value's text is kept as it is when it holds only what a number is written with and is no
        // longer than a number's text usefully is (a state saves again the very bytes it was read
        // from); anything else is kept as the number it reads as, so that no stray character and no
        // padding is saved again (a megabyte of zeros would make the next save too large to read
        // back). The framework's own reading of a text overflows on an exponent of many digits: that
        // is read through readableNumberText.
        const auto& read = child[value];
        juce::var parameterValue = read;
        if (read.isString())
        {
            const auto text = SafeJson::readableNumberText (read.toString());
            const bool keptAsItIs = text.length() <= maxValueTextLength && text.containsOnly ("0123456789+-.eE");
            parameterValue = keptAsItIs ? juce::var (text) : juce::var (text.getDoubleValue());
        }
        child.removeAllChildren (nullptr);
        child.removeAllProperties (nullptr);
        child.setProperty (id, parameterId, nullptr);
        if (hasValue)
            child.setProperty (value, parameterValue, nullptr);
        ++i;
    }
}

void addExtras (juce::XmlElement& root, const std::vector<MidiLearnBindings::Binding>& bindings, const juce::String& lastPrompt)
{
    auto* midiLearn = root.createNewChildElement (midiLearnTag);
    for (const auto& b : bindings)
    {
        auto* binding = midiLearn->createNewChildElement (bindingTag);
        binding->setAttribute (controllerAttribute, b.controller);
        binding->setAttribute (parameterAttribute, b.parameterID);
    }

    if (lastPrompt.isNotEmpty())
        root.setAttribute (lastPromptAttribute, lastPrompt);
}

std::vector<MidiLearnBindings::Binding> readBindings (const juce::XmlElement& root)
{
    std::vector<MidiLearnBindings::Binding> bindings;

    const juce::XmlElement* midiLearn = nullptr;
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (midiLearnTag))
        {
            midiLearn = child;
            break;
        }

    if (midiLearn == nullptr)
        return bindings;

    for (auto* binding : midiLearn->getChildIterator())
    {
        if (! binding->getTagName().equalsIgnoreCase (bindingTag))
            continue;

        const int controller = binding->hasAttribute (controllerAttribute)
                                   ? parseControllerNumber (binding->getStringAttribute (controllerAttribute))
                                   : -1;
        auto parameterID = binding->getStringAttribute (parameterAttribute);
        if (parameterID.length() > maxBindingParameterLength)
            parameterID.clear();

        bindings.push_back ({ controller, parameterID });
    }

    return bindings;
}

int readProgram (const juce::XmlElement& root, int numPrograms)
{
    if (! root.hasAttribute (programAttribute))
        return -1;

    const auto text = root.getStringAttribute (programAttribute).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 4)
        return -1;

    const auto program = text.getIntValue();
    return program < numPrograms ? program : -1;
}

int parseControllerNumber (const juce::String& text)
{
    constexpr int saturated = 1 << 20;

    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }

    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (saturated, value * 10 + (int) (*p - '0'));

    return negative ? -value : value;
}
} // namespace HostState
