#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TonvikAudioProcessor;

/** The plug-in window. */
class TonvikAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TonvikAudioProcessorEditor (TonvikAudioProcessor& processor);
    ~TonvikAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 296;

private:
    TonvikAudioProcessor& audioProcessor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonvikAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvikAudioProcessorEditor)
};
