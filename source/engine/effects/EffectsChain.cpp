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
    chorus.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    tremolo.prepare (sampleRate);
    flanger.prepare (sampleRate);
    wah.prepare (sampleRate);
    phaser.prepare (sampleRate);
    // Ducking, limiter, distortion, compressor, exciter, bitcrusher and equaliser are prepared here.
}

void EffectsChain::resetEffects() noexcept
{
    chorus.reset();
    delay.reset();
    reverb.reset();
    tremolo.reset();
    flanger.reset();
    wah.reset();
    phaser.reset();
    // Ducking, limiter, distortion, compressor, exciter, bitcrusher and equaliser are reset here.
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
    // ExciterState's settings are updated here.

    enabled[EffectSlot::wah] = isOn (p.fxWahEn);
    wah.update (valueOf (p.fxWahSens), valueOf (p.fxWahMin), valueOf (p.fxWahRange), valueOf (p.fxWahReso),
                valueOf (p.fxWahMix));

    enabled[EffectSlot::ducking] = isOn (p.fxDuckEn);
    // DuckingState's settings are updated here (with the tempo).

    enabled[EffectSlot::limiter] = isOn (p.fxLimEn);
    // LimiterState's settings are updated here.

    enabled[EffectSlot::distortion] = isOn (p.fxDistEn);
    // DistortionState's settings are updated here.

    enabled[EffectSlot::compressor] = isOn (p.fxCompEn);
    // CompressorState's settings are updated here.

    enabled[EffectSlot::equaliser] = isOn (p.fxParaEqEn) || isOn (p.fxPeqHpLpEn);
    // EqualiserState's settings are updated here.

    enabled[EffectSlot::bitcrusher] = isOn (p.fxBitcrushEn);
    // BitcrusherState's settings are updated here.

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
        case EffectSlot::wah:        wah.process (left, right); break;
        case EffectSlot::tremolo:    tremolo.process (left, right); break;

        // Pass-through until their units join the chain. The compressor and the limiter then publish
        // their reduction with publishGainReduction (compressorGainReduction, limiterGainReduction).
        case EffectSlot::ducking:    break;
        case EffectSlot::distortion: break;
        case EffectSlot::compressor: break;
        case EffectSlot::exciter:    break;
        case EffectSlot::bitcrusher: break;
        case EffectSlot::equaliser:  break;
        case EffectSlot::limiter:    break;
    }
}

void EffectsChain::processEffectChain (float& left, float& right, const EffectSwitches& enabled) noexcept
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
