#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "cloud/AccountState.h"
#include "cloud/QX1AccountClient.h"
#include "engine/HostState.h"
#include "engine/ParameterRamp.h"
#include "engine/PatchSnapshot.h"
#include "engine/SharedText.h"
#include "engine/UndoHistory.h"
#include "engine/effects/EffectsChain.h"
#include "engine/notes/Arpeggiator.h"
#include "MidiLearnBindings.h"
#include "parameters/ParameterPointers.h"
#include "presets/HostProgramList.h"
#include "ProgramChangeQueue.h"
#include "engine/notes/StepSequencer.h"
#include "engine/voice/VoicePool.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class AICloudClient;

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

    // The host's program list: program n is the preset at position n of the sorted preset list.
    int getNumPrograms() override { return HostProgramList::numPrograms; }
    int getCurrentProgram() override { return hostPrograms.getCurrent(); }
    void setCurrentProgram (int index) override { hostPrograms.request (index); }
    const juce::String getProgramName (int index) override { return hostPrograms.getName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Returns every voice and effect to silence without touching parameters or patch state. */
    void resetDsp();

    //==============================================================================
    // Whole-patch operations (message thread).

    /** Steps the undo history back by one entry and applies it at once; false when there is nothing to undo. */
    bool undo();

    /** Steps the undo history forward by one entry and applies it at once; false when there is nothing to redo. */
    bool redo();

    /**
        Loads a preset: pushes a "pre-preset" capture, makes the preset the current patch, sets every
        parameter it does not name to its default at once, morphs the named ones in with the ramp and
        pushes the preset on the history. Non-finite values count as not named.
    */
    void applyPreset (const PatchSnapshot& preset);

    /** Stops a running ramp, then writes the snapshot's values at once (see ::applySnapshot). */
    void applySnapshot (const PatchSnapshot& snapshot);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    ParameterPointers paramPtrs;

    /** The controllers bound to parameters by MIDI learn (saved with the host state). */
    MidiLearnBindings midiLearn { parameters };

    VoicePool voices;
    Arpeggiator arpeggiator;
    StepSequencer sequencer;

    /** The effect records and the chain that runs them (bound to `parameters` at construction). */
    EffectsChain effects;
    /** Gain reductions in dB for the editor's meters (relaxed atomics owned by the effects chain). */
    std::atomic<float>& compressorGainReduction { effects.compressorGainReduction };
    std::atomic<float>& limiterGainReduction { effects.limiterGainReduction };

    UndoHistory undoHistory;
    PatchSnapshot currentPatch;     // the last whole patch applied
    ParameterRamp parameterRamp { parameters };

    /** The prompt of the last generation or loaded preset; saved with the host state, which a host
        may ask for from another thread than the window's. Cut to HostState::maxPromptLength
        characters whenever it is set, so the state stays small. */
    SharedText lastPrompt { SharedText::MaxLength { HostState::maxPromptLength } };

    static constexpr int scopeSize = 1024;
    std::array<std::atomic<float>, scopeSize> scopeBuffer {};
    std::atomic<int> scopeWritePos { 0 };
    std::atomic<float> outputPeak { 0.0f };
    float peakHold = 0.0f;
    std::atomic<double> lastSampleRate { 0.0 };

    std::deque<juce::var> conversationHistory;

    //==============================================================================
    // Generation: a prompt becomes a patch through the vendor service (message thread).

    /** How a generate or refine request ended, as the editor receives it. */
    struct GenerationOutcome
    {
        bool success = false;
        juce::String message;               // "OK", the service's message or the request's own text
        juce::String errorCode;             // empty on success
        juce::String suggestedPresetName;   // on success: the returned patch's label
        int creditBalance = -1;             // -1 = not reported
        int cost = 0;
        juce::String topUpUrl;              // empty = not reported
    };

    using GenerationOutcomeCallback = std::function<void (GenerationOutcome)>;

    /**
        Pushes a "pre-generate" capture on the undo history, remembers the prompt, replaces any running
        request (whose reply is then never applied) and starts a new one with the conversation history,
        the flag and the account's token. Every outcome, failures included, arrives later through
        onOutcome on the message thread, also when the processor has gone by then.
    */
    void startGeneration (const juce::String& prompt, bool includeFx, GenerationOutcomeCallback onOutcome);

    /** The same as startGeneration with a "pre-refine" capture, which the request carries as its current parameters. */
    void startRefine (const juce::String& prompt, bool includeFx, GenerationOutcomeCallback onOutcome);

    /** Appends a turn ("prompt", "patch") and keeps the newest maxConversationTurns. */
    void recordConversationTurn (const juce::String& prompt, const PatchSnapshot& patch);

    /** The conversation history as an array of copies, oldest first (empty when there is none). */
    juce::var conversationHistoryToVar() const;

    static constexpr int maxConversationTurns = 5;

    /** The user's account as last known. */
    AccountState accountState;

    /** Applies a credits status reported by the service to the account state (message thread). */
    void handleCreditsStatus (const QX1AccountClient::CreditsStatusResult& result);

    /** A credits-status callback that reaches this processor through a weak reference (none once it has gone). */
    std::function<void (QX1AccountClient::CreditsStatusResult)> makeCreditsStatusHandler();

    /** The generation request in flight (at most one); kept after it finishes until the next replaces it. */
    std::unique_ptr<AICloudClient> aiClient;

    /** Connection and silence limit of generation requests (tests shorten it). */
    int generationTimeoutMs = 30000;

    /** How many times the start-up job has run against this processor (diagnostics and tests). */
    std::atomic<int> startupJobRuns { 0 };

    /** Program changes from the MIDI input reach this handler on the message thread, in order.
        By default it loads the preset at that position of the preset list. */
    ProgramChangeQueue programChanges;

    /** Keeps a host's state restore and the loading of a host's program request apart (hosts may
        restore from a thread of their own). Never taken on the audio thread. */
    juce::CriticalSection stateRestoreLock;

    /** The program list the host sees; its program requests load presets on the message thread. */
    HostProgramList hostPrograms;

    /** Seeds every random source of the voices, so that renders can be reproduced exactly. */
    void setRandomSeed (int64_t seed);

    /** Soft clip with the knee at 0.95: unity below, approaching 1 above. */
    static float softClip (float x) noexcept;

private:
    void startRequest (const juce::String& captureLabel, bool sendCapture, const juce::String& prompt,
                       bool includeFx, GenerationOutcomeCallback onOutcome);

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    bool stepHistory (int direction);

    void handleMidiEvent (const juce::MidiMessage& message, bool mpeActive);
    bool switchOnMpeIfRequested (const juce::MidiBuffer& midi);
    void handleLearnController (int controller, int value);

    // The voices render up to this many samples at a time, between MIDI events.
    static constexpr int voiceRunLength = 64;
    std::array<float, voiceRunLength> voiceRun {};
    /** The signal through the effects, one stretch of a block at a time. */
    static constexpr int effectStretchLength = EffectsChain::maxStretch;
    std::array<float, effectStretchLength> effectLeft {}, effectRight {};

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


    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessor)
};
