#include "engine/effects/BitcrusherState.h"

#include "engine/effects/EffectMath.h"

void BitcrusherState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void BitcrusherState::reset() noexcept
{
    heldLeft = heldRight = 0.0f;
    phase = 0.0f;
}

void BitcrusherState::update (float bits, float rate, float newMix) noexcept
{
    levels = std::pow (2.0f, effect_math::clampTo (bits, 1.0f, 16.0f) - 1.0f);
    increment = effect_math::clampTo (1.0f - effect_math::clampTo (rate, 0.0f, 1.0f) * 0.98f, 0.02f, 1.0f);
    mix = effect_math::clampTo (newMix, 0.0f, 1.0f);
}
