// The effects chain as block rendering drives it: switches from the parameters, the fixed order of the
// stages, ring sizes, tempo rules, the meters, and what happens to bad samples, switching and reset.

#include "engine/effects/EffectsChain.h"
#include "engine/TonvikAudioProcessor.h"
#include "parameters/ParameterLayout.h"
#include "support/TestHelpers.h"
#include "EffectTestSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace effect_test;

namespace
{
constexpr double sr = 48000.0;
constexpr float badNan = std::numeric_limits<float>::quiet_NaN();
constexpr float badInf = std::numeric_limits<float>::infinity();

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

/** A parameter state with the product's layout and a chain bound to it. */
struct ChainFixture
{
    struct DummyProcessor : juce::AudioProcessor
    {
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    ChainFixture() : tree (processor, nullptr, "QX1", createParameterLayout())
    {
        chain->bind (tree);
        chain->prepareEffects (sr);
    }

    void set (const juce::ParameterID& id, float plainValue)
    {
        testing_support::setParameter (tree, id.getParamID(), plainValue);
    }

    void switchAllOff()
    {
        for (auto* id : switchParameters())
            set (*id, 0.0f);
    }

    EffectSwitches update (double tempo = 120.0)
    {
        EffectSwitches enabled;
        chain->updateEffectParameters (tempo, enabled);
        return enabled;
    }

    /** Runs the chain over a stereo signal with fixed switches. */
    Stereo process (const Signal& left, const Signal& right, const EffectSwitches& enabled)
    {
        Stereo out { left, right };
        for (std::size_t i = 0; i < left.size(); ++i)
            chain->processEffectChain (out.left[i], out.right[i], enabled);
        return out;
    }

    DummyProcessor processor;
    juce::AudioProcessorValueTreeState tree;
    std::unique_ptr<EffectsChain> chain = std::make_unique<EffectsChain>();
};

EffectSwitches only (std::initializer_list<EffectSlot> slots)
{
    EffectSwitches s;
    for (auto slot : slots)
        s[slot] = true;
    return s;
}

EffectSwitches allOn()
{
    EffectSwitches s;
    s.on.fill (true);
    return s;
}

// The stages implemented here (the others pass their input until their units arrive).
const EffectSlot ownStages[] = { EffectSlot::chorus, EffectSlot::flanger, EffectSlot::phaser, EffectSlot::delay,
                                 EffectSlot::reverb, EffectSlot::wah, EffectSlot::tremolo };

/** Records the stages in the order they run, and optionally spoils the input of one stage at one sample. */
struct RecordingProbe : EffectsChain::StageProbe
{
    void beforeStage (EffectSlot slot, float& left, float& right) override
    {
        if (recording)
            visited.push_back (slot);
        if (slot == spoiledStage && sample == spoiledSample)
        {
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
    const auto enabled = f.update();
    EXPECT_EQ (enabled.on, EffectSwitches().on);

    RecordingProbe probe;
    f.chain->setStageProbe (&probe);

    auto in = noise (4800, 2.0f);
    in[10] = 1.0e30f;
    in[11] = -1.0e-30f;
    in[12] = std::numeric_limits<float>::denorm_min();
    const auto out = f.process (in, in, enabled);
    EXPECT_EQ (out.left, in);
    EXPECT_EQ (out.right, in);
    EXPECT_TRUE (probe.visited.empty());

    const auto bad = f.process ({ badNan, badInf, -badInf, 0.5f }, { 0.25f, badNan, -badInf, -0.5f }, enabled);
    EXPECT_EQ (bad.left, (Signal { 0.0f, 0.0f, 0.0f, 0.5f }));
    EXPECT_EQ (bad.right, (Signal { 0.25f, 0.0f, 0.0f, -0.5f }));
}

TEST (EffectsChain, SwitchesFollowTheirParameters)
{
    struct Case { const juce::ParameterID* id; EffectSlot slot; };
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
        f.switchAllOff();
        f.set (*c.id, 1.0f);
        EXPECT_EQ (f.update().on, only ({ c.slot }).on);
    }

    // The equaliser runs while either of its switches is on.
    f.switchAllOff();
    f.set (ParamIDs::fxParaEqEn, 1.0f);
    f.set (ParamIDs::fxPeqHpLpEn, 1.0f);
    EXPECT_TRUE (f.update()[EffectSlot::equaliser]);
    f.set (ParamIDs::fxParaEqEn, 0.0f);
    EXPECT_TRUE (f.update()[EffectSlot::equaliser]);
    f.set (ParamIDs::fxPeqHpLpEn, 0.0f);
    EXPECT_FALSE (f.update()[EffectSlot::equaliser]);
}

TEST (EffectsChain, SettingsFollowTheParametersWhileAnEffectIsOff)
{
    ChainFixture f;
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

    float l = 0.1f, r = 0.1f;
    f.chain->processEffectChain (l, r, allOn());
    EXPECT_EQ (probe.visited, (std::vector<EffectSlot> {
        EffectSlot::chorus, EffectSlot::flanger, EffectSlot::phaser, EffectSlot::delay, EffectSlot::reverb,
        EffectSlot::ducking, EffectSlot::distortion, EffectSlot::compressor, EffectSlot::wah, EffectSlot::tremolo,
        EffectSlot::exciter, EffectSlot::bitcrusher, EffectSlot::equaliser, EffectSlot::limiter }));

    probe.visited.clear();
    f.chain->processEffectChain (l, r, only ({ EffectSlot::limiter, EffectSlot::tremolo, EffectSlot::chorus }));
    EXPECT_EQ (probe.visited, (std::vector<EffectSlot> { EffectSlot::chorus, EffectSlot::tremolo, EffectSlot::limiter }));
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

    const auto out = f.process (impulse (48000, 100), impulse (48000, 100), enabled);
    EXPECT_EQ (out.left[100], 1.0f);
    EXPECT_EQ (peak (out.left, 101), 0.0f);   // the echo at 0.5 s lands in the closed gate
}

//==============================================================================
TEST (EffectsChain, RingsAreSizedFromTheSampleRate)
{
    struct Case { double rate; std::size_t chorus, flanger, delay, shimmer, preDelay; };
    const Case cases[] = {
        { 44100.0, 1764, 882, 110250, 7938, 11025 },
        { 48000.0, 1920, 960, 120000, 8640, 12000 },
        { 96000.0, 3840, 1920, 240000, 17280, 24000 },
    };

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
    const auto rates = f.chain->lfoSyncRates (120.0);
    EXPECT_FLOAT_EQ (rates.lfo1, 2.0f);
    EXPECT_FLOAT_EQ (rates.lfo2, 8.0f);
    f.set (ParamIDs::lfoSync, 0.0f);
    EXPECT_EQ (f.chain->lfoSyncRates (120.0).lfo1, 0.0f);
}

TEST (EffectsChain, GainReductionMeterRisesAtOnceAndFallsByAThousandthPerSample)
{
    std::atomic<float> meter { 0.0f };
    EffectsChain::publishGainReduction (meter, 6.0f);
    EXPECT_EQ (meter.load(), 6.0f);
    EffectsChain::publishGainReduction (meter, 0.0f);
    EXPECT_FLOAT_EQ (meter.load(), 5.994f);
    EffectsChain::publishGainReduction (meter, 10.0f);
    EXPECT_EQ (meter.load(), 10.0f);

    for (int i = 0; i < 48000; ++i)
        EffectsChain::publishGainReduction (meter, 0.0f);
    EXPECT_NEAR (meter.load(), 10.0 * std::pow (0.999, 48000), 1e-6);
}

//==============================================================================
TEST (EffectsChain, ANonFiniteSampleEnteringAnyStageLeavesTheOutputFiniteAndTheChainRecovers)
{
    const auto in = sine (220.0, sr, (std::size_t) (4.5 * sr), 0.5f);
    const auto lastHalfSecond = (std::size_t) (4.0 * sr);

    ChainFixture reference;
    const auto expected = reference.process (in, in, allOn());
    const auto expectedLevel = rms (expected.left, lastHalfSecond, 24000);
    ASSERT_GT (expectedLevel, 0.05);

    for (const auto stage : EffectsChain::chainOrder)
    {
        SCOPED_TRACE ((int) stage);
        ChainFixture f;
        RecordingProbe probe;
        probe.recording = false;
        probe.spoiledStage = stage;
        probe.spoiledSample = 24000;
        f.chain->setStageProbe (&probe);

        Stereo out { in, in };
        for (std::size_t i = 0; i < in.size(); ++i, ++probe.sample)
            f.chain->processEffectChain (out.left[i], out.right[i], allOn());

        EXPECT_TRUE (allFinite (out.left));
        EXPECT_TRUE (allFinite (out.right));
        EXPECT_NEAR (rms (out.left, lastHalfSecond, 24000), expectedLevel, 0.01 * expectedLevel);
        EXPECT_NEAR (rms (out.right, lastHalfSecond, 24000), rms (expected.right, lastHalfSecond, 24000), 0.01 * expectedLevel);
    }
}

TEST (EffectsChain, SwitchingAStageOffFreezesItAndSwitchingOnResumes)
{
    const std::size_t before = 30000, off = 20000, after = 40000;
    const auto in = noise (before + off + after, 0.5f, 7);

    for (const auto stage : ownStages)
    {
        SCOPED_TRACE ((int) stage);
        ChainFixture a, b;
        for (auto* f : { &a, &b })
        {
            f->set (ParamIDs::fxDelayFb, 0.6f);
            f->update (120.0);
        }
        const auto on = only ({ stage });

        // a: on, off (the input passes untouched), on again.
        Stereo outA { in, in };
        for (std::size_t i = 0; i < in.size(); ++i)
            a.chain->processEffectChain (outA.left[i], outA.right[i], (i >= before && i < before + off) ? EffectSwitches() : on);

        // b: on all the time, without the samples that a played while it was off.
        Signal skipped (in.begin(), in.begin() + (long) before);
        skipped.insert (skipped.end(), in.begin() + (long) (before + off), in.end());
        const auto outB = b.process (skipped, skipped, on);

        for (std::size_t i = 0; i < before; ++i)
            ASSERT_EQ (outA.left[i], outB.left[i]) << i;
        for (std::size_t i = before; i < before + off; ++i)
            ASSERT_EQ (outA.left[i], in[i]) << i;
        for (std::size_t i = 0; i < after; ++i)
        {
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

    const auto in = impulse (70000);
    Stereo out { in, in };
    for (std::size_t i = 0; i < in.size(); ++i)
        f.chain->processEffectChain (out.left[i], out.right[i],
                                     (i >= 10000 && i < 50000) ? EffectSwitches() : only ({ EffectSlot::delay }));

    EXPECT_EQ (onsets (out.left, 1), std::vector<std::size_t> { 64000 });
}

TEST (EffectsChain, ResetClearsRingsAndStartsLfosFromPhaseZero)
{
    for (const auto stage : ownStages)
    {
        SCOPED_TRACE ((int) stage);
        ChainFixture used, fresh;
        for (auto* f : { &used, &fresh })
        {
            f->set (ParamIDs::fxReverbShimmer, 0.5f);
            f->set (ParamIDs::fxReverbPreDelay, 20.0f);
            f->update (120.0);
        }
        const auto on = only ({ stage });

        used.process (noise (48000), noise (48000, 1.0f, 2), on);
        used.chain->resetEffects();

        const auto quiet = used.process (silence (4800), silence (4800), on);
        EXPECT_EQ (peak (quiet.left), 0.0f);
        EXPECT_EQ (peak (quiet.right), 0.0f);

        // Apart from the wah, whose cutoff is a setting that a reset keeps, the reset stage answers
        // exactly as a freshly prepared one.
        if (stage != EffectSlot::wah)
        {
            fresh.process (silence (4800), silence (4800), on);
            const auto click = impulse (48000);
            EXPECT_EQ (used.process (click, click, on).left, fresh.process (click, click, on).left);
        }
    }
}

TEST (EffectsChain, GainReductionsKeepTheirValuesThroughReset)
{
    EffectsChain chain;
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
    EXPECT_EQ (&p.compressorGainReduction, &p.effects.compressorGainReduction);
    EXPECT_EQ (&p.limiterGainReduction, &p.effects.limiterGainReduction);
    EXPECT_EQ (p.compressorGainReduction.load(), 0.0f);
    EXPECT_EQ (p.limiterGainReduction.load(), 0.0f);

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.effects.delay.ringLength(), 110250u);

    testing_support::setParameter (p.parameters, ParamIDs::fxWahEn.getParamID(), 1.0f);
    EffectSwitches enabled;
    p.effects.updateEffectParameters (120.0, enabled);
    EXPECT_TRUE (enabled[EffectSlot::wah]);
    EXPECT_TRUE (enabled[EffectSlot::chorus]);   // on by default
    EXPECT_FALSE (enabled[EffectSlot::delay]);
    p.releaseResources();
}
