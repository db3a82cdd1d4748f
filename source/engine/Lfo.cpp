#include "Lfo.h"

#include "FastMath.h"

#include "FastMath.h"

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

void Lfo::advance() noexcept
{
    const double previous = phase;
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;

    if (shape == sampleAndHold && previous > phase)
        heldValue = 2.0f * random.nextFloat() - 1.0f;
}

float Lfo::value() const noexcept
{
    switch (shape)
    {
        case sine:          return fastmath::sin (juce::MathConstants<float>::twoPi * (float) phase);
        case triangle:      return (float) (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
        case square:        return phase < 0.5 ? 1.0f : -1.0f;
        case sampleAndHold: return heldValue;
        default:            return 0.0f;
    }
}

float Lfo::process() noexcept
{
    advance();
    return value();
}
