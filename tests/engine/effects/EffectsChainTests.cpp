// The effects chain as block rendering drives it: switches and settings from the parameters, the fixed
// order of the stages, ring sizes, tempo rules, the meters, and what happens to bad samples, switching
// and reset.

#include "engine/effects/EffectsChain.h"
#include "engine/TonvikAudioProcessor.h"
#include "parameters/ParameterLayout.h"
#include "support/ParameterTreeFixture.h"
#include "support/TestHelpers.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace effect_test;

namespace
{
// Every fixture prepares at this rate, so sample counts convert at 48 per millisecond: 24000
// samples is half a second, and (std::size_t) sr is one second.
constexpr double sr = 48000.0;
// Values that a probe writes into a stage's input, and that tests feed to the chain, to check that
// a non-finite sample neither reaches the output nor stays in a stage's state.
constexpr float badNan = std::numeric_limits<float>::quiet_NaN();
constexpr float badInf = std::numeric_limits<float>::infinity();

// One enable parameter per switch, fifteen in all for fourteen slots, because fxParaEqEn and
// fxPeqHpLpEn both drive the equaliser slot. The vector is built on the first call and shared by
// every later one, so the returned reference stays valid.
const std::vector<const juce::ParameterID*>& switchParameters()
{
    static const std::vector<const juce::ParameterID*> ids {
        &ParamIDs::fxChorusEn, &ParamIDs::fxDelayEn, &ParamIDs::fxReverbEn, &ParamIDs::fxDuckEn,
        &ParamIDs::fxLimEn, &ParamIDs::fxDistEn, &ParamIDs::fxCompEn, &ParamIDs::fxBitcrushEn,
        &ParamIDs::fxPhaserEn, &ParamIDs::fxParaEqEn, &ParamIDs::fxPeqHpLpEn, &ParamIDs::fxTremEn,
        &ParamIDs::fxFlangerEn, &ParamIDs::fxExciterEn, &ParamIDs::fxWahEn,
    };
    return ids;
}

/** A parameter and the plain value to set it to. */
using Setting = std::pair<const juce::ParameterID*, float>;

/** A parameter state with the product's layout and a chain bound to it. */
struct ChainFixture : testing_support::ParameterTreeFixture
{
    // The base fixture has built the parameter tree and chain's member initialiser has run before
    // this body starts, so bind sees both. Preparing at sr sizes the rings as
    // RingsAreSizedFromTheSampleRate expects at 48 kHz.
    ChainFixture()
    {
        chain->bind (tree);
        chain->prepareEffects (sr);
    }

    void set (const juce::ParameterID& id, float plainValue)
    {
        // Goes through the test helper with the string ID, so the layout's range and snapping
        // apply to the plain value just as for any other change.
        testing_support::setParameter (tree, id.getParamID(), plainValue);
    }

    template <typename Settings>
    void setAll (const Settings& settings)
    {
        // Applies the pairs in order, so a later pair for the same parameter wins.
        for (const auto& [id, plain] : settings)
            set (*id, plain);
    }

    /** The plain value the chain reads for a parameter (after the layout's range and snapping). */
    float value (const juce::ParameterID& id) const
    {
        // References below build their unit's arguments from this, so a reference and the chain
        // start from the same stored number rather than from the number that was passed to set.
        return tree.getRawParameterValue (id.getParamID())->load();
    }

    /** Every switch on, and settings at which every stage audibly changes a noise input within 0.2 s. */
    void setAudibleSettings()
    {
        // Turns on all fifteen switches, so updateEffectParameters reports every one of the
        // fourteen slots on, as EveryStageIsItsOwnEffectAndHearsTheStageBeforeIt asserts.
        for (auto* id : switchParameters())
            set (*id, 1.0f);

        // Values away from the defaults, chosen so that each stage changes a 0.2 s noise input.
        // For example, delay time 0 is the shortest note value, 0.125 s at 120 BPM, so its first
        // echo falls inside that window.
        const Setting settings[] = {
            { &ParamIDs::fxDelayTime, 0.0f },  { &ParamIDs::fxDelayFb, 0.5f },   { &ParamIDs::fxDelayMix, 0.4f },
            { &ParamIDs::fxReverbShimmer, 0.3f }, { &ParamIDs::fxReverbPreDelay, 10.0f },
            { &ParamIDs::fxDuckRate, 0.0f },   { &ParamIDs::fxDuckDepth, 0.6f },
            { &ParamIDs::fxDistType, 1.0f },   { &ParamIDs::fxDistDrive, 0.6f },
            { &ParamIDs::fxCompThreshold, -30.0f }, { &ParamIDs::fxCompSidechainHpf, 100.0f },
            { &ParamIDs::fxExciterAmount, 0.7f },
            { &ParamIDs::fxBitcrushBits, 8.0f }, { &ParamIDs::fxBitcrushRate, 0.3f },
            { &ParamIDs::fxPeq2Gain, 6.0f },   { &ParamIDs::fxPeq3Gain, -6.0f },
            { &ParamIDs::fxLimThreshold, -18.0f }, { &ParamIDs::fxLimGain, 6.0f },
        };
        // This only sets parameters, so callers must still call update before the chain takes them
        // up.
        setAll (settings);
    }

    void switchAllOff()
    {
        // Only the enable parameters change and every other setting keeps its value, so a test can
        // turn one stage on over settings left from earlier steps.
        for (auto* id : switchParameters())
            set (*id, 0.0f);
    }

    // A default EffectSwitches has every slot off (AllSwitchesOff compares against it), and
    // updateEffectParameters fills it from the switch parameters. The tempo defaults to 120 BPM,
    // the tempo at which the note-value cases are stated.
    EffectSwitches update (double tempo = 120.0)
    {
        EffectSwitches enabled;
        chain->updateEffectParameters (tempo, enabled);
        return enabled;
    }

    /** Runs the chain over a stereo signal with fixed switches. */
    Stereo process (const Signal& left, const Signal& right, const EffectSwitches& enabled)
    {
        // Copies the input and processes it in place one sample at a time; this is the per-sample
        // path that BlockPathIsBitIdenticalToTheSampleBySamplePath compares the block path
        // against.
        Stereo out { left, right };
        for (std::size_t i = 0; i < left.size(); ++i)
            chain->processEffectChain (out.left[i], out.right[i], enabled);
        return out;
    }

    // Tests reach the chain's stages, meters, probe hook and resting state through this pointer.
    std::unique_ptr<EffectsChain> chain = std::make_unique<EffectsChain>();
};

// Starts from the all-off default and sets only the listed slots; a repeated slot just sets true
// again.
EffectSwitches only (std::initializer_list<EffectSlot> slots)
{
    EffectSwitches s;
    for (auto slot : slots)
        s[slot] = true;
    return s;
}

// Sets every entry of on, so every slot runs; processEffectChain obeys the switches it is given,
// not the tree.
EffectSwitches allOn()
{
    EffectSwitches s;
    s.on.fill (true);
    return s;
}

/** Each slot's own record, driven alone as a test drives a unit: the wiring the chain must have. */
using RecordStep = void (*) (EffectsChain&, float&, float&);

// Maps a slot to a captureless lambda, which converts to the plain function pointer RecordStep,
// and calls that slot's own unit directly, outside the chain. Each case names the member the chain
// must run for its slot. nullptr comes back only for a value that no case names.
RecordStep recordOf (EffectSlot slot)
{
    switch (slot)
    {
        case EffectSlot::chorus:     return [] (EffectsChain& c, float& l, float& r) { c.chorus.process (l, r); };
        case EffectSlot::flanger:    return [] (EffectsChain& c, float& l, float& r) { c.flanger.process (l, r); };
        case EffectSlot::phaser:     return [] (EffectsChain& c, float& l, float& r) { c.phaser.process (l, r); };
        case EffectSlot::delay:      return [] (EffectsChain& c, float& l, float& r) { c.delay.process (l, r); };
        case EffectSlot::reverb:     return [] (EffectsChain& c, float& l, float& r) { c.reverb.process (l, r); };
        case EffectSlot::ducking:    return [] (EffectsChain& c, float& l, float& r) { c.ducking.process (l, r); };
        case EffectSlot::distortion: return [] (EffectsChain& c, float& l, float& r) { c.distortion.process (l, r); };
        case EffectSlot::compressor: return [] (EffectsChain& c, float& l, float& r) { c.compressor.process (l, r); };
        case EffectSlot::wah:        return [] (EffectsChain& c, float& l, float& r) { c.wah.process (l, r); };
        case EffectSlot::tremolo:    return [] (EffectsChain& c, float& l, float& r) { c.tremolo.process (l, r); };
        case EffectSlot::exciter:    return [] (EffectsChain& c, float& l, float& r) { c.exciter.process (l, r); };
        case EffectSlot::bitcrusher: return [] (EffectsChain& c, float& l, float& r) { c.bitcrusher.process (l, r); };
        case EffectSlot::equaliser:  return [] (EffectsChain& c, float& l, float& r) { c.equaliser.process (l, r); };
        case EffectSlot::limiter:    return [] (EffectsChain& c, float& l, float& r) { c.limiter.process (l, r); };
    }
    return nullptr;
}

/** Keeps the pair entering every stage at every sample. */
struct CapturingProbe : EffectsChain::StageProbe
{
    // Called before each stage that runs, so an entry grows by one pair per processed sample only
    // while its slot is on. Entries are indexed by the slot's numeric value.
    void beforeStage (EffectSlot slot, float& left, float& right) override
    {
        entering[(std::size_t) slot].left.push_back (left);
        entering[(std::size_t) slot].right.push_back (right);
    }

    std::array<Stereo, numEffectSlots> entering;
};

/** What a stage should give: its unit alone, freshly prepared and updated by hand from the fixture's values. */
using UnitReference = std::function<Stereo (const ChainFixture&, double tempo, const Stereo& in)>;

// Wraps an update function into a reference. Each call makes a new unit, prepares it at sr,
// updates it once from the fixture's current values and runs it over the whole input. The result
// matches the chain's stage only if that stage was also fresh and updated once before the same
// input, which each case arranges with a new fixture.
template <typename Unit, typename Update>
UnitReference unitReference (Update update)
{
    // The update is captured by value, so the returned function keeps its own copy.
    return [update] (const ChainFixture& f, double tempo, const Stereo& in)
    {
        Unit unit;
        unit.prepare (sr);
        update (unit, f, tempo);
        return run (unit, in.left, in.right);
    };
}

/** The equaliser alone with the fixture's band settings and the given band switches. */
UnitReference equaliserReference (bool paraEqOn, bool hpLpOn)
{
    // Argument order used for EqualiserState::update: the two band switches; band 1 frequency and
    // Q; band 2 frequency, gain and Q; band 3 frequency, gain and Q; band 4 frequency and Q. Bands
    // 1 and 4 take no gain.
    return unitReference<EqualiserState> ([paraEqOn, hpLpOn] (auto& u, const ChainFixture& f, double)
    {
        using namespace ParamIDs;
        u.update (paraEqOn, hpLpOn, f.value (fxPeq1Freq), f.value (fxPeq1Q), f.value (fxPeq2Freq),
                  f.value (fxPeq2Gain), f.value (fxPeq2Q), f.value (fxPeq3Freq), f.value (fxPeq3Gain),
                  f.value (fxPeq3Q), f.value (fxPeq4Freq), f.value (fxPeq4Q));
    });
}

/** Records the stages in the order they run, and optionally spoils the input of one stage at one sample. */
struct RecordingProbe : EffectsChain::StageProbe
{
    void beforeStage (EffectSlot slot, float& left, float& right) override
    {
        // Set to false in the long runs, where recording would push one slot per running stage per
        // sample over 216000 samples.
        if (recording)
            visited.push_back (slot);
        // The caller advances sample after each processEffectChain; the probe does not, so the
        // spoil hits exactly one sample of one stage. spoiledSample starts at -1, which a count
        // starting from 0 never reaches, so by default nothing is spoiled.
        if (slot == spoiledStage && sample == spoiledSample)
        {
            // Left and right get different bad values, NaN and positive infinity, so recovery is
            // checked for both kinds at once.
            left = badNan;
            right = badInf;
        }
    }

    bool recording = true;
    std::vector<EffectSlot> visited;
    EffectSlot spoiledStage = EffectSlot::chorus;
    long sample = 0, spoiledSample = -1;
};
} // namespace

//==============================================================================
TEST (EffectsChain, AllSwitchesOffIsAnExactIdentityExceptForNonFiniteSamples)
{
    ChainFixture f;
    f.switchAllOff();
    // With all fifteen switches off, the reported switches equal the default, so no slot runs.
    const auto enabled = f.update();
    EXPECT_EQ (enabled.on, EffectSwitches().on);

    RecordingProbe probe;
    f.chain->setStageProbe (&probe);

    // Noise at amplitude 2 exceeds full scale. Three extreme but finite values also go in at
    // indices 10 to 12: a huge one, a tiny negative one and the smallest denormal. Every sample
    // must come out bit for bit unchanged.
    auto in = noise (4800, 2.0f);
    in[10] = 1.0e30f;
    in[11] = -1.0e-30f;
    in[12] = std::numeric_limits<float>::denorm_min();
    const auto out = f.process (in, in, enabled);
    EXPECT_EQ (out.left, in);
    EXPECT_EQ (out.right, in);
    // The probe received no beforeStage call at all: with every switch off, the chain enters no
    // stage.
    EXPECT_TRUE (probe.visited.empty());

    // Even with no stage on, non-finite samples become zero channel by channel, while finite
    // samples pass unchanged: 0.5 in left, 0.25 in right, and -0.5 in right at the last index.
    const auto bad = f.process ({ badNan, badInf, -badInf, 0.5f }, { 0.25f, badNan, -badInf, -0.5f }, enabled);
    EXPECT_EQ (bad.left, (Signal { 0.0f, 0.0f, 0.0f, 0.5f }));
    EXPECT_EQ (bad.right, (Signal { 0.25f, 0.0f, 0.0f, -0.5f }));
}

TEST (EffectsChain, SwitchesFollowTheirParameters)
{
    struct Case { const juce::ParameterID* id; EffectSlot slot; };
    // Each enable parameter paired with the slot it must turn on; the two equaliser switches map
    // to the same slot.
    const Case cases[] = {
        { &ParamIDs::fxChorusEn, EffectSlot::chorus },     { &ParamIDs::fxDelayEn, EffectSlot::delay },
        { &ParamIDs::fxReverbEn, EffectSlot::reverb },     { &ParamIDs::fxDuckEn, EffectSlot::ducking },
        { &ParamIDs::fxLimEn, EffectSlot::limiter },       { &ParamIDs::fxDistEn, EffectSlot::distortion },
        { &ParamIDs::fxCompEn, EffectSlot::compressor },   { &ParamIDs::fxBitcrushEn, EffectSlot::bitcrusher },
        { &ParamIDs::fxPhaserEn, EffectSlot::phaser },     { &ParamIDs::fxParaEqEn, EffectSlot::equaliser },
        { &ParamIDs::fxPeqHpLpEn, EffectSlot::equaliser }, { &ParamIDs::fxTremEn, EffectSlot::tremolo },
        { &ParamIDs::fxFlangerEn, EffectSlot::flanger },   { &ParamIDs::fxExciterEn, EffectSlot::exciter },
        { &ParamIDs::fxWahEn, EffectSlot::wah },
    };

    ChainFixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id->getParamID());
        // Every case starts from all switches off, so the expected set is exactly one slot. A
        // parameter bound to the wrong slot, or to two slots, shows up here.
        f.switchAllOff();
        f.set (*c.id, 1.0f);
        EXPECT_EQ (f.update().on, only ({ c.slot }).on);
    }

    // The equaliser runs while either of its switches is on.
    f.switchAllOff();
    // Both on, then only the outer-band switch, then neither: the slot follows the logical or of
    // the two switches.
    f.set (ParamIDs::fxParaEqEn, 1.0f);
    f.set (ParamIDs::fxPeqHpLpEn, 1.0f);
    EXPECT_TRUE (f.update()[EffectSlot::equaliser]);
    f.set (ParamIDs::fxParaEqEn, 0.0f);
    EXPECT_TRUE (f.update()[EffectSlot::equaliser]);
    f.set (ParamIDs::fxPeqHpLpEn, 0.0f);
    EXPECT_FALSE (f.update()[EffectSlot::equaliser]);
}

TEST (EffectsChain, EachSwitchAloneKeepsSilenceSilentAndALoudInputFinite)
{
    // Separate seeds, 8 and 9, give left and right different noise, so a stage that mixes or swaps
    // the channels is exercised.
    const auto loudLeft = noise ((std::size_t) sr, 16.0f, 8);   // about +24 dBFS
    const auto loudRight = noise ((std::size_t) sr, 16.0f, 9);

    for (auto* id : switchParameters())
    {
        SCOPED_TRACE (id->getParamID());
        // A fresh fixture per switch, so state left over from another stage's run cannot hide a
        // difference.
        ChainFixture f;
        f.switchAllOff();
        f.set (*id, 1.0f);
        const auto enabled = f.update();

        // Silence runs first on a fresh chain. Every stage alone must output exact zero, not a
        // small offset or a noise floor.
        const auto quiet = f.process (silence (24000), silence (24000), enabled);
        EXPECT_EQ (peak (quiet.left), 0.0f);
        EXPECT_EQ (peak (quiet.right), 0.0f);

        // Then the loud noise runs on the same chain. The output must be finite and must not be
        // all zero.
        const auto loud = f.process (loudLeft, loudRight, enabled);
        EXPECT_TRUE (allFinite (loud.left));
        EXPECT_TRUE (allFinite (loud.right));
        EXPECT_GT (peak (loud.left), 0.0f);
    }
}

TEST (EffectsChain, EqualiserSlotRunsWhileEitherSwitchIsOnWithThatSwitchsBandsOnly)
{
    // Band 1 a high-pass at 800 Hz and band 4 a low-pass at 2 kHz; band 2 a +12 dB bell at 100 Hz and
    // band 3 a 0 dB bell. A 100 Hz tone shows which pair ran: +12 dB for the mid pair, about -36 dB for
    // the outer pair, both together about -24 dB, and nothing at all with both switches off.
    struct Case { bool paraEq, hpLp; double levelDb; };
    // Expected levels: 0 dB with both switches off, +12 dB from the mid bell alone, -36.1 dB from
    // the outer pair alone, and -24.1 dB, which is 12 - 36.1, with both, because the dB gains of
    // stages in series add.
    const Case cases[] = { { false, false, 0.0 }, { true, false, 12.0 }, { false, true, -36.1 }, { true, true, -24.1 } };

    // A tone amplitude of 0.1 keeps the +12 dB case at about 0.4, within full scale.
    const auto tone = sine (100.0, sr, 48000, 0.1f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mid " << c.paraEq << ", outer " << c.hpLp);
        ChainFixture f;
        f.switchAllOff();
        const Setting settings[] = {
            { &ParamIDs::fxParaEqEn, c.paraEq ? 1.0f : 0.0f }, { &ParamIDs::fxPeqHpLpEn, c.hpLp ? 1.0f : 0.0f },
            { &ParamIDs::fxPeq1Freq, 800.0f }, { &ParamIDs::fxPeq1Q, 0.707f }, { &ParamIDs::fxPeq4Freq, 2000.0f },
            { &ParamIDs::fxPeq4Q, 0.707f }, { &ParamIDs::fxPeq2Freq, 100.0f }, { &ParamIDs::fxPeq2Gain, 12.0f },
            { &ParamIDs::fxPeq2Q, 1.0f }, { &ParamIDs::fxPeq3Gain, 0.0f },
        };
        f.setAll (settings);

        const auto enabled = f.update();
        // The equaliser slot is on exactly when either switch is on; with both off, the switches
        // must equal the default.
        EXPECT_EQ (enabled.on, (c.paraEq || c.hpLp ? only ({ EffectSlot::equaliser }) : EffectSwitches()).on);

        const auto out = f.process (tone, tone, enabled);
        // Besides the level, the chain's output must equal, bit for bit, a fresh EqualiserState
        // given the same band switches. With both switches off, the tone must pass unchanged.
        const auto expected = (c.paraEq || c.hpLp) ? equaliserReference (c.paraEq, c.hpLp) (f, 120.0, { tone, tone })
                                                   : Stereo { tone, tone };
        EXPECT_EQ (out.left, expected.left);
        EXPECT_EQ (out.right, expected.right);

        // Measures the 100 Hz component over the second half second only, after the filters have
        // settled, and expresses it in dB relative to the 0.1 input amplitude.
        const auto levelDb = 20.0 * std::log10 (toneLevel (out.left, 24000, 24000, 100.0, sr) / 0.1);
        EXPECT_NEAR (levelDb, c.levelDb, 0.5);
    }
}

TEST (EffectsChain, DynamicsToneAndEqualiserStagesReadTheirOwnParameters)
{
    // Each stage, fed from parameters set away from their defaults, sounds exactly like its unit updated
    // by hand with those values in the documented argument order (a swapped or unbound parameter differs).
    using namespace ParamIDs;
    struct Case { const char* name; EffectSlot slot; std::vector<Setting> settings; UnitReference reference; };

    // Each case sets its enable parameter plus every parameter its stage reads, at values away
    // from the defaults. Swapping two arguments, or reading another stage's parameter, then
    // changes the output.
    const Case cases[] = {
        { "ducking", EffectSlot::ducking, { { &fxDuckEn, 1.0f }, { &fxDuckRate, 1.0f }, { &fxDuckDepth, 0.8f } },
          unitReference<DuckingState> ([] (auto& u, const ChainFixture& f, double tempo)
          {
              // The ducking unit takes the tempo as its first argument. The loop passes 90 BPM, so
              // a stage that ignored the tempo or assumed 120 would differ.
              u.update (tempo, f.value (fxDuckRate), f.value (fxDuckDepth));
          }) },
        { "compressor", EffectSlot::compressor,
          { { &fxCompEn, 1.0f }, { &fxCompThreshold, -30.0f }, { &fxCompRatio, 6.0f }, { &fxCompAttack, 2.0f },
            { &fxCompRelease, 300.0f }, { &fxCompMakeup, 5.0f }, { &fxCompSidechainHpf, 150.0f } },
          unitReference<CompressorState> ([] (auto& u, const ChainFixture& f, double)
          {
              u.update (f.value (fxCompThreshold), f.value (fxCompRatio), f.value (fxCompAttack),
                        f.value (fxCompRelease), f.value (fxCompMakeup), f.value (fxCompSidechainHpf));
          }) },
        { "limiter", EffectSlot::limiter,
          { { &fxLimEn, 1.0f }, { &fxLimThreshold, -20.0f }, { &fxLimCeiling, -2.0f }, { &fxLimGain, 9.0f } },
          unitReference<LimiterState> ([] (auto& u, const ChainFixture& f, double)
          {
              u.update (f.value (fxLimThreshold), f.value (fxLimCeiling), f.value (fxLimGain));
          }) },
        { "distortion", EffectSlot::distortion,
          { { &fxDistEn, 1.0f }, { &fxDistType, 2.0f }, { &fxDistDrive, 0.8f }, { &fxDistTone, 0.2f },
            { &fxDistMix, 0.7f }, { &fxDistAsymmetry, 0.4f } },
          unitReference<DistortionState> ([] (auto& u, const ChainFixture& f, double)
          {
              u.update (f.value (fxDistType), f.value (fxDistDrive), f.value (fxDistTone), f.value (fxDistMix),
                        f.value (fxDistAsymmetry));
          }) },
        { "exciter", EffectSlot::exciter,
          { { &fxExciterEn, 1.0f }, { &fxExciterFreq, 2500.0f }, { &fxExciterAmount, 0.9f }, { &fxExciterMix, 0.8f } },
          unitReference<ExciterState> ([] (auto& u, const ChainFixture& f, double)
          {
              u.update (f.value (fxExciterFreq), f.value (fxExciterAmount), f.value (fxExciterMix));
          }) },
        { "bitcrusher", EffectSlot::bitcrusher,
          { { &fxBitcrushEn, 1.0f }, { &fxBitcrushBits, 4.0f }, { &fxBitcrushRate, 0.6f }, { &fxBitcrushMix, 0.9f } },
          unitReference<BitcrusherState> ([] (auto& u, const ChainFixture& f, double)
          {
              u.update (f.value (fxBitcrushBits), f.value (fxBitcrushRate), f.value (fxBitcrushMix));
          }) },
        { "equaliser", EffectSlot::equaliser,
          { { &fxParaEqEn, 1.0f }, { &fxPeqHpLpEn, 1.0f }, { &fxPeq1Freq, 200.0f }, { &fxPeq1Q, 2.0f },
            { &fxPeq2Freq, 300.0f }, { &fxPeq2Gain, 9.0f }, { &fxPeq2Q, 3.0f }, { &fxPeq3Freq, 4000.0f },
            { &fxPeq3Gain, -9.0f }, { &fxPeq3Q, 0.5f }, { &fxPeq4Freq, 6000.0f }, { &fxPeq4Q, 2.5f } },
          equaliserReference (true, true) },
    };

    // Different noise and level per channel, 0.8 and 0.3, so a stage that swaps or merges the
    // channels fails the right-channel check.
    const Stereo in { noise (24000, 0.8f, 5), noise (24000, 0.3f, 6) };
    const double tempo = 90.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChainFixture f;
        f.switchAllOff();
        f.setAll (c.settings);
        // A fresh fixture per case, so the chain and the reference both start from a just-prepared
        // unit that has been updated once.
        EXPECT_EQ (f.update (tempo).on, only ({ c.slot }).on);

        const auto chained = f.process (in.left, in.right, only ({ c.slot }));
        const auto expected = c.reference (f, tempo, in);
        // The stage must actually change the signal; otherwise equality with the reference would
        // prove nothing.
        EXPECT_NE (chained.left, in.left);
        EXPECT_EQ (chained.left, expected.left);
        EXPECT_EQ (chained.right, expected.right);
    }
}

TEST (EffectsChain, SettingsFollowTheParametersWhileAnEffectIsOff)
{
    ChainFixture f;
    // The delay's settings are taken up by update even while its switch is off. At 120 BPM,
    // fxDelayTime 5 gives 1 s, which is 48000 samples, and 0 gives 0.125 s, which is 6000.
    f.set (ParamIDs::fxDelayEn, 0.0f);
    f.set (ParamIDs::fxDelayTime, 5.0f);   // "1/2"
    f.update (120.0);
    EXPECT_FLOAT_EQ (f.chain->delay.getDelaySamples(), 48000.0f);
    f.set (ParamIDs::fxDelayTime, 0.0f);   // "1/16"
    f.update (120.0);
    EXPECT_FLOAT_EQ (f.chain->delay.getDelaySamples(), 6000.0f);
}

//==============================================================================
TEST (EffectsChain, StagesRunInTheirFixedOrder)
{
    ChainFixture f;
    RecordingProbe probe;
    f.chain->setStageProbe (&probe);

    // One sample through allOn records the visiting order; the parameter switches play no part,
    // because processEffectChain uses the switches it is given.
    float l = 0.1f, r = 0.1f;
    f.chain->processEffectChain (l, r, allOn());
    EXPECT_EQ (probe.visited, (std::vector<EffectSlot> {
        EffectSlot::chorus, EffectSlot::flanger, EffectSlot::phaser, EffectSlot::delay, EffectSlot::reverb,
        EffectSlot::ducking, EffectSlot::distortion, EffectSlot::compressor, EffectSlot::wah, EffectSlot::tremolo,
        EffectSlot::exciter, EffectSlot::bitcrusher, EffectSlot::equaliser, EffectSlot::limiter }));

    probe.visited.clear();
    // Switches listed out of order still run in chain order, and stages that are off get no probe
    // call.
    f.chain->processEffectChain (l, r, only ({ EffectSlot::limiter, EffectSlot::tremolo, EffectSlot::chorus }));
    EXPECT_EQ (probe.visited, (std::vector<EffectSlot> { EffectSlot::chorus, EffectSlot::tremolo, EffectSlot::limiter }));
}

TEST (EffectsChain, EveryStageIsItsOwnEffectAndHearsTheStageBeforeIt)
{
    // A probe before each stage keeps what enters it. Driving each slot's record of a second, identical
    // chain with what entered that stage must give exactly what entered the next stage (the chain's
    // output after the last), and every stage must have changed the signal for this to tell anything.
    ChainFixture a, b;
    // Both fixtures get the same settings and the same update, so each of b's units starts in the
    // same state as its counterpart in a.
    for (auto* f : { &a, &b })
    {
        f->setAudibleSettings();
        f->update (120.0);
    }
    // a is updated a second time to read its switches. The per-sample comparisons below pass only
    // if a's stages still match b's after that second update.
    const auto enabled = a.update (120.0);
    ASSERT_EQ (enabled.on, allOn().on);

    CapturingProbe probe;
    a.chain->setStageProbe (&probe);
    // 0.2 s is 9600 samples, the span within which setAudibleSettings makes every stage audible.
    const auto n = (std::size_t) (0.2 * sr);
    const auto out = a.process (noise (n, 0.5f, 3), noise (n, 0.5f, 4), enabled);

    for (std::size_t k = 0; k < EffectsChain::chainOrder.size(); ++k)
    {
        const auto slot = EffectsChain::chainOrder[k];
        SCOPED_TRACE ((int) slot);
        const auto& in = probe.entering[(std::size_t) slot];
        // The output of stage k is what entered stage k + 1. For the last stage, the limiter, it
        // is the chain's output.
        const auto& next = k + 1 < EffectsChain::chainOrder.size()
                               ? probe.entering[(std::size_t) EffectsChain::chainOrder[k + 1]] : out;
        ASSERT_EQ (in.left.size(), n);
        // Every stage must change both channels; otherwise identical input and output would pass
        // the per-sample check trivially.
        EXPECT_NE (in.left, next.left);
        EXPECT_NE (in.right, next.right);

        // b's unit for this slot alone processes all n captured samples. If it matches a's stage
        // bit for bit, the chain wires this slot to this unit and feeds it only the previous
        // stage's output.
        const auto step = recordOf (slot);
        for (std::size_t i = 0; i < n; ++i)
        {
            auto l = in.left[i], r = in.right[i];
            step (*b.chain, l, r);
            ASSERT_EQ (l, next.left[i]) << i;
            ASSERT_EQ (r, next.right[i]) << i;
        }
    }
}

TEST (EffectsChain, EachStageHearsThePreviousStagesOutput)
{
    // A square tremolo at full depth silences the second half of each cycle; a delay before it keeps
    // its echoes inside that gate, a delay after it would not.
    ChainFixture f;
    f.switchAllOff();
    f.set (ParamIDs::fxTremEn, 1.0f);
    f.set (ParamIDs::fxTremShape, 2.0f);
    f.set (ParamIDs::fxTremDepth, 1.0f);
    f.set (ParamIDs::fxTremRate, 1.0f);        // gate open for the first 0.5 s of each second
    f.set (ParamIDs::fxDelayEn, 1.0f);
    f.set (ParamIDs::fxDelayTime, 3.0f);       // 0.5 s at 120 BPM
    f.set (ParamIDs::fxDelayFb, 0.0f);
    f.set (ParamIDs::fxDelayMix, 1.0f);
    const auto enabled = f.update (120.0);

    // The impulse at sample 100 falls in the open half. With feedback 0 the delay adds one echo
    // 24000 samples later, at 24100, which lies inside the closed half, so everything after sample
    // 100 must be exact zero.
    const auto out = f.process (impulse (48000, 100), impulse (48000, 100), enabled);
    EXPECT_EQ (out.left[100], 1.0f);
    EXPECT_EQ (peak (out.left, 101), 0.0f);   // the echo at 0.5 s lands in the closed gate
}

//==============================================================================
TEST (EffectsChain, RingsAreSizedFromTheSampleRate)
{
    struct Case { double rate; std::size_t chorus, flanger, delay, shimmer, preDelay; };
    // Ring lengths scale with the rate. At 48 kHz the chorus ring of 1920 samples is 0.04 s, the
    // flanger's 960 is 0.02 s, the delay's 120000 is 2.5 s, the shimmer's 8640 is 0.18 s and the
    // pre-delay's 12000 is 0.25 s. The other rows give the same durations at 44.1 and 96 kHz.
    const Case cases[] = {
        { 44100.0, 1764, 882, 110250, 7938, 11025 },
        { 48000.0, 1920, 960, 120000, 8640, 12000 },
        { 96000.0, 3840, 1920, 240000, 17280, 24000 },
    };

    // One chain is prepared three times in a row, so each later prepare must resize the rings
    // rather than keep the earlier lengths.
    EffectsChain chain;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        chain.prepareEffects (c.rate);
        EXPECT_EQ (chain.chorus.ringLength(), c.chorus);
        EXPECT_EQ (chain.flanger.ringLength(), c.flanger);
        EXPECT_EQ (chain.delay.ringLength(), c.delay);
        EXPECT_EQ (chain.reverb.shimmerRingLength(), c.shimmer);
        EXPECT_EQ (chain.reverb.preDelayRingLength(), c.preDelay);
    }
}

TEST (EffectsChain, UnpreparedStagesPassTheirInput)
{
    // Never prepared, so the chorus, flanger and delay have had no rate to size rings from. They
    // must return each sample exactly as given.
    EffectsChain chain;
    const auto in = noise (64);
    const EffectSwitches delayLines = only ({ EffectSlot::chorus, EffectSlot::flanger, EffectSlot::delay });
    Stereo out { in, in };
    for (std::size_t i = 0; i < in.size(); ++i)
        chain.processEffectChain (out.left[i], out.right[i], delayLines);
    EXPECT_EQ (out.left, in);
}

//==============================================================================
TEST (EffectTempo, NoteValuesInSecondsWithTheTempoRule)
{
    struct Case { double tempo; float rawChoice; float seconds; };
    // At 120 BPM a beat is 0.5 s, and choices 0 to 5 give 0.125, 0.25, 0.375, 0.5, 0.75 and 1 s,
    // that is 1/4, 1/2, 3/4, 1, 1.5 and 2 beats. At 20, 0 and -50 BPM choice 3 gives the 120 BPM
    // value of 0.5 s, while 21 BPM is used as given: 60/21 s. Choices are truncated (3.9 acts as
    // 3) and clamped (-2 acts as 0, 9 acts as 5).
    const Case cases[] = {
        { 120.0, 3.0f, 0.5f },  { 120.0, 0.0f, 0.125f }, { 120.0, 1.0f, 0.25f }, { 120.0, 2.0f, 0.375f },
        { 120.0, 4.0f, 0.75f }, { 120.0, 5.0f, 1.0f },   { 60.0, 5.0f, 2.0f },   { 30.0, 5.0f, 4.0f },
        { 20.0, 3.0f, 0.5f },   { 0.0, 3.0f, 0.5f },     { -50.0, 3.0f, 0.5f },  { 21.0, 3.0f, 60.0f / 21.0f },
        { 120.0, 3.9f, 0.5f },  { 120.0, -2.0f, 0.125f }, { 120.0, 9.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fx::noteValueSeconds (c.tempo, fx::noteValueIndex (c.rawChoice)), c.seconds)
            << c.tempo << " BPM, choice " << c.rawChoice;
}

TEST (EffectTempo, LfoSyncRates)
{
    struct Case { double tempo; float sync; float rawNote; float hz; };
    // Each rate is 1 / note length. At 120 BPM, choice 3 is 0.5 s, giving 2 Hz, and choice 2 is
    // 0.375 s, giving 2.667 Hz. At 15 BPM, choice 0 is 1 s, giving 1 Hz, so unlike the note-value
    // rule there is no tempo fallback here. At 1000 BPM, choice 0 would be 66.7 Hz and is held at
    // the 40 Hz top.
    const Case cases[] = {
        { 120.0, 1.0f, 3.0f, 2.0f },    // "1/4"
        { 120.0, 1.0f, 0.0f, 8.0f },    // "1/16"
        { 120.0, 1.0f, 5.0f, 1.0f },    // "1/2"
        { 120.0, 1.0f, 2.0f, 2.0f / 0.75f },
        { 15.0, 1.0f, 0.0f, 1.0f },     // low tempos are used as reported
        { 0.0, 1.0f, 3.0f, 0.01f },     // held at 0.01 Hz
        { 1000.0, 1.0f, 0.0f, 40.0f },  // held at 40 Hz
        { 120.0, 0.0f, 3.0f, 0.0f },    // sync off
        { 120.0, 0.5f, 3.0f, 0.0f },    // a switch counts as on only above 0.5
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " BPM, sync " << c.sync << ", note " << c.rawNote);
        // Each case is checked for both LFOs: whenever the other LFO's sync is 0, its rate must be
        // 0, so the two argument pairs cannot leak into each other.
        const auto rates = EffectsChain::computeLfoSyncRates (c.tempo, c.sync, c.rawNote, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ (rates.lfo1, c.hz);
        EXPECT_EQ (rates.lfo2, 0.0f);
        EXPECT_FLOAT_EQ (EffectsChain::computeLfoSyncRates (c.tempo, 0.0f, 0.0f, c.sync, c.rawNote).lfo2, c.hz);
    }

    // Read from the bound parameters.
    ChainFixture f;
    f.set (ParamIDs::lfoSync, 1.0f);
    f.set (ParamIDs::lfoSyncNote, 3.0f);
    f.set (ParamIDs::lfo2Sync, 1.0f);
    f.set (ParamIDs::lfo2SyncNote, 0.0f);
    // lfoSyncRates reads the four parameters from the bound tree. At 120 BPM note 3 gives 2 Hz and
    // note 0 gives 8 Hz, and turning sync off drops LFO 1 to 0.
    const auto rates = f.chain->lfoSyncRates (120.0);
    EXPECT_FLOAT_EQ (rates.lfo1, 2.0f);
    EXPECT_FLOAT_EQ (rates.lfo2, 8.0f);
    f.set (ParamIDs::lfoSync, 0.0f);
    EXPECT_EQ (f.chain->lfoSyncRates (120.0).lfo1, 0.0f);
}

TEST (EffectsChain, GainReductionMeterRisesAtOnceAndFallsByAThousandthPerSample)
{
    std::atomic<float> meter { 0.0f };
    // A larger reading replaces the meter at once (0 to 6). A smaller one only lets it fall by a
    // factor of 0.999 per call, so 6 becomes 5.994 rather than 0. A reading of 10 then jumps
    // straight up again.
    EffectsChain::publishGainReduction (meter, 6.0f);
    EXPECT_EQ (meter.load(), 6.0f);
    EffectsChain::publishGainReduction (meter, 0.0f);
    EXPECT_FLOAT_EQ (meter.load(), 5.994f);
    EffectsChain::publishGainReduction (meter, 10.0f);
    EXPECT_EQ (meter.load(), 10.0f);

    // 48000 calls at 0 take 10 down to 10 × 0.999^48000, about 1.4e-20, so after one second at 48
    // kHz the meter is effectively empty.
    for (int i = 0; i < 48000; ++i)
        EffectsChain::publishGainReduction (meter, 0.0f);
    EXPECT_NEAR (meter.load(), 10.0 * std::pow (0.999, 48000), 1e-6);
}

//==============================================================================
TEST (EffectsChain, ANonFiniteSampleEnteringAnyStageLeavesTheOutputFiniteAndTheChainRecovers)
{
    // 4.5 s of a 220 Hz sine at amplitude 0.5. The spoiled sample is at 0.5 s, and the last half
    // second, from 4.0 s on, must match a clean run to within 1% RMS.
    const auto in = sine (220.0, sr, (std::size_t) (4.5 * sr), 0.5f);
    const auto lastHalfSecond = (std::size_t) (4.0 * sr);

    // Once with the records as constructed, once with every stage audibly at work and the settings
    // refreshed every 512 samples, as block rendering does.
    for (const bool audible : { false, true })
    {
        SCOPED_TRACE (audible ? "audible settings, block updates" : "constructed settings");
        // Renders one chain with all slots on. The probe's sample counter is advanced here, after
        // each sample, so spoiledSample refers to the input index.
        const auto render = [&] (ChainFixture& f, RecordingProbe* probe)
        {
            if (audible)
                f.setAudibleSettings();
            f.chain->setStageProbe (probe);

            Stereo out { in, in };
            for (std::size_t i = 0; i < in.size(); ++i)
            {
                if (audible && i % 512 == 0)
                    f.update (120.0);
                f.chain->processEffectChain (out.left[i], out.right[i], allOn());
                if (probe != nullptr)
                    ++probe->sample;
            }
            return out;
        };

        // The reference runs without a probe. Its level over the last half second must be clearly
        // above zero; otherwise a chain silenced by the bad sample would also match.
        ChainFixture reference;
        const auto expected = render (reference, nullptr);
        const auto expectedLevel = rms (expected.left, lastHalfSecond, 24000);
        ASSERT_GT (expectedLevel, 0.05);

        for (const auto stage : EffectsChain::chainOrder)
        {
            SCOPED_TRACE ((int) stage);
            ChainFixture f;
            RecordingProbe probe;
            probe.recording = false;
            probe.spoiledStage = stage;
            // At sample 24000, 0.5 s in, the chosen stage's left input becomes NaN and its right
            // input becomes infinity.
            probe.spoiledSample = 24000;
            const auto out = render (f, &probe);

            // The whole output must be finite, including the samples right after the spoil, and
            // both channels must be back within 1% of the clean run's RMS.
            EXPECT_TRUE (allFinite (out.left));
            EXPECT_TRUE (allFinite (out.right));
            EXPECT_NEAR (rms (out.left, lastHalfSecond, 24000), expectedLevel, 0.01 * expectedLevel);
            EXPECT_NEAR (rms (out.right, lastHalfSecond, 24000), rms (expected.right, lastHalfSecond, 24000), 0.01 * expectedLevel);
        }
    }
}

TEST (EffectsChain, SwitchingAStageOffFreezesItAndSwitchingOnResumes)
{
    // Sample counts for the three phases: 30000 samples on, 20000 off, then 40000 on again.
    const std::size_t before = 30000, off = 20000, after = 40000;
    const auto in = noise (before + off + after, 0.5f, 7);

    for (const auto stage : EffectsChain::chainOrder)
    {
        SCOPED_TRACE ((int) stage);
        ChainFixture a, b;
        for (auto* f : { &a, &b })
        {
            // A delay feedback of 0.6 gives the delay a long-lived state, so anything it lost or
            // kept running while off would show after it resumes.
            f->set (ParamIDs::fxDelayFb, 0.6f);
            f->update (120.0);
        }
        const auto on = only ({ stage });

        // a: on, off (the input passes untouched), on again.
        Stereo outA { in, in };
        // a runs with the slot off for samples 30000 to 49999, by passing it an empty switch set
        // for those samples.
        for (std::size_t i = 0; i < in.size(); ++i)
            a.chain->processEffectChain (outA.left[i], outA.right[i], (i >= before && i < before + off) ? EffectSwitches() : on);

        // b: on all the time, without the samples that a played while it was off.
        Signal skipped (in.begin(), in.begin() + (long) before);
        skipped.insert (skipped.end(), in.begin() + (long) (before + off), in.end());
        const auto outB = b.process (skipped, skipped, on);

        for (std::size_t i = 0; i < before; ++i)
            ASSERT_EQ (outA.left[i], outB.left[i]) << i;
        // While its slot is off, a's left output is exactly the input.
        for (std::size_t i = before; i < before + off; ++i)
            ASSERT_EQ (outA.left[i], in[i]) << i;
        for (std::size_t i = 0; i < after; ++i)
        {
            // After resuming, sample 50000 + i of a equals sample 30000 + i of b, in both
            // channels.
            ASSERT_EQ (outA.left[before + off + i], outB.left[before + i]) << i;
            ASSERT_EQ (outA.right[before + off + i], outB.right[before + i]) << i;
        }
    }
}

TEST (EffectsChain, DelayEchoResumesAfterTheStageWasOff)
{
    ChainFixture f;
    f.set (ParamIDs::fxDelayTime, 3.0f);   // 24000 samples at 120 BPM
    f.set (ParamIDs::fxDelayFb, 0.0f);
    f.set (ParamIDs::fxDelayMix, 1.0f);
    f.update (120.0);

    // Impulse at sample 0, with the delay on until sample 10000. The echo is due at 24000, so it
    // is still in the ring when the slot goes off. Frozen from 10000 to 50000, the ring resumes
    // with 14000 samples left, so the only onset after sample 0 is 50000 + 14000 = 64000.
    const auto in = impulse (70000);
    Stereo out { in, in };
    for (std::size_t i = 0; i < in.size(); ++i)
        f.chain->processEffectChain (out.left[i], out.right[i],
                                     (i >= 10000 && i < 50000) ? EffectSwitches() : only ({ EffectSlot::delay }));

    EXPECT_EQ (onsets (out.left, 1), std::vector<std::size_t> { 64000 });
}

TEST (EffectsChain, ResetClearsRingsAndStartsLfosFromPhaseZero)
{
    // Every slot in turn, with pre-delay, shimmer and a slow bitcrusher rate giving the stages
    // state for a reset to clear.
    for (const auto stage : EffectsChain::chainOrder)
    {
        SCOPED_TRACE ((int) stage);
        ChainFixture used, fresh;
        for (auto* f : { &used, &fresh })
        {
            f->set (ParamIDs::fxReverbShimmer, 0.5f);
            f->set (ParamIDs::fxReverbPreDelay, 20.0f);
            f->set (ParamIDs::fxBitcrushRate, 0.9f);   // holds each sample for about 8
            f->update (120.0);
        }
        const auto on = only ({ stage });

        // One second of noise fills the rings and advances the LFOs before the reset.
        used.process (noise (48000), noise (48000, 1.0f, 2), on);
        used.chain->resetEffects();

        // After the reset, 4800 silent samples must come out exactly zero; any residue in a ring
        // would leak out here.
        const auto quiet = used.process (silence (4800), silence (4800), on);
        EXPECT_EQ (peak (quiet.left), 0.0f);
        EXPECT_EQ (peak (quiet.right), 0.0f);

        // Apart from the wah, whose cutoff is a setting that a reset keeps, the reset stage answers
        // exactly as a freshly prepared one.
        if (stage != EffectSlot::wah)
        {
            // The fresh chain runs the same 4800 silent samples first, so both chains are the same
            // number of samples past prepare or reset when the click arrives.
            fresh.process (silence (4800), silence (4800), on);
            const auto click = impulse (48000);
            // The two chains' left outputs for the click must be equal bit for bit.
            EXPECT_EQ (used.process (click, click, on).left, fresh.process (click, click, on).left);
        }
    }
}

TEST (EffectsChain, PublishedGainReductionsAreWhatTheStagesAppliedAndHoldWhileOff)
{
    // A steady 0.5 input (-6.02 dBFS). Compressor: threshold -30 dB, ratio 4, so (30 - 6.02) x 3/4 =
    // 17.98 dB. Limiter: threshold -12 dB, so (12 - 6.02) x 0.8333333 = 4.98 dB, the output staying
    // below the soft clip's knee.
    struct Case
    {
        const char* name;
        const juce::ParameterID* onSwitch;
        std::vector<Setting> settings;
        // Member pointers to the meter this case checks and to the other meter, which must stay 0
        // while only this case's stage runs.
        std::atomic<float> EffectsChain::* meter;
        std::atomic<float> EffectsChain::* otherMeter;
        double settledDb;
    };
    const Case cases[] = {
        { "compressor", &ParamIDs::fxCompEn,
          { { &ParamIDs::fxCompThreshold, -30.0f }, { &ParamIDs::fxCompRatio, 4.0f }, { &ParamIDs::fxCompAttack, 1.0f },
            { &ParamIDs::fxCompMakeup, 0.0f }, { &ParamIDs::fxCompSidechainHpf, 20.0f } },
          &EffectsChain::compressorGainReduction, &EffectsChain::limiterGainReduction, (30.0 - 6.0206) * 0.75 },
        { "limiter", &ParamIDs::fxLimEn,
          { { &ParamIDs::fxLimThreshold, -12.0f }, { &ParamIDs::fxLimCeiling, 0.0f }, { &ParamIDs::fxLimGain, 0.0f } },
          &EffectsChain::limiterGainReduction, &EffectsChain::compressorGainReduction, (12.0 - 6.0206) * 0.8333333 },
    };

    // Half a second of the steady level the expected values assume; every sample is the same, so
    // the reduction only rises.
    const Signal dc (24000, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChainFixture f;
        f.switchAllOff();
        f.setAll (c.settings);
        // The case's meter, reached through its member pointer on this fixture's chain.
        auto& meter = (*f.chain).*(c.meter);
        const auto& otherMeter = (*f.chain).*(c.otherMeter);

        // Off: nothing is published.
        f.process (dc, dc, f.update());
        // With the slot off, the meter keeps its initial 0.
        EXPECT_EQ (meter.load(), 0.0f);

        // On: the reduction rises steadily, so the meter shows at every sample the gain the stage applied.
        f.set (*c.onSwitch, 1.0f);
        const auto on = f.update();
        for (std::size_t i = 0; i < dc.size(); ++i)
        {
            auto l = dc[i], r = dc[i];
            f.chain->processEffectChain (l, r, on);
            // For each sample, the gain the stage applied, in dB, must equal the negated meter to
            // within 0.001 dB, so the meter, which rises at once, never lags. l must also equal r,
            // since both channels carry the same input.
            ASSERT_NEAR (20.0f * std::log10 (l / dc[i]), -meter.load(), 1.0e-3) << i;
            ASSERT_EQ (l, r);
        }
        const auto held = meter.load();
        // After half a second, the reduction must sit within 0.01 dB of settledDb.
        EXPECT_NEAR (held, c.settledDb, 0.01);
        EXPECT_EQ (otherMeter.load(), 0.0f);

        // Off again: the meter keeps its value whatever plays, and through a reset.
        f.set (*c.onSwitch, 0.0f);
        const auto off = f.update();
        // With the stage off, loud noise in left and silence in right, followed by a reset, must
        // leave the held value exactly as it was.
        f.process (noise (24000, 4.0f), silence (24000), off);
        f.chain->resetEffects();
        EXPECT_EQ (meter.load(), held);

        // On again after the reset, on silence: no reduction, so the meter falls by the meter law.
        f.set (*c.onSwitch, 1.0f);
        const auto quiet = f.process (silence (48000), silence (48000), f.update());
        EXPECT_EQ (peak (quiet.left), 0.0f);
        // Switched on again over silence, the stage applies no reduction, so each sample the meter
        // falls by a factor of 0.999; after 48000 samples it is held × 0.999^48000, close to 0.
        EXPECT_NEAR (meter.load(), held * std::pow (0.999, 48000), 1.0e-3 * held);
    }
}

TEST (EffectsChain, GainReductionsKeepTheirValuesThroughReset)
{
    EffectsChain chain;
    // A new chain starts both meters at 0. The reset below leaves the published value of 3 in
    // place.
    EXPECT_EQ (chain.compressorGainReduction.load(), 0.0f);
    EXPECT_EQ (chain.limiterGainReduction.load(), 0.0f);
    EffectsChain::publishGainReduction (chain.compressorGainReduction, 3.0f);
    chain.resetEffects();
    EXPECT_EQ (chain.compressorGainReduction.load(), 3.0f);
}

//==============================================================================
TEST (EffectsChain, TheProcessorOwnsBindsAndPreparesTheChain)
{
    TonvikAudioProcessor p;
    // The processor's meters are the chain's own atomics, the same objects by address.
    EXPECT_EQ (&p.compressorGainReduction, &p.effects.compressorGainReduction);
    EXPECT_EQ (&p.limiterGainReduction, &p.effects.limiterGainReduction);
    EXPECT_EQ (p.compressorGainReduction.load(), 0.0f);
    EXPECT_EQ (p.limiterGainReduction.load(), 0.0f);

    // prepareToPlay at 44.1 kHz reaches the chain: its delay ring has the 110250 samples the ring
    // table gives for that rate.
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.effects.delay.ringLength(), 110250u);

    // The wah switch, set on the processor's own tree, shows in the chain's switches, so the chain
    // is bound to that tree.
    testing_support::setParameter (p.parameters, ParamIDs::fxWahEn.getParamID(), 1.0f);
    EffectSwitches enabled;
    p.effects.updateEffectParameters (120.0, enabled);
    EXPECT_TRUE (enabled[EffectSlot::wah]);
    EXPECT_TRUE (enabled[EffectSlot::chorus]);   // on by default
    EXPECT_FALSE (enabled[EffectSlot::delay]);
    p.releaseResources();
}

TEST (EffectsChain, TheProcessorPlaysAChordThroughAllFourteenEffects)
{
    TonvikAudioProcessor p;
    // Every switch on, with thresholds low enough (-40 and -30 dB) that the chord drives both
    // dynamics stages into gain reduction.
    for (auto* id : switchParameters())
        testing_support::setParameter (p.parameters, id->getParamID(), 1.0f);
    testing_support::setParameter (p.parameters, ParamIDs::fxCompThreshold.getParamID(), -40.0f);
    testing_support::setParameter (p.parameters, ParamIDs::fxLimThreshold.getParamID(), -30.0f);

    std::vector<testing_support::TimedMidi> chord;
    for (const int note : { 48, 52, 55, 59 })
        chord.push_back ({ 0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
    // Renders the four-note chord through the processor; the output must be finite and above 0.01,
    // and both meters must show some reduction.
    const auto out = testing_support::renderOffline (p, chord, 48000);

    EffectSwitches enabled;
    p.effects.updateEffectParameters (120.0, enabled);
    EXPECT_EQ (enabled.on, allOn().on);
    EXPECT_TRUE (testing_support::allFinite (out));
    EXPECT_GT (testing_support::peakOf (out), 0.01f);
    EXPECT_GT (p.compressorGainReduction.load(), 0.0f);
    EXPECT_GT (p.limiterGainReduction.load(), 0.0f);
    p.releaseResources();
}

TEST (EffectsChain, RestsOnlyOnceTheRingsOfTheStagesSwitchedOnHaveEmptied)
{
    // Flushing denormals to zero, as block rendering runs, lets decaying tails reach exact zero,
    // so resting can be reached.
    const juce::ScopedNoDenormals noDenormals;

    // A click, then silence: what a stage holds back in its rings still comes out.
    using Settings = std::vector<std::pair<const juce::ParameterID*, float>>;
    struct Case { const char* name; EffectSlot slot; Settings settings; double heardFromSeconds; };
    const Case cases[] {
        { "reverb, 200 ms pre-delay", EffectSlot::reverb,
          { { &ParamIDs::fxReverbPreDelay, 200.0f }, { &ParamIDs::fxReverbMix, 1.0f } }, 0.2 },
        { "delay, its longest time", EffectSlot::delay,
          { { &ParamIDs::fxDelayTime, 5.0f }, { &ParamIDs::fxDelayFb, 0.0f }, { &ParamIDs::fxDelayMix, 1.0f } }, 1.0 },
    };

    for (const auto& c : cases)
    {
        ChainFixture f;
        f.setAll (c.settings);
        f.update();
        const auto enabled = only ({ c.slot });

        // A 3 s click. Each case must still be heard after its hold-back time: 0.2 s for the
        // pre-delay, and 1 s for delay time 5 at 120 BPM, which is 48000 samples.
        auto click = silence ((std::size_t) (3 * sr));
        click[0] = 1.0f;
        const auto out = f.process (click, click, enabled);
        // The peak from the hold-back time onward must exceed 0.001, so the chain must not rest
        // and drop the tail while a ring still holds the click.
        EXPECT_GT (peak (Signal (out.left.begin() + (std::ptrdiff_t) (c.heardFromSeconds * sr), out.left.end())), 1.0e-3f) << c.name;
    }

    // The default stages (chorus, reverb, equaliser) hold half a second at most: a fresh chain rests soon.
    ChainFixture f;
    // A fresh chain with its default switches; 0.6 s of silence, 28800 samples, must be enough for
    // it to rest.
    const auto defaults = f.update();
    f.process (silence ((std::size_t) (0.6 * sr)), silence ((std::size_t) (0.6 * sr)), defaults);
    EXPECT_TRUE (f.chain->isResting());
}

TEST (EffectsChain, RestsAfterItsTailHasDiedAwayAndWakesOnSoundOrASwitch)
{
    const juce::ScopedNoDenormals noDenormals;   // as block rendering runs it
    ChainFixture f;
    // Feedback 0 gives the delay a single echo, so its tail ends one delay time after the burst.
    f.set (ParamIDs::fxDelayFb, 0.0f);
    f.update();
    const auto enabled = only ({ EffectSlot::delay, EffectSlot::chorus });

    // A burst, then silence: while the echo sounds (and for the longest ring after) every stage runs.
    f.process (Signal (2400, 0.5f), Signal (2400, 0.5f), enabled);
    const auto tail = f.process (Signal (48000, 0.0f), Signal (48000, 0.0f), enabled);
    EXPECT_GT (peak (tail.left), 0.0f) << "the echo is heard";
    EXPECT_FALSE (f.chain->isResting());

    // Four more seconds of silence bring the chain to rest.
    f.process (Signal (48000 * 4, 0.0f), Signal (48000 * 4, 0.0f), enabled);
    EXPECT_TRUE (f.chain->isResting());

    // Sound wakes it at once, and the first sample is processed like any other.
    float l = 0.25f, r = 0.25f;
    // One sample of 0.25 ends the rest at once, and the stages also process that same sample, so
    // it no longer equals 0.25.
    f.chain->processEffectChain (l, r, enabled);
    EXPECT_FALSE (f.chain->isResting());
    EXPECT_NE (l, 0.25f) << "the chain's stages ran on the sample";

    // A new switch setting wakes it too.
    f.process (Signal (48000 * 4, 0.0f), Signal (48000 * 4, 0.0f), enabled);
    ASSERT_TRUE (f.chain->isResting());
    float a = 0.0f, b = 0.0f;
    // A silent sample with a switch set the chain has not been running, distortion alone, wakes it
    // as well.
    f.chain->processEffectChain (a, b, only ({ EffectSlot::distortion }));
    EXPECT_FALSE (f.chain->isResting());
}

//==============================================================================
namespace
{
/** The settings the chain reads besides its switches, except those that hold a tail for long (the
    reverb's freeze and size, the feedbacks), so the chain comes to rest in a test's silence. */
std::vector<juce::String> effectSettingIds()
{
    // Strings for tree.getParameter in the block-path test, which changes randomly picked ones
    // among these.
    std::vector<juce::String> ids;
    for (const auto* id : { &ParamIDs::fxChorusRate, &ParamIDs::fxChorusDepth, &ParamIDs::fxChorusMix,
                            &ParamIDs::fxDelayTime, &ParamIDs::fxDelayMix, &ParamIDs::fxDelayLowCut,
                            &ParamIDs::fxDelayHighCut, &ParamIDs::fxDelayPingPong,
                            &ParamIDs::fxReverbMix, &ParamIDs::fxReverbDamping, &ParamIDs::fxReverbWidth,
                            &ParamIDs::fxReverbShimmer, &ParamIDs::fxReverbPreDelay,
                            &ParamIDs::fxTremRate, &ParamIDs::fxTremDepth, &ParamIDs::fxTremStereo, &ParamIDs::fxTremShape,
                            &ParamIDs::fxFlangerRate, &ParamIDs::fxFlangerDepth, &ParamIDs::fxFlangerMix,
                            &ParamIDs::fxExciterFreq, &ParamIDs::fxExciterAmount, &ParamIDs::fxExciterMix,
                            &ParamIDs::fxWahSens, &ParamIDs::fxWahMin, &ParamIDs::fxWahRange, &ParamIDs::fxWahReso, &ParamIDs::fxWahMix,
                            &ParamIDs::fxDuckRate, &ParamIDs::fxDuckDepth,
                            &ParamIDs::fxLimThreshold, &ParamIDs::fxLimCeiling, &ParamIDs::fxLimGain,
                            &ParamIDs::fxDistType, &ParamIDs::fxDistDrive, &ParamIDs::fxDistTone, &ParamIDs::fxDistMix, &ParamIDs::fxDistAsymmetry,
                            &ParamIDs::fxCompThreshold, &ParamIDs::fxCompRatio, &ParamIDs::fxCompAttack, &ParamIDs::fxCompRelease,
                            &ParamIDs::fxCompMakeup, &ParamIDs::fxCompSidechainHpf,
                            &ParamIDs::fxPeq1Freq, &ParamIDs::fxPeq1Q, &ParamIDs::fxPeq2Freq, &ParamIDs::fxPeq2Gain, &ParamIDs::fxPeq2Q,
                            &ParamIDs::fxPeq3Freq, &ParamIDs::fxPeq3Gain, &ParamIDs::fxPeq3Q, &ParamIDs::fxPeq4Freq, &ParamIDs::fxPeq4Q,
                            &ParamIDs::fxBitcrushBits, &ParamIDs::fxBitcrushRate, &ParamIDs::fxBitcrushMix,
                            &ParamIDs::fxPhaserRate, &ParamIDs::fxPhaserDepth, &ParamIDs::fxPhaserMix })
        ids.push_back (id->getParamID());
    return ids;
}

bool sameBits (float a, float b)
{
    // Compares the object bytes, so +0 and -0 differ, and, unlike ==, a NaN equals another NaN
    // with the same bit pattern.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Noise bursts (with a few non-finite and exactly silent samples) between silences long enough for
    every stage's tail to die away and the chain to rest. */
Signal burstsAndSilences (unsigned seed)
{
    Signal s;
    // Appends a copy of a part to the end of s.
    const auto append = [&s] (const Signal& part) { s.insert (s.end(), part.begin(), part.end()); };

    // 0.3 s of noise, 5 s of silence, a 0.2 s burst at 1.5 with NaN at index 100, infinity at 2000
    // and 300 zeros from 3000, then 0.6 s of silence and a quiet 0.2 s of noise: 6.3 s, or 302400
    // samples, in all.
    append (noise ((std::size_t) (0.3 * sr), 0.8f, seed));
    append (silence ((std::size_t) (5.0 * sr)));
    auto burst = noise ((std::size_t) (0.2 * sr), 1.5f, seed + 1);
    burst[100] = badNan;
    burst[2000] = badInf;
    std::fill (burst.begin() + 3000, burst.begin() + 3300, 0.0f);
    append (burst);
    append (silence ((std::size_t) (0.6 * sr)));
    append (noise ((std::size_t) (0.2 * sr), 0.3f, seed + 2));
    return s;
}
} // namespace

TEST (EffectsChain, BlockPathIsBitIdenticalToTheSampleBySamplePath)
{
    const juce::ScopedNoDenormals noDenormals;   // as block rendering runs it

    // Each case starts from the default settings; "all fourteen" from settings at which every stage is heard.
    enum class Start { defaults, audible, switchesBelow };
    // The reverb's and the delay's tails and the compressor's and limiter's meters take longer than the test's silences to
    // reach exact zero, so only the other cases come to rest (and wake) within the input.
    struct Case { const char* name; Start start; std::vector<const juce::ParameterID*> switchesOn; bool rests; };
    // rests marks the cases whose stages go quiet within the silences. The other cases keep
    // ringing or metering and need only agree with the per-sample chain on isResting.
    const Case cases[] {
        { "all fourteen", Start::audible, {}, false },
        { "the default switches", Start::defaults, {}, false },
        { "none", Start::switchesBelow, {}, true },
        { "delay and reverb", Start::switchesBelow, { &ParamIDs::fxDelayEn, &ParamIDs::fxReverbEn }, false },
        { "compressor and limiter with their meters", Start::switchesBelow, { &ParamIDs::fxCompEn, &ParamIDs::fxLimEn }, false },
        { "delay", Start::switchesBelow, { &ParamIDs::fxDelayEn }, false },
        { "ducking", Start::switchesBelow, { &ParamIDs::fxDuckEn }, true },
        { "modulation", Start::switchesBelow, { &ParamIDs::fxChorusEn, &ParamIDs::fxFlangerEn, &ParamIDs::fxPhaserEn,
                                                &ParamIDs::fxTremEn, &ParamIDs::fxWahEn }, true },
        { "colour", Start::switchesBelow, { &ParamIDs::fxDistEn, &ParamIDs::fxExciterEn, &ParamIDs::fxBitcrushEn,
                                            &ParamIDs::fxParaEqEn, &ParamIDs::fxPeqHpLpEn }, true },
    };

    const auto settingIds = effectSettingIds();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChainFixture bySample, byBlock;

        // Both chains get identical settings, so any difference below comes from processing by
        // block.
        for (auto* f : { &bySample, &byBlock })
        {
            if (c.start == Start::audible)
                f->setAudibleSettings();

            if (c.start == Start::switchesBelow)
            {
                f->switchAllOff();
                for (auto* id : c.switchesOn)
                    f->set (*id, 1.0f);
            }
        }

        const auto in = burstsAndSilences (11);
        // Right is different noise, zeroed wherever left is exactly zero, so both channels are
        // silent in the silences. A NaN or infinity in left is not zero, so right keeps its noise
        // there.
        Stereo expected { in, noise (in.size(), 0.5f, 5) }, actual;
        for (std::size_t i = 0; i < in.size(); ++i)
            if (in[i] == 0.0f)
                expected.right[i] = 0.0f;   // the silences silent in both channels
        actual = expected;

        // A fixed seed makes block lengths, setting changes and tempos repeat from run to run, and
        // both chains take the same draws each block.
        std::mt19937 rng (1234);
        std::uniform_int_distribution<int> blockLength (1, 700);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        bool rested = false;

        for (std::size_t start = 0; start < in.size();)
        {
            // Block lengths run from 1 to 700 samples, with the last block cut to what is left of
            // the input.
            const auto n = std::min ((std::size_t) blockLength (rng), in.size() - start);

            // A few settings move at about every other block, in both chains alike.
            if (rng() % 2 == 0)
                for (int k = 0; k < 3; ++k)
                {
                    // Three randomly picked settings get the same random normalised value on both
                    // trees; the same ID may come up more than once.
                    const auto& id = settingIds[rng() % settingIds.size()];
                    const auto normalised = unit (rng);
                    for (auto* f : { &bySample, &byBlock })
                        f->tree.getParameter (id)->setValueNotifyingHost (normalised);
                }

            // The tempo is 90, 120 or 150 BPM for each block, and both updates must report the
            // same switches.
            const auto tempo = 90.0 + (double) (rng() % 3) * 30.0;
            const auto enabled = bySample.update (tempo);
            ASSERT_EQ (byBlock.update (tempo).on, enabled.on);

            for (std::size_t i = start; i < start + n; ++i)
                bySample.chain->processEffectChain (expected.left[i], expected.right[i], enabled);
            // The block path processes the same span, in place.
            byBlock.chain->processEffectBlock (actual.left.data() + start, actual.right.data() + start, (int) n, enabled);

            for (std::size_t i = start; i < start + n; ++i)
            {
                // Bitwise equality per sample, so even a -0 against a +0, or a single rounding
                // difference, fails.
                ASSERT_TRUE (sameBits (actual.left[i], expected.left[i])) << "sample " << i << ": " << actual.left[i] << " vs " << expected.left[i];
                ASSERT_TRUE (sameBits (actual.right[i], expected.right[i])) << "sample " << i << ": " << actual.right[i] << " vs " << expected.right[i];
            }
            // At the end of every block, the resting state and both meters must also agree with
            // the per-sample chain.
            ASSERT_EQ (byBlock.chain->isResting(), bySample.chain->isResting()) << "block ending at " << start + n;
            ASSERT_TRUE (sameBits (byBlock.chain->compressorGainReduction.load(), bySample.chain->compressorGainReduction.load()));
            ASSERT_TRUE (sameBits (byBlock.chain->limiterGainReduction.load(), bySample.chain->limiterGainReduction.load()));

            // Remembers whether the chain rested at the end of any block, for the cases marked
            // rests.
            rested = rested || bySample.chain->isResting();
            start += n;
        }

        if (c.rests)
            EXPECT_TRUE (rested) << "the silences are long enough for the chain to rest";
        // The chain must have passed sound, so the agreement is not just between two silent
        // outputs.
        EXPECT_GT (peak (expected.left), 0.1f) << "the chain passed sound";
    }
}

TEST (EffectsChain, BlockPathReportsARunThatRestedThroughout)
{
    const juce::ScopedNoDenormals noDenormals;
    ChainFixture f;
    const auto enabled = f.update();

    // Blocks of 256 samples, silent in both channels.
    Signal left (256, 0.0f), right (256, 0.0f);
    // processEffectBlock returns true only for a block run entirely while resting, and a fresh
    // chain is not resting yet.
    EXPECT_FALSE (f.chain->processEffectBlock (left.data(), right.data(), 256, enabled)) << "a fresh chain runs its stages";

    // Up to 200 silent blocks, 51200 samples or about 1.07 s, for the chain to come to rest.
    for (int block = 0; block < 200 && ! f.chain->isResting(); ++block)
        f.chain->processEffectBlock (left.data(), right.data(), 256, enabled);
    ASSERT_TRUE (f.chain->isResting());

    // Negative zero in left: while resting, the block comes out as +0 and the call reports true.
    left.assign (256, -0.0f);
    EXPECT_TRUE (f.chain->processEffectBlock (left.data(), right.data(), 256, enabled));
    for (const auto x : left)
        EXPECT_TRUE (sameBits (x, 0.0f)) << "silence leaves as +0";

    // One sample of sound inside the block makes the call report false and leaves the chain awake.
    left[100] = 0.25f;
    EXPECT_FALSE (f.chain->processEffectBlock (left.data(), right.data(), 256, enabled)) << "sound wakes it inside the run";
    EXPECT_FALSE (f.chain->isResting());
}
