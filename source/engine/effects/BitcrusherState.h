#pragma once

#include <cmath>

/** Sample-and-hold with amplitude quantisation, mixed with the dry signal. */
class BitcrusherState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: bits 1..16, rate 0..1 (0 takes every sample, 1 holds each for about 50), mix 0..1. */
    void update (float bits, float rate, float newMix) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

private:
    double sampleRate = 44100.0;
    float levels = 2048.0f;
    float increment = 1.0f;
    float phase = 0.0f;
    float mix = 1.0f;
    float heldLeft = 0.0f, heldRight = 0.0f;
};

inline void BitcrusherState::process (float& left, float& right) noexcept
{
    phase += increment;

    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        heldLeft = std::round (left * levels) / levels;
        heldRight = std::round (right * levels) / levels;
    }

    left += (heldLeft - left) * mix;
    right += (heldRight - right) * mix;
}
