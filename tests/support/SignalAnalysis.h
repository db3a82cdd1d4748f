#pragma once

#include <cmath>
#include <vector>

namespace testing_support
{
/** Frequency from rising zero crossings (linearly interpolated) of a periodic signal. */
inline double zeroCrossingFrequency (const float* x, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }

    return crossings > 0 ? sampleRate * crossings / (last - first) : 0.0;
}

/** Magnitude of one frequency in a signal (single-bin DFT with a Hann window), relative to a full-scale sine. */
inline double toneMagnitude (const float* x, int numSamples, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (numSamples - 1));
        const double ph = 2.0 * M_PI * frequency * i / sampleRate;
        re += w * x[i] * std::cos (ph);
        im -= w * x[i] * std::sin (ph);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}
} // namespace testing_support
