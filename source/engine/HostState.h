#pragma once

#include "MidiLearnBindings.h"

#include <vector>

/**
    The parts of the host state beside the parameter values: the MIDI-learn bindings (a "MidiLearn"
    child of the root with one "Binding" per binding, attributes "cc" and "param") and the last
    prompt (the root attribute "lastPrompt", present only when not empty).
*/
namespace HostState
{
inline constexpr const char* midiLearnTag = "MidiLearn";
inline constexpr const char* bindingTag = "Binding";
inline constexpr const char* controllerAttribute = "cc";
inline constexpr const char* parameterAttribute = "param";
inline constexpr const char* lastPromptAttribute = "lastPrompt";
inline constexpr const char* programAttribute = "program";

/**
    The bounds that keep every state this program writes far below maxStateTextBytes, so that no
    project it saved is ever refused: the last prompt is cut to maxPromptLength characters where it
    is set, and a binding's parameter identifier (ours are a few dozen characters) reads as empty,
    hence binds nothing, when it is longer than maxBindingParameterLength. The writer spells each
    character in at most ten bytes ("&#1114111;"), so 264 parameter entries (under 30 KB with
    maxValueTextLength), 128 bindings (at most 170 KB) and the prompt (at most 100 KB) stay under
    300 KB, whatever state was restored before.
*/
inline constexpr int maxPromptLength = 10000;
inline constexpr int maxBindingParameterLength = 128;

/** A parameter value's text that a restore keeps as it came (see keepOnlyParameterEntries): a float
    needs at most 24 characters ("-1.2345678901234567e-38"); a longer text is saved again as the
    number it reads as. With it, 264 parameter entries stay under 30 KB. */
inline constexpr int maxValueTextLength = 32;

/** A state's XML text longer than this is ignored, as text that is not XML is, before any reader
    sees it (as is one nested deeper than SafeXml::maxNestingDepth). */
inline constexpr int maxStateTextBytes = 1 << 20;

/**
    False when the XML text of a state blob must not reach the framework's reader, which steps over a
    broken UTF-8 sequence without looking for the end of the text, runs without end on some markup,
    takes its stack for each level of nesting and its time with the size and the pieces of a value:
    the text (the bytes the framework's wrapper reader takes: from offset 8, as many as the length
    field says and the blob holds, up to a NUL) is longer than maxStateTextBytes, or is not text such
    as a state is written in, within the bounds that a state can reach (SafeXml::isPlainDocument).
    The size is looked at before anything is read. A blob in which that reader finds no text passes
    (it makes nothing of it).
*/
bool passesTextGuard (const void* data, int sizeInBytes);

/** Removes every "MidiLearn" child (any letter case) and the "lastPrompt" and "program" attributes. */
void removeExtras (juce::XmlElement& root);
void removeExtras (juce::ValueTree& root);

/**
    Removes the "value" of every child whose value reads as no number (NaN): the framework's parameter
    state would hand it to the parameter as it is, and the parameter would take no value of its range.
    Without its value a parameter takes its default. Infinite and out-of-range values stay: the
    parameter clamps them to its range.
*/
void removeUnreadableValues (juce::ValueTree& root);

/** Keeps only what a state of this program holds once its extras are removed: "PARAM" children with
    their "id" and "value", one per id and one of each (the first, as the readers take them). Anything else a restored state brings (other elements, attributes, nested
    content) would be written out again by the next save, and a name the framework writes in another
    encoding than it read would make that saved state unreadable. */
void keepOnlyParameterEntries (juce::ValueTree& root);

/** Appends the "MidiLearn" child (always, empty without bindings) and sets "lastPrompt" when it is not empty. */
void addExtras (juce::XmlElement& root, const std::vector<MidiLearnBindings::Binding>& bindings, const juce::String& lastPrompt);

/**
    The "Binding" children (any letter case) of the root's first "MidiLearn" child, in document order.
    A missing "cc" reads as -1, a missing "param" or one longer than maxBindingParameterLength as
    empty text; the caller skips such pairs.
*/
std::vector<MidiLearnBindings::Binding> readBindings (const juce::XmlElement& root);

/** The host program saved in the root's "program" attribute: a whole number from 0 to
    numPrograms - 1, otherwise (absent, not a number, out of range) -1. */
int readProgram (const juce::XmlElement& root, int numPrograms);

/**
    Reads a controller number the way C's atoi does: leading white space, an optional sign, then the
    digits up to the first other character; 0 when no digit follows. Numbers too large for any
    controller saturate instead of overflowing.
*/
int parseControllerNumber (const juce::String& text);
} // namespace HostState
