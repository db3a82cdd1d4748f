#pragma once

#include <juce_core/juce_core.h>

/** HMAC-SHA256 (RFC 2104, 64-byte block) of the message's UTF-8 bytes under the key's UTF-8 bytes, as 64 lower-case hex digits. */
juce::String hmacSha256Hex (const juce::String& message, const juce::String& key);

/**
    Checks a parsed reply's "signature": absent or empty passes; otherwise it must equal, ignoring
    letter case, the HMAC of status + "|" + message + "|" + user (each empty when absent) under the key.
    The comparison takes the same time wherever the texts differ.
*/
bool isResponseSignatureValid (const juce::var& reply, const juce::String& key);

/** As above, under the configured response-signing key. */
bool isResponseSignatureValid (const juce::var& reply);
