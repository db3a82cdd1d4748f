#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>

/** The drawer under the main area that holds the advanced panel and the gain-reduction meters
    (its contents are still to come; it paints an empty panel meanwhile). */
class AdvancedDrawer : public juce::Component
{
public:
    using LevelSource = std::function<float()>;

    AdvancedDrawer (juce::AudioProcessorValueTreeState& state, LevelSource limiterReduction,
                    LevelSource compressorReduction)
        : parameters (state),
          limiterGainReduction (std::move (limiterReduction)),
          compressorGainReduction (std::move (compressorReduction))
    {
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (juce::Colour (0xff111318));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (juce::Colour (0x14ffffff));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

private:
    juce::AudioProcessorValueTreeState& parameters;
    LevelSource limiterGainReduction, compressorGainReduction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedDrawer)
};
