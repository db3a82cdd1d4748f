// The spectrum view: band mapping of the transform's bins, level scale, rise and decay of rows,
// its drawing (compared with pictures that the framework's path drawing made of the same frames),
// the exact coverage of its rasteriser, and what a new frame costs the window on screen.

#include "editor/WaveformDisplay.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A moving test signal: three partials that wander, one of them switching on and off, and a little
    noise that swells every fifth frame. The same for every run. */
void feedMovingSpectrum (WaveformDisplay& view, const int& frame)
{
    view.sampleSource = [&frame] (float* buffer, int count)
    {
        juce::Random random (1000 + frame);
        const double w1 = 0.01 + 0.004 * frame, w2 = 0.9 - 0.012 * frame, w3 = 0.15 + 0.1 * std::sin (0.3 * frame);
        const float a2 = frame % 7 < 4 ? 0.3f : 0.03f, noise = frame % 5 == 0 ? 0.1f : 0.02f;
        for (int i = 0; i < count; ++i)
            buffer[i] = 0.5f * (float) std::sin (w1 * i) + a2 * (float) std::sin (w2 * i) + 0.2f * (float) std::sin (w3 * i)
                      + noise * (random.nextFloat() - 0.5f);
    };
}

/** The view painted into an image at a pixel scale, as a window of that scale paints it. */
juce::Image paintAtScale (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

struct PictureDifference
{
    int largest = 0;           // the largest difference of one channel
    double mean = 0.0;         // of every pixel's largest channel difference
    double overEight = 0.0;    // the share of pixels that differ by more than 8 in some channel
};

PictureDifference compare (const juce::Image& a, const juce::Image& b)
{
    PictureDifference d;
    const int n = a.getWidth() * a.getHeight();
    int over = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int distance = testing_support::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            d.largest = juce::jmax (d.largest, distance);
            d.mean += distance;
            over += distance > 8 ? 1 : 0;
        }
    d.mean /= juce::jmax (1, n);
    d.overEight = (double) over / juce::jmax (1, n);
    return d;
}
} // namespace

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

TEST (SpectrumView, PictureMatchesThePathDrawingOfTheSameFrames)
{
    // The references were painted by the framework's path filling and stroking (curved joints,
    // rounded ends) from this input; the view draws the same picture with its own rasteriser. Edge
    // pixels may differ by a little; nothing else may.
    WaveformDisplay view;
    int frame = 0;
    feedMovingSpectrum (view, frame);
    for (; frame < 60; ++frame)
        view.timerCallback();

    struct Case { const char* reference; int width, height; float scale; bool nextFrame; double meanLimit, shareLimit; };
    const Case cases[] = {
        { "244x220-f60", 244, 220, 1.0f, false, 0.5, 0.01 },
        { "244x220-f61", 244, 220, 1.0f, true, 0.5, 0.01 },       // the next frame on the same layers
        { "244x220-f61-x2", 244, 220, 2.0f, false, 0.5, 0.01 },   // a window at twice the pixels
        { "300x500-f61", 300, 500, 1.0f, false, 0.5, 0.01 },      // a tall view: 28 trails
        { "60x50-f61", 60, 50, 1.0f, false, 1.0, 0.03 },          // 18 trails crowded into few pixels
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        if (c.nextFrame)
        {
            view.timerCallback();
            ++frame;
        }
        view.setSize (c.width, c.height);

        const auto reference = juce::ImageFileFormat::loadFrom (juce::File (VE1_TEST_DATA_DIR).getChildFile ("spectrum")
                                                                    .getChildFile (juce::String (c.reference) + ".png"));
        ASSERT_TRUE (reference.isValid());
        const auto picture = paintAtScale (view, c.scale);
        testing_support::saveSnapshot (picture, std::string ("spectrum-") + c.reference);
        ASSERT_EQ (picture.getBounds(), reference.getBounds());

        const auto d = compare (picture, reference);
        EXPECT_LE (d.largest, 48);
        EXPECT_LE (d.mean, c.meanLimit);
        EXPECT_LE (d.overEight, c.shareLimit);
    }
}

TEST (SpectrumView, CoverageIsTheAreaInsideEachPixel)
{
    WaveformDisplay::CoverageMask mask;
    mask.setSize (8, 6);
    juce::Image image (juce::Image::ARGB, 8, 6, true);

    auto resolveLevels = [&]
    {
        struct Recorder
        {
            void span (int x, int y, int count, int level)
            {
                for (int i = 0; i < count; ++i)
                    levels[(size_t) (y * 8 + x + i)] = level;
            }
            void pixels (int x, int y, const int* pixelLevels, int count)
            {
                for (int i = 0; i < count; ++i)
                    levels[(size_t) (y * 8 + x + i)] = pixelLevels[i];
            }
            std::vector<int> levels = std::vector<int> (8 * 6, 0);
        } recorder;
        mask.resolve (recorder);
        return recorder.levels;
    };
    auto levelOf = [] (double area) { return (int) std::lround (juce::jlimit (0.0, 1.0, area) * 255.0); };

    // A rectangle on fractional edges: full inside, the overlap fraction at its edges.
    const juce::Point<float> rectangle[] { { 1.25f, 1.5f }, { 5.75f, 1.5f }, { 5.75f, 4.0f }, { 1.25f, 4.0f } };
    mask.addPolygon (rectangle, 4);
    auto levels = resolveLevels();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const double w = juce::jmax (0.0, juce::jmin (x + 1.0, 5.75) - juce::jmax ((double) x, 1.25));
            const double h = juce::jmax (0.0, juce::jmin (y + 1.0, 4.0) - juce::jmax ((double) y, 1.5));
            EXPECT_EQ (levels[(size_t) (y * 8 + x)], levelOf (w * h)) << x << "," << y;
        }

    // A triangle running the other way round: the levels add up to its area.
    const juce::Point<float> triangle[] { { 0.5f, 0.5f }, { 2.5f, 5.5f }, { 7.5f, 0.5f } };
    mask.addPolygon (triangle, 3);
    levels = resolveLevels();
    double total = 0.0;
    for (auto l : levels)
        total += l / 255.0;
    EXPECT_NEAR (total, 0.5 * 7.0 * 5.0, 0.05);

    // Two overlapping squares together: the overlap is covered once, not twice; edges they share cancel.
    const juce::Point<float> a[] { { 1.0f, 1.0f }, { 4.0f, 1.0f }, { 4.0f, 4.0f }, { 1.0f, 4.0f } };
    const juce::Point<float> b[] { { 2.0f, 2.0f }, { 5.0f, 2.0f }, { 5.0f, 5.0f }, { 2.0f, 5.0f } };
    const juce::Point<float> c[] { { 5.0f, 2.0f }, { 7.0f, 2.0f }, { 7.0f, 5.0f }, { 5.0f, 5.0f } };
    mask.addPolygon (a, 4);
    mask.addPolygon (b, 4);
    mask.addPolygon (c, 4);
    levels = resolveLevels();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool inside = (x >= 1 && x < 4 && y >= 1 && y < 4) || (x >= 2 && x < 7 && y >= 2 && y < 5);
            EXPECT_EQ (levels[(size_t) (y * 8 + x)], inside ? 255 : 0) << x << "," << y;
        }

    // Nothing is left behind for the next shape.
    EXPECT_EQ (resolveLevels(), std::vector<int> (8 * 6, 0));
}

TEST (SpectrumView, OnScreenANewFrameRepaintsOnlyTheTrails)
{
    VE1_REQUIRE_DESKTOP_WINDOWS();

    // An opaque window under the view, which counts how often it is painted.
    struct Window : juce::Component
    {
        Window() { setOpaque (true); }
        void paint (juce::Graphics& g) override { ++paints; g.fillAll (juce::Colour (0xff16181c)); }
        int paints = 0;
    };
    struct CountingView : WaveformDisplay
    {
        void paint (juce::Graphics& g) override { ++paints; WaveformDisplay::paint (g); }
        int paints = 0;
    };

    Window window;
    auto view = std::make_unique<CountingView>();
    int frame = 0;
    feedMovingSpectrum (*view, frame);
    window.setBounds (0, 0, 260, 230);
    view->setBounds (8, 4, 244, 220);
    window.addAndMakeVisible (*view);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return view->paints > 0; }, 5000));
    testing_support::pumpMessages (100);

    const int windowPaints = window.paints, viewPaints = view->paints;
    for (int i = 0; i < 12; ++i)
    {
        ++frame;
        // The view's own timer runs too; every frame is waited for.
        view->timerCallback();
        const int target = view->getShownFrame() + 1;
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return view->getShownFrame() >= target; }, 2000)) << i;
    }

    EXPECT_EQ (window.paints, windowPaints) << "a frame repainted what lies under the view";
    EXPECT_EQ (view->paints, viewPaints) << "a frame repainted the view's frame around the trails";

    view.reset();
    window.removeFromDesktop();
}
