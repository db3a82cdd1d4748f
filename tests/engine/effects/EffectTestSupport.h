#pragma once

// Signal helpers for driving one effect unit alone, sample by sample.

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace effect_test
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Feeds the same input to both channels of unit for every sample of input; returns the left outputs. */
template <typename Unit>
std::vector<float> runMono (Unit& unit, const std::vector<float>& input)
{
    std::vector<float> output;
    output.reserve (input.size());

    for (auto x : input)
    {
        auto left = x, right = x;
        unit.process (left, right);
        output.push_back (left);
    }

    return output;
}

inline std::vector<float> constant (float value, int numSamples)
{
    return std::vector<float> ((size_t) numSamples, value);
}

inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> out ((size_t) numSamples);

    for (size_t n = 0; n < out.size(); ++n)
        out[n] = amplitude * (float) std::sin (twoPi * frequency * (double) n / sampleRate);

    return out;
}

inline std::vector<float> noise (int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);

    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);

    return out;
}

inline std::vector<float> concatenate (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;

    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());

    return out;
}

/** Magnitude in dB at frequency of a response given as its impulse response (a direct Fourier sum). */
inline double magnitudeDbAt (const std::vector<float>& impulseResponse, double frequency, double sampleRate)
{
    std::complex<double> sum;

    for (size_t n = 0; n < impulseResponse.size(); ++n)
        sum += (double) impulseResponse[n] * std::polar (1.0, -twoPi * frequency * (double) n / sampleRate);

    return 20.0 * std::log10 (std::abs (sum));
}

inline float gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}
} // namespace effect_test
