#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The header's output level meter: twelve segments from -60 dB to +6 dB with a held peak marker
    and the caption "OUT". It lies down when it is at least as wide as it is high, and stands up
    otherwise. It polls its level source every 33 ms and repaints only when a segment or the peak
    marker changes.
*/
class OutputMeter : public juce::Component,
                    private juce::Timer
{
public:
    OutputMeter();
    ~OutputMeter() override;

    /** Returns the current linear output level (1.0 is full scale); set by the editor. */
    std::function<float()> levelSource;

    void paint (juce::Graphics&) override;

    /** One poll of the level source (the timer calls it every 33 ms). */
    void timerCallback() override;

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }
    int getPeakHoldTicks() const noexcept { return peakHoldTicks; }

    static constexpr int numSegments = 12;

    /** Segments lit by a level: n x 12 rounded up, with n the level's place on the -60..+6 dB scale
        (the level limited to 0 dB first). */
    static int litSegmentsFor (float level) noexcept;
    /** Segment marked by a peak, or -1 for none. */
    static int peakSegmentFor (float peak) noexcept;
    /** Base colour of a segment. */
    static juce::Colour segmentColour (int index) noexcept;

private:
    float level = 0.0f;
    float peak = 0.0f;
    int peakHoldTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
