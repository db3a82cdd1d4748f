#include "FactoryPresetInstaller.h"

#include "FactoryPresets.h"
#include "InstallationLock.h"
#include "PresetStore.h"

#include "engine/PluginShuttingDown.h"
#include "engine/TonvikAudioProcessor.h"
#include "io/SafeFile.h"

namespace FactoryPresetInstaller
{
namespace
{
bool isFactoryFile (const juce::File& file)
{
    juce::String error;
    const auto root = PresetStore::readPresetObject (file, error);
    return root.isObject() && (bool) root.getProperty ("factory", false);
}

/**
    Moves a user's preset out of the way of the factory preset that takes its name: to
    "<name> (user).json", or "<name> (user 2).json" and so on when that is taken. The rename never
    replaces a file, also not one that another process creates at that moment. A file that reads as
    a preset object in clean UTF-8 also gets the new name in its "name" member. False when the file
    could not be moved: then the factory preset must not be written over it.
*/
bool moveUserPresetAside (const juce::File& file, const juce::String& presetName)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto newName = presetName + (n == 1 ? juce::String (" (user)") : " (user " + juce::String (n) + ")");
        const auto target = file.getSiblingFile (PresetStore::sanitiseFileName (newName) + ".json");

        if (target.exists())
            continue;

        const auto moved = PresetStore::moveFileWithoutReplacing (file, target);

        if (moved == PresetStore::MoveResult::targetExists)
            continue;

        if (moved == PresetStore::MoveResult::failed)
            return false;

        juce::String error;
        bool clean = true;
        if (auto root = PresetStore::readPresetObject (target, error, nullptr, &clean); root.isObject() && clean)
        {
            root.getDynamicObject()->setProperty ("name", newName);
            PresetStore::replacePresetText (target, PresetStore::toJsonText (root));
        }

        return true;
    }

    return false;
}

/** Removes the old factory files: every marked preset, then the legacy names that are still marked. */
void deleteFactoryFiles (const juce::File& folder)
{
    for (const auto& file : PresetStore::presetFilesIn (folder))
        if (isFactoryFile (file))
            file.deleteFile();

    // A user's own preset that happens to carry a former factory name is never deleted.
    for (const auto& name : legacyFactoryPresetNames())
        if (const auto file = folder.getChildFile (name + ".json"); file.existsAsFile() && isFactoryFile (file))
            file.deleteFile();
}

/** Writes every factory preset in table order, each stamped 1 ms after the one before, the last
    one now. A preset that cannot be written is skipped. */
void writeFactoryPresets (const juce::File& folder, const PresetWriter& writePreset)
{
    const auto& presets = getFactoryPresets();
    const auto firstStamp = juce::Time::currentTimeMillis() - (juce::int64) presets.size() + 1;
    juce::int64 index = 0;

    for (const auto& preset : presets)
    {
        const auto stamp = firstStamp + index++;
        const auto target = folder.getChildFile (PresetStore::sanitiseFileName (preset.name) + ".json");

        // A factory file there is simply replaced; only the user's own file is moved aside.
        if (target.existsAsFile() && ! isFactoryFile (target) && ! moveUserPresetAside (target, preset.name))
            continue;

        juce::StringArray tags;
        for (const auto* tag : preset.tags)
            tags.add (tag);

        writePreset (preset.name, preset.description, snapshotOf (preset).values, tags, true, stamp);
    }
}
} // namespace

//==============================================================================
const juce::StringArray& legacyFactoryPresetNames()
{
    static const juce::StringArray names {
        "Warm Sub Foundation", "Dub Reggae Sub", "Neuro Reese", "Trap 808 Stab", "70s Finger Funk", "Acid 303", "Pick Rock Bass",
        "Ambient Pad Bass", "Clean House Bass", "Gritty Industrial", "DX Slap Bass", "Wobble Growl", "Analog Mini Bass",
        "Formant Vox Bass", "Metallic FM Bass", "80s Power Lead", "Sine Flute Lead", "Square Lead", "Trance Supersaw", "Saw Hoover",
        "FM Electric Piano Lead", "Vintage Portamento Lead", "KS Bowed Lead", "Formant Vox Lead", "FM Brass Lead", "Cyber Laser Lead",
        "Crystal Bell Lead", "Pulse Width Mod Lead", "Angel Choir Lead", "Screaming Solo Lead", "Warm Analog Pad", "Glass Pad",
        "Dark Cinematic Pad", "Strings Ensemble", "Granular Choir Pad", "Additive Saw Pad", "Retro Pad 80s", "Granular Horror Drone",
        "Granular Silk Pad", "Granular Stardust Pad", "Swell Pad", "Jupiter Pad", "Granular Metallic Pad", "Hollow Air Pad",
        "FM Choir Pad", "KS Soft Nylon", "Crystal Bell Pluck", "KS Kalimba", "Lo-Fi Pluck", "KS Steel Guitar", "Trance Pluck",
        "Marimba FM", "KS Concert Harp", "Metallic Pluck", "Deep House Pluck", "Clavinet Pluck", "KS Banjo Pluck", "Dark Pluck",
        "Bass Pluck", "KS Sitar", "Rhodes EP", "DX Piano", "Wurly EP", "Clav Funk", "Drawbar Organ", "Lounge EP", "Upright Piano",
        "Honky Tonk", "KS Harpsichord", "Additive Celeste", "Warm Pad Keys", "Vibraphone", "Synth Accordion", "Music Box",
        "Tine Bell EP", "Arp Retro", "Arp Bright", "Arp Dark Saw", "Arp FM Bell", "Arp Square Wobble", "Arp House Chord",
        "Arp Trance Pluck", "Arp Wavetable Sweep", "Arp Soft Pad", "Arp Punch Bass", "Arp Vintage Synth", "Arp Chip 8bit",
        "Arp Air Bell", "Arp Acid Line", "Arp Cyber Pluck", "Granular Riser", "Impact Hit", "Granular Spectral Sweep",
        "Granular Alien UFO", "Granular Downer", "Glitch Bleep", "Laser Zap", "Granular Ghost Whisper", "Metal Clank",
        "Granular Wind Howl", "Siren Wail", "Granular Shatter", "Drop Explosion", "Telephone Ring", "Granular Wood Wash", "Kick 808",
        "Kick Hard", "Snare Crack", "Clap Layered", "HiHat Closed", "HiHat Open", "Tom High", "Tom Low", "Cowbell", "Rim Shot",
        "Perc Click", "Cymbal Crash", "Kick FM Punch", "Lo-Fi Kick", "Snare Rim FM",
    };

    return names;
}

PatchSnapshot snapshotOf (const FactoryPreset& preset)
{
    PatchSnapshot snapshot;
    snapshot.label = preset.name;

    for (const auto& [id, value] : preset.params)
        snapshot.values[id] = (float) value;

    return snapshot;
}

bool isMarkerCurrent (const juce::File& presetsFolder)
{
    // Whatever the path names, at most a few kilobytes are read: anything else is no current marker.
    juce::MemoryBlock bytes;
    if (SafeFile::readWholeFile (presetsFolder.getChildFile (markerFileName), maxMarkerFileBytes, bytes) != SafeFile::ReadStatus::ok)
        return false;

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()).contains (versionTag);
}

bool installIfNeeded (const PresetWriter& writePreset)
{
    const auto folder = PresetStore::getPresetsDirectory();
    if (folder == juce::File())
        return false;

    if (! folder.isDirectory())
        folder.createDirectory();

    if (isMarkerCurrent (folder))
        return false;

    // Another process may be installing into the same folder right now (hosts that run each plug-in
    // in its own process): one at a time, and whoever waited looks at the marker again.
    const InstallationLock lock (installationLockFile (folder), installationLockTimeoutMs);

    if (! lock.isHeld() || isMarkerCurrent (folder))
        return false;

    deleteFactoryFiles (folder);
    writeFactoryPresets (folder, writePreset);

    // Written whatever the saves gave: a preset that cannot be saved stays missing until the next
    // version tag, rather than every factory preset (and its favourite mark) being rewritten at every start.
    PresetStore::replaceFileText (folder.getChildFile (markerFileName), markerText);
    return true;
}

juce::File installationLockFile (const juce::File& presetsFolder)
{
    return presetsFolder.getParentDirectory().getChildFile (".factory_install.lock");
}

bool installIfNeeded()
{
    return installIfNeeded ([] (const juce::String& name, const juce::String& prompt, const std::map<juce::String, float>& values,
                                const juce::StringArray& tags, bool isFactory, juce::int64 createdAtMillis)
                            { return PresetStore::savePreset (name, prompt, values, tags, isFactory, createdAtMillis); });
}
} // namespace FactoryPresetInstaller

//==============================================================================
namespace
{
/** The account part of the start-up work, run at every start after the presets check: loading the
    stored account state and, with a stored sign-in token, asking the service for the credit
    balance, whose answer reaches the processor later through a weak reference. */
void startAccountServices (TonvikAudioProcessor& processor)
{
    processor.accountState.load();

    const auto token = processor.accountState.token;
    if (token.isNotEmpty())
        QX1AccountClient::fetchCreditsStatus (token, processor.makeCreditsStatusHandler());
}
} // namespace

void installFactoryPresets (juce::WeakReference<TonvikAudioProcessor> processor)
{
    if (pluginShuttingDown.load() || processor.get() == nullptr)
        return;

    processor->startupJobRuns.fetch_add (1);

    // Temporary files of saves whose process was killed on the way are no presets: they go once
    // they are old enough that no save can still be writing them.
    PresetStore::removeLeftoverTemporaryFiles (PresetStore::getPresetsDirectory());

    FactoryPresetInstaller::installIfNeeded();

    startAccountServices (*processor);
}
