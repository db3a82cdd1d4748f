#pragma once

#include <juce_core/juce_core.h>

class TonvikAudioProcessor;

/** The processor's start-up job, run once on the message thread after construction. Does nothing
    when the processor has gone or the module is shutting down. */
void installFactoryPresets (juce::WeakReference<TonvikAudioProcessor> processor);
