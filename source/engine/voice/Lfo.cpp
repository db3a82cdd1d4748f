/*
 * Sets up and steps the oscillator; prepare and setRate both recompute increment as rate over
 * sample rate, and skip jumps many samples at once.
 */
#include "Lfo.h"

#include <cmath>

void Lfo::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    increment = rate / sampleRate;
    reset();
}

void Lfo::reset() noexcept
{
    phase = 0.0;
    heldValue = 0.0f;
    // Call setSeed after this for reproducible sample-and-hold values.
    random.setSeed (juce::Time::currentTimeMillis());
}

void Lfo::setRate (float hz) noexcept
{
    rate = juce::jlimit (minRateHz, maxRateHz, hz);
    increment = rate / sampleRate;
}

void Lfo::setShape (int newShape) noexcept
{
    shape = juce::jlimit ((int) sine, (int) sampleAndHold, newShape);
}

void Lfo::skip (int64_t numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const double advanced = phase + (double) numSamples * increment;
    // Phase 0.9 plus 250 samples at 0.004 gives 1.9, kept as 0.9.
    phase = advanced - std::floor (advanced);

    // Only the last value drawn would still be held.
    if (shape == sampleAndHold && advanced >= 1.0)
        heldValue = 2.0f * random.nextFloat() - 1.0f;
}

float Lfo::process() noexcept
{
    advance();
    return value();
}
