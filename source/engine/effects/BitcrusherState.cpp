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
    levels = std::pow (2.0f, clampTo (bits, 1.0f, 16.0f) - 1.0f);
    increment = clampTo (1.0f - clampTo (rate, 0.0f, 1.0f) * 0.98f, 0.02f, 1.0f);
    mix = clampTo (newMix, 0.0f, 1.0f);
}
