/*
 * Enciphers short texts under a key derived from a device identifier and deciphers them again.
 * Encryption takes the UTF-8 bytes, appends PKCS #7 padding, enciphers each 8-byte block as two
 * big-endian halves and prints the result as hexadecimal. Decryption reverses these steps and
 * returns an empty text on bad hex, a bad length, bad padding or a result that is not printable
 * UTF-8. The one-argument forms fetch the device identifier on every call.
 */
#include "DeviceCipher.h"

#include "DeviceId.h"

#include <juce_cryptography/juce_cryptography.h>

#include <vector>

namespace
{
constexpr int blockSize = 8;
constexpr int keyBytes = 16;

// Blowfish takes the first 16 of the digest's 32 bytes as its key.
juce::BlowFish makeCipher (const juce::String& deviceId)
{
    const juce::SHA256 digest (deviceId.toUTF8());
    const auto raw = digest.getRawData();
    return juce::BlowFish (raw.getData(), keyBytes);
}

juce::uint32 readBigEndian (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

void writeBigEndian (juce::uint8* p, juce::uint32 v) noexcept
{
    p[0] = (juce::uint8) (v >> 24);
    p[1] = (juce::uint8) (v >> 16);
    p[2] = (juce::uint8) (v >> 8);
    p[3] = (juce::uint8) v;
}

template <typename BlockFunction>
void forEachBlock (std::vector<juce::uint8>& bytes, BlockFunction&& transform)
{
    // A trailing partial block would be skipped; encryption always pads to a multiple of 8, and
    // decryption rejects any other length first.
    for (size_t offset = 0; offset + blockSize <= bytes.size(); offset += blockSize)
    {
        auto* block = bytes.data() + offset;
        auto left = readBigEndian (block);
        auto right = readBigEndian (block + 4);
        transform (left, right);
        writeBigEndian (block, left);
        writeBigEndian (block + 4, right);
    }
}

int hexDigitValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (int) (c - 'A' + 10);
    return -1;
}

/** The bytes of the hexadecimal digits in the text (other characters skipped); false for an odd digit count. */
bool readHex (const juce::String& text, std::vector<juce::uint8>& bytes)
{
    // pending is -1 when no high nibble is waiting; for example, "a-b" gives the single byte 0xab,
    // since the dash is skipped.
    int pending = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto value = hexDigitValue (p.getAndAdvance());
        if (value < 0)
            continue;

        if (pending < 0)
        {
            pending = value;
        }
        else
        {
            bytes.push_back ((juce::uint8) ((pending << 4) | value));
            pending = -1;
        }
    }

    return pending < 0;
}

/** Valid UTF-8 holding no control character (C0, DEL or C1). */
bool isPrintableUtf8 (const juce::uint8* data, size_t size)
{
    // This rejects malformed or overlong UTF-8 before the bytes become a String.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return false;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // A NUL byte would have ended the text early.
    if ((size_t) text.getNumBytesAsUTF8() != size)
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // This rejects C0 (below 0x20), DEL (0x7f) and C1 (0x80 to 0x9f).
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }

    return true;
}
} // namespace

juce::String encryptForDevice (const juce::String& plainText, const juce::String& deviceId)
{
    if (plainText.isEmpty())
        return {};

    const auto cipher = makeCipher (deviceId);

    const auto utf8 = plainText.toUTF8();
    const auto length = (size_t) plainText.getNumBytesAsUTF8();
    // The pad is 1 to 8, never 0: a 3-byte text gets 5 bytes of value 5, and a 16-byte text gets a
    // whole extra block of eight 8s, so the last byte always gives the pad length.
    const auto pad = (size_t) (blockSize - (int) (length % blockSize));

    std::vector<juce::uint8> bytes (reinterpret_cast<const juce::uint8*> (utf8.getAddress()),
                                    reinterpret_cast<const juce::uint8*> (utf8.getAddress()) + length);
    bytes.insert (bytes.end(), pad, (juce::uint8) pad);

    forEachBlock (bytes, [&cipher] (juce::uint32& l, juce::uint32& r) { cipher.encrypt (l, r); });

    // A group size of 0 gives the hex digits without separators.
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

juce::String decryptForDevice (const juce::String& hexText, const juce::String& deviceId)
{
    if (hexText.isEmpty())
        return {};

    std::vector<juce::uint8> bytes;
    // The length is checked before deciphering, so forEachBlock sees only whole blocks.
    if (! readHex (hexText, bytes) || bytes.empty() || bytes.size() % blockSize != 0)
        return {};

    const auto cipher = makeCipher (deviceId);
    forEachBlock (bytes, [&cipher] (juce::uint32& l, juce::uint32& r) { cipher.decrypt (l, r); });

    const auto pad = (size_t) bytes.back();
    // pad equal to the size would leave an empty text, which encryption never produces.
    if (pad == 0 || pad > (size_t) blockSize || pad >= bytes.size())
        return {};

    for (size_t i = bytes.size() - pad; i < bytes.size(); ++i)
        if (bytes[i] != pad)
            return {};

    const auto plainLength = bytes.size() - pad;
    // Under the wrong key, the deciphered bytes must still pass both the padding check and this
    // check before any text is returned.
    if (! isPrintableUtf8 (bytes.data(), plainLength))
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data()), (int) plainLength);
}

// The identifier is computed anew on every call, so the key is never kept.
juce::String encryptForDevice (const juce::String& plainText)
{
    return encryptForDevice (plainText, getDeviceId());
}

juce::String decryptForDevice (const juce::String& hexText)
{
    return decryptForDevice (hexText, getDeviceId());
}
