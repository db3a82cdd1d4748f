#pragma once

#include "AICloudClient.h"
#include "engine/TonvikAudioProcessor.h"

/**
    The completion that the processor gives each generate or refine request: a weak reference to the
    processor, the editor's outcome callback and the prompt of the request. Calling it with the
    request's result runs applyGenerationResult on the message thread.
*/
struct GenerationResultCallback
{
    juce::WeakReference<TonvikAudioProcessor> processor;
    TonvikAudioProcessor::GenerationOutcomeCallback onOutcome;
    juce::String prompt;

    void operator() (const AICloudClient::Result& result) const;
};

/**
    Applies a request's result: while the processor exists, stores a reported balance (0 or more) and
    top-up address in its account state; on success makes the patch current, ramps the parameters to
    it, pushes it on the undo history and records the turn; on failure steps the undo cursor back (when
    above 0). Then hands the outcome to onOutcome, whether or not the processor still exists.
*/
void applyGenerationResult (juce::WeakReference<TonvikAudioProcessor> processor,
                            const TonvikAudioProcessor::GenerationOutcomeCallback& onOutcome,
                            const juce::String& prompt, const AICloudClient::Result& result);
