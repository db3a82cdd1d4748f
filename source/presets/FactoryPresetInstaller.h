#pragma once

#include "engine/PatchSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

class TonvikAudioProcessor;
struct FactoryPreset;

/**
    The processor's start-up job, run once on the message thread after construction. Does nothing
    when the processor has gone or the module is shutting down; otherwise deletes the temporary
    files that killed saves left in the presets folder (PresetStore::removeLeftoverTemporaryFiles),
    installs the factory presets when the presets folder's marker is missing or out of date
    (FactoryPresetInstaller::installIfNeeded), then does the account start-up work.
*/
void installFactoryPresets (juce::WeakReference<TonvikAudioProcessor> processor);

namespace FactoryPresetInstaller
{
/** The marker in the presets folder, its text and the version tag that makes it current. */
inline constexpr const char* markerFileName = ".factory_installed";
inline constexpr const char* versionTag = "(re-2026b)";
inline constexpr const char* markerText = "VE-1 factory presets installed (105). (re-2026b)";

/** The names of earlier factory presets, without ".json", in their fixed order (120 names). */
const juce::StringArray& legacyFactoryPresetNames();

/** The patch a factory record installs: every pair narrowed to float (a repeated identifier keeps
    its last value), labelled with the preset's name. */
PatchSnapshot snapshotOf (const FactoryPreset& preset);

/** The marker holds 48 bytes; a marker larger than this is unreadable, hence not current. */
inline constexpr size_t maxMarkerFileBytes = 4096;

/** True when the folder holds a marker file whose text contains the version tag (case matters). A
    marker that is no regular file or larger than maxMarkerFileBytes is not current. */
bool isMarkerCurrent (const juce::File& presetsFolder);

/** Writes one preset into the presets folder, stamped with the given creation moment (milliseconds
    since 1970); PresetStore::savePreset in the plug-in. */
using PresetWriter = std::function<juce::Result (const juce::String& name, const juce::String& prompt,
                                                 const std::map<juce::String, float>& values,
                                                 const juce::StringArray& tags, bool isFactory,
                                                 juce::int64 createdAtMillis)>;

/** The lock file that keeps installations of several processes apart: beside the presets folder,
    in the user's own application-data folder. */
juce::File installationLockFile (const juce::File& presetsFolder);

/** How long an installation waits for another process's installation to end before it gives up
    (and leaves the work to the next start). */
inline constexpr int installationLockTimeoutMs = 20000;

/**
    Installs the 105 factory presets into the presets folder unless its marker is current.
    Only one installation runs at a time across processes: the installer takes the installation lock
    and looks at the marker again once it holds it, so a process that waited finds the other's work
    done. Creates a missing folder; deletes the "*.json" files directly in it whose "factory" member
    reads true (sub-folders are not touched) and the legacy factory files that are still marked
    factory; moves a user's own file that holds a factory preset's name aside to
    "<name> (user).json" (its "name" member follows) without ever replacing an existing file; then
    writes every factory preset with the writer, in table order, stamped 1 ms apart so that their
    order (and the program numbers it gives) is the same on every computer. The marker is written
    after the saves whatever their outcome, so a preset that can never be saved does not reset every
    factory preset at every start. Returns true when an installation ran.
*/
bool installIfNeeded (const PresetWriter& writePreset);
bool installIfNeeded();
} // namespace FactoryPresetInstaller
