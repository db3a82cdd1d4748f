#pragma once

// Signals and measurements for driving the effect units (alone or as the chain) sample by sample.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <vector>

namespace effect_test
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Signal = std::vector<float>;

struct Stereo
{
    Signal left, right;
};

inline Signal constant (float value, std::size_t n)
{
    return Signal (n, value);
}

inline Signal silence (std::size_t n)
{
    return constant (0.0f, n);
}

inline Signal impulse (std::size_t n, std::size_t at = 0, float height = 1.0f)
{
    Signal s (n, 0.0f);
    s[at] = height;
    return s;
}

inline Signal sine (double frequency, double sampleRate, std::size_t n, float amplitude = 1.0f)
{
    Signal s (n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = amplitude * (float) std::sin (twoPi * frequency * (double) i / sampleRate);
    return s;
}

/** Seeded white noise, uniform in -amplitude..amplitude. */
inline Signal noise (std::size_t n, float amplitude = 1.0f, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Signal s (n);
    for (auto& x : s)
        x = dist (rng);
    return s;
}

inline Signal concatenate (std::initializer_list<Signal> parts)
{
    Signal out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}

/** Runs anything with process (float& left, float& right) over a stereo input. */
template <typename Processor>
Stereo run (Processor& processor, const Signal& left, const Signal& right)
{
    Stereo out { left, right };
    for (std::size_t i = 0; i < left.size(); ++i)
        processor.process (out.left[i], out.right[i]);
    return out;
}

template <typename Processor>
Stereo run (Processor& processor, const Signal& both)
{
    return run (processor, both, both);
}

/** Feeds the same input to both channels; returns the left outputs. */
template <typename Processor>
Signal runMono (Processor& processor, const Signal& input)
{
    return run (processor, input).left;
}

inline double rms (const Signal& s, std::size_t start, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = start; i < start + count; ++i)
        sum += (double) s[i] * s[i];
    return std::sqrt (sum / (double) count);
}

/** Amplitude of the component at one frequency over a stretch of a signal (a single-bin DFT). */
inline double toneLevel (const Signal& s, std::size_t start, std::size_t count, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto angle = twoPi * frequency * (double) i / sampleRate;
        re += s[start + i] * std::cos (angle);
        im -= s[start + i] * std::sin (angle);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) count;
}

/** Magnitude in dB at frequency of a response given as its impulse response (a direct Fourier sum). */
inline double magnitudeDbAt (const Signal& impulseResponse, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        sum += (double) impulseResponse[n] * std::polar (1.0, -twoPi * frequency * (double) n / sampleRate);
    return 20.0 * std::log10 (std::abs (sum));
}

inline float gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}

inline float peak (const Signal& s, std::size_t start = 0, std::size_t count = (std::size_t) -1)
{
    float p = 0.0f;
    for (std::size_t i = start; i < s.size() && i - start < count; ++i)
        p = std::max (p, std::abs (s[i]));
    return p;
}

inline bool allFinite (const Signal& s)
{
    for (auto x : s)
        if (! std::isfinite (x))
            return false;
    return true;
}

/** Indices where a signal turns from exact silence to sound: the onsets of separate echoes. */
inline std::vector<std::size_t> onsets (const Signal& s, std::size_t from = 0)
{
    std::vector<std::size_t> result;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] != 0.0f && (i == from || s[i - 1] == 0.0f))
            result.push_back (i);
    return result;
}
} // namespace effect_test
