#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/effects/EffectsChain.h"
#include "Arpeggiator.h"
#include "MidiLearnBindings.h"
#include "parameters/ParameterPointers.h"
#include "ProgramChangeQueue.h"
#include "StepSequencer.h"
#include "VoicePool.h"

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

    /** The controllers bound to parameters by MIDI learn (saved with the host state). */
    MidiLearnBindings midiLearn { parameters };

    /** Above 0 while a whole patch is being written (state restore): the macros leave their targets alone. */
    std::atomic<int> patchWriteDepth { 0 };

    VoicePool voices;
    Arpeggiator arpeggiator;
    StepSequencer sequencer;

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

    /** Program changes from the MIDI input reach this handler on the message thread, in order.
        By default it loads the preset at that position of the preset list. */
    ProgramChangeQueue programChanges;

    /** Seeds every random source of the voices, so that renders can be reproduced exactly. */
    void setRandomSeed (int64_t seed);

    /** Soft clip with the knee at 0.95: unity below, approaching 1 above. */
    static float softClip (float x) noexcept;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void handleMidiEvent (const juce::MidiMessage& message, bool mpeActive);
    bool switchOnMpeIfRequested (const juce::MidiBuffer& midi);
    void handleLearnController (int controller, int value);

    /** Parameters that block rendering reads once per block (not in the pointer table). */
    struct BlockParameters
    {
        std::atomic<float>* masterPan = nullptr;
        std::atomic<float>* masterWidth = nullptr;
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* mpeEnabled = nullptr;
        std::atomic<float>* oscDrift = nullptr;
        std::atomic<float>* driveType = nullptr;
        std::atomic<float>* arpEnabled = nullptr;
        std::atomic<float>* arpMode = nullptr;
        std::atomic<float>* arpRate = nullptr;
        std::atomic<float>* arpGate = nullptr;
        std::atomic<float>* arpOctaves = nullptr;
        juce::RangedAudioParameter* mpeParameter = nullptr;
    } blockParams;

    static const juce::ParameterID* const macroIds[9];

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessor)
};
