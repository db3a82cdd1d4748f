#include "ProgramChangeLoading.h"

#include "engine/TonvikAudioProcessor.h"

void loadPresetForProgram (juce::WeakReference<TonvikAudioProcessor> processor, int program)
{
    if (processor.get() == nullptr || program < 0 || program > 127)
        return;
}
