/*
 * Builds one labelled control bound to a parameter of an AudioProcessorValueTreeState. The
 * constructor picks the widget by parameter type: a bool parameter gets a toggle and a choice
 * parameter gets a combo box. Anything else gets a slider whose value box text is made by
 * formatSliderValue and read back by parseSliderText. The widgets ignore the right button, and
 * this control listens to their mouse events instead, so a right press opens a menu. That menu can
 * reset, copy, paste or type in a value. Typed values go through an owned alert window whose
 * result comes back through applyEnteredValue.
 */
#include "editor/ParamControl.h"

#include "editor/DialogParenting.h"
#include "editor/KeyboardFocusKeeper.h"
#include "editor/ParamHelpText.h"
#include "editor/ParamValueUnits.h"
#include "editor/QX1LookAndFeel.h"
#include "io/SafeJson.h"

#include <cmath>

namespace
{
/** Rounds to the nearest integer, halves away from zero, as text. */
juce::String roundedText (double value)
{
    // The int64 cast makes juce::String print an integer with no decimal point.
    return juce::String ((juce::int64) std::llround (value));
}

// Examples: 440.4 gives "440 Hz", 1500 gives "1.50 kHz", and 12000 gives "12.0 kHz".
juce::String hertzText (double value)
{
    if (value >= 1000.0)
        return juce::String (value / 1000.0, value >= 10000.0 ? 1 : 2) + " kHz";

    return roundedText (value) + " Hz";
}
/**
    A widget whose right button belongs to the control's menu: a right press neither toggles the
    switch, nor opens the combo box's list, nor moves the slider to the pointer.
*/
template <typename Widget>
struct MenuButtonAware : Widget
{
    using Widget::Widget;

    // The control itself still sees the right press, because it was added as a mouse listener on
    // the widget.
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseDown (e);
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseDrag (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseUp (e);
    }
};
} // namespace

//==============================================================================
ParamControl::ParamControl (juce::AudioProcessorValueTreeState& s, const juce::String& id, const juce::String& shortLabel)
    : state (&s), parameterId (id)
{
    label.setText (shortLabel, juce::dontSendNotification);
    label.setFont (makeRegularFont (10.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (labelGrey));
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);

    // A tooltip is set only when there is help text for this parameter id.
    const auto help = getParamHelpText (parameterId);
    if (help.isNotEmpty())
        label.setTooltip (help);

    auto* parameter = getParameter();

    // The early returns mean only one widget is ever built. A toggle has no children, so
    // non-nested listening is enough.
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        toggle = std::make_unique<MenuButtonAware<juce::ToggleButton>>();
        toggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (accent));
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0x668e97a3));
        toggle->addMouseListener (this, false);
        addAndMakeVisible (*toggle);
        buttonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (s, parameterId, *toggle);
        return;
    }

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        comboBox = std::make_unique<MenuButtonAware<juce::ComboBox>>();
        // Item IDs start at 1, so each ID is the choice index plus one, which is the numbering the
        // combo box attachment uses.
        comboBox->addItemList (choice->choices, 1);
        // Nested too: the combo box's text label covers most of it and takes the presses there.
        comboBox->addMouseListener (this, true);
        addAndMakeVisible (*comboBox);
        comboBoxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (s, parameterId, *comboBox);
        return;
    }

    // The fallback for any other parameter, and also for an id the state does not know.
    slider = std::make_unique<MenuButtonAware<juce::Slider>> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 16);
    slider->setScrollWheelEnabled (true);
    slider->addMouseListener (this, true); // the value box is a child of the slider
    addAndMakeVisible (*slider);

    // With no parameter, the range stays 0..1 and the unit stays empty, so the value box shows
    // percentages.
    float start = 0.0f, end = 1.0f;
    juce::String unit;
    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        start = range.start;
        end = range.end;
        unit = parameter->getLabel();
        if (unit.isEmpty())
            unit = getUnlabelledParamUnit (parameterId);   // a grain size is not a frequency
        // An attachment is made only for an existing parameter; otherwise the slider drives
        // nothing.
        sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (s, parameterId, *slider);
    }

    // Replaces the attachment's text functions; its range, skew and double-click default stay.
    slider->textFromValueFunction = [unit, start, end] (double v) { return formatSliderValue (v, unit, start, end); };
    // Typed text is clamped to the parameter's range captured here.
    slider->valueFromTextFunction = [start, end] (const juce::String& t) { return parseSliderText (t, start, end); };
    // Redraws the value box at once with the new formatting.
    slider->updateText();
}

ParamControl::~ParamControl()
{
    // The window goes first. The attachments are released before the widgets they refer to and
    // listen to.
    valueEntryWindow.reset();
    buttonAttachment.reset();
    comboBoxAttachment.reset();
    sliderAttachment.reset();
    toggle.reset();
    comboBox.reset();
    slider.reset();
}

juce::RangedAudioParameter* ParamControl::getParameter() const
{
    return state != nullptr ? state->getParameter (parameterId) : nullptr;
}

//==============================================================================
juce::String ParamControl::formatSliderValue (double value, const juce::String& unit, float s, float e)
{
    // Examples: "%" with 42.6 gives "43%", "ms" with 250 gives "250 ms", and "dB" with 3.456 gives
    // "3.46 dB". Without a unit, a range within -1..1 shows percent, so 0.25 gives "25%". A range
    // ending at 100 or more shows hertz; anything else shows two decimals.
    if (unit.isNotEmpty())
    {
        if (unit == "%")
            return roundedText (value) + "%";
        if (unit == "ms" || unit == getCentsUnit())
            return roundedText (value) + " " + unit;
        if (unit == "Hz")
            return hertzText (value);

        return (std::abs (value) >= 100.0 ? roundedText (value) : juce::String (value, 2)) + " " + unit;
    }

    if (e <= 1.001f && s >= -1.001f)
        return roundedText (value * 100.0) + "%";
    if (e >= 100.0f)
        return hertzText (value);

    return juce::String (value, 2);
}

// Splits at the first space into number and unit, so "1.50 kHz" gives 1.50 times 1000, which is
// 1500. A trailing % divides the number by 100.
double ParamControl::parseSliderText (const juce::String& text, float s, float e)
{
    auto part = text.trim();
    juce::String unit;
    if (part.containsChar (' '))
    {
        unit = part.fromFirstOccurrenceOf (" ", false, false).trim();
        part = part.upToFirstOccurrenceOf (" ", false, false);
    }

    double number = 0.0;
    if (part.isNotEmpty() && part.endsWithChar ('%'))
        number = SafeJson::leadingNumber (part.dropLastCharacters (1)) / 100.0;
    else
        number = SafeJson::leadingNumber (part);

    // The value box writes kilohertz as "1.50 kHz": read such a text back in hertz.
    if (unit.equalsIgnoreCase ("kHz"))
        number *= 1000.0;

    // NaN and minus infinity become the range start, and plus infinity becomes the range end,
    // before the final clamp.
    if (! std::isfinite (number))
        number = std::isnan (number) ? (double) s : (number > 0 ? (double) e : (double) s);

    if (number < s)
        return s;

    return juce::jmin (number, (double) e);
}

void ParamControl::setParameterFromText (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    // Empty text, such as an empty clipboard, leaves the parameter as it is.
    if (text.isEmpty())
        return;

    // The parameter's own text parser yields a normalised value, kept within 0..1. The begin and
    // end calls make the host record the change as one gesture.
    const float normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text));
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

//==============================================================================
void ParamControl::mouseDown (const juce::MouseEvent& e)
{
    // Only right presses open the menu, and only when the parameter exists.
    if (! e.mods.isRightButtonDown() || getParameter() == nullptr)
        return;

    // The value box's open text editor has a menu of its own (cut, copy, paste).
    if (dynamic_cast<juce::TextEditor*> (e.eventComponent) != nullptr)
        return;

    // The menu is asynchronous, so each item checks that the control still exists before acting.
    juce::Component::SafePointer<ParamControl> self (this);
    juce::PopupMenu menu;
    menu.addItem ("Reset to default", [self] { if (self != nullptr) self->resetParameterToDefault(); });
    menu.addItem ("Copy value", [self] { if (self != nullptr) self->copyParameterValue(); });
    menu.addItem ("Paste value", [self] { if (self != nullptr) self->pasteParameterValue(); });
    menu.addSeparator();
    menu.addItem ("Enter value...", [self] { if (self != nullptr) self->showValueEntryDialog(); });
    showMenu (std::move (menu));
}

void ParamControl::showMenu (juce::PopupMenu menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void ParamControl::resetParameterToDefault()
{
    if (auto* p = getParameter())
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }
}

void ParamControl::copyParameterValue()
{
    if (auto* p = getParameter())
        juce::SystemClipboard::copyTextToClipboard (p->getCurrentValueAsText());
}

void ParamControl::pasteParameterValue()
{
    if (auto* p = getParameter())
        setParameterFromText (*p, juce::SystemClipboard::getTextFromClipboard());
}

void ParamControl::showValueEntryDialog()
{
    auto* p = getParameter();
    if (p == nullptr)
        return;

    // At most one entry window exists per control; asking again raises the open one.
    if (valueEntryWindow != nullptr)
    {
        valueEntryWindow->toFront (true);
        return;
    }

    valueEntryWindow = std::make_unique<juce::AlertWindow> ("Enter value", p->getName (64),
                                                            juce::MessageBoxIconType::NoIcon, nullptr);
    valueEntryWindow->setLookAndFeel (&getLookAndFeel()); // the editor's, which outlives this control
    // The text box starts with the current value text. Return gives result 1 and Escape gives
    // result 0.
    valueEntryWindow->addTextEditor ("value", p->getCurrentValueAsText(), {}, false);
    valueEntryWindow->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    valueEntryWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The completion may run after this control (and the editor) have gone: it then does nothing.
    juce::Component::SafePointer<ParamControl> self (this);
    juce::Component::SafePointer<juce::AlertWindow> window (valueEntryWindow.get());
    DialogParenting::showOverEditor (*valueEntryWindow, *this, [self, window]
    {
        window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result)
        {
            // The identity check applies only the result of the window this control still owns.
            if (self != nullptr && window != nullptr && self->valueEntryWindow.get() == window.getComponent())
                self->applyEnteredValue (result);
        }), false);
    });

    // Typing starts in the value box, also what is typed while the window is still opening.
    if (auto* valueBox = valueEntryWindow->getTextEditor ("value"))
        juce::SharedResourcePointer<KeyboardFocusKeeper>()->focusWhenShown (*valueBox);
}

void ParamControl::applyEnteredValue (int result)
{
    // Does nothing when the window is already gone.
    if (valueEntryWindow == nullptr)
        return;

    // Only OK applies the trimmed text. Either way the window is then released, which closes it.
    if (result == 1)
        if (auto* p = getParameter())
            setParameterFromText (*p, valueEntryWindow->getTextEditorContents ("value").trim());

    valueEntryWindow.reset();
}

//==============================================================================
void ParamControl::enablementChanged()
{
    // Each widget that exists follows the control's enabled state.
    const bool enabled = isEnabled();
    for (auto* w : { (juce::Component*) slider.get(), (juce::Component*) comboBox.get(), (juce::Component*) toggle.get() })
        if (w != nullptr)
        {
            w->setEnabled (enabled);
            w->setAlpha (enabled ? 1.0f : 0.5f); // a control of an inactive section is dimmed
        }

    label.setColour (juce::Label::textColourId, juce::Colour (enabled ? labelGrey : labelGreyDisabled));
    repaint();
}

void ParamControl::paintOverChildren (juce::Graphics& g)
{
    // Draws a 1 px outline over the widgets when highlighted, inset by half a pixel so it lands on
    // whole pixels.
    if (! highlighted)
        return;

    g.setColour (juce::Colour (0x995db9ff));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1),
                            4.0f, 1.0f);
}

void ParamControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The label takes the width minus a strip of up to 22 px, and the 22 x 18 toggle is centred
    // vertically in that strip. Example: a 100 x 24 control gives a label 78 wide and the toggle
    // at (78, 3).
    if (toggle != nullptr)
    {
        const int strip = juce::jmin (w, 22);
        label.setBounds (0, 0, w - strip, h);
        toggle->setBounds (w - strip + (strip - 22) / 2, (h - 18) / 2, 22, 18);
        return;
    }

    // The label takes the top 12 px and the widget gets the rest. Example: height 40 gives a
    // widget 28 px high.
    const int lh = juce::jmin (h, 12);
    label.setBounds (0, 0, w, lh);
    juce::Rectangle<int> rest (0, lh, w, h - lh);
    if (comboBox != nullptr)
        comboBox->setBounds (rest);
    if (slider != nullptr)
        slider->setBounds (rest);
}
