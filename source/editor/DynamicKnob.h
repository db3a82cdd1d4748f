#pragma once

#include "engine/PatchSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/**
    One knob of the knob grid: a rotary dial attached to one parameter, with its caption, value
    read-out, a badge naming a learned MIDI controller, a context menu and a help tooltip.

    The knob takes no decisions of its own: its actions are function objects that its owner wires.
    An unbound knob (empty `paramId`) shows the caption "-", a disabled dial, no menu and no tooltip.
*/
class DynamicKnob : public juce::Component,
                    public juce::TooltipClient,
                    public juce::Slider::Listener
{
public:
    explicit DynamicKnob (juce::AudioProcessorValueTreeState& state);
    ~DynamicKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::String getTooltip() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    /** Binds the knob to the parameter the record names; an identifier the state does not know
        leaves the knob unbound. Always makes a new attachment, even for the same parameter. */
    void bindParameter (const ParamInfo& info);

    /** Unbinds the knob: caption "-", empty read-out, dial disabled. */
    void clearBinding();

    /** The read-out text of a dial value, formatted by the bound record's unit and range. */
    juce::String formatValue (double value) const;

    /** The knob's context menu ("MIDI Learn", "Clear MIDI binding", "Reset to last AI value").
        Each item acts on the knob only while it still exists. */
    juce::PopupMenu createContextMenu();

    /** Stores the learned controller number (-1: none) and repaints when it changed. */
    void setBoundController (int controllerNumber);

    /** Text of the controller badge for a controller number, such as "CC74". */
    static juce::String badgeText (int controllerNumber);

    /** The rectangle of the controller badge for a knob of the given width (text measured in the
        read-out font). */
    static juce::Rectangle<int> badgeBounds (int knobWidth, int controllerNumber);

    //==============================================================================
    std::function<void (const juce::String&)> onMidiLearn;
    std::function<void (const juce::String&)> onClearMidi;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;

    /**
        The knob's dial: a rotary slider whose popup-menu presses belong to the knob's menu (they
        never drag the dial, so they begin no gesture), and whose running drag the knob can end
        early. (A second press while the menu is open goes to the menu.)
    */
    class Dial : public juce::Slider
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** Ends a running mouse drag now, with its end notifications, and ignores the rest of that
            press: its later moves and its release change nothing. */
        void endDragNow();

    private:
        bool ignoringPress = false;
    };

    juce::AudioProcessorValueTreeState& state;
    Dial slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::String paramId;
    juce::String label { "-" };
    juce::String unit;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    double lastAiValue = 0.0;
    int boundCc = -1;
    bool dragging = false;
    juce::String valueText;

protected:
    /** Shows the context menu without blocking, attached to the knob. */
    virtual void showContextMenu (juce::PopupMenu menu);

private:
    bool isBound() const noexcept { return paramId.isNotEmpty(); }

    /** A drag of the dial closes on the parameter it began on: the attachment ends its host gesture
        and `onDragEnd` records the drag before the dial is attached elsewhere. */
    void endRunningDrag();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicKnob)
};
