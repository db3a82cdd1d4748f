/*
 * Shows a twelve-segment output level meter fed by a polled level source. The timer calls
 * timerCallback, which reads levelSource, updates the held peak and the level, and repaints only
 * when the lit count or the peak segment changes. paint turns both values into segments through
 * litSegmentsFor and peakSegmentFor, which share scalePosition. The track lies down or stands up
 * depending on the component's width and height.
 */
#include "editor/OutputMeter.h"

#include "editor/QX1LookAndFeel.h"

#include <cmath>

namespace
{
// Maps a linear level to 0..1 on a 66 dB scale that starts at -60 dB. A level at or below zero
// counts as -60 dB, and a level above 1 counts as 0 dB. Example: 0.1 is -20 dB, giving 40 / 66,
// about 0.606, while 1.0 gives 60 / 66, about 0.909.
float scalePosition (float x) noexcept
{
    float d = -60.0f;
    if (x > 0.0f)
        d = juce::jmax (-60.0f, 20.0f * std::log10 (juce::jmin (x, 1.0f)));

    return juce::jlimit (0.0f, 1.0f, (d + 60.0f) / 66.0f);
}
} // namespace

OutputMeter::OutputMeter()
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

OutputMeter::~OutputMeter()
{
    stopTimer();
}

int OutputMeter::litSegmentsFor (float x) noexcept
{
    // The small allowance keeps a level of exactly -60 dB (0.001, not exact in binary) from
    // rounding up into the first segment.
    return juce::jlimit (0, numSegments, (int) std::ceil (scalePosition (x) * (float) numSegments - 1.0e-4f));
}

int OutputMeter::peakSegmentFor (float x) noexcept
{
    // One below the lit count, so a zero level gives -1 and no marker. Example: 0.1 lights 8
    // segments (0.606 x 12 = 7.27, rounded up) and marks segment 7.
    return juce::jmin (numSegments - 1, litSegmentsFor (x) - 1);
}

juce::Colour OutputMeter::segmentColour (int index) noexcept
{
    // Indices 0 to 7, 8 to 10, and 11 upward each get one fixed colour.
    if (index <= 7)
        return juce::Colour (0xff40c860);
    if (index <= 10)
        return juce::Colour (0xffe8b030);
    return juce::Colour (0xffe84838);
}

void OutputMeter::timerCallback()
{
    const float v = levelSource ? levelSource() : 0.0f;
    const int litBefore = litSegmentsFor (level), peakBefore = peakSegmentFor (peak);

    // A value at or above the peak replaces it and holds for 6 ticks, about 200 ms at 33 ms. After
    // that the peak drops by a fifth per tick but never below the current value, e.g. 0.5, 0.4,
    // 0.32.
    if (v >= peak)
    {
        peak = v;
        peakHoldTicks = 6;
    }
    else if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else
    {
        peak = juce::jmax (peak * 0.8f, v);
    }

    level = v;

    // The picture shows whole segments: a level or peak that moves inside its segment changes nothing.
    if (litSegmentsFor (level) != litBefore || peakSegmentFor (peak) != peakBefore)
        repaint();
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // Body, well and outlines.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff383c42), 0.0f, 0.0f,
                                             juce::Colour (0xff14161a), 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 4.0f);

    const auto iw = juce::jmax (0.0f, W - 4.0f);
    const auto ih = juce::jmax (0.0f, H - 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff08090c), 0.0f, 2.0f,
                                             juce::Colour (0xff0e1014), 0.0f, 2.0f + ih, false));
    g.fillRoundedRectangle (2.0f, 2.0f, iw, ih, 3.0f);

    g.setColour (juce::Colour (0x1affffff));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), 4.0f, 1.0f);
    g.setColour (juce::Colour (0xa6000000));
    g.drawRoundedRectangle (2.5f, 2.5f, juce::jmax (0.0f, iw - 1.0f), juce::jmax (0.0f, ih - 1.0f), 3.0f, 1.0f);

    // Caption and track.
    const bool lying = H <= W;
    const int iwr = juce::roundToInt (iw);
    const int ihr = juce::roundToInt (ih);
    float L = 0.0f, T = 0.0f;

    g.setFont (makeRegularFont (9.5f));
    g.setColour (juce::Colour (0xff8e97a3));

    // When lying, the caption takes the right 28 px and the track leaves 36 px for it. When
    // standing, the caption sits at the bottom, at most 14 px high.
    if (lying)
    {
        const int c = juce::jmin (28, iwr);
        g.drawText ("OUT", 2 + iwr - c, 2, c, ihr, juce::Justification::centred, false);
        L = juce::jmax (0.0f, iw - juce::jmin (iw, 30.0f) - 6.0f);
        T = juce::jmax (0.0f, ih - 4.0f);
    }
    else
    {
        const auto c = juce::jmin (ih, 14.0f);
        g.drawText ("OUT", 2, juce::roundToInt (ih + 2.0f - c), iwr, juce::roundToInt (c),
                    juce::Justification::centred, false);
        L = juce::jmax (0.0f, ih - c - 6.0f);
    }

    // Segments.
    const auto s = (L - 17.6f) / 12.0f;
    // Twelve segments of length s plus eleven 1.6 px gaps fill the track (11 x 1.6 = 17.6).
    // Example: a 120 x 24 meter has L 80 and s 5.2. A track too short for 1 px segments draws
    // none.
    if (s < 1.0f)
        return;

    const int lit = litSegmentsFor (level);
    const int peakSegment = peakSegmentFor (peak);

    for (int i = 0; i < numSegments; ++i)
    {
        // Lying segments run left to right; standing ones stack upward from segment 0 at the
        // bottom.
        const auto segment = lying ? juce::Rectangle<float> (5.0f + (float) i * (s + 1.6f), 4.0f, s, T)
                                   : juce::Rectangle<float> (6.0f, 5.0f + L - (float) (i + 1) * s - 1.6f * (float) i,
                                                             iw - 8.0f, s);
        g.setColour (juce::Colour (0xff0e1014));
        g.fillRoundedRectangle (segment, 1.5f);

        const juce::Rectangle<float> inner (segment.getX() + 0.5f, segment.getY() + 0.5f,
                                            juce::jmax (0.0f, segment.getWidth() - 1.0f),
                                            juce::jmax (0.0f, segment.getHeight() - 1.0f));
        const auto base = segmentColour (i);

        // Lit segments get a gradient of their colour, the peak segment a partly transparent fill,
        // and each other segment a faint one, so the scale stays visible.
        if (i < lit)
            g.setGradientFill (juce::ColourGradient (base.brighter (0.15f), 0.0f, segment.getY(),
                                                     base.darker (0.2f), 0.0f, segment.getBottom(), false));
        else if (i == peakSegment)
            g.setColour (base.withAlpha ((juce::uint8) 0x8c));
        else
            g.setColour (base.withAlpha ((juce::uint8) 0x0d));

        g.fillRoundedRectangle (inner, 1.5f);

        g.setColour (juce::Colour (0x8c000000));
        g.drawRoundedRectangle (segment, 1.5f, 0.5f);
    }
}
