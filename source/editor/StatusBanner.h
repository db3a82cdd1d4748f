#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The message strip over the foot of the prompt panel; hidden until a message is shown (the
    messages themselves are still to come). */
class StatusBanner : public juce::Component
{
public:
    StatusBanner() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBanner)
};
