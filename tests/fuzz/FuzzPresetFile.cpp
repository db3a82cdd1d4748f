// The preset file reader: any bytes in a ".json" file of the presets folder (a file from another
// version, a hand edit, a half-written copy). Reading, listing and marking as favourite must never
// fail in a worse way than an error text, and a marked file must read back as it read before.

#include "FuzzSupport.h"

#include "presets/PresetStore.h"

#include <cmath>
#include <cstring>

namespace
{
void requireSameContent (const PresetData& before, const PresetData& after)
{
    fuzz::require (after.name == before.name, "marking a favourite keeps the name");
    fuzz::require (after.prompt == before.prompt, "marking a favourite keeps the prompt");
    fuzz::require (after.tags == before.tags, "marking a favourite keeps the tags");
    fuzz::require (after.patch.values == before.patch.values, "marking a favourite keeps every parameter value");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = PresetStore::getPresetsDirectory();
    fuzz::require (folder.createDirectory().wasOk(), "the presets folder can be made");

    const auto file = folder.getChildFile ("fuzz.json");
    fuzz::require (fuzz::writeFile (file, data, size), "the input can be written");

    const auto loaded = PresetStore::loadPresetFile (file);
    fuzz::require (loaded.ok == loaded.error.isEmpty(), "a failed read says why, a good one has no error");
    for (const auto& [id, value] : loaded.patch.values)
        fuzz::require (std::isfinite (value), "only finite values are read");

    const auto list = PresetStore::scanPresets();
    fuzz::require (list.size() == 1 && list.getReference (0).file == file, "the preset list shows the file");

    // Only a preset object whose text decoded cleanly is rewritten: a file with a stray byte is
    // never written back with that byte replaced.
    juce::String error;
    bool clean = false;
    const bool isObject = PresetStore::readPresetObject (file, error, nullptr, &clean).isObject();
    const bool markable = isObject && clean;

    const auto marked = PresetStore::setFavorite (file, true);
    fuzz::require (marked.wasOk() == markable, "a cleanly read preset object can be marked, anything else is left alone");

    if (markable)
    {
        const auto reread = PresetStore::loadPresetFile (file);
        fuzz::require (reread.favorite, "a marked preset reads as favourite");
        requireSameContent (loaded, reread);
    }
    else
    {
        juce::MemoryBlock after;
        fuzz::require (file.loadFileAsData (after) && after.getSize() == size
                           && (size == 0 || std::memcmp (after.getData(), data, size) == 0),
                       "a file that is not a cleanly read preset object is not rewritten");
    }

    file.deleteFile();
    return 0;
}
