// The wavetable bank: silent and normalised levels, single-harmonic mips, spectra of the sparse
// tables, sample values recomputed here from the additive recipes, and the once-per-process build.

#include "engine/voice/WavetableBank.h"
#include "parameters/ChoiceLists.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
constexpr int N = WavetableBank::tableSize;
constexpr int H = WavetableBank::maxHarmonic;
constexpr double pi = 3.14159265358979323846;

// The enumerators are positions: the tests pass them as table indices to getLevel and to
// wavetableNames, so their order must follow the bank's table order.
enum TableIndex { analogSaw, analogSquare, sineStack, trianglePlus, bell, formantAh, formantOo,
                  spectral, vocalEh, vocalEe, detunedSaw, wavefolded };

juce::String nameOf (int table) { return wavetableNames[table]; }

// Frames 0..3 map to morph positions 0, 1/3, 2/3 and 1. A frame past the last would go above 1,
// which no test uses.
float morphOf (int frame) { return (float) frame / 3.0f; }

/** The 48-bit generator the "Spectral" table draws from, and its float draw. */
struct Lcg
{
    uint64_t state;

    float nextFloat()
    {
        // The mask keeps the state to 48 bits, so the wrap-around matches a 48-bit generator
        // rather than plain 64-bit overflow.
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        const auto bits = (uint32_t) (state >> 16);
        // Bits 16..47 give a 32-bit value, scaled into [0, 1). Values near 2^32 round up to 2^32
        // as a float, which would give exactly 1.0, so the min keeps every draw below 1.
        return std::min ((float) bits * (float) std::ldexp (1.0, -32), 0.99999988f);
    }
};

// The morph is truncated after scaling. Frame 1 gives 1000 × 0.33333334f = 333.33, truncated to
// 333, so the seed is 41771. Frame 3 gives 1000, so the seed is 42438.
int spectralSeed (int frame) { return 41438 + (int) (1000.0f * morphOf (frame)); }

/** Amplitude and phase of harmonics 1..1024 by the recipe of each table (index 0 unused). */
struct Spectrum
{
    // Zero-initialised, so any harmonic a recipe never sets stays silent, and the second switch
    // can add onto zeros.
    double a[H + 1] {};
    float phi[H + 1] {};
};

/** One cycle of a mip level. */
struct Level
{
    double v[N] {};
};

void formant (Spectrum& s, double P, double f1, double f2, double f3)
{
    // Gaussian bump of width w: 1 at its centre, e^-1 one width away.
    const auto g = [] (double x, double w) { return std::exp (-(x / w) * (x / w)); };

    for (int h = 1; h <= H; ++h)
    {
        // Harmonic h sits at 110·h Hz. For example, h = 7 is 770 Hz, near the 730 Hz first peak of
        // formantAh.
        const double f = 110.0 * h;
        s.a[h] = (g (f - f1, 80) + 0.6 * g (f - f2, 120) + 0.3 * g (f - f3, 160)) / h;
        if (P > 0)
            s.a[h] += 0.3 * P * g (f - (f2 + 400 * P), 120) / h;
        s.phi[h] = -1.5707964f;
    }
}

Spectrum referenceSpectrum (int table, int frame)
{
    const double P = morphOf (frame);
    Spectrum s;

    for (int h = 1; h <= H; ++h)
    {
        const bool odd = h % 2 == 1;

        switch (table)
        {
            // At P = 0 this is a plain 1/h saw. At P = 1 each partial is damped by e^(-0.02h), so
            // h = 50 drops from 0.02 to about 0.0074.
            case analogSaw:    s.a[h] = (1.0 / h) * (1 + P * (std::exp (-0.02 * h) - 1)); s.phi[h] = -1.5707964f; break;
            case analogSquare: { const double u = odd ? 1.0 / h : 0.0; s.a[h] = u + P * (std::abs (std::sin (0.8 * h)) / h - u); break; }
            // Odd harmonics only. Harmonics 3, 7, 11 … take phase π, which alternates the signs of
            // 1/h².
            case trianglePlus: if (odd) { s.a[h] = 1.0 / (h * h); s.phi[h] = ((h - 1) & 2) ? 3.1415927f : 0.0f; } break;
            case detunedSaw:
            {
                // Spread grows from 4/3 at P = 0 to 10/3 at P = 1. The seven offsets j − 3 run
                // from −3 to 3, so the average of cosines is 1 at small h and falls as h·d grows.
                const double d = (6 * P + 4) / 3;
                double sum = 0;
                for (int j = 0; j <= 6; ++j)
                    sum += std::cos (2 * pi * 0.001 * (j - 3) * d * h);
                s.a[h] = sum / 7 / h;
                s.phi[h] = -1.5707964f;
                break;
            }
            case wavefolded:
                // Odd harmonics are scaled from 1 at P = 0 up to 2.5^0.45 ≈ 1.51 at P = 1. Even
                // harmonics stay at 0.5. Both roll off by 1/(h·√(1+0.04h)).
                s.a[h] = (odd ? std::pow (1.5 * P + 1, 0.45) : 0.5) / h / std::sqrt (1 + 0.04 * h);
                s.phi[h] = -1.5707964f;
                break;
            default: break;
        }
    }

    // Tables whose partials are placed individually. They fall through the first loop's default
    // and rely on its zeros. trianglePlus adds its morph onto the 1/9 already set for harmonic 3.
    switch (table)
    {
        case sineStack:    s.a[1] = 1; s.a[3] = 0.5 * P; s.a[5] = 0.25 * P; s.a[7] = 0.125 * P; break;
        case trianglePlus: s.a[3] += 0.3 * P; break;
        case bell:
            // Five partials sit on integer bins 1, 3, 5, 9 and 12, each weighted by the reciprocal
            // of an inharmonic ratio. The morph adds bins 20 and 30.
            s.a[1] += 1; s.a[3] += 1 / 2.756; s.a[5] += 1 / 5.423; s.a[9] += 1 / 8.614; s.a[12] += 1 / 12.2;
            s.a[20] += 0.3 * P; s.a[30] += 0.2 * P;
            break;
        case formantAh: formant (s, P, 730, 1090, 2440); break;
        case formantOo: formant (s, P, 300, 870, 2240); break;
        case vocalEh:   formant (s, P, 530, 1840, 2480); break;
        case vocalEe:   formant (s, P, 270, 2290, 3010); break;
        case spectral:
        {
            // A fresh generator per call, so the same frame always yields the same spectrum. The
            // reference matches the bank only if it draws amplitude then phase, harmonic by
            // harmonic, in this order.
            Lcg random { (uint64_t) spectralSeed (frame) };
            for (int h = 1; h <= H; ++h)
            {
                const double u1 = random.nextFloat();
                // The morph halves the exponential roll-off rate. The random weight lies in [0.3,
                // 1.0).
                s.a[h] = std::exp (-0.01 * h * (1 - 0.5 * P)) * (0.3 + 0.7 * u1) / std::sqrt ((double) h);
                s.phi[h] = 6.2831855f * random.nextFloat();
            }
            break;
        }
        default: break;
    }

    return s;
}

/** One mip level summed in double precision (phase argument formed in single precision), normalised. */
Level referenceLevel (int table, int frame, int mip)
{
    const auto s = referenceSpectrum (table, frame);
    Level level;

    // Mip m keeps harmonics 1..H>>m. Partials under 1e-6 are skipped. For formantAh at mip 8
    // (harmonics 1–4, up to 440 Hz), the largest is harmonic 4 at about exp(−(290/80)²)/4 ≈ 5e-7,
    // so nothing passes and the level stays all zero.
    for (int h = 1; h <= (H >> mip); ++h)
        if (s.a[h] >= 0.000001)
            for (int k = 0; k < N; ++k)
                level.v[k] += s.a[h] * std::sin ((double) ((float) k * ((float) h * 0.0030679617f) + s.phi[h]));

    // The floor keeps an all-zero level from dividing by zero; its samples stay 0.
    double peak = 1e-9;
    for (auto v : level.v)
        peak = std::max (peak, std::abs (v));
    for (auto& v : level.v)
        v /= peak;
    return level;
}

/** Magnitudes of harmonics 0..maxHarmonic of a level, relative to a full-scale sine of 1. */
std::vector<double> harmonicMagnitudes (const float* level, int maxHarmonic)
{
    std::vector<double> magnitude ((size_t) maxHarmonic + 1);

    for (int h = 0; h <= maxHarmonic; ++h)
    {
        double re = 0, im = 0;
        for (int k = 0; k < N; ++k)
        {
            // Reducing h·k modulo N before scaling keeps the angle within one cycle, which avoids
            // precision loss at large h.
            const double w = 2 * pi * (double) ((h * k) % N) / N;
            re += level[k] * std::cos (w);
            im += level[k] * std::sin (w);
        }
        // Scaled by 2/N so a full-scale sine at that harmonic reads 1.
        magnitude[(size_t) h] = 2 * std::hypot (re, im) / N;
    }

    return magnitude;
}

bool isSilent (const float* level)
{
    // Only exact zeros count; a tiny residue fails.
    return std::all_of (level, level + N, [] (float v) { return v == 0.0f; });
}

float peakOf (const float* level)
{
    float peak = 0.0f;
    for (int k = 0; k < N; ++k)
        peak = std::max (peak, std::abs (level[k]));
    return peak;
}
} // namespace

TEST (WavetableBank, OnlyTheFormantGapsAreSilentAndEveryOtherLevelPeaksAtExactlyOne)
{
    ASSERT_EQ (wavetableNames.size(), WavetableBank::numTables);
    const auto& bank = WavetableBank::get();

    for (int t = 0; t < WavetableBank::numTables; ++t)
        for (int f = 0; f < WavetableBank::numFrames; ++f)
            for (int m = 0; m < WavetableBank::numMipLevels; ++m)
            {
                // Only these two formant tables lose every partial above the 1e-6 cut at high
                // mips. vocalEh at mip 9 keeps 110 and 220 Hz, which sit far below its 530 Hz
                // peak.
                const bool silent = (t == formantAh && m >= 8) || (t == vocalEh && m >= 9);
                const auto* level = bank.getLevel (t, f, m);
                SCOPED_TRACE (nameOf (t) + " frame " + juce::String (f) + " mip " + juce::String (m));

                if (silent)
                    EXPECT_TRUE (isSilent (level));
                else
                    EXPECT_EQ (peakOf (level), 1.0f);
            }
}

TEST (WavetableBank, TopMipIsTheFirstHarmonicAloneAtItsRecipePhase)
{
    const auto& bank = WavetableBank::get();

    for (int t = 0; t < WavetableBank::numTables; ++t)
    {
        // Skipped because these tables are silent at the top mip (see the first test).
        if (t == formantAh || t == vocalEh)
            continue;

        for (int f = 0; f < WavetableBank::numFrames; ++f)
        {
            const auto phase = referenceSpectrum (t, f).phi[1];
            const auto* level = bank.getLevel (t, f, 10);
            double worst = 0;

            for (int k = 0; k < N; ++k)
                worst = std::max (worst, std::abs (level[k] - std::sin ((double) ((float) k * 0.0030679617f + phase))));

            // Tight tolerance, since a single partial leaves little room for rounding.
            EXPECT_LT (worst, 2e-6) << nameOf (t) << " frame " << f;
        }
    }

    // "Analog Saw" at one harmonic is minus a cosine over the cycle.
    for (int k = 0; k < N; k += 128)
        EXPECT_NEAR (bank.getSample (analogSaw, 0, 10, k), -std::cos (2 * pi * k / N), 1e-5) << k;
}

TEST (WavetableBank, SampleValuesMatchTheAdditiveRecipes)
{
    struct Case { int table, frame, mip; };
    const Case cases[] = {
        { analogSaw, 1, 0 }, { analogSquare, 2, 3 }, { sineStack, 3, 0 }, { trianglePlus, 3, 2 },
        { bell, 2, 0 }, { formantAh, 1, 4 }, { formantOo, 2, 5 }, { spectral, 0, 3 }, { spectral, 1, 3 },
        { spectral, 2, 6 }, { spectral, 3, 4 }, { vocalEh, 3, 8 }, { vocalEe, 0, 3 }, { detunedSaw, 3, 1 },
        { wavefolded, 1, 0 },
    };

    const auto& bank = WavetableBank::get();

    for (const auto& c : cases)
    {
        const auto expected = referenceLevel (c.table, c.frame, c.mip);
        const auto* level = bank.getLevel (c.table, c.frame, c.mip);
        double worst = 0;

        for (int k = 0; k < N; ++k)
            worst = std::max (worst, std::abs (level[k] - expected.v[k]));

        // Looser than the single-harmonic check, because many summed partials accumulate rounding.
        EXPECT_LT (worst, 2e-5) << nameOf (c.table) << " frame " << c.frame << " mip " << c.mip;
    }
}

TEST (WavetableBank, SpectralFramesComeFromFourFixedSeeds)
{
    EXPECT_EQ (spectralSeed (0), 41438);
    EXPECT_EQ (spectralSeed (1), 41771);
    EXPECT_EQ (spectralSeed (2), 42104);
    EXPECT_EQ (spectralSeed (3), 42438);
}

TEST (WavetableBank, SineStackAddsOddPartialsOnlyAsItMorphs)
{
    const auto& bank = WavetableBank::get();

    // Frame 0 is the same pure sine at every mip level.
    for (int m = 0; m < WavetableBank::numMipLevels; ++m)
        for (int k = 0; k < N; ++k)
            ASSERT_EQ (bank.getSample (sineStack, 0, m, k), bank.getSample (sineStack, 0, 10, k)) << "mip " << m;

    // Frame 3: harmonics 3, 5 and 7 at 0.5, 0.25 and 0.125 of the first, nothing else.
    const auto mag = harmonicMagnitudes (bank.getLevel (sineStack, 3, 0), 16);
    for (int h = 0; h <= 16; ++h)
    {
        // Ratios to the fundamental, so the overall normalisation cancels out.
        const double expected = h == 1 ? 1.0 : h == 3 ? 0.5 : h == 5 ? 0.25 : h == 7 ? 0.125 : 0.0;
        EXPECT_NEAR (mag[(size_t) h] / mag[1], expected, 1e-5) << "harmonic " << h;
    }

    // Mip levels with at most two harmonics stay pure sines.
    for (int m : { 9, 10 })
        for (int k = 0; k < N; ++k)
            ASSERT_EQ (bank.getSample (sineStack, 3, m, k), bank.getSample (sineStack, 0, 10, k)) << "mip " << m;
}

TEST (WavetableBank, BellHasFiveInharmonicBinsThenSevenWhenMorphed)
{
    const auto& bank = WavetableBank::get();
    const std::array<double, 5> ratios { 1.0, 2.756, 5.423, 8.614, 12.2 };
    const std::array<int, 5> bins { 1, 3, 5, 9, 12 };

    for (int f = 0; f < WavetableBank::numFrames; ++f)
    {
        const auto mag = harmonicMagnitudes (bank.getLevel (bell, f, 0), 40);
        std::vector<double> expected (41, 0.0);

        for (size_t i = 0; i < bins.size(); ++i)
            expected[(size_t) bins[i]] = 1.0 / ratios[i];

        expected[20] += 0.3 * morphOf (f);
        expected[30] += 0.2 * morphOf (f);

        int nonZero = 0;
        for (int h = 1; h <= 40; ++h)
        {
            // Frame 0 has only the five bell bins. Every later frame has P > 0, which lifts bins
            // 20 and 30 above the threshold.
            nonZero += mag[(size_t) h] > 1e-4 ? 1 : 0;
            EXPECT_NEAR (mag[(size_t) h] / mag[1], expected[(size_t) h], 1e-5) << "frame " << f << " bin " << h;
        }

        EXPECT_EQ (nonZero, f == 0 ? 5 : 7) << "frame " << f;
    }
}

TEST (WavetableBank, ReadsClampEveryIndexIntoRange)
{
    const auto& bank = WavetableBank::get();
    // Negative indices clamp to 0. The second call clamps to the last table, frame, mip and
    // sample.
    EXPECT_EQ (bank.getSample (-3, -1, -2, -5), bank.getLevel (0, 0, 0)[0]);
    EXPECT_EQ (bank.getSample (40, 9, 20, 5000), bank.getLevel (11, 3, 10)[N - 1]);
}

TEST (WavetableBank, ConcurrentFirstRequestsShareOneBuild)
{
    // Both threads spin on this flag, so their first get() calls overlap as closely as the
    // scheduler allows.
    std::atomic<bool> go { false };
    std::array<const WavetableBank*, 2> seen {};
    std::array<float, 2> lastLevelPeak {};

    const auto request = [&] (size_t i)
    {
        while (! go.load())
            std::this_thread::yield();

        seen[i] = &WavetableBank::get();
        // A peak of exactly 1 on the last-built level shows each thread received a finished bank,
        // not one still being filled.
        lastLevelPeak[i] = peakOf (seen[i]->getLevel (wavefolded, 3, 0));   // the level built last
    };

    std::thread a (request, 0), b (request, 1);
    go = true;
    a.join();
    b.join();

    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], &WavetableBank::get());
    // The count is per process, so it stays 1 whether this test or an earlier one triggered the
    // build.
    EXPECT_EQ (WavetableBank::getNumBuilds(), 1);
    EXPECT_EQ (lastLevelPeak[0], 1.0f);
    EXPECT_EQ (lastLevelPeak[1], 1.0f);
}
