#pragma once

#include "engine/effects/BitcrusherState.h"
#include "engine/effects/ChorusState.h"
#include "engine/effects/CompressorState.h"
#include "engine/effects/DelayState.h"
#include "engine/effects/DistortionState.h"
#include "engine/effects/DuckingState.h"
#include "engine/effects/EffectsCommon.h"
#include "engine/effects/EqualiserState.h"
#include "engine/effects/ExciterState.h"
#include "engine/effects/FlangerState.h"
#include "engine/effects/LimiterState.h"
#include "engine/effects/PhaserState.h"
#include "engine/effects/ReverbState.h"
#include "engine/effects/TremoloState.h"
#include "engine/effects/WahState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Index of each effect in the per-block switch array. */
enum class EffectSlot
{
    chorus = 0,
    delay = 1,
    reverb = 2,
    ducking = 3,
    limiter = 4,
    distortion = 5,
    compressor = 6,
    bitcrusher = 7,
    phaser = 8,
    equaliser = 9,
    tremolo = 10,
    flanger = 11,
    exciter = 12,
    wah = 13,
};

inline constexpr int numEffectSlots = 14;

/** The fourteen effect switches of one block, indexed by EffectSlot; all off when constructed. */
struct EffectSwitches
{
    std::array<bool, numEffectSlots> on {};

    bool& operator[] (EffectSlot slot) noexcept             { return on[(std::size_t) slot]; }
    bool operator[] (EffectSlot slot) const noexcept        { return on[(std::size_t) slot]; }
    void clear() noexcept                                   { on.fill (false); }
};

// The parameters the chain reads once per block (the effect switches and settings, and the voices'
// LFO sync), grouped in the order the effects are updated.
#define VE1_EFFECT_CHAIN_PARAMETERS(X) \
    X(fxChorusEn) X(fxChorusRate) X(fxChorusDepth) X(fxChorusMix) X(fxChorusFeedback) \
    X(fxDelayEn) X(fxDelayTime) X(fxDelayFb) X(fxDelayMix) X(fxDelayLowCut) X(fxDelayHighCut) X(fxDelayPingPong) \
    X(fxReverbEn) X(fxReverbSize) X(fxReverbMix) X(fxReverbDamping) X(fxReverbWidth) X(fxReverbFreeze) \
    X(fxReverbShimmer) X(fxReverbPreDelay) \
    X(fxTremEn) X(fxTremRate) X(fxTremDepth) X(fxTremStereo) X(fxTremShape) \
    X(fxFlangerEn) X(fxFlangerRate) X(fxFlangerDepth) X(fxFlangerFb) X(fxFlangerMix) \
    X(fxExciterEn) X(fxExciterFreq) X(fxExciterAmount) X(fxExciterMix) \
    X(fxWahEn) X(fxWahSens) X(fxWahMin) X(fxWahRange) X(fxWahReso) X(fxWahMix) \
    X(fxDuckEn) X(fxDuckRate) X(fxDuckDepth) \
    X(fxLimEn) X(fxLimThreshold) X(fxLimCeiling) X(fxLimGain) \
    X(fxDistEn) X(fxDistType) X(fxDistDrive) X(fxDistTone) X(fxDistMix) X(fxDistAsymmetry) \
    X(fxCompEn) X(fxCompThreshold) X(fxCompRatio) X(fxCompAttack) X(fxCompRelease) X(fxCompMakeup) \
    X(fxCompSidechainHpf) \
    X(fxParaEqEn) X(fxPeqHpLpEn) X(fxPeq1Freq) X(fxPeq1Q) X(fxPeq2Freq) X(fxPeq2Gain) X(fxPeq2Q) \
    X(fxPeq3Freq) X(fxPeq3Gain) X(fxPeq3Q) X(fxPeq4Freq) X(fxPeq4Q) \
    X(fxBitcrushEn) X(fxBitcrushBits) X(fxBitcrushRate) X(fxBitcrushMix) \
    X(fxPhaserEn) X(fxPhaserRate) X(fxPhaserDepth) X(fxPhaserFb) X(fxPhaserMix) \
    X(lfoSync) X(lfoSyncNote) X(lfo2Sync) X(lfo2SyncNote)

/**
    The fourteen switchable effects between the voice sum and the output stage, run in a fixed order.
    Settings follow the parameters once per block (also for effects that are off); a stage that is off
    passes its input and its state stands still, so switching it on again resumes where it stopped.

    Audio thread: updateEffectParameters once per block, then processEffectBlock over the block's samples
    (or processEffectChain once per sample, which gives the same output); none of them allocates or locks.
    prepareEffects sizes every ring and runs only while processing is stopped.
*/
class EffectsChain
{
public:
    /** The order in which the stages run. */
    static constexpr std::array<EffectSlot, numEffectSlots> chainOrder {
        EffectSlot::chorus, EffectSlot::flanger, EffectSlot::phaser, EffectSlot::delay, EffectSlot::reverb,
        EffectSlot::ducking, EffectSlot::distortion, EffectSlot::compressor, EffectSlot::wah, EffectSlot::tremolo,
        EffectSlot::exciter, EffectSlot::bitcrusher, EffectSlot::equaliser, EffectSlot::limiter,
    };

    /** Sees the pair entering each stage that runs (for diagnostics and tests); may change it. */
    struct StageProbe
    {
        virtual ~StageProbe() = default;
        virtual void beforeStage (EffectSlot slot, float& left, float& right) = 0;
    };

    /** The voices' synced LFO rates in Hz; 0 where sync is off. */
    struct LfoSyncRates
    {
        float lfo1 = 0.0f;
        float lfo2 = 0.0f;
    };

    /** Caches the raw-value pointers of the parameters the chain reads. Call once, before the first update. */
    void bind (juce::AudioProcessorValueTreeState& state);

    /** Sizes every ring and sets every record's sample rate, initial state and coefficients. */
    void prepareEffects (double sampleRate);

    /** Clears every ring and running state; settings, coefficients and the gain-reduction meters stay. */
    void resetEffects() noexcept;

    /** Once per block: fills the switches and updates every record from the current parameter values.
        tempo is the block's tempo in BPM (the host's, or 120 when it reports none). */
    void updateEffectParameters (double tempo, EffectSwitches& enabled) noexcept;

    /** Once per sample: runs the stages that are on, in chainOrder; a non-finite result becomes 0. */
    void processEffectChain (float& left, float& right, const EffectSwitches& enabled) noexcept;

    /** The same as processEffectChain at every sample of the run, in place, each stage that is on
        running over a stretch of samples in turn. Returns true when the chain rested through the whole
        run: the input was silent and every output sample is exactly +0 (no stage ran).
        A probe sees the samples stage by stage: every sample of a stretch before each stage. */
    bool processEffectBlock (float* left, float* right, int numSamples, const EffectSwitches& enabled) noexcept;

    /** The synced LFO rates for the bound lfoSync, lfoSyncNote, lfo2Sync and lfo2SyncNote at this tempo. */
    LfoSyncRates lfoSyncRates (double tempo) const noexcept;

    /** The synced LFO rates from plain parameter values; the tempo is used as reported. */
    static LfoSyncRates computeLfoSyncRates (double tempo, float lfoSync, float lfoSyncNote,
                                             float lfo2Sync, float lfo2SyncNote) noexcept;

    /** One LFO's synced rate: (tempo / 60) / beats of the note value, held to 0.01..40 Hz; 0 when sync is off. */
    static float syncedLfoRate (double tempo, float syncSwitch, float rawSyncNote) noexcept;

    /** Moves a published gain-reduction meter by one sample of the meter law. */
    static void publishGainReduction (std::atomic<float>& meter, float reductionDb) noexcept
    {
        meter.store (fx::gainReductionMeterStep (meter.load (std::memory_order_relaxed), reductionDb),
                     std::memory_order_relaxed);
    }

    void setStageProbe (StageProbe* newProbe) noexcept { probe = newProbe; }

    //==============================================================================
    ChorusState chorus;
    FlangerState flanger;
    PhaserState phaser;
    DelayState delay;
    ReverbState reverb;
    DuckingState ducking;
    DistortionState distortion;
    CompressorState compressor;
    WahState wah;
    TremoloState tremolo;
    ExciterState exciter;
    BitcrusherState bitcrusher;
    EqualiserState equaliser;
    LimiterState limiter;

    /** Gain reductions in dB (0 = none) for the editor's meters, moved by the meter law at every sample
        the compressor or the limiter runs; they keep their value while the stage is off and through a
        reset. Written by the audio thread, relaxed. */
    std::atomic<float> compressorGainReduction { 0.0f };
    std::atomic<float> limiterGainReduction { 0.0f };

    /** True while silent input passes without running the stages (see processEffectChain). */
    bool isResting() const noexcept { return resting; }

    /** The longest stretch of samples that processEffectBlock hands to each stage in turn. */
    static constexpr int maxStretch = 256;

private:
    void runStage (EffectSlot slot, float& left, float& right) noexcept;
    void runStage (EffectSlot slot, float* left, float* right, int numSamples) noexcept;
    void processStages (float& left, float& right, const EffectSwitches& enabled) noexcept;
    void processStages (float* left, float* right, int numSamples, const EffectSwitches& enabled) noexcept;
    void followSwitches (const EffectSwitches& enabled) noexcept;
    void markFresh() noexcept;

    /** The resting rule after one processed sample: its input was silent or not, its output is (left, right). */
    void noteProcessedSample (bool silentInput, float left, float right, const EffectSwitches& enabled) noexcept;

    /** How many samples from now the stages can run as one stretch: the chain cannot come to rest before
        the stretch's last sample (it rests only after silentRun reaches the tail, and the meters' check
        needs a stretch of one sample once it has). */
    int stretchBeforeRestIsPossible() const noexcept;

    /** How long the output must stay exactly 0 for silent input before the chain rests: every ring
        of the stages switched on has emptied by then (the longest of them, the reverb's two rings
        plus its engine's, or minimumTailSeconds, whichever is longest). */
    int tailSamplesFor (const EffectSwitches& enabled) const noexcept;

    static constexpr double minimumTailSeconds = 0.1;
    static constexpr double reverbEngineSeconds = 0.1;   // longer than the engine's comb and all-pass lines

    /** Calls fn on every effect record, in the order the effects are updated. */
    template <typename Fn>
    void forEachEffect (Fn&& fn)
    {
        fn (chorus);   fn (delay);   fn (reverb);     fn (tremolo);    fn (flanger);   fn (exciter);     fn (wah);
        fn (ducking);  fn (limiter); fn (distortion); fn (compressor); fn (equaliser); fn (bitcrusher);  fn (phaser);
    }

    struct ParameterValues
    {
#define VE1_DECLARE_EFFECT_PARAMETER(name) std::atomic<float>* name = nullptr;
        VE1_EFFECT_CHAIN_PARAMETERS (VE1_DECLARE_EFFECT_PARAMETER)
#undef VE1_DECLARE_EFFECT_PARAMETER
    };

    /** The values of the parameters as one update read them. */
    struct Settings
    {
#define VE1_DECLARE_EFFECT_SETTING(name) float name = 0.0f;
        VE1_EFFECT_CHAIN_PARAMETERS (VE1_DECLARE_EFFECT_SETTING)
#undef VE1_DECLARE_EFFECT_SETTING
        double tempo = 0.0;

        bool operator== (const Settings& other) const noexcept;
    };

    Settings readSettings (double tempo) const noexcept;
    void applySettings (const Settings& settings, EffectSwitches& enabled) noexcept;

    ParameterValues params;

    // An update with the settings of the last one changes nothing, as long as no stage has run since
    // (a stage can leave work for the next update, as the equaliser's history reset): it is skipped.
    Settings appliedSettings;
    EffectSwitches appliedSwitches;
    bool updateNeeded = true;

    std::array<bool, maxStretch> silentInputs {};
    StageProbe* probe = nullptr;

    bool resting = false;
    int silentRun = 0;
    int silenceTailSamples = 4800;
    double chainSampleRate = 48000.0;
    EffectSwitches restingSwitches;
};
