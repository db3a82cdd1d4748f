#pragma once

#include "editor/AdvancedPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/**
    The lower part of the window that holds the advanced panel in a vertically scrolling view. The
    editor shows, hides and sizes it; the drawer sizes the panel to the current tab's content.
*/
class AdvancedDrawer : public juce::Component
{
public:
    using LevelSource = std::function<float()>;

    AdvancedDrawer (juce::AudioProcessorValueTreeState& state, LevelSource limiterReduction, LevelSource compressorReduction);
    ~AdvancedDrawer() override;

    void resized() override;

    /** Height of the panel's content for the control counts of the current tab's sections, in order:
        rows of five, each 26 + 32 x its largest count, plus 50 (50 alone with no section). */
    static int contentHeightFor (const std::vector<int>& controlCounts);

    /** The content height of the panel's current main tab (every FX page counts on the FX tab). */
    int currentContentHeight() const;

    juce::AudioProcessorValueTreeState& state;
    juce::Viewport viewport;
    AdvancedPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedDrawer)
};
