#include "engine/effects/EffectsChain.h"

#include "parameters/ParamIDs.h"

#include <cmath>

namespace
{
float valueOf (const std::atomic<float>* raw) noexcept
{
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}

bool isOn (const std::atomic<float>* raw) noexcept
{
    return valueOf (raw) > 0.5f;
}
} // namespace

void EffectsChain::bind (juce::AudioProcessorValueTreeState& state)
{
#define VE1_BIND_EFFECT_PARAMETER(name) \
    params.name = state.getRawParameterValue (ParamIDs::name.getParamID()); \
    jassert (params.name != nullptr);
    VE1_EFFECT_CHAIN_PARAMETERS (VE1_BIND_EFFECT_PARAMETER)
#undef VE1_BIND_EFFECT_PARAMETER
}

void EffectsChain::prepareEffects (double sampleRate)
{
    forEachEffect ([sampleRate] (auto& effect) { effect.prepare (sampleRate); });
    chainSampleRate = sampleRate;
    silenceTailSamples = tailSamplesFor (restingSwitches);
    markFresh();
}

int EffectsChain::tailSamplesFor (const EffectSwitches& enabled) const noexcept
{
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
    markFresh();
}

void EffectsChain::markFresh() noexcept
{
    resting = false;
    silentRun = 0;
}

void EffectsChain::updateEffectParameters (double tempo, EffectSwitches& enabled) noexcept
{
    const auto& p = params;

    enabled[EffectSlot::chorus] = isOn (p.fxChorusEn);
    chorus.update (valueOf (p.fxChorusRate), valueOf (p.fxChorusDepth), valueOf (p.fxChorusMix),
                   valueOf (p.fxChorusFeedback));

    enabled[EffectSlot::delay] = isOn (p.fxDelayEn);
    delay.update (tempo, valueOf (p.fxDelayTime), valueOf (p.fxDelayFb), valueOf (p.fxDelayMix),
                  valueOf (p.fxDelayLowCut), valueOf (p.fxDelayHighCut), isOn (p.fxDelayPingPong));

    enabled[EffectSlot::reverb] = isOn (p.fxReverbEn);
    reverb.update (valueOf (p.fxReverbSize), valueOf (p.fxReverbMix), valueOf (p.fxReverbDamping),
                   valueOf (p.fxReverbWidth), isOn (p.fxReverbFreeze), valueOf (p.fxReverbShimmer),
                   valueOf (p.fxReverbPreDelay));

    enabled[EffectSlot::tremolo] = isOn (p.fxTremEn);
    tremolo.update (valueOf (p.fxTremRate), valueOf (p.fxTremDepth), valueOf (p.fxTremStereo),
                    valueOf (p.fxTremShape));

    enabled[EffectSlot::flanger] = isOn (p.fxFlangerEn);
    flanger.update (valueOf (p.fxFlangerRate), valueOf (p.fxFlangerDepth), valueOf (p.fxFlangerFb),
                    valueOf (p.fxFlangerMix));

    enabled[EffectSlot::exciter] = isOn (p.fxExciterEn);
    exciter.update (valueOf (p.fxExciterFreq), valueOf (p.fxExciterAmount), valueOf (p.fxExciterMix));

    enabled[EffectSlot::wah] = isOn (p.fxWahEn);
    wah.update (valueOf (p.fxWahSens), valueOf (p.fxWahMin), valueOf (p.fxWahRange), valueOf (p.fxWahReso),
                valueOf (p.fxWahMix));

    enabled[EffectSlot::ducking] = isOn (p.fxDuckEn);
    ducking.update (tempo, valueOf (p.fxDuckRate), valueOf (p.fxDuckDepth));

    enabled[EffectSlot::limiter] = isOn (p.fxLimEn);
    limiter.update (valueOf (p.fxLimThreshold), valueOf (p.fxLimCeiling), valueOf (p.fxLimGain));

    enabled[EffectSlot::distortion] = isOn (p.fxDistEn);
    distortion.update (valueOf (p.fxDistType), valueOf (p.fxDistDrive), valueOf (p.fxDistTone),
                       valueOf (p.fxDistMix), valueOf (p.fxDistAsymmetry));

    enabled[EffectSlot::compressor] = isOn (p.fxCompEn);
    compressor.update (valueOf (p.fxCompThreshold), valueOf (p.fxCompRatio), valueOf (p.fxCompAttack),
                       valueOf (p.fxCompRelease), valueOf (p.fxCompMakeup), valueOf (p.fxCompSidechainHpf));

    // The mid switch runs bands 2 and 3, the other switch bands 1 and 4; the stage runs while either is on.
    const auto paraEqOn = isOn (p.fxParaEqEn);
    const auto hpLpOn = isOn (p.fxPeqHpLpEn);
    enabled[EffectSlot::equaliser] = paraEqOn || hpLpOn;
    equaliser.update (paraEqOn, hpLpOn,
                      valueOf (p.fxPeq1Freq), valueOf (p.fxPeq1Q),
                      valueOf (p.fxPeq2Freq), valueOf (p.fxPeq2Gain), valueOf (p.fxPeq2Q),
                      valueOf (p.fxPeq3Freq), valueOf (p.fxPeq3Gain), valueOf (p.fxPeq3Q),
                      valueOf (p.fxPeq4Freq), valueOf (p.fxPeq4Q));

    enabled[EffectSlot::bitcrusher] = isOn (p.fxBitcrushEn);
    bitcrusher.update (valueOf (p.fxBitcrushBits), valueOf (p.fxBitcrushRate), valueOf (p.fxBitcrushMix));

    enabled[EffectSlot::phaser] = isOn (p.fxPhaserEn);
    phaser.update (valueOf (p.fxPhaserRate), valueOf (p.fxPhaserDepth), valueOf (p.fxPhaserFb),
                   valueOf (p.fxPhaserMix));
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
            publishGainReduction (compressorGainReduction, compressor.getGainReductionDb());
            break;

        case EffectSlot::limiter:
            limiter.process (left, right);
            publishGainReduction (limiterGainReduction, limiter.getGainReductionDb());
            break;
    }
}

void EffectsChain::processEffectChain (float& left, float& right, const EffectSwitches& enabled) noexcept
{
    // Silence in, silence out: once every ring has had time to empty and the output stayed exactly 0
    // for silent input, the chain rests and passes silent input without running any stage (its LFOs
    // and counters stand still meanwhile). A new switch setting or any sound wakes it.
    const bool silentInput = left == 0.0f && right == 0.0f;

    if (enabled.on != restingSwitches.on)
    {
        restingSwitches = enabled;
        silenceTailSamples = tailSamplesFor (enabled);
        resting = false;
        silentRun = 0;
    }

    if (silentInput && resting)
    {
        left = right = 0.0f;
        return;
    }

    processStages (left, right, enabled);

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

void EffectsChain::processStages (float& left, float& right, const EffectSwitches& enabled) noexcept
{
    for (const auto slot : chainOrder)
    {
        if (! enabled[slot])
            continue;

        if (probe != nullptr)
            probe->beforeStage (slot, left, right);

        runStage (slot, left, right);
    }

    if (! std::isfinite (left))
        left = 0.0f;
    if (! std::isfinite (right))
        right = 0.0f;
}

float EffectsChain::syncedLfoRate (double tempo, float syncSwitch, float rawSyncNote) noexcept
{
    if (! (syncSwitch > 0.5f))
        return 0.0f;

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
    return computeLfoSyncRates (tempo, valueOf (params.lfoSync), valueOf (params.lfoSyncNote),
                                valueOf (params.lfo2Sync), valueOf (params.lfo2SyncNote));
}
