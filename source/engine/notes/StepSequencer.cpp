/*
 * Plays the last key pressed, transposed in turn by up to eight semitone offsets. keyDown and
 * keyUp track a single root note. NoteClock times the steps. At each step, tick() adds the current
 * offset to the root and wraps stepIndex at the chosen length. updateSettings reads the parameters
 * from the pointer table each block, leaving a setting as it was when its slot is null.
 */
#include "StepSequencer.h"

#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>

void StepSequencer::prepare (double newSampleRate)
{
    clock.setSampleRate (newSampleRate);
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
    clock.restart();
    stepIndex = 0;
}

GeneratorSwitch StepSequencer::updateSettings (double hostTempo, bool on, const ParameterPointers& table) noexcept
{
    const auto result = clock.update (hostTempo, on);
    if (result != GeneratorSwitch::unchanged)
        restartSequence();

    if (table.seqRate != nullptr)
        clock.setRate (readSlot (table.seqRate));
    if (table.seqLength != nullptr)
        length = choiceIndex (readSlot (table.seqLength), numSteps) + 1;
    if (table.seqGate != nullptr)
        clock.setGate (readSlot (table.seqGate));

    // A pitch that is not finite is ignored; the others are clamped to ±24 semitones.
    for (size_t i = 0; i < steps.size(); ++i)
        if (const auto slot = table.seqPitch[i]; slot != nullptr)
            if (const float pitch = readSlot (slot); std::isfinite (pitch))
                steps[i] = std::clamp (pitch, -24.0f, 24.0f);

    clock.updateGrid();

    if (result == GeneratorSwitch::switchedOff)
        reset();

    return result;
}

void StepSequencer::keyDown (int note, float velocity) noexcept
{
    rootNote = note;
    rootVelocity = velocity;

    // While a step sounds, a new key only moves the root of the following steps.
    if (clock.currentNote < 0)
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
    if (! clock.advance (rootNote >= 0, out))
        return out;

    // Halves round away from zero.
    const int note = std::clamp (rootNote + (int) std::lround (steps[(size_t) stepIndex]), 0, 127);
    clock.startNote (note, rootVelocity, out);
    // Since length is at most 8, the index always stays inside the steps array.
    stepIndex = (stepIndex + 1) % length;
    return out;
}
