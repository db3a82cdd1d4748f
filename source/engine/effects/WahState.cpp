/*
 * Prepares and refreshes the auto-wah: prepare derives the cutoff ceiling and follower
 * coefficients from the sample rate, update clamps the block's settings, and setCutoff turns a
 * cutoff into the band-pass coefficients process uses.
 */
#include "engine/effects/WahState.h"

#include <algorithm>

void WahState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    maximumCutoff = (float) (0.45 * sampleRate);
    envelope = 0.0f;
    leftState = rightState = {};
    // The follower's time constants are 5 ms rising and 80 ms falling; at 48 kHz the attack is 1 -
    // exp (-1/240), about 0.0042.
    attackCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.005)));
    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.08)));
    setCutoff (cutoff);
}

void WahState::reset() noexcept
{
    envelope = 0.0f;
    leftState = rightState = {};
}

void WahState::update (float newSensitivity, float newMinimum, float newRange, float newResonance, float newMix) noexcept
{
    sensitivity = fx::clampTo (newSensitivity, 0.0f, 1.0f);
    minimum = fx::clampTo (newMinimum, 80.0f, 2000.0f);
    range = fx::clampTo (newRange, 0.0f, 8000.0f);
    resonance = fx::clampTo (newResonance, 0.0f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
    // Resonance 1 gives damping 0.05, a sharp peak; resonance 0 gives 1.
    damping = 1.0f - resonance * 0.95f;
}

void WahState::setCutoff (float frequency) noexcept
{
    cutoff = std::min (frequency, maximumCutoff);
    const auto g = std::tan (3.141592653589793 * (double) cutoff / sampleRate);
    const auto d = 1.0 + g * (g + (double) damping);
    a1 = (float) (1.0 / d);
    a2 = (float) (g / d);
    a3 = (float) (g * g / d);
}
