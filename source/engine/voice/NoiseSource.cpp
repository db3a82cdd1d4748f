#include "NoiseSource.h"

void NoiseSource::reset() noexcept
{
    reset (juce::Time::currentTimeMillis());
}

void NoiseSource::reset (juce::int64 seed) noexcept
{
    random.setSeed (seed);
    rows.fill (0.0f);
    runningSum = 0.0f;
    counter = 0;
}

int NoiseSource::rowForCounter (uint32_t counterValue) noexcept
{
    // Setting bit 6 caps the count at 6 and gives a 0 counter (after a wrap) the last row too.
    auto bits = counterValue | (1u << (numRows - 1));
    int row = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++row;
    }
    return row;
}

float NoiseSource::process() noexcept
{
    if (colour == white)
        return nextBipolar();

    ++counter;
    auto& row = rows[(size_t) rowForCounter (counter)];
    const float r = nextBipolar();
    runningSum += r - row;
    row = r;
    const float w = nextBipolar();
    return (w + runningSum) * 0.125f;
}
