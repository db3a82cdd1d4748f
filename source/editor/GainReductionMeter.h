#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The small "GR" meter of the compressor and limiter cards: polls its source every 33 ms and shows
    0 to 12 dB of gain reduction as a bar that grows from the right end towards the left.
*/
class GainReductionMeter : public juce::Component,
                           private juce::Timer
{
public:
    GainReductionMeter();
    ~GainReductionMeter() override;

    /** The function that returns the gain reduction in dB (0 or above); the next tick reads it. */
    void setValueSource (std::function<float()> source);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void enablementChanged() override;

    /** The bar's colour for a gain reduction in dB. */
    static juce::Colour barColour (float decibels);

    /** Reads the source once, as a tick does; repaints only when the value moved by more than 0.05 dB. */
    void poll();

    float getValue() const noexcept { return value; }
    juce::Rectangle<int> getBarArea() const noexcept { return barArea; }

    static constexpr float maxDecibels = 12.0f;

    juce::Label caption;

private:
    void timerCallback() override { poll(); }

    std::function<float()> valueSource;
    float value = 0.0f;
    juce::Rectangle<int> barArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
