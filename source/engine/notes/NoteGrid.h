#pragma once

#include "engine/effects/EffectsCommon.h"

#include <array>
#include <cmath>

/** A note that the arpeggiator or the sequencer hands to the voice pool. */
struct NoteEvent
{
    int note = -1;
    float velocity = 0.0f;
    bool on = false;   // note-on when true, note-off when false
};

/** What one sample's step of a note generator emits: at most a note-off followed by a note-on. */
class NoteEvents
{
public:
    void add (NoteEvent e) noexcept
    {
        if (count < (int) events.size())
            events[(size_t) count++] = e;
    }

    const NoteEvent* begin() const noexcept { return events.data(); }
    const NoteEvent* end() const noexcept { return events.data() + count; }
    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const NoteEvent& operator[] (int index) const noexcept { return events[(size_t) index]; }

private:
    std::array<NoteEvent, 2> events {};
    int count = 0;
};

/** How a generator's on state moved at a settings update. */
enum class GeneratorSwitch
{
    unchanged,
    switchedOn,    // the notes the pool plays must be released (their key-ups no longer reach it)
    switchedOff    // the generator has forgotten its notes: the pool's notes must be released
};

/** The tempo grid shared by the arpeggiator and the step sequencer. */
namespace NoteGrid
{
/** Beats per step for a rate choice ("1/16" .. "1/2"), truncated toward zero and clamped into the list. */
inline float stepBeatsFor (float rawRateChoice) noexcept
{
    return fx::noteValueBeats[(size_t) fx::noteValueIndex (rawRateChoice)];
}

constexpr int minimumStepSamples = 16;
constexpr int minimumGateSamples = 4;
constexpr int maximumStepSamples = 1 << 30;

/** A host tempo of 1 BPM or less (or none that is a number) runs the grid at 120. */
inline double effectiveTempo (double hostTempo) noexcept
{
    return hostTempo > 1.0 ? hostTempo : 120.0;
}

/** A prepared sample rate at or below 1 Hz (or not a number) counts as 48 kHz. */
inline double effectiveSampleRate (double sampleRate) noexcept
{
    return sampleRate > 1.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
}

/** max(16, trunc(60 / tempo × sample rate × beats)): 6000 samples for a 1/16 at 120 BPM and 48 kHz. */
inline int stepSamples (double tempo, double sampleRate, float stepBeats) noexcept
{
    const double samples = std::trunc (60.0 / tempo * sampleRate * (double) stepBeats);
    if (! (samples >= (double) minimumStepSamples))
        return minimumStepSamples;
    return samples >= (double) maximumStepSamples ? maximumStepSamples : (int) samples;
}

/** max(4, trunc(gate × step samples)). */
inline int gateSamples (float gate, int stepLength) noexcept
{
    const double samples = std::trunc ((double) gate * (double) stepLength);
    return samples >= (double) minimumGateSamples ? (int) samples : minimumGateSamples;
}

/** A gate parameter clamped to 0.05..1 (a value that is not a number keeps the previous gate). */
inline float clampGate (float raw, float previous) noexcept
{
    if (! std::isfinite (raw))
        return previous;
    return raw < 0.05f ? 0.05f : (raw > 1.0f ? 1.0f : raw);
}
} // namespace NoteGrid

/**
    The step and gate clock of a note generator (the arpeggiator, the step sequencer): the grid's
    lengths at the current tempo, rate and gate, the countdown to the next step and to the sounding
    note's note-off, and the on switch. The generator chooses each step's note; the clock says when.
*/
struct NoteClock
{
    double sampleRate = 48000.0;
    double tempo = 120.0;
    float stepBeats = 0.25f;
    float gate = 0.5f;
    bool enabled = false;
    int samplesToNextStep = 1;
    int gateSamplesLeft = 0;
    int currentNote = -1;

    int stepLength = 6000;   // the grid at the current tempo, rate and gate
    int gateLength = 3000;

    NoteClock() noexcept { updateGrid(); }

    /** Takes the sample rate (48 kHz when it is 1 or less) and recomputes the grid. */
    void setSampleRate (double newSampleRate) noexcept
    {
        sampleRate = NoteGrid::effectiveSampleRate (newSampleRate);
        updateGrid();
    }

    /** The next tick starts a step; no note counts as sounding. */
    void restart() noexcept
    {
        samplesToNextStep = 1;
        gateSamplesLeft = 0;
        currentNote = -1;
    }

    /** Takes the block's host tempo and on state; the result says whether (and how) the state moved. */
    GeneratorSwitch update (double hostTempo, bool on) noexcept
    {
        tempo = NoteGrid::effectiveTempo (hostTempo);

        if (on == enabled)
            return GeneratorSwitch::unchanged;

        enabled = on;
        return on ? GeneratorSwitch::switchedOn : GeneratorSwitch::switchedOff;
    }

    /** A rate choice ("1/16" .. "1/2") as the step's length in beats; call updateGrid after. */
    void setRate (float rawRateChoice) noexcept { stepBeats = NoteGrid::stepBeatsFor (rawRateChoice); }

    /** A gate parameter, clamped to 0.05..1 (not a number keeps the gate); call updateGrid after. */
    void setGate (float rawGate) noexcept { gate = NoteGrid::clampGate (rawGate, gate); }

    void updateGrid() noexcept
    {
        stepLength = NoteGrid::stepSamples (tempo, sampleRate, stepBeats);
        gateLength = NoteGrid::gateSamples (gate, stepLength);
    }

    /**
        One sample of the clock. Adds the note-off of a gate that closes (or of a note cut by a new
        step, or of the sounding note when the clock is off or `hasNotes` is false) and returns true
        when a new step starts here: the caller then chooses its note and calls startNote.
    */
    bool advance (bool hasNotes, NoteEvents& out) noexcept
    {
        if (! enabled || ! hasNotes)
        {
            if (currentNote >= 0)
                out.add ({ currentNote, 0.0f, false });
            currentNote = -1;
            gateSamplesLeft = 0;
            return false;
        }

        // The gate counts down to its note-off and then rests at 0.
        if (currentNote >= 0 && gateSamplesLeft > 0 && --gateSamplesLeft == 0)
            out.add ({ currentNote, 0.0f, false });

        if (--samplesToNextStep > 0)
            return false;

        samplesToNextStep = stepLength;

        // A shorter step (new tempo or rate) cuts a note whose gate is still open.
        if (currentNote >= 0 && gateSamplesLeft > 0)
        {
            out.add ({ currentNote, 0.0f, false });
            gateSamplesLeft = 0;
        }

        return true;
    }

    /** Sounds the step's note and opens its gate. */
    void startNote (int note, float velocity, NoteEvents& out) noexcept
    {
        out.add ({ note, velocity, true });
        currentNote = note;
        gateSamplesLeft = gateLength;
    }
};
