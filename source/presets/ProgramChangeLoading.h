#pragma once

#include <juce_core/juce_core.h>

class TonvikAudioProcessor;

/** Loads the preset at the given position of the sorted preset list into the processor, when it
    still exists and the position is inside the list; otherwise does nothing. Message thread. */
void loadPresetForProgram (juce::WeakReference<TonvikAudioProcessor> processor, int program);
