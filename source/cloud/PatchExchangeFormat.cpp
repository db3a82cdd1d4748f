/*
 * Converts between a patch's parameter values and a JSON exchange format made of named sections,
 * an engine name and a mod matrix, all driven by one member table. patchFromJson walks the table
 * and fills only the keys it finds and can read; values it cannot read stay absent. patchToJson
 * writes every member marked as written with all its leaves, using 0 or the first choice name for
 * absent values. Choice parameters travel as names and are stored as indices. The eight mod slots
 * may arrive as "mod1" to "mod8" objects or as a "modMatrix" array.
 */
#include "PatchExchangeFormat.h"

#include "io/SafeJson.h"
#include "parameters/ChoiceLists.h"
#include "parameters/ParamIDs.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
using namespace ParamIDs;

// section members map their leaves to parameters; engine and modMatrix are each read and written
// by their own code.
enum class Member { section, engine, modMatrix };

/** One top-level member of the format. */
struct MemberSpec
{
    // The key under the JSON root.
    const char* name;
    Member kind;
    std::vector<LeafSpec> leaves;   // sections only
    bool written;                   // false: accepted when read, never written
};

// Members in the order the writer emits them, then those that are only read.
const std::vector<MemberSpec>& members()
{
    // Built once on first call. Each leaf names a key, its parameter and, for choice parameters,
    // the list of names. The last seven members are read but never written.
    static const std::vector<MemberSpec> table {
        { "osc1", Member::section, {
            { "wave", &osc1Wave, &oscWaveNames }, { "tune", &osc1Tune }, { "fine", &osc1Fine }, { "pw", &osc1Pw },
            { "warp", &osc1Warp }, { "symmetry", &osc1Symmetry }, { "unison", &osc1Unison, &unisonNames },
            { "spread", &osc1Spread }, { "wtTable", &osc1Table, &wavetableNames }, { "wtPos", &osc1WtPos } }, true },
        { "osc2", Member::section, {
            { "wave", &osc2Wave, &oscWaveNames }, { "tune", &osc2Tune }, { "fine", &osc2Fine }, { "pw", &osc2Pw },
            { "detune", &osc2Detune }, { "warp", &osc2Warp }, { "symmetry", &osc2Symmetry },
            { "unison", &osc2Unison, &unisonNames }, { "spread", &osc2Spread },
            { "wtTable", &osc2Table, &wavetableNames }, { "wtPos", &osc2WtPos } }, true },
        { "sub", Member::section, {
            { "on", &subOscEn }, { "octave", &subOctave, &subOctaveNames }, { "level", &subLevel } }, true },
        { "noise", Member::section, {
            { "on", &noiseOscEn }, { "color", &noiseColor, &noiseColorNames }, { "level", &noiseLevel } }, true },
        { "mix", Member::section, {
            { "osc1", &mixOsc1 }, { "osc2", &mixOsc2 } }, true },
        { "filter", Member::section, {
            { "type", &filterType, &filterTypeNames }, { "cutoff", &filterCutoff }, { "reso", &filterReso },
            { "envAmt", &filterEnvAmt }, { "keyTrk", &filterKeyTrk } }, true },
        { "filterEnv", Member::section, {
            { "a", &fEnvA }, { "d", &fEnvD }, { "s", &fEnvS }, { "r", &fEnvR } }, true },
        { "ampEnv", Member::section, {
            { "a", &aEnvA }, { "d", &aEnvD }, { "s", &aEnvS }, { "r", &aEnvR } }, true },
        { "pitchEnv", Member::section, {
            { "amt", &pitchEnvAmt }, { "decay", &pitchEnvDecay } }, true },
        { "lfo", Member::section, {
            { "rate", &lfoRate }, { "shape", &lfoShape, &lfoShapeNames }, { "dest", &lfoDest, &lfoDestNames },
            { "amount", &lfoAmount } }, true },
        { "drive", Member::section, {
            { "amount", &driveAmount }, { "tone", &driveTone } }, true },
        { "global", Member::section, {
            { "glide", &glideTime }, { "voiceMode", &voiceMode, &voiceModeNames }, { "outputGain", &outputGain } }, true },
        { "poly", Member::section, {
            { "voices", &polyVoices, &polyVoicesNames }, { "voiceSteal", &voiceSteal, &voiceStealNames } }, true },
        { "engine", Member::engine, {}, true },
        { "lfo2", Member::section, {
            { "rate", &lfo2Rate }, { "shape", &lfo2Shape, &lfoShapeNames }, { "dest", &lfo2Dest, &lfoDestNames },
            { "amount", &lfo2Amount } }, true },
        { "modMatrix", Member::modMatrix, {}, true },
        { "fxDistortion", Member::section, {
            { "on", &fxDistEn }, { "type", &fxDistType, &distortionTypeNames }, { "drive", &fxDistDrive },
            { "tone", &fxDistTone }, { "mix", &fxDistMix }, { "asymmetry", &fxDistAsymmetry } }, true },
        { "fxCompressor", Member::section, {
            { "on", &fxCompEn }, { "threshold", &fxCompThreshold }, { "ratio", &fxCompRatio },
            { "attack", &fxCompAttack }, { "release", &fxCompRelease }, { "makeup", &fxCompMakeup },
            { "sidechainHpf", &fxCompSidechainHpf } }, true },
        { "fxParaEq", Member::section, {
            { "on", &fxParaEqEn }, { "hpLpOn", &fxPeqHpLpEn }, { "b1Freq", &fxPeq1Freq }, { "b1Q", &fxPeq1Q },
            { "b2Freq", &fxPeq2Freq }, { "b2Gain", &fxPeq2Gain }, { "b2Q", &fxPeq2Q }, { "b3Freq", &fxPeq3Freq },
            { "b3Gain", &fxPeq3Gain }, { "b3Q", &fxPeq3Q }, { "b4Freq", &fxPeq4Freq }, { "b4Q", &fxPeq4Q } }, true },
        { "master", Member::section, {
            { "pan", &masterPan }, { "width", &masterWidth } }, true },
        { "fxChorus", Member::section, {
            { "on", &fxChorusEn }, { "rate", &fxChorusRate }, { "depth", &fxChorusDepth }, { "mix", &fxChorusMix },
            { "feedback", &fxChorusFeedback } }, true },
        { "fxDelay", Member::section, {
            { "on", &fxDelayEn }, { "time", &fxDelayTime, &syncNoteNames }, { "fb", &fxDelayFb },
            { "mix", &fxDelayMix }, { "lowCut", &fxDelayLowCut }, { "highCut", &fxDelayHighCut },
            { "pingPong", &fxDelayPingPong } }, true },
        { "fxReverb", Member::section, {
            { "on", &fxReverbEn }, { "size", &fxReverbSize }, { "mix", &fxReverbMix }, { "damping", &fxReverbDamping },
            { "width", &fxReverbWidth }, { "freeze", &fxReverbFreeze }, { "shimmer", &fxReverbShimmer },
            { "preDelay", &fxReverbPreDelay } }, true },
        { "fxTremolo", Member::section, {
            { "on", &fxTremEn }, { "rate", &fxTremRate }, { "depth", &fxTremDepth }, { "stereo", &fxTremStereo },
            { "shape", &fxTremShape, &tremShapeNames } }, true },
        { "fxFlanger", Member::section, {
            { "on", &fxFlangerEn }, { "rate", &fxFlangerRate }, { "depth", &fxFlangerDepth }, { "fb", &fxFlangerFb },
            { "mix", &fxFlangerMix } }, true },
        { "fxExciter", Member::section, {
            { "on", &fxExciterEn }, { "freq", &fxExciterFreq }, { "amount", &fxExciterAmount },
            { "mix", &fxExciterMix } }, true },
        { "fxWah", Member::section, {
            { "on", &fxWahEn }, { "sens", &fxWahSens }, { "min", &fxWahMin }, { "range", &fxWahRange },
            { "reso", &fxWahReso }, { "mix", &fxWahMix } }, true },
        { "ks", Member::section, {
            { "excite", &ksExcite, &ksExciteNames }, { "decay", &ksDecay }, { "damping", &ksDamping },
            { "brightness", &ksBrightness }, { "bodyMix", &ksBodyMix }, { "tension", &ksTension },
            { "harmonics", &ksHarmonics } }, true },
        { "gr", Member::section, {
            { "source", &grSource, &grSourceNames }, { "position", &grPosition }, { "jitter", &grPositionJitter },
            { "sizeMs", &grSize }, { "density", &grDensity }, { "pitchSpread", &grPitchSpread },
            { "envShape", &grEnvShape, &grEnvShapeNames }, { "reverse", &grReverse }, { "texture", &grTexture } }, true },
        { "add", Member::section, {
            { "preset", &addPreset, &addPresetNames }, { "brightness", &addBrightness },
            { "inharmonicity", &addInharmonicity }, { "evenOddMix", &addEvenOddMix }, { "drift", &addDriftAmount },
            { "partialSpread", &addPartialSpread }, { "lowCut", &addLowCut }, { "shimmer", &addShimmer } }, true },
        { "character", Member::section, {
            { "driveType", &driveType, &driveTypeNames }, { "drift", &oscDrift } }, false },
        { "oscExtras", Member::section, {
            { "ringMix", &oscRingMix }, { "fold", &oscFoldAmount } }, false },
        { "fxDuck", Member::section, {
            { "on", &fxDuckEn }, { "rate", &fxDuckRate, &syncNoteNames }, { "depth", &fxDuckDepth } }, false },
        { "fxLimiter", Member::section, {
            { "on", &fxLimEn }, { "threshold", &fxLimThreshold }, { "ceiling", &fxLimCeiling } }, false },
        { "fxBitcrush", Member::section, {
            { "on", &fxBitcrushEn }, { "bits", &fxBitcrushBits }, { "rate", &fxBitcrushRate },
            { "mix", &fxBitcrushMix } }, false },
        { "fxPhaser", Member::section, {
            { "on", &fxPhaserEn }, { "rate", &fxPhaserRate }, { "depth", &fxPhaserDepth }, { "fb", &fxPhaserFb },
            { "mix", &fxPhaserMix } }, false },
        { "sequencer", Member::section, {
            { "on", &seqEnabled }, { "rate", &seqRate, &syncNoteNames }, { "gate", &seqGate },
            { "length", &seqLength, &seqLengthNames }, { "step1", &seq1Pitch }, { "step2", &seq2Pitch },
            { "step3", &seq3Pitch }, { "step4", &seq4Pitch }, { "step5", &seq5Pitch }, { "step6", &seq6Pitch },
            { "step7", &seq7Pitch }, { "step8", &seq8Pitch } }, false },
    };
    return table;
}

// One row per slot, in slot order; the columns are source, destination and amount.
const juce::ParameterID* const modSlotIds[8][3] = {
    { &mod1Src, &mod1Dst, &mod1Amt }, { &mod2Src, &mod2Dst, &mod2Amt }, { &mod3Src, &mod3Dst, &mod3Amt },
    { &mod4Src, &mod4Dst, &mod4Amt }, { &mod5Src, &mod5Dst, &mod5Amt }, { &mod6Src, &mod6Dst, &mod6Amt },
    { &mod7Src, &mod7Dst, &mod7Amt }, { &mod8Src, &mod8Dst, &mod8Amt },
};

// Must equal the row count of modSlotIds, because readModSlot bounds its index with this value.
constexpr int numModSlots = 8;

// A JSON true or false is none of these, so readNumber and choiceIndexFromVar both ignore
// booleans.
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

/** A JSON number (or, when allowed, the leading number of a text) as a float; nothing when it is not finite as a float. */
std::optional<float> readNumber (const juce::var& v, bool textAllowed)
{
    double d = 0.0;
    // An int, int64 or double is converted directly; text is read only when the caller allows it.
    if (isNumber (v))
        d = (double) v;
    else if (textAllowed && v.isString())
        d = SafeJson::leadingNumber (v.toString());
    else
        return std::nullopt;

    // For example, 1e300 passes isfinite as a double but would overflow a float, so it is
    // rejected.
    if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return (float) d;
}

/** The member's value when the object has a member of that exact name. */
std::optional<juce::var> member (const juce::DynamicObject& object, const char* name)
{
    const juce::Identifier id (name);
    if (! object.hasProperty (id))
        return std::nullopt;
    return object.getProperty (id);
}

void readLeaf (PatchValues& values, const juce::var& value, const LeafSpec& leaf)
{
    const auto id = leaf.paramId->getParamID();

    // Choice leaves never go through readNumber: choiceIndexFromVar takes names or numbers itself.
    if (leaf.choices != nullptr)
        choiceIndexFromVar (values, id, value, *leaf.choices);
    else if (const auto number = readNumber (value, true))
        values[id] = *number;
}

juce::var numberToVar (const PatchValues& values, const juce::String& id)
{
    const auto it = values.find (id);
    // An absent or non-finite value is written as 0.0, so the output holds only finite numbers.
    return it != values.end() && std::isfinite (it->second) ? juce::var ((double) it->second) : juce::var (0.0);
}

juce::var leafToVar (const PatchValues& values, const LeafSpec& leaf)
{
    const auto id = leaf.paramId->getParamID();
    return leaf.choices != nullptr ? juce::var (choiceNameForValue (values, id, *leaf.choices)) : numberToVar (values, id);
}
} // namespace

//==============================================================================
void choiceIndexFromVar (PatchValues& values, const juce::String& paramId, const juce::var& value, const juce::StringArray& choices)
{
    const int n = choices.size();
    // An empty list leaves the value untouched.
    if (n == 0)
        return;

    if (value.isString())
    {
        // Names are trimmed and compared without case, and the first match wins. An unknown name
        // returns without changing the value.
        const auto text = value.toString().trim();
        for (int i = 0; i < n; ++i)
            if (choices[i].equalsIgnoreCase (text))
            {
                values[paramId] = (float) i;
                return;
            }
        return;
    }

    // Anything that is neither text nor a number, such as an object, array or boolean, leaves the
    // value as it was.
    if (! isNumber (value))
        return;

    const double d = (double) value;
    if (! std::isfinite (d))
        return;

    // Clamped to 0 to n-1 and truncated toward zero. With four choices, -1 gives 0, 2.7 gives 2
    // and 9 gives 3. The int cast runs only inside that range.
    values[paramId] = d <= 0.0 ? 0.0f : d >= (double) (n - 1) ? (float) (n - 1) : (float) (int) d;
}

juce::String choiceNameForValue (const PatchValues& values, const juce::String& paramId, const juce::StringArray& choices)
{
    const auto it = values.find (paramId);
    // An absent value writes the first choice's name; a present one is mapped through choiceIndex
    // with the list's size.
    return choices[it == values.end() ? 0 : choiceIndex (it->second, choices.size())];
}

void readSection (PatchValues& values, const juce::var& section, const std::vector<LeafSpec>& leaves)
{
    const auto* object = section.getDynamicObject();
    // A missing section reads as a void var and is ignored here, as is any section that is not an
    // object.
    if (object == nullptr)
        return;

    // Only the table's keys are read, and each is matched exactly, so other or differently cased
    // keys in a section are ignored.
    for (const auto& leaf : leaves)
        if (const auto value = member (*object, leaf.key))
            readLeaf (values, *value, leaf);
}

void readModSlot (PatchValues& values, const juce::var& slot, int slotIndex)
{
    const auto* object = slot.getDynamicObject();
    // A slot outside 0 to 7 is ignored.
    if (object == nullptr || ! juce::isPositiveAndBelow (slotIndex, numModSlots))
        return;

    const auto& ids = modSlotIds[slotIndex];

    if (const auto src = member (*object, "src"))
        choiceIndexFromVar (values, ids[0]->getParamID(), *src, modSourceNames);

    if (const auto dst = member (*object, "dst"))
        choiceIndexFromVar (values, ids[1]->getParamID(), *dst, modDestNames);

    // The amount must be a JSON number; text is not read here, unlike numeric section leaves.
    if (const auto amt = member (*object, "amt"))
        if (const auto number = readNumber (*amt, false))
            values[ids[2]->getParamID()] = *number;
}

PatchSnapshot patchFromJson (const juce::var& parameters, const juce::String& label)
{
    PatchSnapshot patch;
    // The label is set even when parameters is not an object, so the caller always gets a
    // labelled, possibly empty, patch.
    patch.label = label;

    const auto* root = parameters.getDynamicObject();
    if (root == nullptr)
        return patch;

    auto& values = patch.values;

    // Engine is read here because the section loop below skips engine and modMatrix members.
    if (const auto engineValue = member (*root, "engine"))
        choiceIndexFromVar (values, engine.getParamID(), *engineValue, engineNames);

    // The loop includes the read-only members, so their values are taken in just as written
    // members are.
    for (const auto& m : members())
        if (m.kind == Member::section)
            readSection (values, root->getProperty (m.name), m.leaves);

    for (int slot = 0; slot < numModSlots; ++slot)
        readModSlot (values, root->getProperty ("mod" + juce::String (slot + 1)), slot);

    // The array comes last: for a key given in both forms, its value wins.
    if (const auto* matrix = root->getProperty ("modMatrix").getArray())
        for (int slot = 0; slot < juce::jmin (matrix->size(), numModSlots); ++slot)
            readModSlot (values, matrix->getReference (slot), slot);

    return patch;
}

juce::var patchToJson (const PatchValues& values)
{
    auto* root = new juce::DynamicObject();
    // The var owns the root from here, and each section and slot set on it is owned through the
    // root.
    const juce::var result (root);

    for (const auto& m : members())
    {
        // Read-only members are skipped, so their keys never appear in the output.
        if (! m.written)
            continue;

        switch (m.kind)
        {
            case Member::section:
            {
                auto* section = new juce::DynamicObject();
                // The section is attached before it is filled. The var refers to the same object,
                // so the leaves set below still appear in the output.
                root->setProperty (m.name, juce::var (section));
                for (const auto& leaf : m.leaves)
                    section->setProperty (leaf.key, leafToVar (values, leaf));
                break;
            }

            case Member::engine:
                root->setProperty (m.name, choiceNameForValue (values, engine.getParamID(), engineNames));
                break;

            case Member::modMatrix:
            {
                juce::Array<juce::var> slots;
                // All eight slots are always written, even unused ones, so the array's position
                // matches the slot number when read back.
                for (const auto& ids : modSlotIds)
                {
                    auto* slot = new juce::DynamicObject();
                    slot->setProperty ("src", choiceNameForValue (values, ids[0]->getParamID(), modSourceNames));
                    slot->setProperty ("dst", choiceNameForValue (values, ids[1]->getParamID(), modDestNames));
                    slot->setProperty ("amt", numberToVar (values, ids[2]->getParamID()));
                    slots.add (juce::var (slot));
                }
                root->setProperty (m.name, slots);
                break;
            }
        }
    }

    return result;
}
