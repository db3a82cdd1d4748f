/*
 * Produces an envelope level per sample through attack, decay, sustain and release, each an
 * exponential approach with its own per-sample coefficient. setParameters turns times into
 * coefficients at the rate stored by the last prepare, which also resets the envelope to idle at
 * level 0. process advances one sample and moves to the next stage when the current one ends.
 */
#include "AdsrEnvelope.h"

#include <algorithm>
#include <cmath>

float AdsrEnvelope::coefficientForTime (float seconds, double rate) noexcept
{
    // The time in samples, at least one, sets the step: 0.01 s at 48000 Hz gives 480 samples and 1
    // - e^(-1/480), about 0.0021; any time of one sample or less gives 1 - e^-1, about 0.63.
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

float AdsrEnvelope::process() noexcept
{
    switch (stage)
    {
        case attack:
            // Aiming at 1.2 makes the level cross 1 after finitely many samples, where it is
            // capped and decay starts.
            level += (1.2f - level) * attackCoefficient;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            return level;

        case decay:
            level += (sustainLevel - level) * decayCoefficient;
            // The approach never lands exactly, so within 0.0001 of sustain the level snaps to it.
            if (std::abs (level - sustainLevel) < 0.0001f)
            {
                level = sustainLevel;
                stage = sustain;
            }
            return level;

        case sustain:
            level = sustainLevel;
            return level;

        case release:
            level += (0.0f - level) * releaseCoefficient;
            if (level < 0.00001f)
            {
                level = 0.0f;
                stage = idle;
            }
            return level;

        // Idle gives silence.
        default:
            level = 0.0f;
            return 0.0f;
    }
}
