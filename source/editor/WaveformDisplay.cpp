#include "editor/WaveformDisplay.h"

#include <cmath>

namespace
{
juce::Colour accentWithAlpha (float alpha)
{
    const auto a = (juce::uint8) juce::jlimit (0.0f, 255.0f, std::round (alpha * 255.0f));
    return juce::Colour (0xff5db9ff).withAlpha (a);
}
} // namespace

WaveformDisplay::WaveformDisplay()
{
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (fftSize - 1)));

    setInterceptsMouseClicks (false, false);
    startTimer (50);
}

WaveformDisplay::~WaveformDisplay()
{
    stopTimer();
}

const std::vector<float>& WaveformDisplay::getNewestRow() const noexcept
{
    return history[(size_t) ((historyWriteIndex + historyRows - 1) % historyRows)];
}

float WaveformDisplay::bandMagnitude (const float* magnitudes, int b) noexcept
{
    const double lo = 2.0 * std::pow (255.5, (double) b / numBands);
    const double hi = 2.0 * std::pow (255.5, (double) (b + 1) / numBands);
    const int first = juce::jmax (1, (int) std::floor (lo));
    const int end = juce::jmax (first + 1, (int) std::ceil (hi));

    if (end - first <= 1)
    {
        const double p = 0.5 * (lo + hi);
        const int i = juce::jlimit (1, fftSize / 2 - 2, (int) std::floor (p));
        const float f = (float) juce::jlimit (0.0, 1.0, p - i);
        return (1.0f - f) * magnitudes[i] + f * magnitudes[i + 1];
    }

    float m = 0.0f;
    for (int k = first; k < end && k < fftSize / 2; ++k)
        m = juce::jmax (m, magnitudes[k]);
    return m;
}

float WaveformDisplay::magnitudeToLevel (float magnitude) noexcept
{
    const float a = magnitude / 256.0f;
    const float d = a > 0.0f ? juce::jmax (-90.0f, 20.0f * std::log10 (a)) : -90.0f;
    return juce::jlimit (0.0f, 1.0f, (d + 90.0f) / 102.0f);
}

void WaveformDisplay::timerCallback()
{
    if (sampleSource)
        sampleSource (samples.data(), fftSize);

    std::fill (fftData.begin(), fftData.end(), 0.0f);
    for (int i = 0; i < fftSize; ++i)
        fftData[(size_t) i] = samples[(size_t) i] * window[(size_t) i];

    fft.performFrequencyOnlyForwardTransform (fftData.data());

    const auto& previous = history[(size_t) ((historyWriteIndex + historyRows - 1) % historyRows)];
    auto& row = history[(size_t) historyWriteIndex];

    for (int b = 0; b < numBands; ++b)
    {
        const float n = magnitudeToLevel (bandMagnitude (fftData.data(), b));
        const float q = previous[(size_t) b];
        row[(size_t) b] = n > q ? q + 0.35f * (n - q) : juce::jmax (0.96f * q, 0.0f);
    }

    historyWriteIndex = (historyWriteIndex + 1) % historyRows;
    repaint();
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // Shadow, body, top line.
    g.setColour (juce::Colour (0x8c000000));
    g.fillRoundedRectangle (-1.0f, -1.0f, juce::jmax (0.0f, W + 2.0f), juce::jmax (0.0f, H + 2.0f), 5.0f);
    g.setColour (juce::Colour (0xff191b21));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 5.0f);
    if (W - 8.0f > 8.0f)
    {
        g.setColour (juce::Colour (0x12ffffff));
        g.fillRect (8.0f, 1.0f, W - 16.0f, 1.0f);
    }

    // Screen.
    const auto iw = juce::jmax (0.0f, W - 5.0f);
    const auto ih = juce::jmax (0.0f, H - 5.0f);
    g.setColour (juce::Colour (0xff080a0d));
    g.fillRoundedRectangle (2.5f, 2.5f, iw, ih, 4.0f);
    g.setColour (juce::Colour (0x1a5db9ff));
    g.drawRoundedRectangle (2.5f, 2.5f, iw, ih, 4.0f, 0.8f);

    // Perspective floor.
    const auto pw = juce::jmax (0.0f, iw - 16.0f);
    const auto ph = juce::jmax (0.0f, ih - 24.0f);
    auto yAt = [ph] (float t) { return 14.5f + 0.1f * ph + 0.84f * ph * t; };
    auto cAt = [pw] (float t) { return 10.5f + 0.80f * pw - 0.40f * pw * t; };
    auto hAt = [pw] (float t) { return 0.16f * pw + 0.20f * pw * t; };

    juce::Path grid;
    for (int i = 1; i <= 7; ++i)
    {
        const auto t = std::pow ((float) i / 7.0f, 1.6f);
        grid.startNewSubPath (cAt (t) - hAt (t), yAt (t));
        grid.lineTo (cAt (t) + hAt (t), yAt (t));
    }
    for (int j = -2; j <= 2; ++j)
    {
        grid.startNewSubPath (cAt (1.0f) + (float) j * hAt (1.0f) * 0.5f, yAt (1.0f));
        grid.lineTo (cAt (0.0f) + (float) j * hAt (0.0f) * 0.5f, yAt (0.0f));
    }
    g.setColour (juce::Colour (0x0dffffff));
    g.strokePath (grid, juce::PathStrokeType (0.5f));
    g.setColour (juce::Colour (0x14ffffff));
    g.drawLine (cAt (1.0f) - hAt (1.0f), yAt (1.0f), cAt (1.0f) + hAt (1.0f), yAt (1.0f), 0.8f);

    // Trails, farthest first.
    const int N = ph > 400.0f ? 28 : 18;
    std::vector<juce::Point<float>> points ((size_t) numBands), previousPoints ((size_t) numBands);
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;

    for (int k = 0; k < N; ++k)
    {
        const auto t = (float) k / (float) (N - 1);
        const auto& row = history[(size_t) (((historyWriteIndex - N + k) % historyRows + historyRows) % historyRows)];
        const auto y0 = yAt (t), c = cAt (t), h = hAt (t);

        for (int b = 0; b < numBands; ++b)
        {
            const auto v = juce::jlimit (0.0f, 1.0f, row[(size_t) b]);
            points[(size_t) b] = { c - h + 2.0f * h * (float) b / 63.0f, y0 - v * 0.55f * ph * (0.45f + 0.55f * t) };
        }

        juce::Path line;
        line.startNewSubPath (points[0]);
        for (size_t b = 1; b < points.size(); ++b)
            line.lineTo (points[b]);

        juce::Path area;
        area.startNewSubPath (c - h, y0);
        for (const auto& p : points)
            area.lineTo (p);
        area.lineTo (c + h, y0);
        area.closeSubPath();

        g.setColour (juce::Colour (0xff090a0e).withAlpha (juce::jlimit (0.0f, 1.0f, 0.85f + 0.15f * t)));
        g.fillPath (area);

        if (k == N - 1)
        {
            g.setColour (juce::Colour (0x335db9ff));
            g.strokePath (line, juce::PathStrokeType (4.6f, curved, juce::PathStrokeType::rounded));
            g.setColour (juce::Colour (0x995db9ff));
            g.strokePath (line, juce::PathStrokeType (2.4f, curved, juce::PathStrokeType::rounded));
            g.setColour (juce::Colour (0xff82c9ff));
            g.strokePath (line, juce::PathStrokeType (1.3f, curved, juce::PathStrokeType::rounded));
        }
        else
        {
            g.setColour (accentWithAlpha (0.35f + 0.55f * t));
            g.strokePath (line, juce::PathStrokeType (0.5f + 0.5f * t, curved, juce::PathStrokeType::rounded));
        }

        if (k > 0)
        {
            // The connectors run in separate columns, so one stroke of them all draws the same
            // pixels as one stroke each, at a fraction of the cost.
            juce::Path connectors;
            for (int b = 0; b < numBands; b += 4)
            {
                connectors.startNewSubPath (previousPoints[(size_t) b]);
                connectors.lineTo (points[(size_t) b]);
            }
            g.setColour (accentWithAlpha (0.18f + 0.37f * t));
            g.strokePath (connectors, juce::PathStrokeType (0.4f + 0.5f * t));
        }

        std::swap (points, previousPoints);
    }

    // Top shade.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x8c000000), 0.0f, 0.0f,
                                             juce::Colours::transparentBlack, 0.0f, 0.28f * H, false));
    g.fillRect (0.0f, 0.0f, W, H);
}
