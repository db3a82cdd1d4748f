#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The six knobs of the current patch's key parameters (the knobs are still to come). */
class DynamicKnobGrid : public juce::Component
{
public:
    explicit DynamicKnobGrid (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

    std::function<void (const juce::String&)> onMidiLearn, onClearMidi;
    std::function<void()> onKnobDragStart, onKnobDragEnd;

private:
    juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicKnobGrid)
};
