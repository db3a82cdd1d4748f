#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    One parameter on the advanced panel: a small label and one widget bound to the parameter (a
    toggle for a switch, a combo box for a choice, a horizontal slider with an editable value box for
    everything else). A right click on the widget or the control's free area opens a menu to reset,
    copy, paste or type the value; every menu edit is one change gesture around one host-notifying
    change, so a recording host sees one edit.
*/
class ParamControl : public juce::Component
{
public:
    ParamControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                  const juce::String& shortLabel);
    ~ParamControl() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    /** The value box's text: percent for ranges within +-1, Hz / kHz for wide ranges without a unit,
        the unit otherwise (milliseconds and cents as whole numbers). The control passes the
        parameter's label, or the unit of an unlabelled parameter that has one (see ParamValueUnits). */
    static juce::String formatSliderValue (double value, const juce::String& unit, float rangeStart, float rangeEnd);

    /** Reads a value box's text back: the number before the first space, "%" divides by 100, a
        "kHz" unit multiplies by 1000 (so a shown text reads back as itself); clamped into the range. */
    static double parseSliderText (const juce::String& text, float rangeStart, float rangeEnd);

    /** Sets a parameter to the value its own text conversion reads from the text, inside one change
        gesture. Does nothing for an empty text. */
    static void setParameterFromText (juce::RangedAudioParameter& parameter, const juce::String& text);

    //==============================================================================
    // The menu's actions (public so that the editor and tests can reach them).
    void resetParameterToDefault();
    void copyParameterValue();
    void pasteParameterValue();
    void showValueEntryDialog();

    /** The open "Enter value..." window, or null. */
    juce::AlertWindow* getValueEntryWindow() const noexcept { return valueEntryWindow.get(); }

    /** The parameter this control is bound to, or null when the identifier names none. */
    juce::RangedAudioParameter* getParameter() const;

    /** The widget that exists: exactly one of these is not null. */
    juce::Slider* getSlider() const noexcept { return slider.get(); }
    juce::ComboBox* getComboBox() const noexcept { return comboBox.get(); }
    juce::ToggleButton* getToggle() const noexcept { return toggle.get(); }

    //==============================================================================
    juce::AudioProcessorValueTreeState* state;
    const juce::String parameterId;
    bool highlighted = false;
    juce::Label label;

    static constexpr juce::uint32 labelGrey = 0xff8e97a3;
    static constexpr juce::uint32 labelGreyDisabled = 0x598e97a3;
    static constexpr juce::uint32 accent = 0xff5db9ff;

protected:
    /** Shows the menu; tests replace it to look at the items without a popup. */
    virtual void showMenu (juce::PopupMenu menu);

private:
    void applyEnteredValue (int result);

    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<juce::ComboBox> comboBox;
    std::unique_ptr<juce::ToggleButton> toggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboBoxAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachment;

    // Owned here, so it never outlives the editor; its completion reaches this control only through
    // a SafePointer and does nothing once the control has gone.
    std::unique_ptr<juce::AlertWindow> valueEntryWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControl)
};
