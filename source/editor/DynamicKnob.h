#pragma once

#include "engine/PatchSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/**
    One knob of the knob grid: a rotary dial attached to one parameter, with its caption, value
    read-out, a badge naming a learned MIDI controller, a context menu and a help tooltip.

    The knob takes no decisions of its own: its actions are function objects that its owner wires.
    An unbound knob (empty `paramId`) shows the caption "-", a disabled dial, no menu and no tooltip.

    A press of the dial is reported at its start and at its end with the parameter it began on. The
    knob tells its own changes of that parameter (what the dial sets on the user's hand) from those
    made by anything else meanwhile (a preset morphing in, undo, the host, a learned controller), so
    that the end can say what the press itself left behind.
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

    /** Ends a running drag of the dial now, as its release would (with its end notification); the
        rest of that press changes nothing. Does nothing while the dial is not dragged. */
    void endRunningDrag();

    //==============================================================================
    std::function<void (const juce::String&)> onMidiLearn;
    std::function<void (const juce::String&)> onClearMidi;
    /** A press of the dial begins: the identifier of the bound parameter. */
    std::function<void (const juce::String& parameterId)> onDragStart;
    /** The press ends: the parameter it began on (also when the knob is rebound meanwhile), and
        every parameter's value just before the dial's own change of it, when the parameter still
        holds what the dial set. Empty when the press set nothing (a click), or when something else
        has set the parameter since the dial last did (the dial's change is no longer there). */
    std::function<void (const juce::String& parameterId,
                        const std::optional<PatchSnapshot>& valuesBeforeDial)> onDragEnd;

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
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        /** Ends a running mouse drag now, with its end notifications, and ignores the rest of that
            press: its later moves and its release change nothing. */
        void endDragNow();

        /** True on the thread on which the dial acts on the user's hand (a press, drag, release,
            double-click or wheel turn on it), while it does: what it sets meanwhile is the hand's own
            change. Any thread may ask; it takes no lock. */
        bool isActingOnInputOnThisThread() const noexcept
        {
            return actingThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
        }

        /** Called each time the dial is about to act on the user's hand, before it changes anything. */
        std::function<void()> onInput;

    private:
        template <typename Handler>
        void actOnInput (Handler&& handler);

        bool ignoringPress = false;
        std::atomic<juce::Thread::ThreadID> actingThread { nullptr };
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

    /** Hears every write of the bound parameter, on whichever thread makes it (host automation and
        learned controllers write from the audio thread). */
    struct WriteWatch : juce::AudioProcessorParameter::Listener
    {
        explicit WriteWatch (DynamicKnob& k) : knob (k) {}
        void parameterValueChanged (int, float) override;
        void parameterGestureChanged (int, bool) override {}
        DynamicKnob& knob;
    };

    void watchParameter (juce::AudioProcessorParameter* parameter);
    void dialAboutToAct();
    void dialWroteParameter();
    bool dialChangeStands() const noexcept;
    void forgetDialChange();

    WriteWatch writeWatch { *this };
    juce::AudioProcessorParameter* watchedParameter = nullptr;
    std::atomic<int> writesByOthers { 0 };                   // any thread
    int writesByOthersAtDialWrite = 0;
    std::optional<PatchSnapshot> valuesBeforeDial;           // before the dial's latest run of changes
    std::optional<PatchSnapshot> valuesBeforeInput;          // taken as the dial is about to act

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicKnob)
};
