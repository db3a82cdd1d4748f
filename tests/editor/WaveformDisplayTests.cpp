// The spectrum view: band mapping of the transform's bins, level scale, rise and decay of rows,
// and its drawing.

#include "editor/WaveformDisplay.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SpectrumView, BandsMapOntoBins)
{
    // Magnitude of bin k = k, so a band's result names the bins it read.
    std::vector<float> ramp (1025);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = (float) k;

    for (int b = 0; b <= 3; ++b)
    {
        const float v = WaveformDisplay::bandMagnitude (ramp.data(), b);
        EXPECT_GT (v, 2.0f) << b;   // between bins 2 and 3
        EXPECT_LT (v, 3.0f) << b;
    }
    EXPECT_EQ (WaveformDisplay::bandMagnitude (ramp.data(), 4), 3.0f); // larger of bins 2 and 3
    for (int b = 5; b <= 7; ++b)
    {
        const float v = WaveformDisplay::bandMagnitude (ramp.data(), b);
        EXPECT_GT (v, 3.0f) << b;   // between bins 3 and 4
        EXPECT_LT (v, 4.0f) << b;
    }
    EXPECT_EQ (WaveformDisplay::bandMagnitude (ramp.data(), 63), 510.0f); // largest of bins 468..510

    // Band 63 starts at bin 468: a spike just below is not seen, one at 468 is.
    std::vector<float> spike (1025, 0.0f);
    spike[467] = 100.0f;
    EXPECT_EQ (WaveformDisplay::bandMagnitude (spike.data(), 63), 0.0f);
    spike[468] = 50.0f;
    EXPECT_EQ (WaveformDisplay::bandMagnitude (spike.data(), 63), 50.0f);
}

TEST (SpectrumView, LevelScale)
{
    const struct { float magnitude; float level; } cases[] = {
        { 0.0f, 0.0f },
        { -3.0f, 0.0f },
        { 256.0f * std::pow (10.0f, -90.0f / 20.0f), 0.0f },
        { 256.0f, 90.0f / 102.0f },                       // 0 dB
        { 256.0f * std::pow (10.0f, 12.0f / 20.0f), 1.0f }, // +12 dB
        { 256.0f * 100.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (WaveformDisplay::magnitudeToLevel (c.magnitude), c.level, 1.0e-4f) << c.magnitude;
}

TEST (SpectrumView, FullScaleSineRisesByThirtyFivePercentPerFrameThenDecaysByFour)
{
    WaveformDisplay view;

    // Band 40 spans bins 63.8 to 69.5; a full-scale sine exactly on bin 66 reads 0 dB there.
    const int band = 40;
    const double bin = 66.0;
    bool silent = false;
    view.sampleSource = [&] (float* buffer, int count)
    {
        for (int i = 0; i < count; ++i)
            buffer[i] = silent ? 0.0f : (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / 1024.0);
    };

    const float n = 90.0f / 102.0f;
    float expected = 0.0f;
    for (int frame = 0; frame < 5; ++frame)
    {
        view.timerCallback();
        expected += 0.35f * (n - expected);
        EXPECT_NEAR (view.getNewestRow()[(size_t) band], expected, 0.01f) << "frame " << frame;
    }
    EXPECT_EQ (view.getHistoryWriteIndex(), 5);

    // Far from the sine, only the window's leakage: low.
    EXPECT_LT (view.getNewestRow()[5], 0.3f);

    silent = true;
    for (int frame = 0; frame < 4; ++frame)
    {
        const float before = view.getNewestRow()[(size_t) band];
        view.timerCallback();
        EXPECT_FLOAT_EQ (view.getNewestRow()[(size_t) band], 0.96f * before);
    }
}

TEST (SpectrumView, WithoutSourceKeepsAnalysingItsLastSamples)
{
    WaveformDisplay view;
    for (int frame = 0; frame < 50; ++frame)
        view.timerCallback();
    EXPECT_EQ (view.getHistoryWriteIndex(), 50 % 48);
    for (const auto& row : view.getHistory())
        for (auto v : row)
            EXPECT_EQ (v, 0.0f);
}

TEST (SpectrumView, PaintsAtAnySize)
{
    WaveformDisplay view;
    view.sampleSource = [] (float* buffer, int count)
    {
        juce::Random random (7);
        for (int i = 0; i < count; ++i)
            buffer[i] = 0.5f * (float) std::sin (0.05 * i) + 0.1f * (random.nextFloat() - 0.5f);
    };
    for (int frame = 0; frame < 30; ++frame)
        view.timerCallback();

    view.setSize (244, 220);
    const auto image = testing_support::paintToImage (view);
    testing_support::saveSnapshot (image, "spectrum");
    // Body colour at the lower left corner area of the screen, glowing trace somewhere.
    EXPECT_LE (testing_support::colourDistance (image.getPixelAt (6, 210), juce::Colour (0xff080a0d)), 6);

    bool glow = false;
    for (int y = 0; y < 220 && ! glow; ++y)
        for (int x = 0; x < 244 && ! glow; ++x)
            glow = image.getPixelAt (x, y).getBlue() > 200;
    EXPECT_TRUE (glow);

    for (auto size : { juce::Point<int> (10, 10), juce::Point<int> (0, 0), juce::Point<int> (300, 500) })
    {
        view.setSize (size.x, size.y);
        testing_support::paintToImage (view);
    }
}
