// The four-band equaliser: band shapes, switches, clamps and low sample rates.

#include "EffectTestSupport.h"

#include "engine/effects/EqualiserState.h"

#include <gtest/gtest.h>

#include <complex>

using namespace effect_test;

namespace
{
// Default settings for the tests to copy and adjust: both switches on, the outer pair at a 20 Hz
// high-pass and an 18 kHz low-pass at Q 0.707, and both peaks flat at 0 dB.
struct EqSettings
{
    bool paraEqOn = true, hpLpOn = true;
    float band1Frequency = 20.0f, band1Q = 0.707f;
    float band2Frequency = 500.0f, band2Gain = 0.0f, band2Q = 1.0f;
    float band3Frequency = 3000.0f, band3Gain = 0.0f, band3Q = 1.0f;
    float band4Frequency = 18000.0f, band4Q = 0.707f;

    // Passes the twelve values in the order update takes them, so the switches and all four bands
    // change in a single call.
    void applyTo (EqualiserState& eq) const
    {
        eq.update (paraEqOn, hpLpOn, band1Frequency, band1Q, band2Frequency, band2Gain, band2Q,
                   band3Frequency, band3Gain, band3Q, band4Frequency, band4Q);
    }
};

// Turns the outer pair off so that only bands 2 and 3 shape the response; band 3 stays flat at 3
// kHz unless the caller sets it.
EqSettings peaks (float f2, float g2, float q2, float f3 = 3000.0f, float g3 = 0.0f, float q3 = 1.0f)
{
    EqSettings s;
    s.hpLpOn = false;
    s.band2Frequency = f2; s.band2Gain = g2; s.band2Q = q2;
    s.band3Frequency = f3; s.band3Gain = g3; s.band3Q = q3;
    return s;
}

// Turns the peak switch off so that only band 1 (the high-pass) and band 4 (the low-pass) shape
// the response.
EqSettings passes (float f1, float q1, float f4, float q4)
{
    EqSettings s;
    s.paraEqOn = false;
    s.band1Frequency = f1; s.band1Q = q1;
    s.band4Frequency = f4; s.band4Q = q4;
    return s;
}

/** The stage's impulse response with the given settings, long enough for the slowest band to ring out. */
std::vector<float> impulseResponse (double sampleRate, const EqSettings& settings)
{
    EqualiserState eq;
    eq.prepare (sampleRate);
    settings.applyTo (eq);
    // The buffer is 1 << 16 = 65536 samples, about 1.4 s at 48 kHz, with the unit impulse at
    // sample 0.
    auto input = constant (0.0f, 1 << 16);
    input[0] = 1.0f;
    return runMono (eq, input);
}
} // namespace

// A Q of 0.707 puts the corner at 20·log10 (0.707) = -3.01 dB, and a Q of 4 puts it at 20·log10
// (4) = +12.04 dB.
TEST (Equaliser, MagnitudeAtCentresAndCorners)
{
    struct Case { const char* name; EqSettings settings; double frequency, expectedDb, tolerance; };
    // Three cases check clamps by where the response lands: a gain of -30 dB comes out at -18 dB,
    // band 3 asked for 200 Hz peaks at 500 Hz, and a Q of 10 gives the +12.04 dB corner of Q 4.
    const Case cases[] {
        { "band 2 +12 dB at its centre",        peaks (1000.0f, 12.0f, 1.0f), 1000.0, 12.0, 0.01 },
        { "band 2 flat far below",              peaks (1000.0f, 12.0f, 1.0f),   20.0,  0.0, 0.05 },
        { "band 2 -12 dB cut",                  peaks (250.0f, -12.0f, 2.0f),  250.0, -12.0, 0.01 },
        { "band 3 +12 dB at its centre",        peaks (500.0f, 0.0f, 1.0f, 8000.0f, 12.0f, 0.7f), 8000.0, 12.0, 0.01 },
        { "band 3 -12 dB cut",                  peaks (500.0f, 0.0f, 1.0f, 3000.0f, -12.0f, 4.0f), 3000.0, -12.0, 0.01 },
        { "band 2 gain -30 held at -18",        peaks (800.0f, -30.0f, 1.0f),  800.0, -18.0, 0.01 },
        { "band 3 at 200 Hz raised to 500",     peaks (80.0f, 0.0f, 1.0f, 200.0f, 12.0f, 1.0f), 500.0, 12.0, 0.01 },
        { "band 1 corner -3 dB at Q 0.707",     passes (100.0f, 0.707f, 18000.0f, 0.707f), 100.0, -3.01, 0.01 },
        { "band 1 -40 dB a decade below",       passes (100.0f, 0.707f, 18000.0f, 0.707f),  10.0, -40.0, 0.3 },
        { "band 1 passband",                    passes (100.0f, 0.707f, 18000.0f, 0.707f), 2000.0, 0.0, 0.01 },
        { "band 1 corner +12 dB at Q 4",        passes (400.0f, 4.0f, 18000.0f, 0.707f),   400.0, 12.04, 0.01 },
        { "band 4 corner -3 dB at Q 0.707",     passes (20.0f, 0.707f, 5000.0f, 0.707f),  5000.0, -3.01, 0.01 },
        { "band 4 passband",                    passes (20.0f, 0.707f, 5000.0f, 0.707f),   500.0, 0.0, 0.01 },
        { "band 4 Q 10 held at 4",              passes (20.0f, 0.707f, 3000.0f, 10.0f),   3000.0, 12.04, 0.01 },
        { "outer pair at its widest is flat",   passes (20.0f, 0.707f, 18000.0f, 0.707f), 1000.0, 0.0, 0.01 },
    };

    // Every case runs at both rates, so coefficient design that depends on the rate is checked at
    // each.
    for (const auto sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
            EXPECT_NEAR (magnitudeDbAt (impulseResponse (sampleRate, c.settings), c.frequency, sampleRate), c.expectedDb, c.tolerance)
                << c.name << " at " << sampleRate << " Hz";

    // a low-pass falls at least 12 dB one octave above its corner
    EXPECT_LT (magnitudeDbAt (impulseResponse (48000.0, passes (20.0f, 0.707f, 5000.0f, 0.707f)), 10000.0, 48000.0), -12.0);
}

TEST (Equaliser, SwitchesSelectThePairsOfBands)
{
    auto settings = peaks (1000.0f, 12.0f, 1.0f);
    // The high-pass corner moves to 100 Hz, so when it is on, 10 Hz lies a decade below it at -40
    // dB.
    settings.band1Frequency = 100.0f;

    struct Case { bool paraEqOn, hpLpOn; double expectedAt1k, expectedAt10Hz; };
    // The expected readings are 12 dB at 1 kHz when the peaks are on and -40 dB at 10 Hz when the
    // outer pair is on; a band that is off leaves its reading at 0 dB.
    const Case cases[] {
        { true,  true,  12.0, -40.0 },
        { false, true,   0.0, -40.0 },   // only the high-pass and the low-pass
        { true,  false, 12.0,   0.0 },   // only the two peaks
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mid " << c.paraEqOn << " outer " << c.hpLpOn);
        settings.paraEqOn = c.paraEqOn;
        settings.hpLpOn = c.hpLpOn;
        const auto response = impulseResponse (48000.0, settings);
        EXPECT_NEAR (magnitudeDbAt (response, 1000.0, 48000.0), c.expectedAt1k, 0.1);
        EXPECT_NEAR (magnitudeDbAt (response, 10.0, 48000.0), c.expectedAt10Hz, 0.3);
    }

    // no band runs with both switches off, nor does anything change with flat peaks and the outer pair off
    const auto input = noise (4800, 0.9f, 51);

    // The first pass has both switches off with 12 dB peaks, so it must bypass; the second has the
    // peaks on but flat and the outer pair off, so it must leave the input unchanged within 1e-6.
    for (const auto& [paraEqOn, flatPeaks] : { std::pair { false, false }, std::pair { true, true } })
    {
        EqualiserState eq;
        eq.prepare (48000.0);
        settings.paraEqOn = paraEqOn;
        settings.hpLpOn = false;
        settings.band2Gain = settings.band3Gain = flatPeaks ? 0.0f : 12.0f;
        settings.applyTo (eq);
        const auto output = runMono (eq, input);

        for (size_t n = 0; n < input.size(); ++n)
            ASSERT_NEAR (output[n], input[n], 1.0e-6f) << (paraEqOn ? "flat peaks" : "both off");
    }
}

// At 44.1 kHz the limit 0.45 × 44100 = 19845 Hz is above 18 kHz, so the low-pass keeps its
// requested corner and must equal the library design exactly.
TEST (Equaliser, CornersAreUntouchedFromFortyFourKilohertzUp)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        EqualiserState eq;
        eq.prepare (sampleRate);
        EqSettings {}.applyTo (eq);
        const auto expected = juce::IIRCoefficients::makeLowPass (sampleRate, 18000.0, 0.707f);

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (eq.getBandCoefficients (3).coefficients[i], expected.coefficients[i]) << sampleRate;
    }
}

TEST (Equaliser, LowSampleRatesStayStableWithEveryBandAtItsTop)
{
    for (const auto sampleRate : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (sampleRate);
        // 0.45 × 22050 = 9922.5 Hz and 0.45 × 32000 = 14400 Hz.
        const auto designLimit = 0.45 * sampleRate;

        // the 18 kHz low-pass is designed at 0.45 x the rate: flat below, -3 dB there
        const auto lowPass = impulseResponse (sampleRate, passes (20.0f, 0.707f, 18000.0f, 0.707f));
        EXPECT_NEAR (magnitudeDbAt (lowPass, 1000.0, sampleRate), 0.0, 0.01);
        EXPECT_NEAR (magnitudeDbAt (lowPass, designLimit, sampleRate), -3.01, 0.02);

        // a 12 kHz peak stays where it is below the limit and moves down to it above
        const auto peak = impulseResponse (sampleRate, peaks (500.0f, 0.0f, 1.0f, 12000.0f, 12.0f, 2.0f));
        // At 32 kHz the 12 kHz peak stays in place because 14400 Hz is above it; at 22.05 kHz it
        // is read at 9922.5 Hz.
        EXPECT_NEAR (magnitudeDbAt (peak, std::min (12000.0, designLimit), sampleRate), 12.0, 0.01);

        // everything on at its extremes: loud noise for two seconds gives a finite, bounded output
        EqSettings extreme;
        extreme.band1Frequency = 800.0f; extreme.band1Q = 4.0f;
        extreme.band2Frequency = 4000.0f; extreme.band2Gain = 18.0f; extreme.band2Q = 8.0f;
        extreme.band3Frequency = 12000.0f; extreme.band3Gain = 18.0f; extreme.band3Q = 8.0f;
        extreme.band4Frequency = 18000.0f; extreme.band4Q = 4.0f;

        EqualiserState eq;
        eq.prepare (sampleRate);
        extreme.applyTo (eq);

        auto peakOut = 0.0f;
        for (auto x : runMono (eq, noise ((std::size_t) (2 * sampleRate), 1.0f, 61)))
        {
            ASSERT_TRUE (std::isfinite (x));
            peakOut = std::max (peakOut, std::abs (x));
        }

        EXPECT_LT (peakOut, 100.0f);
    }
}

TEST (Equaliser, DefaultBandsAddNoAudibleRoundingNoise)
{
    // The default outer pair (20 Hz high-pass, 18 kHz low-pass) on a 1 kHz sine: once settled, the output
    // must be the sine scaled and shifted by the cascade's own response at 1 kHz, with nothing else in it.
    constexpr double sampleRate = 48000.0, frequency = 1000.0;
    EqualiserState eq;
    eq.prepare (sampleRate);
    passes (20.0f, 0.707f, 18000.0f, 0.707f).applyTo (eq);

    // The product of the two biquads' responses at 1 kHz; because z is e^(-jω), each term
    // evaluates b0 + b1 z⁻¹ + b2 z⁻² over 1 + a1 z⁻¹ + a2 z⁻².
    std::complex<double> response { 1.0, 0.0 };
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);

    for (const int band : { 0, 3 })
    {
        const auto coefficients = eq.getBandCoefficients (band);   // kept: c points into it
        const auto* c = coefficients.coefficients;
        response *= ((double) c[0] + (double) c[1] * z + (double) c[2] * z * z)
                  / (1.0 + (double) c[3] * z + (double) c[4] * z * z);
    }

    // 96000 samples are two seconds; only the second half is checked, after the 20 Hz high-pass
    // has settled.
    const auto n = (std::size_t) sampleRate * 2;
    const auto output = runMono (eq, sine (frequency, sampleRate, n, 0.5f));
    const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    auto worst = 0.0;
    for (auto i = n / 2; i < n; ++i)
    {
        const auto expected = 0.5 * std::abs (response) * std::sin (omega * (double) i + std::arg (response));
        worst = std::max (worst, std::abs ((double) output[i] - expected));
    }

    // A worst error of 1e-6 on a 0.5 amplitude is 20·log10 (2e-6), about -114 dB below the sine.
    EXPECT_LT (worst, 1.0e-6) << "rounding noise " << juce::Decibels::gainToDecibels (worst / 0.5) << " dB";
}
