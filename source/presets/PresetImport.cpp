/*
 * Imports a preset by parsing it only to check it and find its name, then writing its original
 * bytes, not re-serialised text, into the presets folder through PresetStore's temporary-file
 * replace.
 */
#include "PresetImport.h"

#include "PresetStore.h"

juce::File importPresetFile (const juce::File& source)
{
    juce::String error;
    juce::MemoryBlock bytes;
    // The raw bytes are filled only when the root parses as a JSON object, so a refused file's
    // bytes are never written.
    const auto root = PresetStore::readPresetObject (source, error, &bytes);
    auto* object = root.getDynamicObject();

    if (object == nullptr)
        return {};

    const auto* nameMember = object->getProperties().getVarPointer ("name");
    const auto name = nameMember != nullptr ? PresetStore::memberText (*nameMember)
                                            : source.getFileNameWithoutExtension();

    const auto fileName = PresetStore::sanitiseFileName (name);
    const auto folder = PresetStore::getPresetsDirectory();

    if (fileName.isEmpty() || folder == juce::File())
        return {};

    const auto target = folder.getChildFile (fileName + ".json");

    // Skips the write, since the file already holds these bytes.
    if (target == source)
        return target;

    return PresetStore::replaceFileContent (target, bytes.getData(), bytes.getSize()).wasOk() ? target : juce::File();
}
