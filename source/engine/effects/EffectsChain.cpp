/*
 * Binds the chain to its parameters and turns their values once per block into switches and record
 * settings, then runs the switched-on stages in chainOrder, either per sample or over stretches of
 * a block. An update is skipped when the settings read match the last applied ones bit for bit and
 * no stage has run since; the cached switches are then handed back. Around the stages sits a
 * resting rule: once silent input has produced exact zeros for the tail length and any running
 * gain-reduction meter reads 0, further silent input bypasses every stage until sound or a new
 * switch set arrives. The block path cuts its run into stretches short enough that no stage sees a
 * sample the per-sample path would have bypassed.
 */
#include "engine/effects/EffectsChain.h"

#include "parameters/ParamIDs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
/** True when every sample is +0 or -0 (the bits below the sign are all clear), in one pass without branches. */
bool isSilent (const float* left, const float* right, int numSamples) noexcept
{
    // OR-ing every sample's bit pattern lets one mask decide for the whole run: any bit below the
    // sign (a denormal or NaN included) counts as sound. An empty run leaves bits at 0 and counts
    // as silent.
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        bits |= l | r;
    }

    // Clearing bit 31 lets -0 pass, matching the == 0.0f test of the per-sample path.
    return (bits & 0x7fffffffu) == 0;
}

float valueOf (const std::atomic<float>* raw) noexcept
{
    // An unbound pointer reads as 0, so before bind every switch is off (0 is not above 0.5).
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

void EffectsChain::bind (juce::AudioProcessorValueTreeState& state)
{
// Expands once per listed parameter, storing its raw-value pointer under the same name; a missing
// ID trips the jassert in debug builds, and the null left behind reads as 0.
#define VE1_BIND_EFFECT_PARAMETER(name) \
    params.name = state.getRawParameterValue (ParamIDs::name.getParamID()); \
    jassert (params.name != nullptr);
    VE1_EFFECT_CHAIN_PARAMETERS (VE1_BIND_EFFECT_PARAMETER)
#undef VE1_BIND_EFFECT_PARAMETER
}

void EffectsChain::prepareEffects (double sampleRate)
{
    forEachEffect ([sampleRate] (auto& effect) { effect.prepare (sampleRate); });
    // The rate is stored before tailSamplesFor, which converts seconds with it; the tail is
    // recomputed because the ring lengths may have changed with the rate.
    chainSampleRate = sampleRate;
    silenceTailSamples = tailSamplesFor (restingSwitches);
    markFresh();
}

int EffectsChain::tailSamplesFor (const EffectSwitches& enabled) const noexcept
{
    // Seconds round up to samples: at 48000 Hz the 0.1 s minimum gives 4800, the initial
    // silenceTailSamples.
    const auto seconds = [this] (double s) { return (std::size_t) std::ceil (chainSampleRate * s); };
    auto longest = seconds (minimumTailSeconds);

    if (enabled[EffectSlot::delay])
        longest = std::max (longest, delay.ringLength());
    if (enabled[EffectSlot::chorus])
        longest = std::max (longest, chorus.ringLength());
    if (enabled[EffectSlot::flanger])
        longest = std::max (longest, flanger.ringLength());
    if (enabled[EffectSlot::reverb])
        longest = std::max (longest, reverb.preDelayRingLength() + reverb.shimmerRingLength() + seconds (reverbEngineSeconds));

    return (int) longest;
}

void EffectsChain::resetEffects() noexcept
{
    forEachEffect ([] (auto& effect) noexcept { effect.reset(); });
    // The chain wakes and must see a full tail of silence again before resting; the meters are
    // left alone.
    markFresh();
}

void EffectsChain::markFresh() noexcept
{
    resting = false;
    silentRun = 0;
    updateNeeded = true;   // the records' state and rates changed under the last update
}

bool EffectsChain::Settings::operator== (const Settings& other) const noexcept
{
    // Bit for bit: a setting read as -0 where it was +0 counts as a change.
    const auto same = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    // Tempo first, then every listed parameter, joined with &&; a NaN that matches the stored one
    // bit for bit counts as unchanged, which float == would not.
    return same (tempo, other.tempo)
#define VE1_COMPARE_EFFECT_SETTING(name) && same (name, other.name)
        VE1_EFFECT_CHAIN_PARAMETERS (VE1_COMPARE_EFFECT_SETTING)
#undef VE1_COMPARE_EFFECT_SETTING
        ;
}

EffectsChain::Settings EffectsChain::readSettings (double tempo) const noexcept
{
    Settings s;
#define VE1_READ_EFFECT_SETTING(name) s.name = valueOf (params.name);
    VE1_EFFECT_CHAIN_PARAMETERS (VE1_READ_EFFECT_SETTING)
#undef VE1_READ_EFFECT_SETTING
    s.tempo = tempo;
    return s;
}

void EffectsChain::updateEffectParameters (double tempo, EffectSwitches& enabled) noexcept
{
    const auto settings = readSettings (tempo);

    // Both paths overwrite the caller's switches; the skip path reuses those the last
    // applySettings filled.
    if (! updateNeeded && settings == appliedSettings)
    {
        enabled = appliedSwitches;
        return;
    }

    // updateNeeded is cleared last; processStages sets it again as soon as any stage runs.
    applySettings (settings, enabled);
    appliedSettings = settings;
    appliedSwitches = enabled;
    updateNeeded = false;
}

void EffectsChain::applySettings (const Settings& p, EffectSwitches& enabled) noexcept
{
    // Above 0.5 only, so a NaN or an unbound parameter reads as off. Every record is updated
    // whether its switch is on or not.
    const auto isOn = [] (float value) { return value > 0.5f; };
    const auto tempo = p.tempo;

    enabled[EffectSlot::chorus] = isOn (p.fxChorusEn);
    chorus.update (p.fxChorusRate, p.fxChorusDepth, p.fxChorusMix, p.fxChorusFeedback);

    enabled[EffectSlot::delay] = isOn (p.fxDelayEn);
    delay.update (tempo, p.fxDelayTime, p.fxDelayFb, p.fxDelayMix, p.fxDelayLowCut, p.fxDelayHighCut,
                  isOn (p.fxDelayPingPong));

    enabled[EffectSlot::reverb] = isOn (p.fxReverbEn);
    reverb.update (p.fxReverbSize, p.fxReverbMix, p.fxReverbDamping, p.fxReverbWidth, isOn (p.fxReverbFreeze),
                   p.fxReverbShimmer, p.fxReverbPreDelay);

    enabled[EffectSlot::tremolo] = isOn (p.fxTremEn);
    tremolo.update (p.fxTremRate, p.fxTremDepth, p.fxTremStereo, p.fxTremShape);

    enabled[EffectSlot::flanger] = isOn (p.fxFlangerEn);
    flanger.update (p.fxFlangerRate, p.fxFlangerDepth, p.fxFlangerFb, p.fxFlangerMix);

    enabled[EffectSlot::exciter] = isOn (p.fxExciterEn);
    exciter.update (p.fxExciterFreq, p.fxExciterAmount, p.fxExciterMix);

    enabled[EffectSlot::wah] = isOn (p.fxWahEn);
    wah.update (p.fxWahSens, p.fxWahMin, p.fxWahRange, p.fxWahReso, p.fxWahMix);

    enabled[EffectSlot::ducking] = isOn (p.fxDuckEn);
    ducking.update (tempo, p.fxDuckRate, p.fxDuckDepth);

    enabled[EffectSlot::limiter] = isOn (p.fxLimEn);
    limiter.update (p.fxLimThreshold, p.fxLimCeiling, p.fxLimGain);

    enabled[EffectSlot::distortion] = isOn (p.fxDistEn);
    distortion.update (p.fxDistType, p.fxDistDrive, p.fxDistTone, p.fxDistMix, p.fxDistAsymmetry);

    enabled[EffectSlot::compressor] = isOn (p.fxCompEn);
    compressor.update (p.fxCompThreshold, p.fxCompRatio, p.fxCompAttack, p.fxCompRelease, p.fxCompMakeup,
                       p.fxCompSidechainHpf);

    // The mid switch runs bands 2 and 3, the other switch bands 1 and 4; the stage runs while either is on.
    const auto paraEqOn = isOn (p.fxParaEqEn);
    const auto hpLpOn = isOn (p.fxPeqHpLpEn);
    enabled[EffectSlot::equaliser] = paraEqOn || hpLpOn;
    equaliser.update (paraEqOn, hpLpOn,
                      p.fxPeq1Freq, p.fxPeq1Q,
                      p.fxPeq2Freq, p.fxPeq2Gain, p.fxPeq2Q,
                      p.fxPeq3Freq, p.fxPeq3Gain, p.fxPeq3Q,
                      p.fxPeq4Freq, p.fxPeq4Q);

    enabled[EffectSlot::bitcrusher] = isOn (p.fxBitcrushEn);
    bitcrusher.update (p.fxBitcrushBits, p.fxBitcrushRate, p.fxBitcrushMix);

    enabled[EffectSlot::phaser] = isOn (p.fxPhaserEn);
    phaser.update (p.fxPhaserRate, p.fxPhaserDepth, p.fxPhaserFb, p.fxPhaserMix);
}

void EffectsChain::runStage (EffectSlot slot, float& left, float& right) noexcept
{
    switch (slot)
    {
        case EffectSlot::chorus:     chorus.process (left, right); break;
        case EffectSlot::flanger:    flanger.process (left, right); break;
        case EffectSlot::phaser:     phaser.process (left, right); break;
        case EffectSlot::delay:      delay.process (left, right); break;
        case EffectSlot::reverb:     reverb.process (left, right); break;
        case EffectSlot::ducking:    ducking.process (left, right); break;
        case EffectSlot::distortion: distortion.process (left, right); break;
        case EffectSlot::wah:        wah.process (left, right); break;
        case EffectSlot::tremolo:    tremolo.process (left, right); break;
        case EffectSlot::exciter:    exciter.process (left, right); break;
        case EffectSlot::bitcrusher: bitcrusher.process (left, right); break;
        case EffectSlot::equaliser:  equaliser.process (left, right); break;

        case EffectSlot::compressor:
            compressor.process (left, right);
            // Per sample, the meter takes one step of its law through the atomic each time the
            // compressor runs.
            publishGainReduction (compressorGainReduction, compressor.getGainReductionDb());
            break;

        case EffectSlot::limiter:
            limiter.process (left, right);
            publishGainReduction (limiterGainReduction, limiter.getGainReductionDb());
            break;
    }
}

void EffectsChain::runStage (EffectSlot slot, float* left, float* right, int numSamples) noexcept
{
    switch (slot)
    {
        case EffectSlot::chorus:     chorus.process (left, right, numSamples); break;
        case EffectSlot::flanger:    flanger.process (left, right, numSamples); break;
        case EffectSlot::phaser:     phaser.process (left, right, numSamples); break;
        case EffectSlot::delay:      delay.process (left, right, numSamples); break;
        case EffectSlot::reverb:     reverb.process (left, right, numSamples); break;
        case EffectSlot::ducking:    ducking.process (left, right, numSamples); break;
        case EffectSlot::distortion: distortion.process (left, right, numSamples); break;
        case EffectSlot::wah:        wah.process (left, right, numSamples); break;
        case EffectSlot::tremolo:    tremolo.process (left, right, numSamples); break;
        case EffectSlot::exciter:    exciter.process (left, right, numSamples); break;
        case EffectSlot::bitcrusher: bitcrusher.process (left, right, numSamples); break;
        case EffectSlot::equaliser:  equaliser.process (left, right, numSamples); break;

        case EffectSlot::compressor:
        {
            // The meter moves by its law at every sample; only the last value needs publishing.
            auto meter = compressorGainReduction.load (std::memory_order_relaxed);
            // The meter stays in a local for the stretch and takes one step per sample, the same
            // count as the per-sample path.
            for (int i = 0; i < numSamples; ++i)
            {
                compressor.process (left[i], right[i]);
                meter = fx::gainReductionMeterStep (meter, compressor.getGainReductionDb());
            }
            compressorGainReduction.store (meter, std::memory_order_relaxed);
            break;
        }

        case EffectSlot::limiter:
        {
            auto meter = limiterGainReduction.load (std::memory_order_relaxed);
            for (int i = 0; i < numSamples; ++i)
            {
                limiter.process (left[i], right[i]);
                meter = fx::gainReductionMeterStep (meter, limiter.getGainReductionDb());
            }
            limiterGainReduction.store (meter, std::memory_order_relaxed);
            break;
        }
    }
}

void EffectsChain::followSwitches (const EffectSwitches& enabled) noexcept
{
    // Only the on-arrays are compared; a new switch set recomputes the tail for the rings now
    // active and restarts the count, so a freshly enabled delay or reverb gets its full tail.
    if (enabled.on != restingSwitches.on)
    {
        restingSwitches = enabled;
        silenceTailSamples = tailSamplesFor (enabled);
        resting = false;
        silentRun = 0;
    }
}

void EffectsChain::noteProcessedSample (bool silentInput, float left, float right, const EffectSwitches& enabled) noexcept
{
    // Sound clears the count; silent input with an exact-zero output extends it, and silent input
    // with a non-zero output (a ring still sounding) restarts it.
    if (! silentInput)
    {
        resting = false;
        silentRun = 0;
    }
    else if (left == 0.0f && right == 0.0f)
    {
        // A gain-reduction meter moves only while its stage runs: the chain rests once it has fallen.
        if (++silentRun >= silenceTailSamples
            && (! enabled[EffectSlot::compressor] || compressorGainReduction.load (std::memory_order_relaxed) == 0.0f)
            && (! enabled[EffectSlot::limiter] || limiterGainReduction.load (std::memory_order_relaxed) == 0.0f))
            resting = true;
    }
    else
    {
        silentRun = 0;
    }
}

void EffectsChain::processEffectChain (float& left, float& right, const EffectSwitches& enabled) noexcept
{
    // Silence in, silence out: once every ring has had time to empty and the output stayed exactly 0
    // for silent input, the chain rests and passes silent input without running any stage (its LFOs
    // and counters stand still meanwhile). A new switch setting or any sound wakes it.
    const bool silentInput = left == 0.0f && right == 0.0f;

    // Following the switches before the rest test lets a new switch set wake a resting chain even
    // on silent input.
    followSwitches (enabled);

    if (silentInput && resting)
    {
        left = right = 0.0f;
        return;
    }

    processStages (left, right, enabled);
    noteProcessedSample (silentInput, left, right, enabled);
}

int EffectsChain::stretchBeforeRestIsPossible() const noexcept
{
    // A resting chain is woken by the stretch's first sample (it has sound), which clears silentRun.
    const auto run = resting ? 0 : silentRun;
    // Example: tail 4800 and silentRun 4700 allow 100 samples, the last being where the count can
    // reach the tail; once it has, stretches shrink to one sample so the meter check runs after
    // each.
    return std::max (1, silenceTailSamples - run);
}

bool EffectsChain::processEffectBlock (float* left, float* right, int numSamples, const EffectSwitches& enabled) noexcept
{
    // The rules of processEffectChain, sample for sample; the stages run over stretches in which the
    // chain cannot come to rest before the last sample, so none of them runs on a sample that the
    // sample-by-sample chain would have passed without them.
    followSwitches (enabled);

    // Stays true only if no stretch runs; a run of zero samples also returns true.
    bool restedThroughout = true;
    int i = 0;

    while (i < numSamples)
    {
        if (resting)
        {
            // While resting, an all-silent remainder is written as +0 and the block ends with no
            // stage run.
            if (isSilent (left + i, right + i, numSamples - i))
            {
                std::fill (left + i, left + numSamples, 0.0f);
                std::fill (right + i, right + numSamples, 0.0f);
                break;
            }

            // Otherwise the silent samples before the first sound pass as +0, as in the per-sample
            // path.
            for (; i < numSamples && left[i] == 0.0f && right[i] == 0.0f; ++i)
                left[i] = right[i] = 0.0f;

            if (i == numSamples)
                break;
        }

        restedThroughout = false;
        // Bounded by the rest of the run, by maxStretch (the size of silentInputs) and by the
        // samples before a rest could begin; each bound is at least 1, so the loop always
        // advances.
        const auto n = std::min ({ numSamples - i, maxStretch, stretchBeforeRestIsPossible() });
        auto* l = left + i;
        auto* r = right + i;

        // Input silence is recorded before the stages overwrite the stretch in place.
        for (int k = 0; k < n; ++k)
            silentInputs[(size_t) k] = l[k] == 0.0f && r[k] == 0.0f;

        processStages (l, r, n, enabled);

        for (int k = 0; k < n; ++k)
            noteProcessedSample (silentInputs[(size_t) k], l[k], r[k], enabled);

        i += n;
    }

    return restedThroughout;
}

void EffectsChain::processStages (float& left, float& right, const EffectSwitches& enabled) noexcept
{
    // Any run may change record state the next update must see, so the update skip is disabled
    // here.
    updateNeeded = true;

    for (const auto slot : chainOrder)
    {
        if (! enabled[slot])
            continue;

        // The probe sees and may change the pair after earlier stages; stages that are off are not
        // shown to it.
        if (probe != nullptr)
            probe->beforeStage (slot, left, right);

        runStage (slot, left, right);
    }

    // A NaN or infinity at the chain's end becomes 0 before it reaches the output or the resting
    // rule; the stages' own state is not cleared here.
    if (! std::isfinite (left))
        left = 0.0f;
    if (! std::isfinite (right))
        right = 0.0f;
}

void EffectsChain::processStages (float* left, float* right, int numSamples, const EffectSwitches& enabled) noexcept
{
    updateNeeded = true;

    for (const auto slot : chainOrder)
    {
        if (! enabled[slot])
            continue;

        // The probe visits the whole stretch before the stage runs on any of it, so its calls are
        // ordered stage by stage, not sample by sample.
        if (probe != nullptr)
            for (int i = 0; i < numSamples; ++i)
                probe->beforeStage (slot, left[i], right[i]);

        runStage (slot, left, right, numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;
        if (! std::isfinite (right[i]))
            right[i] = 0.0f;
    }
}

float EffectsChain::syncedLfoRate (double tempo, float syncSwitch, float rawSyncNote) noexcept
{
    // The negated test makes a NaN switch count as off.
    if (! (syncSwitch > 0.5f))
        return 0.0f;

    // At 120 BPM a one-beat note gives 2 / 1 = 2 Hz; a tempo of 0 gives 0 and is raised to 0.01
    // Hz, and a fast tempo with a short note is capped at 40 Hz.
    const auto rate = (tempo / 60.0) / (double) fx::noteValueBeats[(std::size_t) fx::noteValueIndex (rawSyncNote)];
    return fx::clampTo ((float) rate, 0.01f, 40.0f);
}

EffectsChain::LfoSyncRates EffectsChain::computeLfoSyncRates (double tempo, float lfoSync, float lfoSyncNote,
                                                              float lfo2Sync, float lfo2SyncNote) noexcept
{
    return { syncedLfoRate (tempo, lfoSync, lfoSyncNote), syncedLfoRate (tempo, lfo2Sync, lfo2SyncNote) };
}

EffectsChain::LfoSyncRates EffectsChain::lfoSyncRates (double tempo) const noexcept
{
    // Unbound sync parameters read as 0 and so give 0 Hz.
    return computeLfoSyncRates (tempo, valueOf (params.lfoSync), valueOf (params.lfoSyncNote),
                                valueOf (params.lfo2Sync), valueOf (params.lfo2SyncNote));
}
