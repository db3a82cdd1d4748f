/*
 * Derives the envelope coefficients from the sample rate, and the linear threshold, ceiling and
 * input gain from decibel settings.
 */
#include "engine/effects/LimiterState.h"

void LimiterState::prepare (double newSampleRate)
{
    sampleRate = std::max ((float) newSampleRate, 1.0f);
    envelope = 0.0f;
    // At 44.1 kHz this is exp (-1 / 44.1), about 0.978.
    attackCoefficient = std::exp (-1.0f / (sampleRate * 0.001f));
    releaseCoefficient = std::exp (-1.0f / (sampleRate * 0.1f));
}

void LimiterState::reset() noexcept
{
    envelope = 0.0f;
}

void LimiterState::update (float newThresholdDb, float newCeilingDb, float inputGainDb) noexcept
{
    threshold = fx::clampTo (newThresholdDb, -60.0f, 0.0f);
    ceiling = fx::clampTo (newCeilingDb, -6.0f, 0.0f);
    thresholdGain = fx::decibelsToGain (threshold);
    ceilingGain = fx::decibelsToGain (ceiling);
    // Negative or NaN input gain means unity; positive gain is capped at 18 dB.
    inputGain = inputGainDb >= 0.0f ? fx::decibelsToGain (std::min (inputGainDb, 18.0f)) : 1.0f;
}
