#pragma once

#include "editor/GainReductionMeter.h"
#include "editor/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    The advanced parameter panel: 240 parameters in 55 titled cards on nine tabs (the "FX" tab in
    five pages). Every widget is bound through the framework's attachments, so the panel itself
    changes no parameter. It dims the sections that do not sound at the moment (an effect switched
    off, another engine selected, an LFO or modulation slot without destination or source).

    The rule parameters may change on any thread, the audio thread included: the listener only marks
    the identifier in a lock-free set, and the panel's own timer applies the rules on the message
    thread.
*/
class AdvancedPanel : public juce::Component,
                      public juce::AudioProcessorValueTreeState::Listener,
                      private juce::Timer
{
public:
    using ValueSource = std::function<float()>;

    AdvancedPanel (juce::AudioProcessorValueTreeState& state, ValueSource limiterReduction, ValueSource compressorReduction);
    ~AdvancedPanel() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** One card. */
    struct Section
    {
        Section() = default;
        Section (Section&&) noexcept;
        Section& operator= (Section&&) noexcept;
        ~Section();

        int tab = 0;
        int fxPage = -1;
        juce::String title;
        std::vector<ParamControl*> controls;
        juce::Rectangle<int> titleArea, frameArea;
        std::unique_ptr<juce::ToggleButton> headerToggle;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> headerAttachment;
        juce::String headerParameterId;
        int ruleKind = 0;          // 0 none, 1 switch on, 2 equals
        juce::String ruleParameterId;
        int ruleValue = 0;
        bool active = true;
        bool keepControlsEnabled = false;
        int meterKind = 0;         // 0 none, 1 limiter, 2 compressor
    };

    static constexpr int numTabs = 9;
    static constexpr int numFxPages = 5;

    void selectTab (int tab);
    void selectFxPage (int page);
    /** Evaluates every section's rule and enables or disables its controls when the result changed. */
    void updateSectionVisibility();

    /** True when the section lies on the tab (and FX page) shown now. */
    bool isSectionShown (const Section& s) const noexcept;

    /** Applies the rules now when a listened parameter has changed since the last time (message thread). */
    void applyPendingRuleChanges();

    /** Called after the main tab changed (the drawer sizes the panel to the new tab's content). */
    std::function<void()> onTabChanged;

    /** The parameter identifiers of one section as the tables give them, header switch first when it has one. */
    std::vector<juce::String> parameterIdsOf (const Section& s) const;

    //==============================================================================
    juce::AudioProcessorValueTreeState& state;
    std::array<juce::TextButton, numTabs> tabButtons;
    std::array<juce::TextButton, numFxPages> fxPageButtons;
    int currentTab = 0;
    int currentFxPage = 0;
    std::vector<Section> sections;
    juce::OwnedArray<ParamControl> controls;
    std::unique_ptr<GainReductionMeter> limiterMeter;
    std::unique_ptr<GainReductionMeter> compressorMeter;
    juce::StringArray listenedParameterIds;

    /** Most identifiers the lock-free change set can hold (29 are listened to). */
    static constexpr int maxListened = 64;

private:
    struct Pair
    {
        const char* id;
        const char* label;
    };

    void addSection (int tab, const juce::String& title, const std::vector<Pair>& pairs, bool mayTakeHeaderToggle);
    void addFxSection (int page, const juce::String& title, const std::vector<Pair>& pairs);
    void setLastSectionRule (const juce::String& parameterId, int value);
    void applyLfoAndModRules();
    void buildSections();
    void updateShownChildren();

    void timerCallback() override { applyPendingRuleChanges(); }

    // Written by any thread in parameterChanged, read and cleared on the message thread.
    std::array<std::atomic<bool>, maxListened> changedFlags {};
    std::atomic<bool> anyChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
