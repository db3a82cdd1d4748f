#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The header strip: logo, maker name and the credits badge (drawing still to come). */
class HeaderComponent : public juce::Component
{
public:
    HeaderComponent() { setInterceptsMouseClicks (false, false); }

    /** The credit balance shown in the badge; -1 shows as "-". */
    int creditBalance = -1;

    std::function<void()> onAccountClicked;
    std::function<void()> onFeedbackClicked;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};
