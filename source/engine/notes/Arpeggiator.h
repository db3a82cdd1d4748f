#pragma once

#include "NoteGrid.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/**
    Plays the held keys one at a time on a tempo grid, over one to four octaves, upwards, downwards,
    up and down or at random.

    Audio thread: updateSettings once per block, keyDown/keyUp for the keys while it is on, tick once
    per sample after that sample's MIDI. Nothing here allocates after construction: the held-note list
    has room for every MIDI key from the start.
*/
class Arpeggiator
{
public:
    /** The block's raw parameter values (choice parameters as their entry index). */
    struct Settings
    {
        float mode = 0.0f;      // arpMode: 0 "Up", 1 "Down", 2 "UpDown", 3 "Random"
        float rate = 0.0f;      // arpRate: index into the note values
        float gate = 0.5f;      // arpGate: 0.05..1
        float octaves = 0.0f;   // arpOctaves: index, 0 for one octave .. 3 for four
    };

    enum Mode { up = 0, down = 1, upDown = 2, random = 3 };

    static constexpr int heldNoteCapacity = 128;

    Arpeggiator();

    /** Takes the sample rate (48 kHz when it is 1 or less) and resets. */
    void prepare (double sampleRate);

    /** Forgets the held keys and restarts the pattern; sends no note-off (the caller silences the voices). */
    void reset() noexcept;

    /**
        Once per block. Switching on or off restarts the pattern; switching off also resets. The result
        tells the caller when to release the pool's notes (any value but `unchanged`).
    */
    GeneratorSwitch updateSettings (double hostTempo, bool on, const Settings& settings) noexcept;

    void keyDown (int note, float velocity) noexcept;
    void keyUp (int note) noexcept;

    /** One sample of the grid: up to a note-off followed by a note-on. */
    NoteEvents tick() noexcept;

    /** Random mode draws from this generator; production seeds it from the clock. */
    void setRandomSeed (int64_t seed) noexcept { randomGenerator.setSeed (seed); }

    bool isEnabled() const noexcept { return clock.enabled; }
    int getCurrentNote() const noexcept { return clock.currentNote; }
    int getNumHeldNotes() const noexcept { return (int) heldNotes.size(); }
    size_t getHeldNoteCapacity() const noexcept { return heldNotes.capacity(); }
    int getMode() const noexcept { return mode; }
    int getOctaves() const noexcept { return octaves; }
    float getGate() const noexcept { return clock.gate; }
    double getTempo() const noexcept { return clock.tempo; }
    int getStepSamples() const noexcept { return clock.stepLength; }
    int getGateSamples() const noexcept { return clock.gateLength; }

private:
    struct HeldNote
    {
        int note;
        float velocity;
    };

    void restartPattern() noexcept;
    int patternIndex (int numEntries) noexcept;

    NoteClock clock;
    int octaves = 1;
    int mode = up;
    std::vector<HeldNote> heldNotes;   // sorted by note, ascending
    int64_t stepCounter = 0;
    juce::Random randomGenerator;
};
