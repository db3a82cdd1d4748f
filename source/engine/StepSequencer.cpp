/*
 * Plays a monophonic step pattern on top of the held root key. tick runs once per sample and
 * returns note-on and note-off events: it advances stepIndex every stepLength samples and closes
 * each note after gateLength samples. updateSettings reads the tempo and the sequencer slots from
 * the table and then recomputes the grid. keyDown and keyUp move the root. Switching on or off
 * restarts the pattern, and switching off also forgets the root.
 */
#include "StepSequencer.h"

#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>

void StepSequencer::prepare (double newSampleRate)
{
    sampleRate = NoteGrid::effectiveSampleRate (newSampleRate);
    updateGrid();
    // reset comes after updateGrid, so the restarted sequence begins on the new grid.
    reset();
}

void StepSequencer::reset() noexcept
{
    rootNote = -1;
    rootVelocity = 0.0f;
    restartSequence();
}

void StepSequencer::restartSequence() noexcept
{
    // A count of 1 makes the first tick after a restart play step 0 at once.
    samplesToNextStep = 1;
    gateSamplesLeft = 0;
    currentNote = -1;
    stepIndex = 0;
}

void StepSequencer::updateGrid() noexcept
{
    stepLength = NoteGrid::stepSamples (tempo, sampleRate, stepBeats);
    gateLength = NoteGrid::gateSamples (gate, stepLength);
}

GeneratorSwitch StepSequencer::updateSettings (double hostTempo, bool on, const ParameterPointers& table) noexcept
{
    tempo = NoteGrid::effectiveTempo (hostTempo);

    auto result = GeneratorSwitch::unchanged;
    if (on != enabled)
    {
        enabled = on;
        restartSequence();
        result = on ? GeneratorSwitch::switchedOn : GeneratorSwitch::switchedOff;
    }

    if (table.seqRate != nullptr)
        stepBeats = NoteGrid::stepBeatsFor (readSlot (table.seqRate));
    if (table.seqLength != nullptr)
        length = choiceIndex (readSlot (table.seqLength), numSteps) + 1;
    if (table.seqGate != nullptr)
        gate = NoteGrid::clampGate (readSlot (table.seqGate), gate);

    for (size_t i = 0; i < steps.size(); ++i)
        if (const auto slot = table.seqPitch[i]; slot != nullptr)
            if (const float pitch = readSlot (slot); std::isfinite (pitch))
                steps[i] = std::clamp (pitch, -24.0f, 24.0f);

    updateGrid();

    if (result == GeneratorSwitch::switchedOff)
        reset();

    return result;
}

void StepSequencer::keyDown (int note, float velocity) noexcept
{
    rootNote = note;
    rootVelocity = velocity;

    // While a step sounds, a new key only moves the root of the following steps.
    if (currentNote < 0)
        restartSequence();
}

void StepSequencer::keyUp (int note) noexcept
{
    // Only the last key pressed holds the sequence.
    if (note == rootNote)
    {
        rootNote = -1;
        rootVelocity = 0.0f;
    }
}

NoteEvents StepSequencer::tick() noexcept
{
    NoteEvents out;

    if (! enabled || rootNote < 0)
    {
        // A note that is still sounding when the sequencer is disabled or the key is released gets
        // its note-off here.
        if (currentNote >= 0)
            out.add ({ currentNote, 0.0f, false });
        currentNote = -1;
        gateSamplesLeft = 0;
        return out;
    }

    // The gate counts down to its note-off and then rests at 0.
    if (currentNote >= 0 && gateSamplesLeft > 0 && --gateSamplesLeft == 0)
        out.add ({ currentNote, 0.0f, false });

    if (--samplesToNextStep > 0)
        return out;

    samplesToNextStep = stepLength;

    // A shorter step (new tempo or rate) cuts a note whose gate is still open.
    if (currentNote >= 0 && gateSamplesLeft > 0)
    {
        out.add ({ currentNote, 0.0f, false });
        gateSamplesLeft = 0;
    }

    // Halves round away from zero.
    const int note = std::clamp (rootNote + (int) std::lround (steps[(size_t) stepIndex]), 0, 127);
    out.add ({ note, rootVelocity, true });
    currentNote = note;
    gateSamplesLeft = gateLength;

    // The modulo also pulls the index back into range when length shrinks. For example, index 10
    // with length 4 becomes 11 % 4 = 3.
    stepIndex = (stepIndex + 1) % length;
    return out;
}
