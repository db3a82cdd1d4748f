/*
 * Keeps the phase step per sample as rate over sample rate, recomputed whenever either changes;
 * process moves the phase on, then reads the shape's value.
 */
#include "Lfo.h"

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
    // Seeded from the clock, so a reset at another millisecond starts another random sequence.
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

float Lfo::process() noexcept
{
    advance();
    return value();
}
