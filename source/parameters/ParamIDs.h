/*
 * Defines every parameter identifier once, in a single X-macro list, and expands that list twice:
 * once into an inline juce::ParameterID constant per name, and once into a vector of pointers to
 * those constants in list order. The stored text of each identifier is the macro argument itself,
 * so the C++ name and the text saved in projects can't differ. numParameters is a separate literal
 * that the layout builder asserts against, so adding or removing an ID means changing it as well.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Every parameter identifier, in the order in which the host lists the parameters.
// The texts are stored in host projects, presets and MIDI-learn bindings: never rename one.
#define VE1_PARAMETER_IDS(X) \
    X(osc1Wave) X(osc1Tune) X(osc1Fine) X(osc1Pw) \
    X(osc1Unison) X(osc1Spread) X(osc1Table) X(osc1WtPos) \
    X(osc1Warp) X(osc1Symmetry) X(osc2Wave) X(osc2Tune) \
    X(osc2Fine) X(osc2Pw) X(osc2Detune) X(osc2Unison) \
    X(osc2Spread) X(osc2Table) X(osc2WtPos) X(osc2Warp) \
    X(osc2Symmetry) X(subOctave) X(subLevel) X(noiseColor) \
    X(noiseLevel) X(mixOsc1) X(mixOsc2) X(filterType) \
    X(filterCutoff) X(filterReso) X(filterEnvAmt) X(filterKeyTrk) \
    X(fEnvA) X(fEnvD) X(fEnvS) X(fEnvR) \
    X(aEnvA) X(aEnvD) X(aEnvS) X(aEnvR) \
    X(lfoRate) X(lfoShape) X(lfoDest) X(lfoAmount) \
    X(lfoSync) X(lfoSyncNote) X(driveAmount) X(driveTone) \
    X(driveType) X(oscDrift) X(glideTime) X(voiceMode) \
    X(polyVoices) X(voiceSteal) X(outputGain) X(engine) \
    X(fmAlgo) X(fmFeedback) X(fmOp1Ratio) X(fmOp1Level) \
    X(fmOp1A) X(fmOp1D) X(fmOp1S) X(fmOp1R) \
    X(fmOp2Ratio) X(fmOp2Level) X(fmOp2A) X(fmOp2D) \
    X(fmOp2S) X(fmOp2R) X(fmOp3Ratio) X(fmOp3Level) \
    X(fmOp3A) X(fmOp3D) X(fmOp3S) X(fmOp3R) \
    X(fmOp4Ratio) X(fmOp4Level) X(fmOp4A) X(fmOp4D) \
    X(fmOp4S) X(fmOp4R) X(fmOp5Ratio) X(fmOp5Level) \
    X(fmOp5A) X(fmOp5D) X(fmOp5S) X(fmOp5R) \
    X(fmOp6Ratio) X(fmOp6Level) X(fmOp6A) X(fmOp6D) \
    X(fmOp6S) X(fmOp6R) X(ksExcite) X(ksDecay) \
    X(ksDamping) X(ksBrightness) X(ksBodyMix) X(ksTension) \
    X(ksHarmonics) X(grSource) X(grPosition) X(grPositionJitter) \
    X(grSize) X(grDensity) X(grPitchSpread) X(grEnvShape) \
    X(grReverse) X(grTexture) X(addPreset) X(addBrightness) \
    X(addInharmonicity) X(addEvenOddMix) X(addDriftAmount) X(addPartialSpread) \
    X(addLowCut) X(addShimmer) X(mod1Src) X(mod1Dst) \
    X(mod1Amt) X(mod2Src) X(mod2Dst) X(mod2Amt) \
    X(mod3Src) X(mod3Dst) X(mod3Amt) X(mod4Src) \
    X(mod4Dst) X(mod4Amt) X(mod5Src) X(mod5Dst) \
    X(mod5Amt) X(mod6Src) X(mod6Dst) X(mod6Amt) \
    X(mod7Src) X(mod7Dst) X(mod7Amt) X(mod8Src) \
    X(mod8Dst) X(mod8Amt) X(macroAttack) X(macroRelease) \
    X(macroDrive) X(macroMovement) X(macroMix) X(macroBrightness) \
    X(macroCharacter) X(macroUnison) X(macroSpace) X(fxChorusEn) \
    X(fxChorusRate) X(fxChorusDepth) X(fxChorusMix) X(fxChorusFeedback) \
    X(fxDelayEn) X(fxDelayTime) X(fxDelayFb) X(fxDelayMix) \
    X(fxDelayLowCut) X(fxDelayHighCut) X(fxDelayPingPong) X(fxReverbEn) \
    X(fxReverbSize) X(fxReverbMix) X(fxReverbDamping) X(fxReverbWidth) \
    X(fxReverbFreeze) X(fxReverbShimmer) X(fxDuckEn) X(fxDuckRate) \
    X(fxDuckDepth) X(fxTremEn) X(fxTremRate) X(fxTremDepth) \
    X(fxTremStereo) X(fxFlangerEn) X(fxFlangerRate) X(fxFlangerDepth) \
    X(fxFlangerFb) X(fxFlangerMix) X(fxExciterEn) X(fxExciterFreq) \
    X(fxExciterAmount) X(fxExciterMix) X(fxWahEn) X(fxWahSens) \
    X(fxWahMin) X(fxWahRange) X(fxWahReso) X(fxWahMix) \
    X(fxLimEn) X(fxLimThreshold) X(fxLimCeiling) X(fxLimGain) \
    X(arpEnabled) X(arpMode) X(arpRate) X(arpGate) \
    X(arpOctaves) X(masterPan) X(masterWidth) X(fxDistEn) \
    X(fxDistType) X(fxDistDrive) X(fxDistTone) X(fxDistMix) \
    X(fxCompEn) X(fxCompThreshold) X(fxCompRatio) X(fxCompAttack) \
    X(fxCompRelease) X(fxCompMakeup) X(fxParaEqEn) X(fxPeq1Freq) \
    X(fxPeq1Q) X(fxPeq2Freq) X(fxPeq2Gain) X(fxPeq2Q) \
    X(fxPeq3Freq) X(fxPeq3Gain) X(fxPeq3Q) X(fxPeq4Freq) \
    X(fxPeq4Q) X(fxPeqHpLpEn) X(lfo2Rate) X(lfo2Shape) \
    X(lfo2Dest) X(lfo2Amount) X(lfo2Sync) X(lfo2SyncNote) \
    X(mpeEnabled) X(oscRingMix) X(oscFoldAmount) X(fxBitcrushEn) \
    X(fxBitcrushBits) X(fxBitcrushRate) X(fxBitcrushMix) X(fxPhaserEn) \
    X(fxPhaserRate) X(fxPhaserDepth) X(fxPhaserFb) X(fxPhaserMix) \
    X(seqEnabled) X(seqRate) X(seqGate) X(seqLength) \
    X(seq1Pitch) X(seq2Pitch) X(seq3Pitch) X(seq4Pitch) \
    X(seq5Pitch) X(seq6Pitch) X(seq7Pitch) X(seq8Pitch) \
    X(pitchEnvAmt) X(pitchEnvDecay) X(subOscEn) X(noiseOscEn) \
    X(fxReverbPreDelay) X(fxCompSidechainHpf) X(fxDistAsymmetry) X(fxTremShape)

namespace ParamIDs
{
// #name turns the argument into the identifier's text; every ID carries version hint 1.
#define VE1_DECLARE_PARAMETER_ID(name) inline const juce::ParameterID name { #name, 1 };
// Expands to one inline constant per entry inside ParamIDs. Being inline, each constant is a
// single object across translation units, so its address is the same everywhere it is taken.
VE1_PARAMETER_IDS (VE1_DECLARE_PARAMETER_ID)
#undef VE1_DECLARE_PARAMETER_ID

/** All identifiers in layout order. */
inline const std::vector<const juce::ParameterID*>& all()
{
    // Built on the first call only, and that first initialisation is thread-safe under C++ rules.
    // Later calls return the same vector, whose entries point at the constants above and stay
    // valid for the whole run.
    static const std::vector<const juce::ParameterID*> ids {
#define VE1_LIST_PARAMETER_ID(name) &name,
        VE1_PARAMETER_IDS (VE1_LIST_PARAMETER_ID)
#undef VE1_LIST_PARAMETER_ID
    };
    return ids;
}

// Equals the number of entries in the macro list: 66 lines of four. createParameterLayout reserves
// this many slots and asserts that the built list matches, so a new ID needs this count raised
// too.
constexpr int numParameters = 264;
} // namespace ParamIDs
