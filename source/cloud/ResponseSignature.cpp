/*
 * Computes HMAC-SHA256 by hand on top of the framework's SHA-256 and uses it to check service
 * replies. The key is brought to one 64-byte block, XORed once with the inner pad and once with
 * the outer pad, and the message is hashed twice. Verification rebuilds the signed text from the
 * reply's fields, computes its hex HMAC, and compares the reply's signature with it after folding
 * letter case, looking at every byte when the lengths match.
 */
#include "ResponseSignature.h"

#include "ServiceConfig.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>

namespace
{
// SHA-256's block size in bytes; a key longer than this is hashed before padding.
constexpr size_t blockSize = 64;

juce::MemoryBlock sha256 (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data.getData(), data.getSize()).getRawData();
}

juce::MemoryBlock utf8Bytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** The key padded (or, when longer than a block, hashed and padded) to one block, each byte XORed with pad. */
juce::MemoryBlock paddedKey (const juce::MemoryBlock& key, unsigned char pad)
{
    // A key of 64 bytes or fewer is used as is, and a 100-byte key becomes its 32-byte digest; the
    // zero-filled block supplies the padding up to 64 bytes.
    const auto shortKey = key.getSize() > blockSize ? sha256 (key) : key;
    juce::MemoryBlock block (blockSize, true);
    block.copyFrom (shortKey.getData(), 0, shortKey.getSize());

    for (size_t i = 0; i < blockSize; ++i)
        block[i] = (char) ((unsigned char) block[i] ^ pad);

    return block;
}

/** ASCII letters folded to lower case; other bytes as they are. */
std::string asciiLowerCase (const juce::String& text)
{
    // Bytes of 0x80 and above, which form multi-byte characters, fall outside 'A'..'Z' and stay as
    // they are.
    std::string s (text.toRawUTF8());
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

bool equalInConstantTime (const std::string& a, const std::string& b)
{
    // Unequal lengths return at once; equal lengths OR together every byte difference, so the loop
    // never stops early.
    if (a.size() != b.size())
        return false;

    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}
} // namespace

juce::String hmacSha256Hex (const juce::String& message, const juce::String& key)
{
    const auto keyBytes = utf8Bytes (key);

    // inner is the key XOR 0x36 followed by the message; outer is the key XOR 0x5c followed by
    // SHA-256(inner); the result is SHA-256(outer).
    auto inner = paddedKey (keyBytes, 0x36);
    inner.append (message.toRawUTF8(), message.getNumBytesAsUTF8());

    auto outer = paddedKey (keyBytes, 0x5c);
    const auto innerDigest = sha256 (inner);
    outer.append (innerDigest.getData(), innerDigest.getSize());

    const auto digest = sha256 (outer);
    // The 32 digest bytes become 64 hex digits with no separator (the 0); lower case makes equal
    // digests give equal text.
    return juce::String::toHexString (digest.getData(), (int) digest.getSize(), 0).toLowerCase();
}

bool isResponseSignatureValid (const juce::var& reply, const juce::String& key)
{
    const auto signature = reply["signature"].toString();
    // An absent or empty signature passes without any hash being computed.
    if (signature.isEmpty())
        return true;

    // A missing field gives empty text, so a reply holding only "status": "ok" signs the text
    // "ok||".
    const auto signedText = reply["status"].toString() + "|" + reply["message"].toString() + "|" + reply["user"].toString();
    return equalInConstantTime (asciiLowerCase (signature), asciiLowerCase (hmacSha256Hex (signedText, key)));
}

bool isResponseSignatureValid (const juce::var& reply)
{
    return isResponseSignatureValid (reply, getResponseSigningKey());
}
