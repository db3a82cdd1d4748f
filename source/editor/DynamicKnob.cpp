/*
 * Binds a rotary dial to one parameter through a slider attachment, formats its read-out and
 * badge, and reports each press to the owner together with the parameter values from just before
 * the dial's own change. Every input the Dial acts on first calls dialAboutToAct, which snapshots
 * the state, and marks the current thread as acting while the slider handles it. WriteWatch then
 * sorts each write of the bound parameter into the dial's own (dialWroteParameter) or anyone
 * else's (the writesByOthers counter). At the press's end valuesBeforeDial is handed over only
 * while that counter is unchanged since the dial's last write. Binding and unbinding end any
 * running drag and forget that record first.
 */
#include "DynamicKnob.h"

#include "editor/ParamHelpText.h"
#include "editor/ParamValueUnits.h"
#include "editor/FontCompat.h"
#include "editor/QX1LookAndFeel.h"

#include <cmath>

namespace
{
// The bottom strip holds the caption (its top 14 px) and the value read-out (its bottom 12 px);
// the dial sits above it.
constexpr int captionStripHeight = 26;
constexpr int maxDialSide = 92;
constexpr float readoutFontHeight = 9.5f;

juce::String rounded (double x)
{
    return juce::String ((juce::int64) std::round (x)); // halves away from zero
}

juce::String fixed (double x, int decimals)
{
    auto text = juce::String (x, decimals);
    // A value that rounds to zero reads "0.00", never "-0.00".
    if (text.startsWithChar ('-') && text.substring (1).containsOnly ("0."))
        text = text.substring (1);
    return text;
}
} // namespace

DynamicKnob::DynamicKnob (juce::AudioProcessorValueTreeState& s) : state (s)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The arc runs from 1.25π to 2.75π, a 270° sweep with its gap at the bottom; true stops the
    // dial at both ends instead of wrapping round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    // The slider's own double-click reset is off: the knob's mouseDoubleClick resets to the last
    // AI value instead.
    slider.setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);
    slider.setScrollWheelEnabled (true);
    slider.addListener (this);
    // The knob also hears the dial's mouse events (a right-click on the dial opens the knob's
    // menu).
    slider.addMouseListener (this, true);
    slider.onInput = [this] { dialAboutToAct(); };
    addAndMakeVisible (slider);
    // Stays disabled until bindParameter finds the parameter in the state.
    slider.setEnabled (false);
}

DynamicKnob::~DynamicKnob()
{
    // A window closed while the dial is held still ends the host's gesture; the owner, going away
    // itself, hears nothing of it.
    onDragStart = nullptr;
    onDragEnd = nullptr;
    // Its end notification still runs sliderDragEnded, but with the callbacks cleared above the
    // owner is not called.
    endRunningDrag();
    // Detached before the members go, so no later write of the parameter calls into a knob being
    // destroyed.
    watchParameter (nullptr);

    slider.removeListener (this);
    slider.removeMouseListener (this);
}

//==============================================================================
template <typename Handler>
void DynamicKnob::Dial::actOnInput (Handler&& handler)
{
    if (onInput)
        onInput();

    // Restoring the previous thread rather than clearing it keeps a nested input marked until the
    // outermost one returns; onInput runs before the mark, so its snapshot is taken unmarked.
    const auto outer = actingThread.exchange (juce::Thread::getCurrentThreadId());
    handler();
    actingThread.store (outer);
}

void DynamicKnob::Dial::mouseDown (const juce::MouseEvent& e)
{
    // Decided once per press: ignoringPress also swallows that press's drag and release, and is
    // reset only by the next press. Double-clicks and wheel turns are not gated by it.
    ignoringPress = e.mods.isPopupMenu();
    if (! ignoringPress)
        actOnInput ([&] { juce::Slider::mouseDown (e); });
}

void DynamicKnob::Dial::mouseDrag (const juce::MouseEvent& e)
{
    if (! ignoringPress)
        actOnInput ([&] { juce::Slider::mouseDrag (e); });
}

void DynamicKnob::Dial::mouseUp (const juce::MouseEvent& e)
{
    if (! ignoringPress)
        actOnInput ([&] { juce::Slider::mouseUp (e); });
}

void DynamicKnob::Dial::mouseDoubleClick (const juce::MouseEvent& e)
{
    actOnInput ([&] { juce::Slider::mouseDoubleClick (e); });
}

void DynamicKnob::Dial::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    actOnInput ([&] { juce::Slider::mouseWheelMove (e, wheel); });
}

void DynamicKnob::Dial::endDragNow()
{
    // The slider ends its drag on a release, whatever the event says.
    const auto now = juce::Time::getCurrentTime();
    // Calls the base Slider directly, so neither onInput nor the acting-thread mark happens for
    // this synthetic release at the main mouse source.
    juce::Slider::mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation,
                                             juce::MouseInputSource::defaultRotation,
                                             juce::MouseInputSource::defaultTiltX,
                                             juce::MouseInputSource::defaultTiltY,
                                             this, this, now, {}, now, 1, false));
    ignoringPress = true;
}

//==============================================================================
void DynamicKnob::endRunningDrag()
{
    // dragging is set by sliderDragStarted and cleared by sliderDragEnded, which this release
    // triggers.
    if (dragging)
        slider.endDragNow();
}

//==============================================================================
void DynamicKnob::WriteWatch::parameterValueChanged (int, float)
{
    // Called on whichever thread wrote the parameter (the audio thread too): no lock, no allocation.
    if (knob.slider.isActingOnInputOnThisThread())
        knob.dialWroteParameter();
    else
        knob.writesByOthers.fetch_add (1, std::memory_order_relaxed);
}

void DynamicKnob::watchParameter (juce::AudioProcessorParameter* parameter)
{
    // Keeps the listener from being added twice to the same parameter; nullptr just detaches.
    if (watchedParameter == parameter)
        return;

    if (watchedParameter != nullptr)
        watchedParameter->removeListener (&writeWatch);

    watchedParameter = parameter;

    if (watchedParameter != nullptr)
        watchedParameter->addListener (&writeWatch);
}

void DynamicKnob::dialAboutToAct()
{
    // The values before the dial's change are taken before it acts, not when it has written: the
    // state's own copy of a value follows a write only after every listener has heard it. While the
    // dial's last change still stands they are known already.
    if (isBound() && ! dialChangeStands())
        valuesBeforeInput = captureSnapshot (state, "pre-knob");
}

void DynamicKnob::dialWroteParameter()
{
    // The first write of a run (after the press, or after something else has set the parameter)
    // starts from the values taken as the dial was about to act.
    if (! dialChangeStands() && valuesBeforeInput.has_value())
        valuesBeforeDial = std::exchange (valuesBeforeInput, std::nullopt);

    // The dial's own write becomes the reference point: any write by others after it makes
    // dialChangeStands false.
    writesByOthersAtDialWrite = writesByOthers.load (std::memory_order_relaxed);
}

bool DynamicKnob::dialChangeStands() const noexcept
{
    return valuesBeforeDial.has_value() && writesByOthers.load (std::memory_order_relaxed) == writesByOthersAtDialWrite;
}

void DynamicKnob::forgetDialChange()
{
    valuesBeforeDial.reset();
    valuesBeforeInput.reset();
}

//==============================================================================
void DynamicKnob::bindParameter (const ParamInfo& info)
{
    // Ends the drag while paramId still names the old parameter, so onDragEnd reports the
    // parameter the press began on.
    endRunningDrag();
    attachment.reset();
    watchParameter (nullptr);
    forgetDialChange();

    paramId = info.id;
    // A record without a label shows its identifier as caption.
    label = info.label.isNotEmpty() ? info.label : info.id;
    minValue = info.min;
    maxValue = info.max;
    unit = info.unit;

    if (auto* parameter = paramId.isNotEmpty() ? state.getParameter (paramId) : nullptr)
    {
        slider.setEnabled (true);
        // The attachment gives the slider the parameter's range and current value; that value
        // becomes lastAiValue, the target of both resets.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);
        watchParameter (parameter);
        lastAiValue = slider.getValue();
        valueText = formatValue (lastAiValue);
        repaint();
    }
    else
    {
        // An identifier the state does not know leaves paramId empty, so isBound turns false.
        clearBinding();
    }
}

void DynamicKnob::clearBinding()
{
    endRunningDrag();
    attachment.reset();
    watchParameter (nullptr);
    forgetDialChange();
    paramId = {};
    label = "-";
    valueText = {};
    slider.setEnabled (false);
    repaint();
}

juce::String DynamicKnob::formatValue (double x) const
{
    // The records' units carry their own leading blank (" s"). A record without a unit on a parameter
    // whose values have one (a grain size in milliseconds) reads in that unit, not in hertz.
    auto suffix = unit;
    // Example: unit " s" with max 10 gives fixed(2.345, 1) = "2.3 s"; max 100 or more rounds to
    // whole units.
    if (suffix.isEmpty())
        if (const auto implicit = getUnlabelledParamUnit (paramId); implicit.isNotEmpty())
            suffix = " " + implicit;

    if (suffix.isNotEmpty())
    {
        if (maxValue >= 100.0f)
            return rounded (x) + suffix;
        if (maxValue >= 10.0f)
            return fixed (x, 1) + suffix;
        return fixed (x, 2) + suffix;
    }

    // No unit and max above 100 reads as frequency: 440 gives "440 Hz", 1500 gives "1.50 kHz",
    // 12000 gives "12.0 kHz". A max of exactly 100 falls through to two decimals.
    if (maxValue > 100.0f)
    {
        if (x >= 1000.0)
            return fixed (x / 1000.0, x >= 10000.0 ? 1 : 2) + " kHz";
        return rounded (x) + " Hz";
    }

    // A range within about ±1 reads as percent: 0.25 gives "25%"; the 0.01 slack admits limits
    // stored slightly off 1.
    if (maxValue <= 1.01f && minValue >= -1.01f)
        return rounded (x * 100.0) + "%";

    return fixed (x, 2);
}

//==============================================================================
juce::String DynamicKnob::getTooltip()
{
    if (! isBound())
        return {};
    return label + " (" + paramId + ")\n\n" + getParamHelpText (paramId);
}

juce::PopupMenu DynamicKnob::createContextMenu()
{
    juce::PopupMenu menu;
    // The menu is shown asynchronously, so each item checks the knob still exists before acting.
    const juce::Component::SafePointer<DynamicKnob> knob (this);

    // Items are enabled only when the owner has wired the matching callback.
    menu.addItem ("MIDI Learn", onMidiLearn != nullptr, false, [knob]
    {
        if (knob != nullptr && knob->onMidiLearn)
            knob->onMidiLearn (knob->paramId);
    });
    menu.addItem ("Clear MIDI binding", onClearMidi != nullptr, false, [knob]
    {
        if (knob != nullptr && knob->onClearMidi)
            knob->onClearMidi (knob->paramId);
    });
    menu.addSeparator();
    menu.addItem ("Reset to last AI value", true, false, [knob]
    {
        if (knob != nullptr && knob->isBound())
            knob->slider.setValue (knob->lastAiValue, juce::sendNotificationSync);
    });
    return menu;
}

void DynamicKnob::setBoundController (int controllerNumber)
{
    if (boundCc == controllerNumber)
        return;
    boundCc = controllerNumber;
    repaint();
}

juce::String DynamicKnob::badgeText (int controllerNumber)
{
    return "CC" + juce::String (controllerNumber);
}

juce::Rectangle<int> DynamicKnob::badgeBounds (int knobWidth, int controllerNumber)
{
    const auto textWidth = (int) std::ceil (FontCompat::getStringWidth (makeRegularFont (readoutFontHeight), badgeText (controllerNumber)));
    // Right-aligned with 4 px padding on each side: a 100 px knob with 30 px text gives x 60,
    // width 38, ending 2 px from the right edge.
    return { knobWidth - textWidth - 10, 2, textWidth + 8, 14 };
}

//==============================================================================
void DynamicKnob::mouseEnter (const juce::MouseEvent&) { repaint(); }
void DynamicKnob::mouseExit (const juce::MouseEvent&) { repaint(); }

void DynamicKnob::mouseDown (const juce::MouseEvent& e)
{
    // Left presses are left to the dial, which drags; only a popup-menu press on a bound knob
    // opens the menu.
    if (! e.mods.isPopupMenu() || ! isBound())
        return;

    showContextMenu (createContextMenu());
}

void DynamicKnob::showContextMenu (juce::PopupMenu menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

void DynamicKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    // Same reset as the menu item; an unbound knob ignores it.
    if (isBound())
        slider.setValue (lastAiValue, juce::sendNotificationSync);
}

//==============================================================================
void DynamicKnob::sliderValueChanged (juce::Slider*)
{
    if (! isBound())
        return;
    valueText = formatValue (slider.getValue());
    repaint();
}

void DynamicKnob::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    // A fresh press must not inherit the previous press's record, so valuesBeforeDial starts
    // empty.
    valuesBeforeDial.reset(); // the values taken as the press began are kept for its first change
    repaint();
    if (onDragStart)
        onDragStart (paramId);
}

void DynamicKnob::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    std::optional<PatchSnapshot> before;
    // Empty when the press wrote nothing, or when something else wrote after the dial's last
    // change.
    if (dialChangeStands())
        before = std::move (valuesBeforeDial);
    forgetDialChange();
    repaint();
    if (onDragEnd)
        onDragEnd (paramId, before);
}

//==============================================================================
void DynamicKnob::resized()
{
    const auto a = juce::jmax (0, getHeight() - captionStripHeight);
    // Example: a 120×100 knob leaves a = 74 above the strip, side = min(74, 120, 92) = 74, and the
    // dial sits at (23, 0).
    const auto side = juce::jmin (a, getWidth(), maxDialSide);
    slider.setBounds (getWidth() / 2 - side / 2, a / 2 - side / 2, side, side);
}

void DynamicKnob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (isBound() ? juce::Colour (0xffe4ebf2) : juce::Colour (0x808e97a3));
    g.setFont (makeBoldFont (11.0f));
    g.drawFittedText (label, 0, h - captionStripHeight, w, 14, juce::Justification::centred, 1);

    if (! isBound())
        return;

    g.setColour (juce::Colour (0xff8e97a3));
    g.setFont (makeRegularFont (readoutFontHeight));
    g.drawFittedText (valueText, 0, h - 12, w, 12, juce::Justification::centred, 1);

    if (boundCc >= 0)
    {
        const auto badge = badgeBounds (w, boundCc);
        g.setColour (juce::Colour (0xe61f4e7a));
        g.fillRoundedRectangle (badge.toFloat(), 3.0f);
        g.setColour (juce::Colour (0xffe4ebf2));
        g.drawFittedText (badgeText (boundCc), badge, juce::Justification::centred, 1);
    }
}

void DynamicKnob::paintOverChildren (juce::Graphics& g)
{
    // The drag read-out sits on top of the dial: painted under it, the dial's cap would hide it.
    if (! isBound() || ! dragging)
        return;

    // Shrinks the dial's square by 16 px on each side, so a 74 px dial gets a 42 px disc; a dial
    // of 32 px or less gets none.
    const auto area = slider.getBounds().reduced (16);
    if (area.isEmpty())
        return;

    g.setColour (juce::Colour (0xc71c1f25));
    g.fillEllipse (area.toFloat());
    g.setColour (juce::Colour (0xff5db9ff));
    g.setFont (makeBoldFont (18.0f));
    g.drawFittedText (valueText, area, juce::Justification::centred, 1);
}
