#pragma once

#include <juce_core/juce_core.h>

#include "engine/PatchSnapshot.h"

#include <map>
#include <string>

/** One entry of the preset list. An empty entry (what an index outside the list gives) has empty
    texts, createdAt 0, an empty file, favorite false and no tags. */
struct PresetInfo
{
    juce::String name;           // the "name" member as text, else the file name without its extension
    juce::String prompt;         // the "prompt" member as text, else empty
    juce::int64 createdAt = 0;   // milliseconds since 1970 (UTC) of "createdAt"; 0 when absent or unreadable
    juce::File file;
    bool favorite = false;
    juce::StringArray tags;
};

/** One preset file read back. ok is true when at least one parameter value was read; otherwise
    error says why in a short sentence. */
struct PresetData
{
    bool ok = false;
    juce::String name;
    juce::String prompt;
    PatchSnapshot patch;         // values from "parameters", label = name, no key or advanced parameters
    bool favorite = false;
    juce::StringArray tags;
    juce::String error;          // empty when ok
};

/**
    The user's presets: one JSON file per preset in the presets folder. Free functions with no state;
    every call works on the folder's content at that moment. Message thread.
*/
namespace PresetStore
{
/** Texts of the failed results (saving) and of PresetData::error (reading). */
inline constexpr const char* nameEmptyMessage = "Preset name is empty";
inline constexpr const char* writeFailedMessage = "Could not write preset file";
inline constexpr const char* tooLargeToSaveMessage = "Preset is too large to save";
inline constexpr const char* notFoundMessage = "Preset file not found";
inline constexpr const char* tooLargeMessage = "Preset file is too large";
inline constexpr const char* corruptMessage = "Preset file is empty or corrupt";
inline constexpr const char* noValuesMessage = "Preset file holds no parameter values";
inline constexpr const char* notCleanTextMessage = "Preset file is not clean UTF-8 text";
/** A path that names no regular file (a FIFO, a device, a socket, or a link to one), or one that
    could not be opened or read. */
inline constexpr const char* unreadableMessage = "Preset file cannot be read";

/** Files larger than this are not read as presets (a preset is a few kilobytes). */
inline constexpr juce::int64 maxPresetFileBytes = 1 << 20;

/** The presets folder, "VORN AUDIO/VE-1/Presets" in the per-user application-data folder, whether or
    not it exists. When the system folder can't be had this is an empty File, which every caller
    treats as "no presets folder" (never a folder at the filesystem root). */
juce::File getPresetsDirectory();

/** A write's temporary file beside its target is named "." + the target's file name + this tag +
    this many lower-case hexadecimal digits + this ending (replaceFileContent, isTemporaryFileName). */
inline constexpr const char* temporaryTag = "_temp";
inline constexpr int temporaryDigits = 8;
inline constexpr const char* temporaryEnding = ".tmp";

/** A file name may take 255 bytes on the file systems a plug-in meets. A preset's file name is the
    sanitised name + ".json", and its temporary file's name is longer still: so the sanitised name
    takes at most this many bytes. */
inline constexpr int maxFileNameBytes = 255;
inline constexpr int maxSanitisedNameBytes = maxFileNameBytes - (int) std::char_traits<char>::length (".json")
                                           - 1 - (int) std::char_traits<char>::length (temporaryTag) - temporaryDigits
                                           - (int) std::char_traits<char>::length (temporaryEnding);

/** The file-system form of a preset name: letters, digits, spaces, "-" and "_" stay, every other
    character becomes "_"; then trimmed and cut to 64 characters, and further to the characters that
    fit in maxSanitisedNameBytes of UTF-8 (only names of letters outside the Basic Multilingual Plane
    are that long). */
juce::String sanitiseFileName (const juce::String& name);

/** The complete text of a preset file: "name", "prompt", "createdAt", "favorite" (false),
    "factory" (only when isFactory), "tags" and "parameters", one member a line, "\r\n" line ends.
    "createdAt" is the given moment (milliseconds since 1970, UTC), or now when it is 0. */
juce::String presetToJson (const juce::String& name, const juce::String& prompt,
                           const std::map<juce::String, float>& values, const juce::StringArray& tags,
                           bool isFactory, juce::int64 createdAtMillis = 0);

/** Writes a preset as "<sanitised name>.json" in the presets folder, replacing a file of that name.
    Fails with nameEmptyMessage or tooLargeToSaveMessage (nothing touched), or writeFailedMessage
    (the old file stays as it was). createdAtMillis as for presetToJson. */
juce::Result savePreset (const juce::String& name, const juce::String& prompt,
                         const std::map<juce::String, float>& values, const juce::StringArray& tags,
                         bool isFactory, juce::int64 createdAtMillis = 0);

/** A moment as "createdAt" writes it: local date and time with milliseconds, then "Z" or the local
    offset from UTC as "+hh:mm" / "-hh:mm" (2026-03-29T03:30:00.000+02:00). */
juce::String formatCreatedAt (juce::int64 millisSinceEpoch);

/** The local time zone's offset from UTC at that moment, in seconds (east positive), daylight saving
    included: the local broken-down time of the moment read as if it were UTC, minus the moment. */
int utcOffsetSecondsAt (juce::int64 millisSinceEpoch);

/** Every preset file directly in the presets folder (isPresetFileName), favourites first, then
    newest first; entries equal on both are ordered by file name, ignoring case. Unreadable files
    are listed under their file name. Empty when the folder is missing. */
juce::Array<PresetInfo> scanPresets();

/** Reads a preset file. Never throws: every problem gives ok false and an error text. */
PresetData loadPresetFile (const juce::File& file);

/** Rewrites a preset file with its "favorite" member set to the flag (appended when missing),
    keeping every other member in its place. A file that doesn't read as a JSON object, whose text
    is not clean UTF-8 (a rewrite would make the replaced characters permanent) or whose rewritten
    text would be too large to read back, is left alone. */
juce::Result setFavorite (const juce::File& file, bool favorite);

//==============================================================================
// File helpers shared by the store, the import and the export.

/** A preset file's JSON root when it is an object, else a void var and the reason in error. Files
    that are missing, no regular file, larger than maxPresetFileBytes, nested absurdly deep or
    malformed are refused before or instead of parsing (SafeFile::readWholeFile reads them). The
    raw bytes are handed back when rawBytes is given. The text is read as UTF-8 (see decodeText);
    decodedCleanly, when given, tells whether it was clean. */
juce::var readPresetObject (const juce::File& file, juce::String& error, juce::MemoryBlock* rawBytes = nullptr,
                            bool* decodedCleanly = nullptr);

/** Bytes as text: UTF-16 in either byte order when they start with its byte-order mark (a surrogate
    pair is one character), otherwise UTF-8 (a UTF-8 mark is skipped). Every invalid or truncated
    sequence, lone surrogate half, odd last byte and NUL reads as U+FFFD; clean is false when
    anything was replaced. */
juce::String decodeText (const void* data, size_t numBytes, bool& clean);

/** True for the name of a preset file: it ends in ".json" in any letter case, hidden files included. */
bool isPresetFileName (const juce::String& fileName);

/**
    True for the name of a temporary file that replaceFileContent gives, which a write leaves behind
    when its process dies before the file replaces its target: ".", the target's file name, "_temp",
    eight lower-case hexadecimal digits and ".tmp". No other name (a ".json" file above all: it may
    be a preset the user put there) is taken for one.
*/
bool isTemporaryFileName (const juce::String& fileName);

/** The preset files directly in a folder (isPresetFileName), in the order the system lists them. */
juce::Array<juce::File> presetFilesIn (const juce::File& folder);

/** How old a temporary file must be before the start-up job takes it for a leftover: far longer
    than any write takes, so a save that runs in another instance at that moment keeps its file. */
inline constexpr int leftoverTemporaryFileMinutes = 5;

/** Deletes the temporary files (isTemporaryFileName) directly in the folder that were last
    modified longer ago than minimumAge. Returns how many were deleted. */
int removeLeftoverTemporaryFiles (const juce::File& folder,
                                  juce::RelativeTime minimumAge = juce::RelativeTime::minutes (leftoverTemporaryFileMinutes));

/** Outcome of moveFileWithoutReplacing. */
enum class MoveResult { moved, targetExists, failed };

/** Renames a file to target only when nothing exists there, in one step of the file system, so a
    file that another process creates at the target meanwhile is never overwritten. */
MoveResult moveFileWithoutReplacing (const juce::File& source, const juce::File& target);

/** A JSON member as text: strings, numbers and booleans as they print; null, objects and arrays as
    the empty text. */
juce::String memberText (const juce::var& value);

/** Replaces target's content with the given bytes through a hidden temporary file beside it, named
    "." + the target's file name + "_temp" + eight hexadecimal digits + ".tmp". The temporary file is
    checked (opened, every byte written, flushed, no stream error, full size) before it replaces the
    target; on any failure the target keeps its old content and writeFailedMessage is returned. */
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

/** replaceFileContent with the text as UTF-8 (no byte-order mark), every "\n" not already preceded
    by "\r" written as "\r\n". */
juce::Result replaceFileText (const juce::File& target, const juce::String& text);

/** replaceFileText for a preset file: refused with tooLargeToSaveMessage, the target and the folder
    left as they were, when the file would be larger than the readers take (maxPresetFileBytes). */
juce::Result replacePresetText (const juce::File& target, const juce::String& text);

/** The JSON text of a value in the preset layout: two-space indents, "\r\n" line ends, non-ASCII
    characters as themselves, control characters escaped, numbers with at most 15 decimals and
    non-finite numbers as null. Always valid JSON. */
juce::String toJsonText (const juce::var& value);
} // namespace PresetStore
