#include "ProgramChangeLoading.h"

#include "PresetStore.h"
#include "engine/TonvikAudioProcessor.h"

void loadPresetForProgram (juce::WeakReference<TonvikAudioProcessor> processor, int program)
{
    if (processor.get() == nullptr || program < 0 || program > 127)
        return;

    const auto presets = PresetStore::scanPresets();
    if (program >= presets.size())
        return;

    const auto preset = PresetStore::loadPresetFile (presets[program].file);
    if (! preset.ok)
        return;

    if (auto* p = processor.get())
        p->applyPreset (preset.patch);
}
