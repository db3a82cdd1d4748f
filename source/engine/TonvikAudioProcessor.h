#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/effects/EffectsChain.h"
#include "parameters/ParameterPointers.h"

#include <array>
#include <atomic>
#include <deque>

/**
    The plug-in's audio processor: owner of the parameter state, the voices and effects, the patch
    history and the account state. The editor only reads it and calls its operations.
*/
class TonvikAudioProcessor : public juce::AudioProcessor,
                             private juce::AudioProcessorValueTreeState::Listener
{
public:
    TonvikAudioProcessor();
    ~TonvikAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "VE-1"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Returns every voice and effect to silence without touching parameters or patch state. */
    void resetDsp();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    ParameterPointers paramPtrs;

    /** The effect records and the chain that runs them (bound to `parameters` at construction). */
    EffectsChain effects;
    /** Gain reductions in dB for the editor's meters (relaxed atomics owned by the effects chain). */
    std::atomic<float>& compressorGainReduction { effects.compressorGainReduction };
    std::atomic<float>& limiterGainReduction { effects.limiterGainReduction };

    juce::String lastPrompt;

    static constexpr int scopeSize = 1024;
    std::array<std::atomic<float>, scopeSize> scopeBuffer {};
    std::atomic<int> scopeWritePos { 0 };
    std::atomic<float> outputPeak { 0.0f };
    float peakHold = 0.0f;
    std::atomic<double> lastSampleRate { 0.0 };

    std::deque<juce::var> conversationHistory;

    /** How many times the start-up job has run against this processor (diagnostics and tests). */
    std::atomic<int> startupJobRuns { 0 };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static const juce::ParameterID* const macroIds[9];

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessor)
};
