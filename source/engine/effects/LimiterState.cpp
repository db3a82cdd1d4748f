#include "engine/effects/LimiterState.h"

void LimiterState::prepare (double newSampleRate)
{
    sampleRate = std::max ((float) newSampleRate, 1.0f);
    envelope = 0.0f;
    attackCoefficient = std::exp (-1.0f / (sampleRate * 0.001f));
    releaseCoefficient = std::exp (-1.0f / (sampleRate * 0.1f));
}

void LimiterState::reset() noexcept
{
    envelope = 0.0f;
}

void LimiterState::update (float newThresholdDb, float newCeilingDb, float inputGainDb) noexcept
{
    threshold = effect_math::clampTo (newThresholdDb, -60.0f, 0.0f);
    ceiling = effect_math::clampTo (newCeilingDb, -6.0f, 0.0f);
    thresholdGain = effect_math::decibelsToGain (threshold);
    ceilingGain = effect_math::decibelsToGain (ceiling);
    inputGain = inputGainDb >= 0.0f ? effect_math::decibelsToGain (std::min (inputGainDb, 18.0f)) : 1.0f;
}
