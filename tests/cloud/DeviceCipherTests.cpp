#include <gtest/gtest.h>

#include "cloud/DeviceCipher.h"
#include "cloud/DeviceId.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <vector>

namespace
{
const juce::String deviceId = "1a2b3c4d5e6f7081";

/**
    Enciphers raw bytes (already a multiple of 8) the way the account file does: key = first 16 bytes of
    SHA-256 of the identifier, each block as two big-endian halves. Lets a test build ciphertexts whose
    plain bytes break one rule of the decipher check.
*/
juce::String encipherRaw (std::vector<juce::uint8> bytes, const juce::String& id = deviceId)
{
    const juce::SHA256 digest (id.toUTF8());
    const juce::BlowFish cipher (digest.getRawData().getData(), 16);

    for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
    {
        auto* b = bytes.data() + i;
        auto l = ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
        auto r = ((juce::uint32) b[4] << 24) | ((juce::uint32) b[5] << 16) | ((juce::uint32) b[6] << 8) | b[7];
        cipher.encrypt (l, r);
        for (int k = 0; k < 4; ++k)
        {
            b[k] = (juce::uint8) (l >> (24 - 8 * k));
            b[4 + k] = (juce::uint8) (r >> (24 - 8 * k));
        }
    }

    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

std::vector<juce::uint8> bytesOf (const char* text, std::initializer_list<int> pad)
{
    std::vector<juce::uint8> bytes (text, text + std::strlen (text));
    for (auto p : pad)
        bytes.push_back ((juce::uint8) p);
    return bytes;
}
} // namespace

TEST (DeviceCipher, KnownCipherTextsUseBigEndianHalves)
{
    EXPECT_EQ (encryptForDevice ("tok123", deviceId), "18dfddcb874a12cd");

    // A 16-byte text gets a whole block of padding: 48 hex digits.
    EXPECT_EQ (encryptForDevice ("user16@exampl.io", deviceId), "29582a069531e87fa14d14e63b4c908d57b8644c5cd08196");

    // The framework's MemoryBlock API reads the halves in machine order and gives other bytes; the
    // fixture above tells the two apart.
    const juce::SHA256 digest (deviceId.toUTF8());
    const juce::BlowFish nativeOrder (digest.getRawData().getData(), 16);
    juce::MemoryBlock block ("tok123", 6);
    nativeOrder.encrypt (block);   // pads to 8 bytes itself
    EXPECT_EQ (juce::String::toHexString (block.getData(), (int) block.getSize(), 0), "4fbce860866e3057");
}

TEST (DeviceCipher, RoundTripsAndLengths)
{
    struct Case { juce::String text; int hexLength; };
    const Case cases[] = {
        { "a", 16 },
        { "seven77", 16 },
        { "eight888", 32 },
        { "nine99999", 32 },
        { juce::String::fromUTF8 ("m\xc3\xbcller@b\xc3\xa4r.example"), 48 },   // 18 UTF-8 bytes
        { "tok_ABC-123.xyz~", 48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto hex = encryptForDevice (c.text, deviceId);
        EXPECT_EQ (hex.length(), c.hexLength);
        EXPECT_TRUE (hex.containsOnly ("0123456789abcdef"));
        EXPECT_EQ (decryptForDevice (hex, deviceId), c.text);
        EXPECT_EQ (decryptForDevice (hex.toUpperCase(), deviceId), c.text);
    }

    EXPECT_EQ (encryptForDevice ({}, deviceId), "");
    EXPECT_EQ (decryptForDevice (encryptForDevice ("tok123")), "tok123");
}

TEST (DeviceCipher, DecipherRejectsWhatIsNotAWellFormedCipherText)
{
    const auto good = encryptForDevice ("tok123", deviceId);

    struct Case { const char* name; juce::String hex; };
    const Case cases[] = {
        { "empty", "" },
        { "no hex digits", "zzzz--" },
        { "15 bytes", good + encryptForDevice ("x", deviceId).substring (0, 14) },
        { "odd digit count", good + "a" },
        { "last byte 0", encipherRaw (bytesOf ("tok1234", { 0 })) },
        { "last byte 9", encipherRaw (bytesOf ("tok1234", { 9 })) },
        { "pad equal to the length", encipherRaw (bytesOf ("", { 8, 8, 8, 8, 8, 8, 8, 8 })) },
        { "pad bytes differ", encipherRaw (bytesOf ("tok12", { 7, 3, 3 })) },
        { "pad of 8 with one stray byte", encipherRaw (bytesOf ("tok12345", { 8, 8, 8, 1, 8, 8, 8, 8 })) },
        { "invalid UTF-8", encipherRaw (bytesOf ("tok\xff\xfe", { 3, 3, 3 })) },
        { "control character", encipherRaw (bytesOf ("tok\n12", { 2, 2 })) },
        { "NUL byte", encipherRaw (std::vector<juce::uint8> { 't', 0, 'k', '1', '2', '3', 2, 2 }) },
        { "another computer's key", encryptForDevice ("tok123", "ffeeddccbbaa0099") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decryptForDevice (c.hex, deviceId), "");
    }

    // Separators that are not hex digits are skipped.
    EXPECT_EQ (decryptForDevice (good.substring (0, 8) + " " + good.substring (8), deviceId), "tok123");
}
