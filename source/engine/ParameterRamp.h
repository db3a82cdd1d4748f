#pragma once

#include "PatchSnapshot.h"

#include <map>

/**
    Morphs parameters from their current values to a patch's values: 15 steps of 33 ms on a
    raised-cosine curve, linear in plain units. Every ramped parameter is inside one host change
    gesture from start to end. Message thread only.
*/
class ParameterRamp : public juce::Timer
{
public:
    static constexpr int numSteps = 15;
    static constexpr int stepIntervalMs = 33;

    explicit ParameterRamp (juce::AudioProcessorValueTreeState& state);
    ~ParameterRamp() override;

    /**
        Begins a ramp from the current values to the snapshot's values (clamped to their ranges).
        Unknown identifiers and non-finite values are left out. A ramp that is running is replaced
        (its gestures end first); an empty snapshot changes nothing, not even a running ramp.
    */
    void start (const PatchSnapshot& target);

    /** Ends a running ramp where it stands: its gestures end and nothing more is written. */
    void stop();

    /** Stops moving one parameter and leaves it where it stands (its gesture ends); the ramp goes on
        with the others and ends as it would have. Does nothing to a parameter the ramp does not move. */
    void release (const juce::String& parameterId);

    /** The values the running ramp is moving its parameters to, clamped to their ranges, by
        identifier; empty when no ramp runs. */
    const std::map<juce::String, float>& getTargetValues() const noexcept { return targetValues; }

    /** From a thread other than the message thread (a host restoring its state from its own thread):
        waits for a step in progress to finish, after which the ramp writes nothing more and ends at
        its next step. Not for the audio thread. */
    void requestStop();

    /** One step; the timer calls it every 33 ms while a ramp runs. */
    void timerCallback() override;

    bool isRunning() const noexcept { return isTimerRunning(); }
    int getCurrentStep() const noexcept { return currentStep; }

    /** How many ramps have reached their last step since construction (a ramp that is stopped or
        replaced does not count). A window compares it with the count it saw last, so that it can
        show the patch once it has settled. Message thread. */
    int getFinishedRampCount() const noexcept { return finishedRamps; }

private:
    void endGesturesAndClear();

    juce::AudioProcessorValueTreeState& state;
    std::map<juce::String, float> startValues;
    std::map<juce::String, float> targetValues;
    int totalSteps = numSteps;
    int currentStep = 0;
    int finishedRamps = 0;

    juce::CriticalSection stepLock;      // a step's writes against requestStop
    bool stopRequested = false;          // guarded by stepLock

    JUCE_DECLARE_NON_COPYABLE (ParameterRamp)
};
