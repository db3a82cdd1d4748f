#pragma once

// Shared by the engine tests: a bound parameter table with real defaults, a render loop and a few
// measurements (peak, RMS, magnitude at a frequency, period by autocorrelation).

#include "engine/TonvikAudioProcessor.h"
#include "support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine_tests
{
constexpr double sampleRate = 48000.0;

/** A processor whose pointer table the engines read; set values by plain value. */
struct Parameters
{
    TonvikAudioProcessor processor;

    const ParameterPointers& table() const { return processor.paramPtrs; }

    void set (const juce::String& id, float plainValue)
    {
        testing_support::setParameter (processor.parameters, id, plainValue);
    }

    float get (const juce::String& id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }
};

/** Renders n samples, writing the frequency before every sample as the voice does. */
template <typename Engine>
std::vector<float> render (Engine& engine, int n, float frequency)
{
    std::vector<float> out ((size_t) n);
    for (auto& x : out)
    {
        engine.setFrequency (frequency);
        x = engine.process();
    }
    return out;
}

inline std::vector<float> slice (const std::vector<float>& x, int start, int n)
{
    return { x.begin() + start, x.begin() + start + n };
}

inline float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

inline float rms (const std::vector<float>& x)
{
    double s = 0.0;
    for (auto v : x)
        s += (double) v * v;
    return x.empty() ? 0.0f : (float) std::sqrt (s / (double) x.size());
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

/** Amplitude of the sinusoid at a frequency (single-bin DFT over the whole buffer, Hann-windowed). */
inline double magnitudeAt (const std::vector<float>& x, double frequency, double rate = sampleRate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    const double n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / n);
        const double a = 2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate;
        re += w * x[i] * std::cos (a);
        im -= w * x[i] * std::sin (a);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

/** Period in samples near a nominal period: the autocorrelation maximum, refined by a parabola. */
inline double periodNear (const std::vector<float>& x, double nominal)
{
    const int lo = (int) (nominal * 0.7), hi = (int) (nominal * 1.4) + 1;
    auto ac = [&] (int lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + (size_t) lag < x.size(); ++i)
            s += (double) x[i] * x[i + (size_t) lag];
        return s;
    };

    int best = lo;
    double bestValue = ac (lo);
    for (int lag = lo + 1; lag <= hi; ++lag)
        if (const double v = ac (lag); v > bestValue)
        {
            best = lag;
            bestValue = v;
        }

    const double a = ac (best - 1), b = bestValue, c = ac (best + 1);
    const double denominator = a - 2.0 * b + c;
    return best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

inline double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}
} // namespace engine_tests
