#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The prompt entry and its action buttons (its controls are still to come). */
class PromptPanel : public juce::Component
{
public:
    PromptPanel() = default;

    std::function<void (const juce::String&)> onGenerate, onRefine;
    std::function<void()> onSurprise, onShuffle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptPanel)
};
