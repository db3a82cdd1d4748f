#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The spectrum view: every 50 ms the newest 1024 output samples are Hann-windowed, transformed,
    condensed into 64 logarithmic bands in decibels, smoothed against the previous frame and kept
    as one row of a 48-row history, which is painted as a perspective waterfall. Mouse clicks pass
    through to the components below.
*/
class WaveformDisplay : public juce::Component,
                        private juce::Timer
{
public:
    WaveformDisplay();
    ~WaveformDisplay() override;

    /** Writes the newest min(count, 1024) output samples into the buffer, oldest first. */
    std::function<void (float* buffer, int count)> sampleSource;

    void paint (juce::Graphics&) override;

    /** One analysis frame (the timer calls it every 50 ms). */
    void timerCallback() override;

    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 64;
    static constexpr int historyRows = 48;

    /** The row the last frame wrote (all zeros before the first frame). */
    const std::vector<float>& getNewestRow() const noexcept;
    const std::vector<std::vector<float>>& getHistory() const noexcept { return history; }
    int getHistoryWriteIndex() const noexcept { return historyWriteIndex; }

    /** Magnitude of one band from the transform's magnitudes (fftSize / 2 + 1 bins or more). */
    static float bandMagnitude (const float* magnitudes, int band) noexcept;
    /** A band magnitude on the view's 0..1 scale: -90 dB is 0, +12 dB is 1. */
    static float magnitudeToLevel (float magnitude) noexcept;

private:
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> samples = std::vector<float> (fftSize, 0.0f);
    std::vector<float> fftData = std::vector<float> (2 * fftSize, 0.0f);
    std::vector<float> window = std::vector<float> (fftSize, 0.0f);
    std::vector<std::vector<float>> history = std::vector<std::vector<float>> (historyRows, std::vector<float> (numBands, 0.0f));
    int historyWriteIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
