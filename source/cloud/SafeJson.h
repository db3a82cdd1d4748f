#pragma once

#include <juce_core/juce_core.h>

/**
    JSON from outside the process (preset files, service replies) read with the framework's parser,
    minus the inputs that parser cannot take safely: it recurses once per nesting level (a text of a
    million "[" exhausts the stack) and accumulates digits in fixed-width integers (a 20-digit
    number or a 12-digit exponent overflows). Deeper nesting is refused; a number of more than 18
    characters is read in double precision and handed on in a form the framework reads exactly.
*/
namespace SafeJson
{
/** Brackets outside strings may nest this deep; a preset or a reply needs four levels. */
inline constexpr int maxNestingDepth = 32;

/** JSON::parse for untrusted text: fails (result void) when the nesting is too deep or the text is not JSON. */
juce::Result parse (const juce::String& text, juce::var& result);
} // namespace SafeJson
