// Preset import: any file the user picks. The copy lands directly in the presets folder under a
// name of its own making, byte for byte, or nothing is imported.

#include "FuzzSupport.h"

#include "presets/PresetImport.h"
#include "presets/PresetStore.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = PresetStore::getPresetsDirectory();
    fuzz::require (folder.createDirectory().wasOk(), "the presets folder can be made");

    const auto source = fuzz::scratchFolder().getChildFile ("picked.qx1preset");
    fuzz::require (fuzz::writeFile (source, data, size), "the input can be written");

    const auto imported = importPresetFile (source);

    juce::String error;
    const bool isObject = PresetStore::readPresetObject (source, error).isObject();

    if (imported != juce::File())
    {
        fuzz::require (isObject, "only a preset object is imported");
        fuzz::require (imported.getParentDirectory() == folder, "the copy lies directly in the presets folder");
        fuzz::require (imported.getFileName().endsWith (".json"), "the copy is a .json file");

        juce::MemoryBlock copied;
        fuzz::require (imported.loadFileAsData (copied) && copied.getSize() == size
                           && (size == 0 || std::memcmp (copied.getData(), data, size) == 0),
                       "the copy holds the picked file byte for byte");
    }

    // Every import starts from an empty folder.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        f.deleteRecursively();

    source.deleteFile();
    return 0;
}
