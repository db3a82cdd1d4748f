/*
 * Maps a MIDI program number (0 to 127) to the preset at that position in the scanned preset list.
 * It then reads that preset's file and applies its patch to a processor held by weak reference.
 */
#include "ProgramChangeLoading.h"

#include "PresetStore.h"
#include "engine/TonvikAudioProcessor.h"

std::optional<PresetData> presetForProgram (int program)
{
    if (program < 0 || program > 127)
        return std::nullopt;

    const auto presets = PresetStore::scanPresets();
    if (program >= presets.size())
        return std::nullopt;

    auto preset = PresetStore::loadPresetFile (presets[program].file);
    if (! preset.ok)
        return std::nullopt;

    return preset;
}

void loadPresetForProgram (juce::WeakReference<TonvikAudioProcessor> processor, int program)
{
    if (processor.get() == nullptr)
        return;

    const auto preset = presetForProgram (program);
    if (! preset)
        return;

    // The weak reference is read again here rather than reusing the first check, because the scan
    // and file read happen in between.
    if (auto* p = processor.get())
        p->applyPreset (preset->patch);
}
