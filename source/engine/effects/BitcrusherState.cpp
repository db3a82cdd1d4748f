/*
 * Holds the bitcrusher's settings and sample-and-hold state. prepare() and update() derive the
 * quantisation step count and the phase increment that the inline per-sample process() uses.
 */
#include "engine/effects/BitcrusherState.h"

#include "engine/effects/EffectsCommon.h"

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
    // For example, 16 bits gives 2^15 = 32768 levels per unit, and 1 bit gives a single level, so
    // samples round to -1, 0 or 1.
    levels = std::pow (2.0f, fx::clampTo (bits, 1.0f, 16.0f) - 1.0f);
    // Rate 1 gives an increment of 0.02, so the phase wraps every 50 samples.
    increment = fx::clampTo (1.0f - fx::clampTo (rate, 0.0f, 1.0f) * 0.98f, 0.02f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
}
