/*
 * Caches, for each parameter, a pointer to the state's atomic raw value, so audio code can read
 * values without looking anything up by identifier. X-macro lists name the scalar parameters once.
 * The same lists declare the member slots and drive forEachSlot, so the declaration order and the
 * visit order match. The FM operator, mod slot and sequencer arrays are visited at the same place
 * they are declared. bindParameterPointers fills the table through forEachSlot; after that,
 * readSlot loads a value, or gives the fallback for a slot that is still null.
 */
#pragma once

#include "ParamIDs.h"

#include <array>
#include <atomic>

/**
    Cached pointers to the raw values of 175 parameters, bound once when the processor is built.
    A read is two loads: no lookup by identifier, no string. The pointers stay valid for the life of
    the processor (restoring state or loading a preset changes values, never parameters).
*/
struct ParameterPointers
{
    using Slot = std::atomic<float>*;

/* Each scalar list is an X-macro: passed VE1_DECLARE_SLOT it declares the slots, and passed
   VE1_VISIT_SLOT it visits them, so one edit to a name changes both. Every name must also exist in
   ParamIDs. */
#define VE1_POINTER_SCALARS_A(X) \
    X(osc1Wave) X(osc1Tune) X(osc1Fine) X(osc1Pw) X(osc1Unison) X(osc1Spread) X(osc1Table) X(osc1WtPos) X(osc1Warp) X(osc1Symmetry) \
    X(osc2Wave) X(osc2Tune) X(osc2Fine) X(osc2Pw) X(osc2Detune) X(osc2Unison) X(osc2Spread) X(osc2Table) X(osc2WtPos) X(osc2Warp) X(osc2Symmetry) \
    X(subOctave) X(subLevel) X(noiseColor) X(noiseLevel) X(mixOsc1) X(mixOsc2) \
    X(filterType) X(filterCutoff) X(filterReso) X(filterEnvAmt) X(filterKeyTrk) \
    X(fEnvA) X(fEnvD) X(fEnvS) X(fEnvR) X(aEnvA) X(aEnvD) X(aEnvS) X(aEnvR) \
    X(lfoRate) X(lfoShape) X(lfoDest) X(lfoAmount) \
    X(lfo2Rate) X(lfo2Shape) X(lfo2Dest) X(lfo2Amount) X(lfo2Sync) X(lfo2SyncNote) \
    X(driveAmount) X(driveTone) X(glideTime) X(voiceMode) X(polyVoices) X(voiceSteal) X(outputGain) \
    X(engine) X(fmAlgo) X(fmFeedback)

#define VE1_POINTER_SCALARS_B(X) \
    X(ksExcite) X(ksDecay) X(ksDamping) X(ksBrightness) X(ksBodyMix) X(ksTension) X(ksHarmonics) \
    X(grSource) X(grPosition) X(grPositionJitter) X(grSize) X(grDensity) X(grPitchSpread) X(grEnvShape) X(grReverse) X(grTexture) \
    X(addPreset) X(addBrightness) X(addInharmonicity) X(addEvenOddMix) X(addDriftAmount) X(addPartialSpread) X(addLowCut) X(addShimmer)

#define VE1_POINTER_SCALARS_C(X) \
    X(oscRingMix) X(oscFoldAmount) \
    X(fxBitcrushEn) X(fxBitcrushBits) X(fxBitcrushRate) X(fxBitcrushMix) \
    X(fxPhaserEn) X(fxPhaserRate) X(fxPhaserDepth) X(fxPhaserFb) X(fxPhaserMix) \
    X(seqEnabled) X(seqRate) X(seqGate) X(seqLength)

#define VE1_POINTER_SCALARS_D(X) \
    X(pitchEnvAmt) X(pitchEnvDecay) \
    X(fxReverbPreDelay) X(fxCompSidechainHpf) X(fxDistAsymmetry) X(fxTremShape) \
    X(subOscEn) X(noiseOscEn)

/* Slot counts are 60 in list A, 36 FM operator slots, 24 in list B, 24 mod slots, 15 in list C, 8
   sequencer steps and 8 in list D, which add up to the numSlots of 175. */
#define VE1_DECLARE_SLOT(name) Slot name = nullptr;
    VE1_POINTER_SCALARS_A (VE1_DECLARE_SLOT)
    std::array<Slot, 6> fmOpRatio {}, fmOpLevel {}, fmOpA {}, fmOpD {}, fmOpS {}, fmOpR {};
    VE1_POINTER_SCALARS_B (VE1_DECLARE_SLOT)
    std::array<Slot, 8> modSrc {}, modDst {}, modAmt {};
    VE1_POINTER_SCALARS_C (VE1_DECLARE_SLOT)
    std::array<Slot, 8> seqPitch {};
    VE1_POINTER_SCALARS_D (VE1_DECLARE_SLOT)
#undef VE1_DECLARE_SLOT

    static constexpr int numSlots = 175;

    /** Calls fn (identifier, slot) for every slot, in declaration order. */
    template <typename Fn>
    void forEachSlot (Fn&& fn)
    {
        using namespace ParamIDs;
/* The identifier is qualified because, inside a member function, the bare name finds the member
   slot before the ParamIDs entry brought in by the using directive. */
#define VE1_VISIT_SLOT(name) fn (ParamIDs::name, this->name);
        VE1_POINTER_SCALARS_A (VE1_VISIT_SLOT)
        const juce::ParameterID* ops[6][6] = {
            { &fmOp1Ratio, &fmOp2Ratio, &fmOp3Ratio, &fmOp4Ratio, &fmOp5Ratio, &fmOp6Ratio },
            { &fmOp1Level, &fmOp2Level, &fmOp3Level, &fmOp4Level, &fmOp5Level, &fmOp6Level },
            { &fmOp1A, &fmOp2A, &fmOp3A, &fmOp4A, &fmOp5A, &fmOp6A },
            { &fmOp1D, &fmOp2D, &fmOp3D, &fmOp4D, &fmOp5D, &fmOp6D },
            { &fmOp1S, &fmOp2S, &fmOp3S, &fmOp4S, &fmOp5S, &fmOp6S },
            { &fmOp1R, &fmOp2R, &fmOp3R, &fmOp4R, &fmOp5R, &fmOp6R },
        };
        /* Row a of ops pairs with opArrays[a], so the visit runs attribute by attribute: all six
           ratios, then all six levels, and so on. */
        std::array<Slot, 6>* opArrays[6] = { &fmOpRatio, &fmOpLevel, &fmOpA, &fmOpD, &fmOpS, &fmOpR };
        for (int a = 0; a < 6; ++a)
            for (int i = 0; i < 6; ++i)
                fn (*ops[a][i], (*opArrays[a])[(size_t) i]);
        VE1_POINTER_SCALARS_B (VE1_VISIT_SLOT)
        const juce::ParameterID* mods[3][8] = {
            { &mod1Src, &mod2Src, &mod3Src, &mod4Src, &mod5Src, &mod6Src, &mod7Src, &mod8Src },
            { &mod1Dst, &mod2Dst, &mod3Dst, &mod4Dst, &mod5Dst, &mod6Dst, &mod7Dst, &mod8Dst },
            { &mod1Amt, &mod2Amt, &mod3Amt, &mod4Amt, &mod5Amt, &mod6Amt, &mod7Amt, &mod8Amt },
        };
        /* Same shape as the operators: all eight sources, then all destinations, then all amounts,
           with slot n at index n minus one. */
        std::array<Slot, 8>* modArrays[3] = { &modSrc, &modDst, &modAmt };
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 8; ++i)
                fn (*mods[a][i], (*modArrays[a])[(size_t) i]);
        VE1_POINTER_SCALARS_C (VE1_VISIT_SLOT)
        const juce::ParameterID* steps[8] = { &seq1Pitch, &seq2Pitch, &seq3Pitch, &seq4Pitch,
                                              &seq5Pitch, &seq6Pitch, &seq7Pitch, &seq8Pitch };
        for (int i = 0; i < 8; ++i)
            fn (*steps[i], seqPitch[(size_t) i]);
        /* List D is visited last, matching its place at the end of the declarations. */
        VE1_POINTER_SCALARS_D (VE1_VISIT_SLOT)
#undef VE1_VISIT_SLOT
    }
};

/** Points every slot at its parameter's raw value in the given state (null where the state has no such parameter). */
void bindParameterPointers (ParameterPointers& table, juce::AudioProcessorValueTreeState& state);

/** Reads a slot's value; a null slot reads as the fallback. */
inline float readSlot (const ParameterPointers::Slot slot, float fallback = 0.0f) noexcept
{
    /* A relaxed load makes only this one value atomic, so reads of several slots may see values
       from different moments. */
    return slot != nullptr ? slot->load (std::memory_order_relaxed) : fallback;
}
