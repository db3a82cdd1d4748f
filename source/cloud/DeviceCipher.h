#pragma once

#include <juce_core/juce_core.h>

/**
    The cipher that keeps the account token and e-mail unreadable in the account file on any other
    computer: Blowfish in ECB mode with PKCS #7 padding, each 8-byte block read as two big-endian 32-bit
    halves, under a 16-byte key taken from the SHA-256 of this computer's device identifier. The key is
    derived anew for every call and never stored.

    (JUCE's BlowFish::encrypt (MemoryBlock&) reads the halves in the machine's byte order and gives other
    bytes; the per-half primitive is used here so files stay the same on every platform.)
*/

/** The text enciphered as lower-case hexadecimal; empty for an empty text. */
juce::String encryptForDevice (const juce::String& plainText);

/**
    The plain text of such a hexadecimal text, or an empty text when it cannot be deciphered: no hex
    digits, an odd number of them, a byte count that is not a multiple of 8, a pad that is not p bytes
    all equal to p (1 to 8), nothing before the pad, or a result that is not valid UTF-8 or holds
    control characters. Characters that are not hexadecimal digits are skipped.
*/
juce::String decryptForDevice (const juce::String& hexText);

/** The same with the device identifier given (tests, and any caller that has it at hand). */
juce::String encryptForDevice (const juce::String& plainText, const juce::String& deviceId);
juce::String decryptForDevice (const juce::String& hexText, const juce::String& deviceId);
