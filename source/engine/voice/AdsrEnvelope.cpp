/*
 * Turns the envelope times into per-sample one-pole coefficients and stores them, with the sustain
 * level, for the inline process(). The attack time is raised to a floor before conversion.
 */
#include "AdsrEnvelope.h"

#include <algorithm>
#include <cmath>

float AdsrEnvelope::coefficientForTime (float seconds, double rate) noexcept
{
    // For example, 0.01 s at 48000 Hz is 480 samples, giving about 0.00208. A time of zero is
    // treated as one sample, giving 1 - e^-1, about 0.632.
    const auto exponent = (float) (-1.0 / std::max ((double) seconds * rate, 1.0));
    return 1.0f - std::exp (exponent);
}

void AdsrEnvelope::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void AdsrEnvelope::reset() noexcept
{
    stage = idle;
    level = 0.0f;
}

void AdsrEnvelope::setParameters (float attackSeconds, float decaySeconds, float sustainValue, float releaseSeconds,
                                  float minimumAttackSeconds) noexcept
{
    // Only the attack is floored; the decay and release pass through as given.
    setCoefficients (coefficientForTime (std::max (attackSeconds, minimumAttackSeconds), sampleRate),
                     coefficientForTime (decaySeconds, sampleRate),
                     sustainValue,
                     coefficientForTime (releaseSeconds, sampleRate));
}

void AdsrEnvelope::setCoefficients (float attackCoeff, float decayCoeff, float sustainValue, float releaseCoeff) noexcept
{
    attackCoefficient = attackCoeff;
    decayCoefficient = decayCoeff;
    sustainLevel = std::clamp (sustainValue, 0.0f, 1.0f);
    releaseCoefficient = releaseCoeff;
}

