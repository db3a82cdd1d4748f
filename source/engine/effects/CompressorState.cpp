/*
 * Derives the compressor's per-sample coefficients from its clamped settings and the sample rate.
 * prepare() and update() both end in updateCoefficients(), so the inline process() always uses
 * coefficients that match the current sample rate and settings.
 */
#include "engine/effects/CompressorState.h"

#include <juce_core/juce_core.h>

void CompressorState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
    // This must run after sampleRate is stored, because every coefficient depends on it.
    updateCoefficients();
}

void CompressorState::reset() noexcept
{
    envelope = initialEnvelopeDb;
    sidechainLeftOutput = sidechainLeftPreviousInput = 0.0f;
    sidechainRightOutput = sidechainRightPreviousInput = 0.0f;
}

void CompressorState::update (float newThresholdDb, float newRatio, float newAttackMs, float newReleaseMs,
                              float makeupDb, float sidechainHz) noexcept
{
    threshold = fx::clampTo (newThresholdDb, -60.0f, 0.0f);
    ratio = fx::clampTo (newRatio, 1.0f, 20.0f);
    attack = fx::clampTo (newAttackMs, 0.1f, 200.0f);
    release = fx::clampTo (newReleaseMs, 5.0f, 1000.0f);
    // Makeup is converted to linear gain once per block rather than once per sample.
    makeup = fx::decibelsToGain (fx::clampTo (makeupDb, -12.0f, 24.0f));
    sidechainFrequency = fx::clampTo (sidechainHz, 20.0f, 500.0f);
    updateCoefficients();
}

void CompressorState::updateCoefficients() noexcept
{
    // One-pole smoothing with a time constant of ms x sampleRate / 1000 samples. For example, 10
    // ms at 44100 Hz gives 441 samples and a coefficient of about 0.00227.
    attackCoefficient = (float) (1.0 - std::exp (-1.0 / ((double) attack * sampleRate * 0.001)));
    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / ((double) release * sampleRate * 0.001)));

    const auto rc = 1.0 / (juce::MathConstants<double>::twoPi * (double) sidechainFrequency);
    // This is the first-order high-pass coefficient RC / (RC + dt); at 20 Hz and 44100 Hz it is
    // about 0.997.
    sidechainCoefficient = (float) (rc / (rc + 1.0 / sampleRate));
}
