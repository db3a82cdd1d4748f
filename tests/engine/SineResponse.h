#pragma once

#include <cmath>
#include <complex>

namespace testing_support
{
/**
    Complex gain of a per-sample process at one frequency: a steady sine goes in for settleSamples,
    then the output is projected onto sine and cosine over measureSamples. The frequency must fit a
    whole number of cycles into measureSamples (with the defaults at 48 kHz: any multiple of 5 Hz).
*/
template <typename Process>
std::complex<double> measureResponse (Process&& process, double frequency, double sampleRate, double amplitude,
                                      int settleSamples = 48000, int measureSamples = 9600)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    double sinSum = 0.0, cosSum = 0.0;

    for (int n = 0; n < settleSamples + measureSamples; ++n)
    {
        const double angle = w * (double) n;
        const double y = process ((float) (amplitude * std::sin (angle)));
        if (n >= settleSamples)
        {
            sinSum += y * std::sin (angle);
            cosSum += y * std::cos (angle);
        }
    }

    const double scale = 2.0 / ((double) measureSamples * amplitude);
    return { sinSum * scale, cosSum * scale };
}
} // namespace testing_support
