#include "engine/voice/SvfFilter.h"
#include "engine/SineResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

const char* const typeNames[] = { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode" };

SvfFilter makeFilter (int type, float cutoff, float resonance)
{
    SvfFilter filter;
    filter.prepare (sampleRate);
    filter.setType (type);
    filter.setCutoffAndResonance (cutoff, resonance);
    return filter;
}

/**
    Small-signal response of each model from its equations. The SVF types are the bilinear images of
    the analogue prototypes 1/(s^2 + k s + 1) with s = j tan(pi f/sr) / tan(pi fc/sr). The Steiner
    model adds 1.1 sech^2(0.02) of input gain and a linearised feedback of 3.8d * 0.3 * 1.2 on its
    band state; the diode ladder is four one-poles (1-a)/(1 - a/z), three of them behind a gain of
    1.02, in a loop whose feedback is 4.2d * 1.1 delayed by one sample.
*/
Complex expectedResponse (int type, double cutoff, double d, double frequency)
{
    const double omega = std::tan (pi * frequency / sampleRate) / std::tan (pi * cutoff / sampleRate);
    const Complex s (0.0, omega);
    const auto lowPass = [&] (double k) { return 1.0 / (s * s + k * s + 1.0); };
    const double svfK = std::max (2.0 * d, 0.04);

    switch (type)
    {
        case SvfFilter::lp12:      return lowPass (svfK);
        case SvfFilter::lp24:      return lowPass (svfK) * lowPass (svfK);
        case SvfFilter::bandPass:  return s * lowPass (svfK);
        case SvfFilter::highPass:  return s * s * lowPass (svfK);
        case SvfFilter::notch:     return (s * s + 1.0) * lowPass (svfK);
        case SvfFilter::steiner:
        {
            // The feedback acts on the band state of the previous sample, outside the implicit solve:
            // with the trapezoidal integrator I = g (1 + 1/z) / (1 - 1/z) and the state term
            // A = 2g (1/z) / (1 - 1/z), hp (1 + kg + g^2 + (k + g + F) A + A I) = u and lp = I^2 hp.
            const double g = std::tan (pi * cutoff / sampleRate);
            const Complex zInv = std::exp (Complex (0.0, -2.0 * pi * frequency / sampleRate));
            const Complex integrator = g * (1.0 + zInv) / (1.0 - zInv);
            const Complex stateTerm = 2.0 * g * zInv / (1.0 - zInv);
            const double inputGain = 1.1 / std::pow (std::cosh (0.02), 2.0);
            const double k = 2.0 * std::max (0.5 - 0.45 * d, 0.015);
            const double feedback = 3.8 * d * 0.3 * 1.2;
            return inputGain * integrator * integrator
                   / (1.0 + k * g + g * g + (k + g + feedback) * stateTerm + stateTerm * integrator);
        }
        default:
        {
            const double a = std::exp (-2.0 * pi * cutoff / sampleRate);
            const Complex zInv = std::exp (Complex (0.0, -2.0 * pi * frequency / sampleRate));
            const Complex onePole = (1.0 - a) / (1.0 - a * zInv);
            const Complex forward = std::pow (1.02, 3.0) * std::pow (onePole, 4);
            return forward / (1.0 + 4.2 * d * 1.1 * zInv * forward);
        }
    }
}

std::vector<float> whiteNoise (int length, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> samples ((size_t) length);
    for (auto& x : samples)
        x = distribution (generator);
    return samples;
}
} // namespace

TEST (SvfFilter, ResponseOfEveryTypeMatchesItsEquations)
{
    struct Case
    {
        int type;
        std::vector<float> resonances;
    };

    const Case cases[] = {
        { SvfFilter::lp12, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::lp24, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::bandPass, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::highPass, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::notch, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::steiner, { 0.0f, 0.5f, 0.98f } },
        { SvfFilter::diode, { 0.0f, 0.4f, 0.7f } },   // near 0.98 the ladder oscillates by itself
    };
    const float cutoffs[] = { 500.0f, 5000.0f };
    const double ratios[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
    constexpr double amplitude = 0.001;   // small enough that the saturating models are linear

    for (const auto& c : cases)
        for (float d : c.resonances)
            for (float cutoff : cutoffs)
                for (double ratio : ratios)
                {
                    auto filter = makeFilter (c.type, cutoff, d);
                    const double frequency = cutoff * ratio;
                    const auto measured = testing_support::measureResponse ([&] (float x) { return filter.process (x); },
                                                                            frequency, sampleRate, amplitude);
                    const auto expected = expectedResponse (c.type, cutoff, d, frequency);

                    SCOPED_TRACE (testing::Message() << typeNames[c.type] << " d " << d << " fc " << cutoff
                                                     << " f " << frequency);
                    EXPECT_NEAR (std::abs (measured), std::abs (expected), 0.002 * std::abs (expected) + 1.0e-4);
                    EXPECT_NEAR (std::abs (measured - expected), 0.0, 0.003 * std::abs (expected) + 1.0e-4);
                }
}

TEST (SvfFilter, CharacteristicGainsAtCutoffAndInTheStopBand)
{
    // What a player hears: the peak at the cutoff for no and full damping, and the slopes.
    struct Case
    {
        int type;
        float d;
        double ratio;
        double expectedGain;
    };

    const Case cases[] = {
        { SvfFilter::lp12, 0.0f, 1.0, 25.0 },             // Q 25
        { SvfFilter::lp12, 0.98f, 1.0, 1.0 / 1.96 },      // Q 0.51
        { SvfFilter::lp24, 0.0f, 1.0, 625.0 },            // two Q 25 passes in series
        { SvfFilter::bandPass, 0.5f, 1.0, 1.0 },          // k = 1: unity at the centre
        { SvfFilter::highPass, 0.5f, 1.0, 1.0 },
        { SvfFilter::notch, 0.5f, 1.0, 0.0 },             // the notch removes the cutoff frequency
        { SvfFilter::lp12, 0.5f, 0.05, 1.0 },             // passes lows
        { SvfFilter::highPass, 0.5f, 20.0, 1.0 },         // passes highs
        { SvfFilter::notch, 0.5f, 0.05, 1.0 },
    };
    constexpr float cutoff = 1000.0f;

    for (const auto& c : cases)
    {
        auto filter = makeFilter (c.type, cutoff, c.d);
        const auto gain = std::abs (testing_support::measureResponse ([&] (float x) { return filter.process (x); },
                                                                      cutoff * c.ratio, sampleRate, 0.001));
        SCOPED_TRACE (testing::Message() << typeNames[c.type] << " d " << c.d << " at " << c.ratio << " fc");
        EXPECT_NEAR (gain, c.expectedGain, 0.005 * c.expectedGain + 1.0e-3);
    }
}

TEST (SvfFilter, SlopesAreTwelveAndTwentyFourDecibelsPerOctave)
{
    struct Case
    {
        int type;
        double decibelsPerOctave;
    };

    const Case cases[] = { { SvfFilter::lp12, -12.0 }, { SvfFilter::lp24, -24.0 }, { SvfFilter::highPass, 12.0 } };

    for (const auto& c : cases)
    {
        // Far from the cutoff, one octave apart: 20-40 Hz under a 2 kHz high-pass, 800-1600 Hz over a 50 Hz low-pass.
        const float cutoff = c.type == SvfFilter::highPass ? 2000.0f : 50.0f;
        const double lower = c.type == SvfFilter::highPass ? 20.0 : 800.0;
        auto gainAt = [&] (double frequency) {
            auto filter = makeFilter (c.type, cutoff, 0.5f);
            return std::abs (testing_support::measureResponse ([&] (float x) { return filter.process (x); },
                                                               frequency, sampleRate, 1.0));
        };
        const double slope = 20.0 * std::log10 (gainAt (2.0 * lower) / gainAt (lower));
        SCOPED_TRACE (typeNames[c.type]);
        EXPECT_NEAR (slope, c.decibelsPerOctave, 0.3);
    }
}

TEST (SvfFilter, NotchIsInputMinusDampedBandPass)
{
    const auto input = whiteNoise (4096, 7);

    for (float d : { 0.0f, 0.3f, 0.98f })
    {
        auto notch = makeFilter (SvfFilter::notch, 1500.0f, d);
        auto bandPass = makeFilter (SvfFilter::bandPass, 1500.0f, d);
        const float k = std::max (2.0f * d, 0.04f);

        for (float x : input)
        {
            const float bp = bandPass.process (x);
            ASSERT_NEAR (notch.process (x), x - k * bp, 1.0e-5f) << "d " << d;
        }
    }
}

TEST (SvfFilter, Lp24IsTwoSvfPassesInSeries)
{
    const auto input = whiteNoise (4096, 11);
    auto lp24 = makeFilter (SvfFilter::lp24, 800.0f, 0.0f);
    auto single = makeFilter (SvfFilter::lp12, 800.0f, 0.0f);
    float a1 = 0, a2 = 0, b1 = 0, b2 = 0;

    for (float x : input)
        ASSERT_FLOAT_EQ (lp24.process (x), single.process (single.process (x, a1, a2), b1, b2));
}

TEST (SvfFilter, RecoversFromNonFiniteAndHugeInput)
{
    const float badInputs[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                1.0e30f, -1.0e30f, 3.0e38f };
    constexpr int before = 100, after = 4800;

    for (int type = 0; type < 7; ++type)
        for (float bad : badInputs)
        {
            auto hit = makeFilter (type, 2000.0f, 0.5f);
            auto clean = makeFilter (type, 2000.0f, 0.5f);
            const auto sine = [] (int n) { return 0.5f * std::sin (0.05f * (float) n); };

            for (int n = 0; n < before; ++n)
            {
                hit.process (sine (n));
                clean.process (sine (n));
            }
            hit.process (bad);

            SCOPED_TRACE (testing::Message() << typeNames[type] << " after " << bad);
            float lastHit = 0, lastClean = 0;
            for (int n = 0; n < after; ++n)
            {
                lastHit = hit.process (sine (n));
                lastClean = clean.process (sine (n));
                ASSERT_TRUE (std::isfinite (lastHit)) << "sample " << n;
            }
            EXPECT_NEAR (lastHit, lastClean, 1.0e-4f);
        }
}

TEST (SvfFilter, DecaysToExactZeroInSilence)
{
    // States below 1e-20 are flushed, so a ringing filter ends in true zeros rather than denormals.
    // (The Steiner model is left out: its input offset keeps a small constant output in silence.)
    for (int type : { 0, 1, 2, 3, 4, 6 })
    {
        auto filter = makeFilter (type, 1000.0f, 0.0f);
        filter.process (1.0f);
        float y = 1.0f;
        for (int n = 0; n < 48000; ++n)
            y = filter.process (0.0f);
        EXPECT_EQ (y, 0.0f) << typeNames[type];
    }
}

TEST (SvfFilter, StaysBoundedAtEveryCutoffAndResonance)
{
    const auto input = whiteNoise (48000, 3);

    for (int type = 0; type < 7; ++type)
        for (float d : { 0.0f, 0.98f })
            for (float cutoff : { 20.0f, 1000.0f, 21600.0f })   // 21600 Hz is the voice's 0.45 * sr ceiling
            {
                auto filter = makeFilter (type, cutoff, d);
                float peak = 0.0f;
                for (float x : input)
                {
                    const float y = filter.process (x);
                    ASSERT_TRUE (std::isfinite (y));
                    peak = std::max (peak, std::abs (y));
                }
                EXPECT_LT (peak, 100.0f) << typeNames[type] << " d " << d << " fc " << cutoff;
            }
}

TEST (SvfFilter, DiodeLadderRingsOnlyWithFeedback)
{
    // The diode ladder at full resonance rings on after an impulse; at 0 it dies away like four one-poles.
    auto ringsAfterImpulse = [] (int type, float d) {
        auto filter = makeFilter (type, 500.0f, d);
        filter.process (0.9f);
        float late = 0.0f;
        for (int n = 1; n < 9600; ++n)
        {
            const float y = filter.process (0.0f);
            if (n > 4800)
                late = std::max (late, std::abs (y));
        }
        return late;
    };

    EXPECT_LT (ringsAfterImpulse (SvfFilter::diode, 0.0f), 1.0e-6f);
    EXPECT_GT (ringsAfterImpulse (SvfFilter::diode, 0.98f), 0.1f);
}

TEST (SvfFilter, ClearStateSilencesEveryModelAndKeepsSettings)
{
    for (int type = 0; type < 7; ++type)
    {
        auto used = makeFilter (type, 3000.0f, 0.6f);
        auto fresh = makeFilter (type, 3000.0f, 0.6f);
        for (float x : whiteNoise (512, 5))
            used.process (x);

        used.clearState();
        EXPECT_EQ (used.getType(), type);
        EXPECT_EQ (used.getCutoff(), 3000.0f);
        for (float x : whiteNoise (256, 9))
            ASSERT_EQ (used.process (x), fresh.process (x)) << typeNames[type];
    }
}

TEST (SvfFilter, CoefficientsFollowCutoffAndResonance)
{
    auto filter = makeFilter (SvfFilter::lp12, 12000.0f, 0.5f);
    EXPECT_NEAR (filter.getG(), 1.0f, 1.0e-6f);                              // tan(pi / 4)
    EXPECT_NEAR (filter.getPole(), std::exp (-0.5 * pi), 1.0e-6);
    EXPECT_EQ (filter.getResonance(), 0.5f);
}
