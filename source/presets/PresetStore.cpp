#include "PresetStore.h"

#include "io/SafeFile.h"
#include "io/SafeJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #include <wctype.h>
#else
 #include <locale.h>
 #include <wctype.h>
 #if JUCE_MAC || JUCE_IOS
  #include <xlocale.h>
 #endif
#endif

namespace PresetStore
{
namespace
{
//==============================================================================
// Letter-and-digit test for file names.

#if JUCE_WINDOWS
// The Windows runtime's test is Unicode-aware in any locale.
bool isLetterOrDigit (wint_t c) { return iswalnum (c) != 0; }
#else
// The process locale belongs to the host and is usually "C", where only ASCII counts as a letter.
// A private UTF-8 locale object classifies every script without touching the process locale.
locale_t utf8CharacterTypes()
{
    static const locale_t types = []
    {
        for (const auto* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8" })
            if (auto loc = newlocale (LC_CTYPE_MASK, name, static_cast<locale_t> (nullptr)))
                return loc;

        return static_cast<locale_t> (nullptr);
    }();

    return types;
}

bool isLetterOrDigit (wint_t c)
{
    if (auto loc = utf8CharacterTypes())
        return iswalnum_l (c, loc) != 0;

    return iswalnum (c) != 0;
}
#endif

//==============================================================================
// JSON text in the preset layout.

constexpr int indentStep = 2;

void writeSpaces (juce::MemoryOutputStream& out, int count)
{
    out.writeRepeatedByte (' ', (size_t) count);
}

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':   out << "\\\""; break;
            case '\\':  out << "\\\\"; break;
            case '\b':  out << "\\b";  break;
            case '\f':  out << "\\f";  break;
            case '\n':  out << "\\n";  break;
            case '\r':  out << "\\r";  break;
            case '\t':  out << "\\t";  break;

            default:
                if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out.appendUTF8Char (c);
                break;
        }
    }

    out << '"';
}

/** Drops trailing zeros of a fraction, keeping at least one decimal: "0.500" -> "0.5", "400.000" -> "400.0". */
juce::String withoutTrailingZeros (const juce::String& fixed)
{
    const auto dot = fixed.indexOfChar ('.');
    if (dot < 0)
        return fixed;

    auto end = fixed.length();
    while (end > dot + 2 && fixed[end - 1] == '0')
        --end;

    return fixed.substring (0, end);
}

/** "5.500000000000000e-06" -> "5.5e-6", "1.000000000000000e+07" -> "1.0e7", "0.000000000000000e+00" -> "0.0". */
juce::String shortScientific (const juce::String& scientific)
{
    const auto e = scientific.indexOfIgnoreCase ("e");
    if (e < 0)
        return withoutTrailingZeros (scientific);

    const auto mantissa = withoutTrailingZeros (scientific.substring (0, e));
    auto exponent = scientific.substring (e + 1);
    const bool negative = exponent.startsWithChar ('-');
    exponent = exponent.trimCharactersAtStart ("+-").trimCharactersAtStart ("0");

    if (exponent.isEmpty())
        return mantissa;

    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

juce::String numberText (double value)
{
    // JSON has no infinity: an overflowing literal reads back as the same infinity (a file that held
    // one, marked as favourite, keeps what it read), and NaN, which no JSON text reads as, is null.
    if (std::isnan (value))
        return "null";
    if (std::isinf (value))
        return value > 0 ? "1e999" : "-1e999";

    const auto magnitude = std::abs (value);

    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortScientific (juce::String (value, 15, true));

    if (value == std::floor (value))
        return juce::String (value, 1);

    return withoutTrailingZeros (juce::String (value, 15));
}

void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent)
{
    if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (value.isBool())
    {
        out << (static_cast<bool> (value) ? "true" : "false");
    }
    else if (value.isInt() || value.isInt64())
    {
        out << value.toString();
    }
    else if (value.isDouble())
    {
        out << numberText (static_cast<double> (value));
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';

        if (! array->isEmpty())
        {
            out << "\r\n";

            for (int i = 0; i < array->size(); ++i)
            {
                writeSpaces (out, indent + indentStep);
                writeValue (out, array->getReference (i), indent + indentStep);
                out << (i < array->size() - 1 ? ",\r\n" : "\r\n");
            }

            writeSpaces (out, indent);
        }

        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& members = object->getProperties();
        out << "{\r\n";

        for (int i = 0; i < members.size(); ++i)
        {
            writeSpaces (out, indent + indentStep);
            writeString (out, members.getName (i).toString());
            out << ": ";
            writeValue (out, *members.getVarPointerAt (i), indent + indentStep);
            out << (i < members.size() - 1 ? ",\r\n" : "\r\n");
        }

        writeSpaces (out, indent);
        out << '}';
    }
    else
    {
        // void, undefined, methods and binary data have no JSON form
        out << "null";
    }
}

//==============================================================================
// Reading.

const juce::var* member (juce::DynamicObject& object, const char* name)
{
    return object.getProperties().getVarPointer (juce::Identifier (name));
}

/** A parameter value as a float, or nothing when it is null or not finite in single precision. */
std::optional<float> finiteParameterValue (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        return std::nullopt;

    const auto number = SafeJson::numberOf (value);

    if (! std::isfinite (number) || std::abs (number) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return static_cast<float> (number);
}

juce::StringArray tagsOf (juce::DynamicObject& object)
{
    juce::StringArray tags;

    if (const auto* value = member (object, "tags"))
        if (const auto* array = value->getArray())
            for (const auto& tag : *array)
                tags.add (memberText (tag));

    return tags;
}

juce::String nameOf (juce::DynamicObject& object, const juce::File& file)
{
    if (const auto* value = member (object, "name"))
        return memberText (*value);

    return file.getFileNameWithoutExtension();
}

juce::String promptOf (juce::DynamicObject& object)
{
    const auto* value = member (object, "prompt");
    return value != nullptr ? memberText (*value) : juce::String();
}

bool favoriteOf (juce::DynamicObject& object)
{
    const auto* value = member (object, "favorite");
    return value != nullptr && static_cast<bool> (*value);
}

PresetInfo listEntry (const juce::File& file)
{
    PresetInfo info;
    info.file = file;

    juce::String error;
    const auto root = readPresetObject (file, error);
    auto* object = root.getDynamicObject();

    if (object == nullptr)
    {
        info.name = file.getFileNameWithoutExtension();
        return info;
    }

    info.name = nameOf (*object, file);
    info.prompt = promptOf (*object);
    info.favorite = favoriteOf (*object);
    info.tags = tagsOf (*object);

    if (const auto* created = member (*object, "createdAt"))
        info.createdAt = juce::Time::fromISO8601 (memberText (*created)).toMilliseconds();

    return info;
}

/** Favourites first, then newest first, then by file name ignoring case (exact name last, so the
    order is total and a program number always picks the same file). */
bool listsBefore (const PresetInfo& a, const PresetInfo& b)
{
    if (a.favorite != b.favorite)
        return a.favorite;

    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;

    const auto nameA = a.file.getFileName();
    const auto nameB = b.file.getFileName();

    if (const auto order = nameA.compareIgnoreCase (nameB); order != 0)
        return order < 0;

    return nameA.compare (nameB) < 0;
}
} // namespace

//==============================================================================
juce::File getPresetsDirectory()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (base.getFullPathName().isEmpty() || base == juce::File ("/") || base.getParentDirectory() == base)
        return {};

    return base.getChildFile ("VORN AUDIO").getChildFile ("VE-1").getChildFile ("Presets");
}

juce::String sanitiseFileName (const juce::String& name)
{
    constexpr int maxCharacters = 64;

    // Only a space stays white space, so the trim removes leading and trailing spaces. The name's
    // first characters after its leading spaces are all the file name can hold, and the rest of
    // the name is only looked at for whether it holds anything but spaces: a long name (an imported
    // preset's may be a megabyte) takes no longer than a short one.
    auto p = name.getCharPointer();
    while (*p == ' ')
        ++p;

    juce::String result;
    result.preallocateBytes ((size_t) maxCharacters * 4);
    int length = 0;

    for (; ! p.isEmpty() && length < maxCharacters; ++length)
    {
        const auto c = p.getAndAdvance();

        // The character reaches the test as a 16-bit value, as a Windows wchar_t carries it, so every
        // platform names the same preset the same file.
        const auto asWide = static_cast<wint_t> (static_cast<juce::uint16> (c));

        if (c == ' ' || c == '-' || c == '_' || isLetterOrDigit (asWide))
            result += juce::String::charToString (c);
        else
            result += '_';
    }

    // Trailing spaces go when nothing but spaces follows them in the whole name; a space that becomes
    // the last character through the cut stays.
    bool moreFollows = false;
    for (; ! p.isEmpty() && ! moreFollows; ++p)
        moreFollows = *p != ' ';
    if (! moreFollows)
        result = result.trimEnd();

    // Cut at a character boundary, so the name stays UTF-8.
    while ((int) result.getNumBytesAsUTF8() > maxSanitisedNameBytes)
        result = result.dropLastCharacters (1);

    return result;
}

juce::String toJsonText (const juce::var& value)
{
    juce::MemoryOutputStream out (4096);
    writeValue (out, value, 0);
    return out.toUTF8();
}

juce::String presetToJson (const juce::String& name, const juce::String& prompt,
                           const std::map<juce::String, float>& values, const juce::StringArray& tags,
                           bool isFactory, juce::int64 createdAtMillis)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);

    object->setProperty ("name", name);
    object->setProperty ("prompt", prompt);
    object->setProperty ("createdAt", formatCreatedAt (createdAtMillis != 0 ? createdAtMillis
                                                                           : juce::Time::currentTimeMillis()));
    object->setProperty ("favorite", false);

    if (isFactory)
        object->setProperty ("factory", true);

    juce::Array<juce::var> tagList;
    for (const auto& tag : tags)
        tagList.add (tag);
    object->setProperty ("tags", tagList);

    auto* parameters = new juce::DynamicObject();
    for (const auto& [id, value] : values)
        if (id.isNotEmpty())
            parameters->setProperty (juce::Identifier (id), static_cast<double> (value));
    object->setProperty ("parameters", juce::var (parameters));

    return toJsonText (root);
}

juce::Result savePreset (const juce::String& name, const juce::String& prompt,
                         const std::map<juce::String, float>& values, const juce::StringArray& tags,
                         bool isFactory, juce::int64 createdAtMillis)
{
    if (name.trim().isEmpty())
        return juce::Result::fail (nameEmptyMessage);

    const auto folder = getPresetsDirectory();
    if (folder == juce::File())
        return juce::Result::fail (writeFailedMessage);

    return replacePresetText (folder.getChildFile (sanitiseFileName (name) + ".json"),
                              presetToJson (name, prompt, values, tags, isFactory, createdAtMillis));
}

juce::Array<PresetInfo> scanPresets()
{
    juce::Array<PresetInfo> presets;

    const auto folder = getPresetsDirectory();
    if (folder == juce::File() || ! folder.isDirectory())
        return presets;

    for (const auto& file : presetFilesIn (folder))
        presets.add (listEntry (file));

    std::sort (presets.begin(), presets.end(), listsBefore);
    return presets;
}

PresetData loadPresetFile (const juce::File& file)
{
    PresetData data;

    const auto root = readPresetObject (file, data.error);
    auto* object = root.getDynamicObject();

    if (object == nullptr)
        return data;

    data.name = nameOf (*object, file);
    data.prompt = promptOf (*object);
    data.favorite = favoriteOf (*object);
    data.tags = tagsOf (*object);

    if (const auto* parameters = member (*object, "parameters"))
        if (auto* values = parameters->getDynamicObject())
            for (const auto& entry : values->getProperties())
                if (const auto value = finiteParameterValue (entry.value))
                    data.patch.values[entry.name.toString()] = *value;

    data.patch.label = data.name;
    data.ok = ! data.patch.values.empty();

    if (! data.ok)
        data.error = noValuesMessage;

    return data;
}

juce::Result setFavorite (const juce::File& file, bool favorite)
{
    juce::String error;
    bool clean = true;
    const auto root = readPresetObject (file, error, nullptr, &clean);
    auto* object = root.getDynamicObject();

    if (object == nullptr)
        return juce::Result::fail (error);

    // Writing back text with replacement characters in it would make the damage permanent.
    if (! clean)
        return juce::Result::fail (notCleanTextMessage);

    object->setProperty ("favorite", favorite);
    return replacePresetText (file, toJsonText (root));
}

//==============================================================================
juce::var readPresetObject (const juce::File& file, juce::String& error, juce::MemoryBlock* rawBytes,
                            bool* decodedCleanly)
{
    error.clear();

    if (decodedCleanly != nullptr)
        *decodedCleanly = true;

    juce::MemoryBlock bytes;

    switch (SafeFile::readWholeFile (file, (size_t) maxPresetFileBytes, bytes))
    {
        case SafeFile::ReadStatus::ok:              break;
        case SafeFile::ReadStatus::missing:         error = notFoundMessage;   return {};
        case SafeFile::ReadStatus::tooLarge:        error = tooLargeMessage;   return {};
        case SafeFile::ReadStatus::notRegularFile:
        case SafeFile::ReadStatus::failed:          error = unreadableMessage; return {};
    }

    bool clean = true;
    const auto text = decodeText (bytes.getData(), bytes.getSize(), clean);

    if (decodedCleanly != nullptr)
        *decodedCleanly = clean;

    juce::var root;

    if (SafeJson::parse (text, root).failed() || root.getDynamicObject() == nullptr)
    {
        error = corruptMessage;
        return {};
    }

    if (rawBytes != nullptr)
        *rawBytes = std::move (bytes);

    return root;
}

juce::String decodeText (const void* data, size_t numBytes, bool& clean)
{
    clean = true;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    std::vector<juce::juce_wchar> chars;
    chars.reserve (numBytes + 1);

    // Every character read, or U+FFFD in place of bad bytes (a NUL among them).
    const auto add = [&chars, &clean] (juce::juce_wchar c, bool good)
    {
        good = good && c != 0;
        chars.push_back (good ? c : (juce::juce_wchar) 0xfffd);
        clean = clean && good;
    };

    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        // UTF-16 in the byte order its mark gives. A high surrogate followed by a low one is one
        // character beyond U+FFFF; a half without its partner and an odd last byte are bad bytes.
        const bool littleEndian = bytes[0] == 0xff;
        const auto unitAt = [bytes, littleEndian] (size_t k) -> juce::uint32
        {
            return littleEndian ? (juce::uint32) bytes[k] | ((juce::uint32) bytes[k + 1] << 8)
                                : ((juce::uint32) bytes[k] << 8) | (juce::uint32) bytes[k + 1];
        };
        const auto isHigh = [] (juce::uint32 u) { return u >= 0xd800 && u <= 0xdbff; };
        const auto isLow = [] (juce::uint32 u) { return u >= 0xdc00 && u <= 0xdfff; };

        size_t k = 2;
        for (; k + 1 < numBytes; k += 2)
        {
            const auto unit = unitAt (k);

            if (isHigh (unit) && k + 3 < numBytes && isLow (unitAt (k + 2)))
            {
                add ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (unitAt (k + 2) - 0xdc00)), true);
                k += 2;
            }
            else
            {
                add ((juce::juce_wchar) unit, ! isHigh (unit) && ! isLow (unit));
            }
        }

        if (k < numBytes)
            add (0, false);
    }
    else
    {
        size_t i = 0;
        if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
            i = 3;

        while (i < numBytes)
        {
            const auto lead = bytes[i];
            const auto length = lead < 0x80 ? 1 : (int) SafeJson::utf8SequenceLength (bytes + i, numBytes - i);

            if (length == 0)
            {
                add (0, false);
                ++i;
                continue;
            }

            juce::juce_wchar c = length == 1 ? lead : lead & (0xff >> (length + 1));
            for (int k = 1; k < length; ++k)
                c = (c << 6) | (bytes[i + (size_t) k] & 0x3f);

            add (c, true);
            i += (size_t) length;
        }
    }

    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

MoveResult moveFileWithoutReplacing (const juce::File& source, const juce::File& target)
{
    if (source == juce::File() || target == juce::File() || ! source.existsAsFile())
        return MoveResult::failed;

   #if JUCE_WINDOWS
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing target.
    if (MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), 0))
        return MoveResult::moved;

    const auto error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::targetExists : MoveResult::failed;
   #else
    const auto from = source.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();

   #if JUCE_LINUX && defined (RENAME_NOREPLACE)
    if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return MoveResult::moved;

    if (errno == EEXIST)
        return MoveResult::targetExists;

    // File systems without the no-replace rename fall through to a hard link, which also refuses
    // an existing target.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return MoveResult::failed;
   #endif

    if (::link (from, to) == 0)
    {
        ::unlink (from);
        return MoveResult::moved;
    }

    return errno == EEXIST ? MoveResult::targetExists : MoveResult::failed;
   #endif
}

namespace
{
std::tm localTimeOf (std::time_t seconds)
{
    std::tm local {};
   #if JUCE_WINDOWS
    localtime_s (&local, &seconds);
   #else
    localtime_r (&seconds, &local);
   #endif
    return local;
}

/** Local broken-down time read as UTC, minus the moment. */
int offsetOf (std::tm local, std::time_t seconds)
{
   #if JUCE_WINDOWS
    const auto asUtc = _mkgmtime (&local);
   #else
    const auto asUtc = timegm (&local);
   #endif
    return asUtc == (std::time_t) -1 ? 0 : (int) (asUtc - seconds);
}

std::time_t wholeSecondsOf (juce::int64 millis)
{
    // Rounded toward minus infinity, so moments before 1970 keep a positive millisecond part.
    return (std::time_t) (millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000));
}
} // namespace

int utcOffsetSecondsAt (juce::int64 millisSinceEpoch)
{
    const auto seconds = wholeSecondsOf (millisSinceEpoch);
    return offsetOf (localTimeOf (seconds), seconds);
}

juce::String formatCreatedAt (juce::int64 millisSinceEpoch)
{
    const auto seconds = wholeSecondsOf (millisSinceEpoch);
    const auto millis = (int) (millisSinceEpoch - (juce::int64) seconds * 1000);
    const auto local = localTimeOf (seconds);

    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f", local.tm_year + 1900, local.tm_mon + 1,
                                         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec + millis / 1000.0);

    const auto offset = offsetOf (local, seconds);
    if (offset == 0)
        return text + "Z";

    const auto magnitude = std::abs (offset);
    return text + juce::String::formatted ("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, (magnitude / 60) % 60);
}

juce::String memberText (const juce::var& value)
{
    if (value.isString() || value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString();

    return {};
}

bool isPresetFileName (const juce::String& fileName)
{
    // "*.json" in any letter case, as Windows matches it; hidden files included. A temporary file
    // ends in ".tmp".
    return fileName.endsWithIgnoreCase (".json");
}

bool isTemporaryFileName (const juce::String& fileName)
{
    const juce::String tag (temporaryTag), ending (temporaryEnding);

    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (ending))
        return false;

    const auto stem = fileName.dropLastCharacters (ending.length());
    const auto tagAt = stem.length() - temporaryDigits - tag.length();

    // At least one character of the target's name between the dot and "_temp".
    return tagAt >= 2 && stem.substring (tagAt, tagAt + tag.length()) == tag
        && stem.substring (tagAt + tag.length()).containsOnly ("0123456789abcdef");
}

juce::Array<juce::File> presetFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> files;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isPresetFileName (file.getFileName()))
            files.add (file);

    return files;
}

int removeLeftoverTemporaryFiles (const juce::File& folder, juce::RelativeTime minimumAge)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return 0;

    const auto cutOff = juce::Time::getCurrentTime() - minimumAge;
    int removed = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isTemporaryFileName (file.getFileName()) && file.getLastModificationTime() < cutOff && file.deleteFile())
            ++removed;

    return removed;
}

namespace
{
juce::File temporaryFileFor (const juce::File& target)
{
    // Hidden, and ending in ".tmp" so that no scan lists it, whatever the target's name.
    for (int attempt = 0;; ++attempt)
    {
        const auto random = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', temporaryDigits);
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + temporaryTag + random + temporaryEnding);

        if (! candidate.exists() || attempt == 16)
            return candidate;
    }
}
} // namespace

juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    const auto failed = juce::Result::fail (writeFailedMessage);

    if (target == juce::File() || ! target.getParentDirectory().isDirectory())
        return failed;

    juce::TemporaryFile temporary (target, temporaryFileFor (target));

    {
        juce::FileOutputStream out (temporary.getFile(), 16384);

        if (out.failedToOpen())
            return failed;

        // A stream opened on an existing file writes after its end.
        if (out.getPosition() != 0 && (! out.setPosition (0) || out.truncate().failed()))
            return failed;

        const bool written = numBytes == 0 || out.write (data, numBytes);
        out.flush();

        if (! written || out.getStatus().failed())
            return failed;
    }

    // The stream keeps a short write to itself when it empties its buffer: the size tells.
    if (temporary.getFile().getSize() != (juce::int64) numBytes)
        return failed;

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

namespace
{
/** The text as a file holds it: UTF-8, every "\n" not already preceded by "\r" as "\r\n". */
juce::MemoryBlock fileBytesOf (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream bytes (length + length / 16 + 16);
    char previous = 0;

    for (size_t i = 0; i < length; ++i)
    {
        if (utf8[i] == '\n' && previous != '\r')
            bytes.writeByte ('\r');

        bytes.writeByte (utf8[i]);
        previous = utf8[i];
    }

    return bytes.getMemoryBlock();
}
} // namespace

juce::Result replaceFileText (const juce::File& target, const juce::String& text)
{
    const auto bytes = fileBytesOf (text);
    return replaceFileContent (target, bytes.getData(), bytes.getSize());
}

juce::Result replacePresetText (const juce::File& target, const juce::String& text)
{
    const auto bytes = fileBytesOf (text);

    // A file the readers refuse would be a preset lost: the one it replaces stays instead.
    if (bytes.getSize() > (size_t) maxPresetFileBytes)
        return juce::Result::fail (tooLargeToSaveMessage);

    return replaceFileContent (target, bytes.getData(), bytes.getSize());
}
} // namespace PresetStore
