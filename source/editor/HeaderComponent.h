#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The 32-pixel strip across the top of the window: textured background, the product logo, the
    maker name and the credits badge. A click on the badge asks for the account, a click on the logo
    or the maker name for the feedback form. It shows what the editor writes into it.
*/
class HeaderComponent : public juce::Component
{
public:
    HeaderComponent();
    ~HeaderComponent() override;

    std::function<void()> onAccountClicked;
    std::function<void()> onFeedbackClicked;

    /** The balance the badge shows; negative when none is known. The editor repaints after a change. */
    int creditBalance = -1;

    /** The badge's text for a balance: "-" when none is known, "12k" from 10000 on. */
    static juce::String balanceText (int balance);

    /** The badge's tier colour for a balance. */
    static juce::Colour tierColour (int balance);

    /** The click areas as of the last paint (empty before the first). */
    juce::Rectangle<int> getCreditsArea() const noexcept { return creditsArea; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    juce::Rectangle<int> getMakerArea() const noexcept { return makerArea; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::Rectangle<int> creditsArea, logoArea, makerArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};
