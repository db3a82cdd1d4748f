#include "WavetableBank.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

std::atomic<int> WavetableBank::numBuilds { 0 };

namespace
{
constexpr int numHarmonics = WavetableBank::maxHarmonic;
constexpr int levelSize = WavetableBank::tableSize;
constexpr int frameSize = WavetableBank::numMipLevels * levelSize;

constexpr float radiansPerSample = 0.0030679617f;   // 2 pi / 2048
constexpr float minusHalfPi = -1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr float amplitudeThreshold = 0.000001f;

/** Amplitude and phase of harmonics 1..1024 of one frame; index 0 (DC) is never used. */
struct Spectrum
{
    std::array<float, numHarmonics + 1> amplitude {};
    std::array<float, numHarmonics + 1> phase {};

    void setPhaseOfAll (float value) { std::fill (phase.begin() + 1, phase.end(), value); }
};

/** Three gaussian formant humps over the partials of a 110 Hz fundamental. */
void addFormantPartials (Spectrum& s, float P, float f1, float f2, float f3)
{
    const auto bump = [] (float f, float centre, float width)
    {
        const auto x = (f - centre) / width;
        return std::exp (-(x * x));
    };

    for (int h = 1; h <= numHarmonics; ++h)
    {
        const auto f = 110.0f * (float) h;
        s.amplitude[(size_t) h] = (bump (f, f1, 80.0f) + 0.6f * bump (f, f2, 120.0f) + 0.3f * bump (f, f3, 160.0f)) / (float) h;
        s.phase[(size_t) h] = minusHalfPi;
    }

    if (P > 0.0f)
        for (int h = 1; h <= numHarmonics; ++h)
            s.amplitude[(size_t) h] += 0.3f * P * bump (110.0f * (float) h, f2 + 400.0f * P, 120.0f) / (float) h;
}

void fillSpectrum (Spectrum& s, int table, float P)
{
    auto& a = s.amplitude;
    auto& phi = s.phase;
    const auto forEachHarmonic = [] (auto&& fn) { for (int h = 1; h <= numHarmonics; ++h) fn ((size_t) h, (float) h); };

    switch (table)
    {
        case 0:   // "Analog Saw"
            forEachHarmonic ([&] (size_t i, float h) { a[i] = (1.0f / h) * (1.0f + P * (std::exp (-0.02f * h) - 1.0f)); });
            s.setPhaseOfAll (minusHalfPi);
            break;

        case 1:   // "Analog Square"
            forEachHarmonic ([&] (size_t i, float h)
            {
                const auto u = (i % 2 == 1) ? 1.0f / h : 0.0f;
                a[i] = u + P * (std::abs (std::sin (0.8f * h)) / h - u);
            });
            break;

        case 2:   // "Sine Stack"
            a[1] = 1.0f;
            a[3] = 0.5f * P;
            a[5] = 0.25f * P;
            a[7] = 0.125f * P;
            break;

        case 3:   // "Triangle+"
            for (size_t h = 1; h <= numHarmonics; h += 2)
            {
                a[h] = 1.0f / ((float) h * (float) h);
                phi[h] = ((h - 1) & 2) != 0 ? pi : 0.0f;
            }
            a[3] += 0.3f * P;
            break;

        case 4:   // "Bell"
            for (const auto ratio : { 1.0f, 2.756f, 5.423f, 8.614f, 12.2f })
            {
                const auto bin = std::clamp ((int) std::round (ratio), 1, numHarmonics);
                a[(size_t) bin] += 1.0f / ratio;
            }
            a[20] += 0.3f * P;
            a[30] += 0.2f * P;
            break;

        case 5:  addFormantPartials (s, P, 730.0f, 1090.0f, 2440.0f); break;   // "Formant Ah"
        case 6:  addFormantPartials (s, P, 300.0f, 870.0f, 2240.0f);  break;   // "Formant Oo"

        case 7:   // "Spectral": fixed seeds, so every process builds the same frames
        {
            juce::Random random (41438 + (int) (1000.0f * P));
            forEachHarmonic ([&] (size_t i, float h)
            {
                const auto u1 = random.nextFloat();
                a[i] = std::exp (-0.01f * h * (1.0f - 0.5f * P)) * (0.3f + 0.7f * u1) / std::sqrt (h);
                phi[i] = twoPi * random.nextFloat();
            });
            break;
        }

        case 8:  addFormantPartials (s, P, 530.0f, 1840.0f, 2480.0f); break;   // "Vocal Eh"
        case 9:  addFormantPartials (s, P, 270.0f, 2290.0f, 3010.0f); break;   // "Vocal Ee"

        case 10:  // "Detuned Saw": seven cosines spread around each harmonic
        {
            const auto d = (6.0f * P + 4.0f) / 3.0f;
            forEachHarmonic ([&] (size_t i, float h)
            {
                float sum = 0.0f;
                for (int j = 0; j < 7; ++j)
                    sum += std::cos (twoPi * 0.001f * (float) (j - 3) * d * h);
                a[i] = sum / 7.0f / h;
            });
            s.setPhaseOfAll (minusHalfPi);
            break;
        }

        case 11:  // "Wavefolded"
        {
            const auto oddGain = std::pow (1.5f * P + 1.0f, 0.45f);
            forEachHarmonic ([&] (size_t i, float h)
            {
                const auto g = (i % 2 == 1) ? oddGain : 0.5f;
                a[i] = g / h / std::sqrt (1.0f + 0.04f * h);
            });
            s.setPhaseOfAll (minusHalfPi);
            break;
        }

        default:
            break;
    }
}

/**
    Sums the harmonics of one frame into its eleven mip levels. Mip level m holds the partial sum
    over harmonics 1 .. 1024 >> m, so one ascending pass over the harmonics yields every level
    (each level's additions happen in the same order as summing it on its own).
*/
void buildFrame (float* frame, int table, int frameIndex)
{
    Spectrum spectrum;
    fillSpectrum (spectrum, table, (float) frameIndex / 3.0f);

    std::array<float, levelSize> sum {};
    int mip = WavetableBank::numMipLevels - 1;   // the level with a single harmonic comes first

    for (int h = 1; h <= numHarmonics; ++h)
    {
        const auto amplitude = spectrum.amplitude[(size_t) h];

        if (amplitude >= amplitudeThreshold)
        {
            const auto step = (float) h * radiansPerSample;
            const auto phase = spectrum.phase[(size_t) h];

            for (int k = 0; k < levelSize; ++k)
                sum[(size_t) k] += amplitude * std::sin ((float) k * step + phase);
        }

        if (h == (numHarmonics >> mip))
        {
            std::copy (sum.begin(), sum.end(), frame + mip * levelSize);
            --mip;
        }
    }

    for (int m = 0; m < WavetableBank::numMipLevels; ++m)
    {
        auto* level = frame + m * levelSize;
        float peak = 1e-9f;

        for (int k = 0; k < levelSize; ++k)
            peak = std::max (peak, std::abs (level[k]));

        // The reciprocal is held in double precision so that the peak sample lands on exactly 1
        // (a single-precision 1 / peak can leave it one step below).
        const auto gain = 1.0 / (double) peak;

        for (int k = 0; k < levelSize; ++k)
            level[k] = (float) ((double) level[k] * gain);
    }
}
} // namespace

WavetableBank::WavetableBank()
    : samples (new float[(size_t) (numTables * numFrames * frameSize)]())
{
    for (int table = 0; table < numTables; ++table)
        for (int frame = 0; frame < numFrames; ++frame)
            buildFrame (samples.get() + (table * numFrames + frame) * frameSize, table, frame);

    ++numBuilds;
}

const WavetableBank& WavetableBank::get()
{
    static const WavetableBank bank;
    return bank;
}

float WavetableBank::getSample (int table, int frame, int mip, int index) const noexcept
{
    return getLevel (table, frame, mip)[std::clamp (index, 0, tableSize - 1)];
}
