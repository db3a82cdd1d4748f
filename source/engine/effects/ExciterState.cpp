/*
 * Keeps the exciter's one-pole low-pass coefficient in step with the sample rate and split
 * frequency; the constructor and prepare design it, and update redesigns it only when the clamped
 * frequency moves.
 */
#include "engine/effects/ExciterState.h"

#include "engine/effects/EffectsCommon.h"

#include <juce_core/juce_core.h>

ExciterState::ExciterState()
{
    updateCoefficient();
}

void ExciterState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
    updateCoefficient();
}

void ExciterState::reset() noexcept
{
    lowPassLeft = lowPassRight = 0.0f;
}

void ExciterState::update (float newFrequency, float newAmount, float newMix) noexcept
{
    const auto requested = fx::clampTo (newFrequency, 500.0f, 16000.0f);

    if (std::abs (requested - frequency) > 0.01f)
    {
        frequency = requested;
        updateCoefficient();
    }

    amount = fx::clampTo (newAmount, 0.0f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
}

void ExciterState::updateCoefficient() noexcept
{
    // At the default 5000 Hz and 44.1 kHz this gives 1 - exp (-0.712), about 0.51.
    coefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * (double) frequency / sampleRate));
}
