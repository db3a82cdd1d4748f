/*
 * Shows gain reduction as a bar. A timer reads a value function about every 33 ms and keeps the
 * reading only when it moved by more than 0.05. The bar's fill is anchored at the right end of a
 * track and scaled to 0 to 12 dB. While the component is disabled, the whole meter is painted at
 * 40 % opacity and the caption is faded.
 */
#include "editor/GainReductionMeter.h"

#include "editor/QX1LookAndFeel.h"

#include <cmath>

GainReductionMeter::GainReductionMeter()
{
    caption.setText ("GR", juce::dontSendNotification);
    caption.setFont (makeRegularFont (10.0f));
    caption.setColour (juce::Label::textColourId, juce::Colour (0xff8e97a3));
    caption.setJustificationType (juce::Justification::centredLeft);
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);
    startTimer (33);
}

GainReductionMeter::~GainReductionMeter()
{
    // The timer is stopped before the members it reads are destroyed.
    stopTimer();
}

void GainReductionMeter::setValueSource (std::function<float()> source)
{
    valueSource = std::move (source);
}

void GainReductionMeter::poll()
{
    // Without a source, the last stored value stays shown.
    if (! valueSource)
        return;

    const float v = valueSource();
    // A NaN from the source fails this comparison, so it is never stored. An infinite value is
    // stored, and paint treats it as 0.
    if (std::abs (v - value) > 0.05f)
    {
        value = v;
        repaint();
    }
}

juce::Colour GainReductionMeter::barColour (float decibels)
{
    const juce::Colour blue (0xff5db9ff), orange (0xffe6a04c), red (0xffe63946);
    // Below 3 dB the bar is blue, from 3 to below 6 dB it is mostly orange, and from 6 dB up it is
    // halfway between orange and red.
    if (decibels < 3.0f)
        return blue;
    if (decibels < 6.0f)
        return blue.interpolatedWith (orange, 0.6f);
    return orange.interpolatedWith (red, 0.5f);
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    if (! isEnabled())
        g.beginTransparencyLayer (0.4f);

    const auto bar = barArea.toFloat();
    // Example: a bar height of 24 gives d = 6, so the track is 12 px tall and centred vertically.
    const float d = juce::jmax (1.0f, 0.25f * bar.getHeight());
    const juce::Rectangle<float> track (bar.getX(), bar.getY() + d, juce::jmax (0.0f, bar.getWidth()),
                                        juce::jmax (0.0f, bar.getHeight() - 2.0f * d));
    g.setColour (juce::Colour (0xb20b0d11));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRoundedRectangle (track, 2.0f, 1.0f);

    const float v = std::isfinite (value) ? juce::jlimit (0.0f, maxDecibels, value) : 0.0f;
    // A reduction below 0.012 dB draws no fill at all.
    if (v / maxDecibels > 0.001f)
    {
        const float iw = juce::jmax (0.0f, bar.getWidth() - 2.0f);
        const float ih = juce::jmax (0.0f, track.getHeight() - 2.0f);
        // Example: a bar width of 60 and 6 dB give iw = 58 and f = 29. The fill starts 1 + 29 px
        // into the bar and ends 1 px before its right edge.
        const float f = iw * v / maxDecibels;
        g.setColour (barColour (v));
        g.fillRoundedRectangle (bar.getX() + 1.0f + iw - f, track.getY() + 1.0f, f, ih, 1.5f);
    }

    if (! isEnabled())
        g.endTransparencyLayer();
}

void GainReductionMeter::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int ch = juce::jmin (12, h);
    caption.setBounds (0, 0, w, ch);
    const int hb = h - ch;
    // Example: a height of 36 gives a 12 px caption and a 24 px bar that starts at x 12. The bar
    // never starts less than 2 px from the left edge.
    const int x = juce::jmax (2, hb / 2);
    barArea = { x, ch, juce::jmax (0, w - x), hb };
}

void GainReductionMeter::enablementChanged()
{
    caption.setColour (juce::Label::textColourId, juce::Colour (0xff8e97a3).withAlpha (isEnabled() ? 1.0f : 0.4f));
    repaint();
}
