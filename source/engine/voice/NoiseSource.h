#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    White or pink noise in -1..1. Pink noise follows Voss-McCartney with seven rows: step n replaces
    the row given by the trailing zero bits of n (at most 6), so row 0 changes on every odd step and
    row 6 every 64th step; a fresh white draw is added to the rows' running sum.
*/
class NoiseSource
{
public:
    enum Colour
    {
        white = 0,
        pink = 1
    };

    static constexpr int numRows = 7;

    /** Noise does not depend on the sample rate: prepare is a reset. */
    void prepare (double /*sampleRate*/) noexcept { reset(); }

    /** Seeds the random from the clock (whole milliseconds) and clears rows, sum and counter. */
    void reset() noexcept;

    /** Seeds the random with a fixed value and clears rows, sum and counter, for reproducible runs. */
    void reset (juce::int64 seed) noexcept;

    /** 0 white, any other value pink. The colour survives a reset. */
    void setColour (int newColour) noexcept { colour = newColour; }

    float process() noexcept;

    int getColour() const noexcept { return colour; }
    float getRow (int index) const noexcept { return rows[(size_t) index]; }
    float getRunningSum() const noexcept { return runningSum; }
    uint32_t getCounter() const noexcept { return counter; }

    /** Row replaced on the step whose counter is the given value: its trailing zero bits, at most 6. */
    static int rowForCounter (uint32_t counterValue) noexcept;

private:
    float nextBipolar() noexcept { return 2.0f * random.nextFloat() - 1.0f; }

    juce::Random random;
    std::array<float, numRows> rows {};
    float runningSum = 0.0f;
    uint32_t counter = 0;   // unsigned: wraps after 2^32 steps instead of overflowing
    int colour = white;
};
