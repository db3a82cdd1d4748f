// The header's output meter: level-to-segment rules, peak hold and fall, and its drawing.

#include "editor/OutputMeter.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (OutputMeter, LevelToSegments)
{
    const struct { float level; int lit; int peakSegment; } cases[] = {
        { -1.0f, 0, -1 },
        { 0.0f, 0, -1 },
        { 0.001f, 0, -1 },      // -60 dB, the bottom of the scale
        { 0.0011f, 1, 0 },      // just above it
        { 0.5f, 10, 9 },        // -6 dB: (53.98 / 66) x 12 = 9.8
        { 1.0f, 11, 10 },       // 0 dB: (60 / 66) x 12 = 10.9
        { 4.0f, 11, 10 },       // limited to 0 dB: the red segment is never reached
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (OutputMeter::litSegmentsFor (c.level), c.lit) << c.level;
        EXPECT_EQ (OutputMeter::peakSegmentFor (c.level), c.peakSegment) << c.level;
    }

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (OutputMeter::segmentColour (i).getARGB(), i <= 7 ? 0xff40c860u : i <= 10 ? 0xffe8b030u : 0xffe84838u) << i;
}

TEST (OutputMeter, PeakIsHeldSixTicksThenFallsToEightyPercentPerTick)
{
    OutputMeter meter;
    EXPECT_EQ (meter.getLevel(), 0.0f); // no source: every tick reads 0
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel(), 0.0f);

    float source = 0.5f;
    meter.levelSource = [&source] { return source; };
    meter.timerCallback();
    EXPECT_EQ (meter.getPeak(), 0.5f);
    EXPECT_EQ (meter.getPeakHoldTicks(), 6);

    source = 0.0f;
    for (int tick = 1; tick <= 6; ++tick)
    {
        meter.timerCallback();
        EXPECT_EQ (meter.getPeak(), 0.5f) << "held tick " << tick;
        EXPECT_EQ (meter.getPeakHoldTicks(), 6 - tick);
    }

    float expected = 0.5f;
    for (int tick = 0; tick < 4; ++tick)
    {
        meter.timerCallback();
        expected *= 0.8f;
        EXPECT_FLOAT_EQ (meter.getPeak(), expected);
    }

    // It never falls below the current level; a rise holds again.
    source = expected * 0.9f;
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getPeak(), expected * 0.9f);
    EXPECT_FLOAT_EQ (meter.getLevel(), expected * 0.9f);
    source = 0.7f;
    meter.timerCallback();
    EXPECT_EQ (meter.getPeak(), 0.7f);
    EXPECT_EQ (meter.getPeakHoldTicks(), 6);
}

TEST (OutputMeter, RepaintsOnlyWhenASegmentOrThePeakMarkerChanges)
{
    // Counts the repaints the meter asks for.
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++repaints; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return false; }
        void releaseResources() override {}
        int repaints = 0;
    };

    OutputMeter meter;
    meter.setSize (132, 24);
    meter.setVisible (true);
    auto* counter = new RepaintCounter();
    meter.setCachedComponentImage (counter);
    float source = 0.0f;
    meter.levelSource = [&source] { return source; };

    // Segments are 66 / 12 = 5.5 dB wide: 0.5 (-6.0 dB) and 0.45 (-6.9 dB) light 10, 0.28 (-11.1 dB)
    // lights 9. The peak of 0.5 is held six ticks, then falls to 0.4 and 0.32 (both still marking
    // segment 9) and to 0.256 (-11.8 dB, segment 8).
    const struct { float level; bool repaint; const char* what; } ticks[] = {
        { 0.5f,  true,  "ten segments light" },
        { 0.45f, false, "the level moves inside its segment" },
        { 0.28f, true,  "a segment goes dark" },
        { 0.28f, false, "peak held" }, { 0.28f, false, "peak held" },
        { 0.28f, false, "peak held" }, { 0.28f, false, "peak held, last tick" },
        { 0.28f, false, "the peak falls to 0.4, same segment" },
        { 0.28f, false, "the peak falls to 0.32, same segment" },
        { 0.28f, true,  "the peak falls into segment 8" },
        { 0.28f, false, "nothing moves" },
    };
    int tick = 0;
    for (const auto& t : ticks)
    {
        source = t.level;
        const int before = counter->repaints;
        meter.timerCallback();
        EXPECT_EQ (counter->repaints > before, t.repaint) << "tick " << tick << ": " << t.what;
        ++tick;
    }
}

namespace
{
juce::Colour segmentCentre (const juce::Image& image, int i)
{
    // Lying down at 132 x 24: track 92 long, segments 6.2 wide every 7.8 from x = 5, y 4 to 20.
    const float s = (92.0f - 17.6f) / 12.0f;
    return image.getPixelAt ((int) (5.0f + (float) i * (s + 1.6f) + s / 2.0f), 12);
}
} // namespace

TEST (OutputMeter, DrawsLitSegmentsAndThePeakMarker)
{
    OutputMeter meter;
    meter.setSize (132, 24);
    float source = 0.5f;
    meter.levelSource = [&source] { return source; };
    meter.timerCallback();

    auto image = testing_support::paintToImage (meter);
    testing_support::saveSnapshot (image, "meter-half");
    for (int i = 0; i < 12; ++i)
    {
        const auto c = segmentCentre (image, i);
        if (i < 10)
            EXPECT_GT (c.getBrightness(), 0.5f) << i;
        else
            EXPECT_LT (c.getBrightness(), 0.15f) << i;
    }
    EXPECT_GT (segmentCentre (image, 3).getGreen(), segmentCentre (image, 3).getRed());

    // Level 0 with the peak held at 0.5: segment 9 is marked, its neighbours stay dark.
    source = 0.0f;
    meter.timerCallback();
    image = testing_support::paintToImage (meter);
    testing_support::saveSnapshot (image, "meter-peak");
    EXPECT_LT (segmentCentre (image, 0).getBrightness(), 0.15f);
    EXPECT_LT (segmentCentre (image, 8).getBrightness(), 0.15f);
    EXPECT_GT (segmentCentre (image, 9).getBrightness(), 0.3f);
    EXPECT_LT (segmentCentre (image, 10).getBrightness(), 0.15f);
}

TEST (OutputMeter, StandsUpWhenTallerThanWide)
{
    OutputMeter meter;
    meter.setSize (24, 132);
    meter.levelSource = [] { return 1.0f; };
    meter.timerCallback();
    const auto image = testing_support::paintToImage (meter);
    testing_support::saveSnapshot (image, "meter-upright");

    // ih = 128, caption 14 high at the bottom, track L = 108 stacked upwards from y = 113.
    const float s = (108.0f - 17.6f) / 12.0f;
    auto centre = [&] (int i) { return image.getPixelAt (12, (int) (5.0f + 108.0f - (float) (i + 1) * s - 1.6f * (float) i + s / 2.0f)); };
    EXPECT_GT (centre (0).getGreen(), 150);   // lowest segment, green, lit
    EXPECT_GT (centre (10).getBrightness(), 0.5f);
    EXPECT_LT (centre (11).getBrightness(), 0.15f); // red, never lit
}

TEST (OutputMeter, TooShortForSegmentsDrawsOnlyTheFrame)
{
    OutputMeter meter;
    meter.setSize (60, 24); // track 60 - 4 - 30 - 6 = 20 < 17.6 + 12
    meter.levelSource = [] { return 1.0f; };
    meter.timerCallback();
    const auto image = testing_support::paintToImage (meter);
    for (int x = 4; x < 24; ++x)
        EXPECT_LT (image.getPixelAt (x, 12).getBrightness(), 0.15f) << x;
}
