/*
 * Builds the synth's parameter layout from one static table. Each Row describes a float, choice or
 * bool parameter, and two marker rows expand in place into the six FM operators and the eight
 * modulation slots. createParameterLayout walks the rows in order and turns each into a JUCE
 * parameter through the make* helpers, with ranges from rangeFor, so a parameter's host index is
 * its position after expansion. rangeFor chooses between the row's own power skew, a skew from
 * makeLogRange that puts the geometric mean at half travel, and an envelope-time skew that puts
 * 0.2 s there. The finished list is checked against ParamIDs::numParameters and moved into the
 * layout.
 */
#include "ParameterLayout.h"

#include "ChoiceLists.h"
#include "ParamIDs.h"

#include <cmath>

namespace
{
using namespace ParamIDs;

// Selects how rangeFor builds the range. value uses the row's own interval and skew. log ignores
// both and lets makeLogRange compute a skew. centre02 keeps the interval but computes the skew.
enum class Skew { value, log, centre02 };

/** One row of the layout table. The two generated groups stand in the table as marker rows. */
struct Row
{
    // Float, Choice and Bool rows make one parameter each. FmOperators and ModSlots are markers
    // whose only filled field is kind, and they expand to 36 and 24 parameters.
    enum Kind { Float, Choice, Bool, FmOperators, ModSlots };

    Kind kind;
    // Points at an inline constant from ParamIDs that lasts for the whole run. It is null only on
    // marker rows, which never read it.
    const juce::ParameterID* id = nullptr;
    const char* name = nullptr;
    // The range of a Float row. Bool rows set 0..1 with step 1; Choice rows leave these unused,
    // since the list length sets their range.
    float start = 0, end = 1, interval = 0;
    Skew skewKind = Skew::value;
    // defaultValue holds every kind's default as a float: the value itself for Float, the entry
    // index for Choice (read back by casting to int), and 1 or 0 for Bool (read back as > 0.5).
    float skew = 1, defaultValue = 0;
    // Set only on Choice rows. It holds the address of a list from ChoiceLists.h, so that list
    // must outlive the table.
    const juce::StringArray* choices = nullptr;
    // Unit text passed into the float parameter's attributes; empty unless the row names a unit.
    const char* label = "";
};

// The arguments follow Row's field order from kind onward, so the brace initialiser fills the
// fields by position.
constexpr Row F (const juce::ParameterID& id, const char* name, float start, float end, float interval,
                 Skew skewKind, float skew, float def, const char* label = "")
{
    return { Row::Float, &id, name, start, end, interval, skewKind, skew, def, nullptr, label };
}

// Choice row: the list is stored by address, and the default index as a float.
Row C (const juce::ParameterID& id, const char* name, const juce::StringArray& list, int def)
{
    return { Row::Choice, &id, name, 0, 0, 0, Skew::value, 1, (float) def, &list, "" };
}

// Bool row: a 0..1 range with step 1, with the default stored as 1.0 or 0.0.
constexpr Row B (const juce::ParameterID& id, const char* name, bool def)
{
    return { Row::Bool, &id, name, 0, 1, 1, Skew::value, 1, def ? 1.0f : 0.0f, nullptr, "" };
}

// Layout order: a parameter's index in the host is its row's position here (the generated groups
// expand in place: six FM operators of six parameters, eight modulation slots of three).
const std::vector<Row>& layoutRows()
{
    // Built on the first call and kept for the whole run. A row's position, with the markers
    // expanded, is its host index. For example, fmAlgo is 56 and fmFeedback 57, the FmOperators
    // marker covers 58 to 93, so ksExcite lands at 94. The ModSlots marker covers 118 to 141, so
    // macroAttack is 142. Inserting or moving a row renumbers every parameter after it.
    static const std::vector<Row> rows {
    C (osc1Wave, "OSC1 Wave", oscWaveNames, 0),
    F (osc1Tune, "OSC1 Tune", -24.0f, 24.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    F (osc1Fine, "OSC1 Fine", -50.0f, 50.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    F (osc1Pw, "OSC1 PW", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (osc1Unison, "OSC1 Unison", unisonNames, 1),
    F (osc1Spread, "OSC1 Spread", 0.0f, 30.0f, 0.0f, Skew::value, 1.0f, 10.0f),
    C (osc1Table, "OSC1 Table", wavetableNames, 0),
    F (osc1WtPos, "OSC1 WT Pos", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (osc1Warp, "OSC1 Warp", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (osc1Symmetry, "OSC1 Symmetry", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (osc2Wave, "OSC2 Wave", oscWaveNames, 0),
    F (osc2Tune, "OSC2 Tune", -24.0f, 24.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    F (osc2Fine, "OSC2 Fine", -50.0f, 50.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    F (osc2Pw, "OSC2 PW", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (osc2Detune, "OSC2 Detune", -50.0f, 50.0f, 0.01f, Skew::value, 1.0f, 7.0f),
    C (osc2Unison, "OSC2 Unison", unisonNames, 0),
    F (osc2Spread, "OSC2 Spread", 0.0f, 30.0f, 0.0f, Skew::value, 1.0f, 10.0f),
    C (osc2Table, "OSC2 Table", wavetableNames, 0),
    F (osc2WtPos, "OSC2 WT Pos", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (osc2Warp, "OSC2 Warp", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (osc2Symmetry, "OSC2 Symmetry", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (subOctave, "Sub Octave", subOctaveNames, 0),
    F (subLevel, "Sub Level", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.25f),
    C (noiseColor, "Noise Color", noiseColorNames, 0),
    F (noiseLevel, "Noise Level", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (mixOsc1, "Mix OSC1", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 1.0f),
    F (mixOsc2, "Mix OSC2", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.55f),
    C (filterType, "Filter Type", filterTypeNames, 1),
    F (filterCutoff, "Filter Cutoff", 20.0f, 20000.0f, 0.0f, Skew::log, 0.0f, 3200.0f),
    F (filterReso, "Filter Reso", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.2f),
    F (filterEnvAmt, "Filter Env Amt", -1.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.2f),
    F (filterKeyTrk, "Filter Key Trk", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.35f),
    F (fEnvA, "Filter Env A", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.0001f),
    F (fEnvD, "Filter Env D", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.8f),
    F (fEnvS, "Filter Env S", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.6f),
    F (fEnvR, "Filter Env R", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.8f),
    F (aEnvA, "Amp Env A", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.0001f),
    F (aEnvD, "Amp Env D", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.3f),
    F (aEnvS, "Amp Env S", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.8f),
    F (aEnvR, "Amp Env R", 0.0001f, 5.0f, 0.0f, Skew::centre02, 0.0f, 0.4f),
    F (lfoRate, "LFO Rate", 0.01f, 20.0f, 0.0f, Skew::log, 0.0f, 0.35f),
    C (lfoShape, "LFO Shape", lfoShapeNames, 0),
    C (lfoDest, "LFO Dest", lfoDestNames, 2),
    F (lfoAmount, "LFO Amount", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.22f),
    B (lfoSync, "LFO Sync", false),
    C (lfoSyncNote, "LFO Sync Note", syncNoteNames, 3),
    F (driveAmount, "Drive Amount", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.2f),
    F (driveTone, "Drive Tone", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (driveType, "Drive Type", driveTypeNames, 1),
    F (oscDrift, "Osc Drift", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.18f),
    F (glideTime, "Glide Time", 0.0f, 500.0f, 0.0f, Skew::value, 1.0f, 0.0f, "ms"),
    C (voiceMode, "Voice Mode", voiceModeNames, 0),
    C (polyVoices, "Poly Voices", polyVoicesNames, 2),
    C (voiceSteal, "Voice Steal", voiceStealNames, 0),
    F (outputGain, "Output Gain", -10.0f, 0.0f, 0.1f, Skew::value, 1.0f, 0.0f),
    C (engine, "Engine", engineNames, 0),
    C (fmAlgo, "FM Algorithm", fmAlgoNames, 6),
    F (fmFeedback, "FM Feedback", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    { Row::FmOperators },
    C (ksExcite, "KS Excite", ksExciteNames, 1),
    F (ksDecay, "KS Decay", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.85f),
    F (ksDamping, "KS Damping", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.35f),
    F (ksBrightness, "KS Brightness", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (ksBodyMix, "KS Body Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.3f),
    F (ksTension, "KS Tension", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (ksHarmonics, "KS Harmonics", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    C (grSource, "GR Source", grSourceNames, 0),
    F (grPosition, "GR Position", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (grPositionJitter, "GR Pos Jitter", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.05f),
    F (grSize, "GR Size ms", 5.0f, 500.0f, 0.0f, Skew::value, 0.4f, 80.0f),
    F (grDensity, "GR Density", 1.0f, 80.0f, 0.0f, Skew::value, 0.5f, 20.0f),
    F (grPitchSpread, "GR Pitch Spread", 0.0f, 1200.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    C (grEnvShape, "GR Env Shape", grEnvShapeNames, 0),
    B (grReverse, "GR Reverse", false),
    F (grTexture, "GR Texture", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (addPreset, "ADD Preset", addPresetNames, 0),
    F (addBrightness, "ADD Brightness", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.7f),
    F (addInharmonicity, "ADD Inharmonicity", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (addEvenOddMix, "ADD Even/Odd", -1.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (addDriftAmount, "ADD Drift", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.1f),
    F (addPartialSpread, "ADD Partial Spread", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (addLowCut, "ADD Low Cut", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (addShimmer, "ADD Shimmer", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    { Row::ModSlots },
    F (macroAttack, "Macro Attack", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.35f),
    F (macroRelease, "Macro Release", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.55f),
    F (macroDrive, "Macro Drive", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.12f),
    F (macroMovement, "Macro Movement", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.22f),
    F (macroMix, "Macro Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (macroBrightness, "Macro Brightness", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.6f),
    F (macroCharacter, "Macro Character", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.12f),
    F (macroUnison, "Macro Unison", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.4f),
    F (macroSpace, "Macro Space", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.45f),
    B (fxChorusEn, "Chorus On", true),
    F (fxChorusRate, "Chorus Rate", 0.05f, 8.0f, 0.01f, Skew::value, 0.4f, 0.6f),
    F (fxChorusDepth, "Chorus Depth", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxChorusMix, "Chorus Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.2f),
    F (fxChorusFeedback, "Chorus Feedback", 0.0f, 0.7f, 0.0f, Skew::value, 1.0f, 0.0f),
    B (fxDelayEn, "Delay On", false),
    C (fxDelayTime, "Delay Time", syncNoteNames, 3),
    F (fxDelayFb, "Delay Feedback", 0.0f, 0.9f, 0.0f, Skew::value, 1.0f, 0.3f),
    F (fxDelayMix, "Delay Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.25f),
    F (fxDelayLowCut, "Delay Low Cut", 20.0f, 2000.0f, 0.0f, Skew::value, 0.4f, 100.0f),
    F (fxDelayHighCut, "Delay High Cut", 200.0f, 18000.0f, 0.0f, Skew::value, 0.4f, 8000.0f),
    B (fxDelayPingPong, "Delay Ping-Pong", false),
    B (fxReverbEn, "Reverb On", true),
    F (fxReverbSize, "Reverb Size", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.55f),
    F (fxReverbMix, "Reverb Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.15f),
    F (fxReverbDamping, "Reverb Damping", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxReverbWidth, "Reverb Width", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 1.0f),
    B (fxReverbFreeze, "Reverb Freeze", false),
    F (fxReverbShimmer, "Reverb Shimmer", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    B (fxDuckEn, "Duck On", false),
    C (fxDuckRate, "Duck Rate", syncNoteNames, 3),
    F (fxDuckDepth, "Duck Depth", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.4f),
    B (fxTremEn, "Tremolo On", false),
    F (fxTremRate, "Tremolo Rate", 0.05f, 20.0f, 0.01f, Skew::value, 0.35f, 4.0f),
    F (fxTremDepth, "Tremolo Depth", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxTremStereo, "Tremolo Stereo", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    B (fxFlangerEn, "Flanger On", false),
    F (fxFlangerRate, "Flanger Rate", 0.05f, 5.0f, 0.01f, Skew::value, 0.4f, 0.5f),
    F (fxFlangerDepth, "Flanger Depth", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxFlangerFb, "Flanger Feedback", 0.0f, 0.85f, 0.0f, Skew::value, 1.0f, 0.3f),
    F (fxFlangerMix, "Flanger Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.4f),
    B (fxExciterEn, "Exciter On", false),
    F (fxExciterFreq, "Exciter Freq", 500.0f, 16000.0f, 0.0f, Skew::value, 0.4f, 5000.0f),
    F (fxExciterAmount, "Exciter Amount", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.4f),
    F (fxExciterMix, "Exciter Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.3f),
    B (fxWahEn, "Wah On", false),
    F (fxWahSens, "Wah Sensitivity", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxWahMin, "Wah Min Hz", 80.0f, 2000.0f, 0.0f, Skew::value, 0.4f, 200.0f),
    F (fxWahRange, "Wah Range Hz", 0.0f, 8000.0f, 0.0f, Skew::value, 0.4f, 2000.0f),
    F (fxWahReso, "Wah Reso", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxWahMix, "Wah Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    B (fxLimEn, "Limiter On", false),
    F (fxLimThreshold, "Limiter Thr", -60.0f, 0.0f, 0.0f, Skew::value, 1.0f, -3.0f),
    F (fxLimCeiling, "Limiter Ceil", -6.0f, 0.0f, 0.0f, Skew::value, 1.0f, -1.0f),
    F (fxLimGain, "Limiter Gain", 0.0f, 18.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    B (arpEnabled, "Arp On", false),
    C (arpMode, "Arp Mode", arpModeNames, 0),
    C (arpRate, "Arp Rate", syncNoteNames, 0),
    F (arpGate, "Arp Gate", 0.05f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (arpOctaves, "Arp Octaves", arpOctavesNames, 0),
    F (masterPan, "Master Pan", -1.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (masterWidth, "Stereo Width", 0.0f, 2.0f, 0.0f, Skew::value, 1.0f, 1.0f),
    B (fxDistEn, "Distortion On", false),
    C (fxDistType, "Distortion Type", distortionTypeNames, 0),
    F (fxDistDrive, "Distortion Drive", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.3f),
    F (fxDistTone, "Distortion Tone", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    F (fxDistMix, "Distortion Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    B (fxCompEn, "Compressor On", false),
    F (fxCompThreshold, "Comp Threshold", -60.0f, 0.0f, 0.0f, Skew::value, 1.0f, -12.0f, "dB"),
    F (fxCompRatio, "Comp Ratio", 1.0f, 20.0f, 0.0f, Skew::value, 0.5f, 4.0f),
    F (fxCompAttack, "Comp Attack", 0.1f, 200.0f, 0.0f, Skew::value, 0.4f, 10.0f, "ms"),
    F (fxCompRelease, "Comp Release", 5.0f, 1000.0f, 0.0f, Skew::value, 0.4f, 100.0f, "ms"),
    F (fxCompMakeup, "Comp Makeup", -12.0f, 24.0f, 0.0f, Skew::value, 1.0f, 0.0f, "dB"),
    B (fxParaEqEn, "ParaEQ Mid On", true),
    F (fxPeq1Freq, "PEQ1 Freq", 20.0f, 800.0f, 0.0f, Skew::log, 0.0f, 20.0f),
    F (fxPeq1Q, "PEQ1 Q", 0.5f, 4.0f, 0.0f, Skew::value, 0.5f, 0.707f),
    F (fxPeq2Freq, "PEQ2 Freq", 80.0f, 4000.0f, 0.0f, Skew::log, 0.0f, 500.0f),
    F (fxPeq2Gain, "PEQ2 Gain", -18.0f, 18.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (fxPeq2Q, "PEQ2 Q", 0.1f, 8.0f, 0.0f, Skew::value, 0.5f, 1.0f),
    F (fxPeq3Freq, "PEQ3 Freq", 500.0f, 12000.0f, 0.0f, Skew::log, 0.0f, 3000.0f),
    F (fxPeq3Gain, "PEQ3 Gain", -18.0f, 18.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (fxPeq3Q, "PEQ3 Q", 0.1f, 8.0f, 0.0f, Skew::value, 0.5f, 1.0f),
    F (fxPeq4Freq, "PEQ4 Freq", 2000.0f, 18000.0f, 0.0f, Skew::log, 0.0f, 18000.0f),
    F (fxPeq4Q, "PEQ4 Q", 0.5f, 4.0f, 0.0f, Skew::value, 0.5f, 0.707f),
    B (fxPeqHpLpEn, "ParaEQ HPF/LPF On", true),
    F (lfo2Rate, "LFO2 Rate", 0.01f, 20.0f, 0.0f, Skew::log, 0.0f, 1.5f),
    C (lfo2Shape, "LFO2 Shape", lfoShapeNames, 0),
    C (lfo2Dest, "LFO2 Dest", lfoDestNames, 0),
    F (lfo2Amount, "LFO2 Amount", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    B (lfo2Sync, "LFO2 Sync", false),
    C (lfo2SyncNote, "LFO2 Sync Note", syncNoteNames, 1),
    B (mpeEnabled, "MPE Enabled", false),
    F (oscRingMix, "OSC Ring Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (oscFoldAmount, "OSC Fold", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    B (fxBitcrushEn, "Bitcrush On", false),
    F (fxBitcrushBits, "Bitcrush Bits", 1.0f, 16.0f, 1.0f, Skew::value, 1.0f, 12.0f),
    F (fxBitcrushRate, "Bitcrush Rate", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.0f),
    F (fxBitcrushMix, "Bitcrush Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 1.0f),
    B (fxPhaserEn, "Phaser On", false),
    F (fxPhaserRate, "Phaser Rate", 0.05f, 8.0f, 0.0f, Skew::value, 0.4f, 0.5f),
    F (fxPhaserDepth, "Phaser Depth", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.7f),
    F (fxPhaserFb, "Phaser Feedback", 0.0f, 0.9f, 0.0f, Skew::value, 1.0f, 0.3f),
    F (fxPhaserMix, "Phaser Mix", 0.0f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    B (seqEnabled, "Sequencer On", false),
    C (seqRate, "Sequencer Rate", syncNoteNames, 0),
    F (seqGate, "Sequencer Gate", 0.05f, 1.0f, 0.0f, Skew::value, 1.0f, 0.5f),
    C (seqLength, "Sequencer Length", seqLengthNames, 7),
    F (seq1Pitch, "Seq Step 1 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 0.0f),
    F (seq2Pitch, "Seq Step 2 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 7.0f),
    F (seq3Pitch, "Seq Step 3 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 12.0f),
    F (seq4Pitch, "Seq Step 4 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 4.0f),
    F (seq5Pitch, "Seq Step 5 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 7.0f),
    F (seq6Pitch, "Seq Step 6 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 0.0f),
    F (seq7Pitch, "Seq Step 7 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, -5.0f),
    F (seq8Pitch, "Seq Step 8 Pitch", -24.0f, 24.0f, 1.0f, Skew::value, 1.0f, 12.0f),
    F (pitchEnvAmt, "Pitch Env Amt", -12.0f, 12.0f, 0.01f, Skew::value, 1.0f, 0.0f, "semi"),
    F (pitchEnvDecay, "Pitch Env Decay", 1.0f, 500.0f, 0.1f, Skew::value, 0.4f, 50.0f, "ms"),
    B (subOscEn, "Sub On", true),
    B (noiseOscEn, "Noise On", true),
    F (fxReverbPreDelay, "Reverb Pre-Delay", 0.0f, 200.0f, 0.1f, Skew::value, 0.5f, 0.0f, "ms"),
    F (fxCompSidechainHpf, "Comp SC HPF", 20.0f, 500.0f, 0.0f, Skew::log, 0.0f, 20.0f, "Hz"),
    F (fxDistAsymmetry, "Dist Asym", -1.0f, 1.0f, 0.01f, Skew::value, 1.0f, 0.0f),
    C (fxTremShape, "Trem Shape", tremShapeNames, 0),
    };
    return rows;
}

juce::NormalisableRange<float> rangeFor (const Row& r)
{
    switch (r.skewKind)
    {
        case Skew::log:
            // Log rows pass only start and end. Every log row in the table starts above zero, as
            // makeLogRange requires.
            return makeLogRange (r.start, r.end);

        case Skew::centre02:
        {
            // Envelope times: 0.2 s at half travel.
            juce::NormalisableRange<float> range (r.start, r.end, r.interval);
            // Solves for the skew that puts 0.2 at half travel. JUCE maps proportion p to start +
            // (end − start)·p^(1/skew), so skew = ln 0.5 / ln((0.2 − start)/(end − start)). For
            // 0.0001..5 that gives −0.693 / −3.219 ≈ 0.215. The formula needs start < 0.2 < end,
            // so that the log's argument lies between 0 and 1.
            range.skew = std::log (0.5f) / std::log ((0.2f - r.start) / (r.end - r.start));
            return range;
        }

        case Skew::value:
        default:
            // Power skew taken from the row; a skew below 1 gives the low end more travel. For
            // example, GR Size 5..500 with skew 0.4 reads 5 + 495·0.5^2.5 ≈ 92.5 ms at half
            // travel.
            return { r.start, r.end, r.interval, r.skew };
    }
}
} // namespace

// Every float parameter gets its unit label through the attributes object; an empty label shows no
// unit.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParam (const juce::ParameterID& id, const juce::String& name,
                                                           juce::NormalisableRange<float> range, float defaultValue,
                                                           const juce::String& label)
{
    return std::make_unique<juce::AudioParameterFloat> (id, name, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParam (const juce::ParameterID& id, const juce::String& name,
                                                             const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (id, name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParam (const juce::ParameterID& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (id, name, defaultValue);
}

juce::NormalisableRange<float> makeLogRange (float start, float end)
{
    // Start must be positive and below end. With start 0 the geometric mean would be 0, and the
    // log's argument below would be 0.
    jassert (0.0f < start && start < end);
    // The geometric mean is the value that sits halfway between start and end on a logarithmic
    // scale.
    const float g = std::sqrt (start * end);
    juce::NormalisableRange<float> range (start, end, 0.0f);
    // Same formula as the envelope skew, with g as the target. For 20..20000 Hz: g ≈ 632.5, (g −
    // 20)/19980 ≈ 0.0307, skew ≈ −0.693 / −3.485 ≈ 0.199, so half travel reads about 632 Hz. Only
    // that midpoint matches a true log scale; other points follow the power curve.
    range.skew = std::log (0.5f) / std::log ((g - start) / (end - start));
    // With a symmetric skew, half travel would always read the arithmetic centre of the range
    // instead of g.
    range.symmetricSkew = false;
    return range;
}

// Appends one operator's six parameters in host order: Ratio, Level, Attack, Decay, Sustain,
// Release, each named from namePrefix, such as "FM OP2 Ratio". Only the ratio and level defaults
// vary per operator; the envelope defaults are the same for all six.
void addFmOperatorParameters (ParameterList& list,
                              const juce::ParameterID& idRatio, const juce::ParameterID& idLevel,
                              const juce::ParameterID& idAttack, const juce::ParameterID& idDecay,
                              const juce::ParameterID& idSustain, const juce::ParameterID& idRelease,
                              const juce::String& namePrefix, float defaultRatio, float defaultLevel)
{
    // Shared by attack, decay and release: 0.0001..5 s with skew 0.3, so half travel is 0.0001 +
    // 4.9999·0.5^(1/0.3) ≈ 0.50 s.
    const juce::NormalisableRange<float> time (0.0001f, 5.0f, 0.0f, 0.3f);
    // Ratio runs 0.01..32 in steps of 0.01 with skew 0.3, which puts about 3.18 at half travel.
    list.push_back (makeFloatParam (idRatio, namePrefix + " Ratio", { 0.01f, 32.0f, 0.01f, 0.3f }, defaultRatio));
    list.push_back (makeFloatParam (idLevel, namePrefix + " Level", { 0.0f, 1.0f, 0.0f, 1.0f }, defaultLevel));
    list.push_back (makeFloatParam (idAttack, namePrefix + " Attack", time, 0.002f));
    list.push_back (makeFloatParam (idDecay, namePrefix + " Decay", time, 0.2f));
    list.push_back (makeFloatParam (idSustain, namePrefix + " Sustain", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.8f));
    list.push_back (makeFloatParam (idRelease, namePrefix + " Release", time, 0.3f));
}

void addModSlotParameters (ParameterList& list, const juce::ParameterID& idSrc, const juce::ParameterID& idDst,
                           const juce::ParameterID& idAmt, int slotNumber)
{
    // Gives names from "Mod 1 Src" through "Mod 8 Amt"; slotNumber is one-based.
    const auto prefix = "Mod " + juce::String (slotNumber);
    // Source and destination both default to index 0, "Off". The amount runs linearly over −1..1
    // from 0.
    list.push_back (makeChoiceParam (idSrc, prefix + " Src", modSourceNames, 0));
    list.push_back (makeChoiceParam (idDst, prefix + " Dst", modDestNames, 0));
    list.push_back (makeFloatParam (idAmt, prefix + " Amt", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f));
}

// Must produce exactly ParamIDs::numParameters parameters, in the order the host indexes them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    ParameterList list;
    // Reserving only avoids regrowth; the count is checked at the end.
    list.reserve (ParamIDs::numParameters);

    for (const auto& r : layoutRows())
    {
        switch (r.kind)
        {
            // Float rows get their range from rangeFor; the label is empty unless the row named a
            // unit.
            case Row::Float:  list.push_back (makeFloatParam (*r.id, r.name, rangeFor (r), r.defaultValue, r.label)); break;
            // The float default is cast back to an entry index: fmAlgo's 6.0 becomes 6, "7: All
            // Parallel".
            case Row::Choice: list.push_back (makeChoiceParam (*r.id, r.name, *r.choices, (int) r.defaultValue)); break;
            // Rebuilds the bool from the 1.0 or 0.0 that B stored.
            case Row::Bool:   list.push_back (makeBoolParam (*r.id, r.name, r.defaultValue > 0.5f)); break;

            case Row::FmOperators:
            {
                // Rows are operators 1..6, and columns follow addFmOperatorParameters' argument
                // order. The IDs therefore enter the list as fmOp1Ratio, fmOp1Level, fmOp1A …
                // fmOp6R, matching their order in the ID list.
                const juce::ParameterID* ops[6][6] = {
                    { &fmOp1Ratio, &fmOp1Level, &fmOp1A, &fmOp1D, &fmOp1S, &fmOp1R },
                    { &fmOp2Ratio, &fmOp2Level, &fmOp2A, &fmOp2D, &fmOp2S, &fmOp2R },
                    { &fmOp3Ratio, &fmOp3Level, &fmOp3A, &fmOp3D, &fmOp3S, &fmOp3R },
                    { &fmOp4Ratio, &fmOp4Level, &fmOp4A, &fmOp4D, &fmOp4S, &fmOp4R },
                    { &fmOp5Ratio, &fmOp5Level, &fmOp5A, &fmOp5D, &fmOp5S, &fmOp5R },
                    { &fmOp6Ratio, &fmOp6Level, &fmOp6A, &fmOp6D, &fmOp6S, &fmOp6R },
                };
                // Default ratios 1, 1, 2, 3, 4, 5. Only operator 1 starts at a non-zero level
                // (0.9); the others start at 0.
                const float ratios[6] = { 1, 1, 2, 3, 4, 5 };
                const float levels[6] = { 0.9f, 0, 0, 0, 0, 0 };

                // op is zero-based, so the name adds 1 and gives "FM OP1" through "FM OP6".
                for (int op = 0; op < 6; ++op)
                    addFmOperatorParameters (list, *ops[op][0], *ops[op][1], *ops[op][2], *ops[op][3], *ops[op][4], *ops[op][5],
                                             "FM OP" + juce::String (op + 1), ratios[op], levels[op]);
                break;
            }

            case Row::ModSlots:
            {
                // One row per slot in Src, Dst, Amt order; the loop passes s + 1 as the one-based
                // slot number used in the names.
                const juce::ParameterID* slots[8][3] = {
                    { &mod1Src, &mod1Dst, &mod1Amt }, { &mod2Src, &mod2Dst, &mod2Amt },
                    { &mod3Src, &mod3Dst, &mod3Amt }, { &mod4Src, &mod4Dst, &mod4Amt },
                    { &mod5Src, &mod5Dst, &mod5Amt }, { &mod6Src, &mod6Dst, &mod6Amt },
                    { &mod7Src, &mod7Dst, &mod7Amt }, { &mod8Src, &mod8Dst, &mod8Amt },
                };

                for (int s = 0; s < 8; ++s)
                    addModSlotParameters (list, *slots[s][0], *slots[s][1], *slots[s][2], s + 1);
                break;
            }
        }
    }

    // Checks, in debug builds only, that the table rows plus the 36 operator and 24 slot
    // parameters add up to numParameters.
    jassert ((int) list.size() == ParamIDs::numParameters);
    // Move iterators hand each unique_ptr over to the layout, which takes ownership; list keeps
    // only null pointers and is then destroyed.
    return { std::make_move_iterator (list.begin()), std::make_move_iterator (list.end()) };
}
