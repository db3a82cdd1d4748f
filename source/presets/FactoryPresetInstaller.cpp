#include "FactoryPresetInstaller.h"

#include "engine/PluginShuttingDown.h"
#include "engine/TonvikAudioProcessor.h"

void installFactoryPresets (juce::WeakReference<TonvikAudioProcessor> processor)
{
    if (pluginShuttingDown.load() || processor.get() == nullptr)
        return;

    processor->startupJobRuns.fetch_add (1);
}
