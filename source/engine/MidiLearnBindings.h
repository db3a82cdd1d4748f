#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <vector>

/**
    Binds MIDI controllers to parameters: the editor arms a parameter, the next controller message
    is bound to it, and from then on every message of that controller sets the parameter.

    The audio thread (handleController) never blocks, never waits and never allocates: it reads the
    parameter bound to a controller from a table of atomic pointers that the message thread updates
    under the lock, and a learned controller number travels to the message thread through an
    atomic, where completePendingLearn makes the binding. A timer runs that completion while a
    parameter is armed; every message-thread operation also completes a pending learn first, so it
    always sees the binding. Messages of the learned controller that arrive before its binding is
    complete leave their latest value in a slot, applied as soon as the binding exists (at the next
    block or the next controller message), so the end of a knob sweep is never lost.
*/
class MidiLearnBindings : private juce::Timer
{
public:
    struct Binding
    {
        int controller;
        juce::String parameterID;

        bool operator== (const Binding& other) const { return controller == other.controller && parameterID == other.parameterID; }
    };

    static constexpr int numControllers = 128;

    explicit MidiLearnBindings (juce::AudioProcessorValueTreeState& state);
    ~MidiLearnBindings() override;

    //==============================================================================
    /**
        Audio thread, for a controller message (number 0..127, value 0..127). With a parameter armed,
        the controller is learned and its value is not applied; otherwise a bound parameter takes
        value / 127 as its normalised value inside a change gesture. Controllers 120 and 123 are ignored.
        Returns true when a parameter was set.
    */
    bool handleController (int controller, int value) noexcept;

    /**
        Audio thread, at the start of every block: applies the latest value that the learned
        controller sent while its binding was being made, once the binding exists. Returns true when
        a parameter was set.
    */
    bool applyHeldValue() noexcept;

    //==============================================================================
    /** Message thread: the next controller message will be bound to this parameter (replacing any armed one). */
    void arm (const juce::String& parameterID);

    bool isArmed() const noexcept { return armedParamId.load() != nullptr; }

    /** Message thread: removes every binding of the parameter. */
    void clearParameter (const juce::String& parameterID);

    /** Message thread: the controller bound to the parameter (the lowest when several are), or -1. */
    int controllerFor (const juce::String& parameterID);

    /**
        Message thread: binds a controller that the audio thread has learned to the armed parameter,
        removing the parameter's other bindings and the controller's old one. Returns true when it
        made a binding.
    */
    bool completePendingLearn();

    //==============================================================================
    /** Every binding, ordered by controller number (for the host state). */
    std::vector<Binding> getBindings();

    /**
        Replaces every binding (host state restore). Pairs with a controller outside 0..127 or an
        empty identifier are skipped; a later pair for a controller replaces an earlier one. The armed
        parameter is left as it is.
    */
    void replaceBindings (const std::vector<Binding>& bindings);

private:
    void timerCallback() override;

    /** Sets the parameter to value / 127 inside a change gesture; false when there is none. */
    static bool applyValue (juce::RangedAudioParameter* parameter, int value) noexcept;

    /** Points each controller at the parameter it is bound to; call with the lock held. An entry
        that does not change is not touched, so a message never sees a binding disappear for a moment. */
    void resolveBoundParameters();

    juce::AudioProcessorValueTreeState& state;
    std::atomic<juce::String*> armedParamId { nullptr };   // owns the string it points to
    std::atomic<int> learnedController { -1 };             // set by the audio thread, taken by completePendingLearn

    juce::CriticalSection lock;
    std::map<int, juce::String> ccToParamId;                                     // guarded by lock
    // The parameter of each controller: written under the lock, read by the audio thread without it.
    std::array<std::atomic<juce::RangedAudioParameter*>, numControllers> boundParameters {};

    // Audio thread only: the latest value of the learned controller while its binding is being made.
    int heldController = -1;
    int heldValue = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiLearnBindings)
};
