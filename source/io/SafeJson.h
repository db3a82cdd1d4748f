#pragma once

#include <juce_core/juce_core.h>

/**
    JSON from outside the process (preset files, service replies) read with the framework's parser,
    minus the inputs that parser cannot take safely: it recurses once per nesting level (a text of a
    million "[" exhausts the stack) and accumulates digits in fixed-width integers (a 20-digit
    number or a 12-digit exponent overflows). Deeper nesting is refused; a number of more than 18
    characters, or with an exponent of more than 4, is read in double precision and handed on in a
    form the framework reads exactly.
*/
namespace SafeJson
{
/** Brackets outside strings may nest this deep; a preset or a reply needs four levels. */
inline constexpr int maxNestingDepth = 32;

/**
    The length of the UTF-8 sequence at the start of the bytes (1 to 4), or 0 when they start none
    that RFC 3629 allows: no overlong form (C0 BC is not "<"), no UTF-16 surrogate, nothing above
    U+10FFFF, and no truncated sequence (available is how many bytes may be read). The one rule of
    this program for what counts as UTF-8: under it, a byte below 0x80 is always the character it
    spells and never part of a longer sequence, so a check that compares bytes sees the characters
    that the framework's readers decode.
*/
size_t utf8SequenceLength (const unsigned char* bytes, size_t available) noexcept;

/**
    True when the bytes up to numBytes or the first zero byte are UTF-8 (utf8SequenceLength). The
    framework's text pointers step over a broken sequence without looking for the end of the text
    and decode overlong forms as the characters they stand for, so outside bytes pass this before
    they become a String that is parsed.
*/
bool isValidUtf8 (const void* data, size_t numBytes);

/** JSON::parse for untrusted text: fails (result void) when the text holds bytes that are not UTF-8,
    nests too deep or is not JSON. */
juce::Result parse (const juce::String& text, juce::var& result);

/** The text itself, or, when the number it starts with has an exponent of more than four
    significant digits, the text with that exponent as 9999 (it reads as infinity or zero either
    way): juce::String::getDoubleValue, and a var holding the text, overflow an int on such an exponent. */
juce::String readableNumberText (const juce::String& text);

/** The number a text starts with, as juce::String::getDoubleValue reads readableNumberText (text). */
double leadingNumber (const juce::String& text);

/** A value read as a number: a text through leadingNumber, anything else as the var converts it. */
double numberOf (const juce::var& value);
} // namespace SafeJson
