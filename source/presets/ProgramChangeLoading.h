#pragma once

#include "PresetStore.h"

#include <juce_core/juce_core.h>

#include <optional>

class TonvikAudioProcessor;

/** Loads the preset at the given position of the sorted preset list into the processor, when it
    still exists and the position is inside the list; otherwise does nothing. Message thread. */
void loadPresetForProgram (juce::WeakReference<TonvikAudioProcessor> processor, int program);

/** The preset at that position of the sorted preset list, read from its file; nothing when the
    position is outside the list or the file holds no values. Message thread. */
std::optional<PresetData> presetForProgram (int program);
