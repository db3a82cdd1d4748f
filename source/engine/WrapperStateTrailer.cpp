#include "WrapperStateTrailer.h"

#include "io/SafeJson.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace WrapperStateTrailer
{
Parts split (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    const auto identifierSize = std::strlen (identifier);
    constexpr size_t sizeFieldBytes = 8, zeroBytes = 8;

    if (bytes == nullptr || size < identifierSize + sizeFieldBytes
        || std::memcmp (bytes + size - identifierSize, identifier, identifierSize) != 0)
        return { size, nullptr, 0 };

    const auto trailerStart = size - identifierSize - sizeFieldBytes;
    const auto privateSize = (uint64_t) juce::ByteOrder::littleEndianInt64 (bytes + trailerStart);

    // The private section and the zeros in front of it must lie inside the blob, in front of the size.
    if (trailerStart < zeroBytes || privateSize > trailerStart - zeroBytes)
        return { trailerStart, nullptr, 0 };

    const auto sectionStart = trailerStart - (size_t) privateSize;
    return { sectionStart - zeroBytes, privateSize > 0 ? bytes + sectionStart : nullptr, (size_t) privateSize };
}

namespace
{
/** The framework's binary tree format read forwards inside its bytes; every read that the
    remaining bytes cannot hold fails, and the caller gives up. */
class BoundedReader
{
public:
    BoundedReader (const char* d, size_t n) : data (d), size (n) {}

    size_t remaining() const noexcept { return size - pos; }

    /** A NUL-terminated string: its bytes without the NUL. */
    std::optional<std::pair<const char*, size_t>> readString()
    {
        const auto* start = data + pos;
        const auto* nul = static_cast<const char*> (std::memchr (start, 0, remaining()));
        if (nul == nullptr)
            return std::nullopt;

        const auto length = (size_t) (nul - start);
        pos += length + 1;
        return std::make_pair (start, length);
    }

    /** OutputStream::writeCompressedInt's form: a byte holding the count of value bytes (at most 4)
        and the sign in its top bit, then the value little-endian. */
    std::optional<int64_t> readCompressedInt()
    {
        if (remaining() < 1)
            return std::nullopt;

        const auto sizeByte = (uint8_t) data[pos++];
        const auto numBytes = (size_t) (sizeByte & 0x7f);
        if (numBytes > 4 || remaining() < numBytes)
            return std::nullopt;

        uint32_t value = 0;
        for (size_t i = 0; i < numBytes; ++i)
            value |= (uint32_t) (uint8_t) data[pos + i] << (8 * i);
        pos += numBytes;

        const auto magnitude = (int64_t) (int32_t) value;
        return (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
    }

    /** n bytes, or nothing when fewer remain. */
    const char* take (size_t n)
    {
        if (remaining() < n)
            return nullptr;
        const auto* start = data + pos;
        pos += n;
        return start;
    }

private:
    const char* data;
    size_t size;
    size_t pos = 0;
};

enum Marker : uint8_t { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5, int64Marker = 6 };

/** A value's bytes (its marker and what follows) as the framework's var reads them, as a bool.
    Kinds the wrapper never writes there (arrays, binary data, bodies of the wrong size) read as false. */
bool valueAsBool (uint8_t marker, const char* body, size_t bodySize)
{
    switch (marker)
    {
        case trueMarker:   return true;
        case falseMarker:  return false;
        case intMarker:    return bodySize == 4 && juce::ByteOrder::littleEndianInt (body) != 0;
        case int64Marker:  return bodySize == 8 && juce::ByteOrder::littleEndianInt64 (body) != 0;
        case doubleMarker:
        {
            if (bodySize != 8)
                return false;
            double value;
            const auto bits = juce::ByteOrder::littleEndianInt64 (body);
            std::memcpy (&value, &bits, sizeof (value));
            return value != 0.0;
        }
        case stringMarker:
        {
            // Text that is not UTF-8 is none the wrapper wrote; the framework's string would read
            // past such bytes.
            const auto* nul = static_cast<const char*> (std::memchr (body, 0, bodySize));
            const auto length = nul != nullptr ? (size_t) (nul - body) : bodySize;
            return SafeJson::isValidUtf8 (body, length) && (bool) juce::var (juce::String::fromUTF8 (body, (int) length));
        }
        default:           return false;
    }
}
} // namespace

bool readBypass (const void* data, size_t size)
{
    if (data == nullptr)
        return false;

    BoundedReader in (static_cast<const char*> (data), size);

    const auto type = in.readString();
    if (! type.has_value() || type->second == 0)
        return false;

    const auto numProperties = in.readCompressedInt();
    if (! numProperties.has_value())
        return false;

    // Each property takes at least three bytes (a name of one byte, its NUL, a size byte).
    if (*numProperties < 0 || (size_t) *numProperties > in.remaining() / 3)
        return false;

    bool bypass = false;

    for (int64_t i = 0; i < *numProperties; ++i)
    {
        const auto name = in.readString();
        if (! name.has_value() || name->second == 0)
            return false;

        const auto valueSize = in.readCompressedInt();
        if (! valueSize.has_value() || *valueSize < 0)
            return false;

        // An empty value holds nothing, which reads as false.
        const auto* value = in.take ((size_t) *valueSize);
        if (value == nullptr)
            return false;

        if (name->second == 6 && std::memcmp (name->first, "Bypass", 6) == 0)
            bypass = *valueSize > 0 && valueAsBool ((uint8_t) value[0], value + 1, (size_t) *valueSize - 1);
    }

    return bypass;
}
} // namespace WrapperStateTrailer
