#pragma once

#include "NoteGrid.h"
#include "parameters/ParameterPointers.h"

#include <array>

/**
    Eight transpositions of the last key pressed, played in turn on a tempo grid.

    Audio thread: updateSettings once per block (it reads its parameters through the pointer table),
    keyDown/keyUp for the keys while it is on, tick once per sample after that sample's MIDI.
*/
class StepSequencer
{
public:
    static constexpr int numSteps = 8;

    /** Takes the sample rate (48 kHz when it is 1 or less) and resets. */
    void prepare (double sampleRate);

    /** Forgets the root key and restarts at the first step; sends no note-off. */
    void reset() noexcept;

    /**
        Once per block: on = seqEnabled and the arpeggiator off. Reads seqRate, seqGate, seqLength and
        the eight step pitches from the table (a missing slot keeps its setting). The result tells the
        caller when to release the pool's notes (any value but `unchanged`).
    */
    GeneratorSwitch updateSettings (double hostTempo, bool on, const ParameterPointers& table) noexcept;

    void keyDown (int note, float velocity) noexcept;
    void keyUp (int note) noexcept;

    /** One sample of the grid: up to a note-off followed by a note-on. */
    NoteEvents tick() noexcept;

    bool isEnabled() const noexcept { return clock.enabled; }
    int getCurrentNote() const noexcept { return clock.currentNote; }
    int getRootNote() const noexcept { return rootNote; }
    int getLength() const noexcept { return length; }
    int getStepIndex() const noexcept { return stepIndex; }
    float getStep (int index) const noexcept { return steps[(size_t) index]; }
    float getGate() const noexcept { return clock.gate; }
    double getTempo() const noexcept { return clock.tempo; }
    int getStepSamples() const noexcept { return clock.stepLength; }
    int getGateSamples() const noexcept { return clock.gateLength; }

private:
    void restartSequence() noexcept;

    NoteClock clock;
    int length = numSteps;
    std::array<float, numSteps> steps { 0.0f, 7.0f, 12.0f, 4.0f, 7.0f, 0.0f, -5.0f, 12.0f };
    int stepIndex = 0;
    int rootNote = -1;
    float rootVelocity = 0.0f;
};
