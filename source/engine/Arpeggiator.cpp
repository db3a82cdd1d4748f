/*
 * Turns held keys into a stepped note pattern, advanced one sample per tick call. keyDown and
 * keyUp keep heldNotes sorted by pitch; updateSettings sets mode, step length, gate and octave
 * span from the host tempo; tick counts down to each step, sends the note-off when the gate closes
 * and the next note-on at each step. At most one arpeggiated note sounds at a time, kept in
 * currentNote, and an open gate is cut at the next step.
 */
#include "Arpeggiator.h"

#include "parameters/ChoiceLists.h"

#include <algorithm>

Arpeggiator::Arpeggiator()
{
    // Reserving the capacity once lets keyDown refuse to grow the list, so inserting never
    // reallocates.
    heldNotes.reserve ((size_t) heldNoteCapacity);
    updateGrid();
}

void Arpeggiator::prepare (double newSampleRate)
{
    sampleRate = NoteGrid::effectiveSampleRate (newSampleRate);
    updateGrid();
    reset();
}

void Arpeggiator::reset() noexcept
{
    heldNotes.clear();
    restartPattern();
}

void Arpeggiator::restartPattern() noexcept
{
    // A countdown of 1 makes the very next tick play a step, starting from the pattern's first
    // index.
    samplesToNextStep = 1;
    gateSamplesLeft = 0;
    currentNote = -1;
    stepCounter = 0;
}

void Arpeggiator::updateGrid() noexcept
{
    stepLength = NoteGrid::stepSamples (tempo, sampleRate, stepBeats);
    gateLength = NoteGrid::gateSamples (gate, stepLength);
}

GeneratorSwitch Arpeggiator::updateSettings (double hostTempo, bool on, const Settings& s) noexcept
{
    tempo = NoteGrid::effectiveTempo (hostTempo);

    auto result = GeneratorSwitch::unchanged;
    if (on != enabled)
    {
        enabled = on;
        restartPattern();
        result = on ? GeneratorSwitch::switchedOn : GeneratorSwitch::switchedOff;
    }

    mode = choiceIndex (s.mode, 4);
    stepBeats = NoteGrid::stepBeatsFor (s.rate);
    gate = NoteGrid::clampGate (s.gate, gate);
    octaves = choiceIndex (s.octaves, 4) + 1;
    updateGrid();

    // Switching off also forgets every held key.
    if (result == GeneratorSwitch::switchedOff)
        reset();

    return result;
}

void Arpeggiator::keyDown (int note, float velocity) noexcept
{
    // Binary search keeps heldNotes sorted; a key already held only takes the new velocity.
    const auto position = std::lower_bound (heldNotes.begin(), heldNotes.end(), note,
                                            [] (const HeldNote& h, int n) { return h.note < n; });

    if (position != heldNotes.end() && position->note == note)
    {
        position->velocity = velocity;
        return;
    }

    // MIDI has 128 keys, so a full list can only mean keys from outside that range: never grow.
    if (heldNotes.size() >= heldNotes.capacity())
        return;

    heldNotes.insert (position, { note, velocity });

    if (heldNotes.size() == 1)
        restartPattern();   // the first key sounds at this very sample
}

void Arpeggiator::keyUp (int note) noexcept
{
    const auto position = std::find_if (heldNotes.begin(), heldNotes.end(),
                                        [note] (const HeldNote& h) { return h.note == note; });
    if (position != heldNotes.end())
        heldNotes.erase (position);
}

int Arpeggiator::patternIndex (int n) noexcept
{
    switch (mode)
    {
        case down:
            // Counts backwards: with n = 3 the indices run 2, 1, 0, 2.
            return n - 1 - (int) (stepCounter % n);

        case upDown:
        {
            if (n <= 1)
                return 0;
            // Up then back without repeating the ends: n = 3 gives a cycle of 4 and indices 0, 1,
            // 2, 1.
            const int cycle = 2 * n - 2;
            const int r = (int) (stepCounter % cycle);
            return r < n ? r : cycle - r;
        }

        case random:
            return randomGenerator.nextInt (n);

        case up:
        default:
            return (int) (stepCounter % n);
    }
}

NoteEvents Arpeggiator::tick() noexcept
{
    NoteEvents out;

    // With nothing to play, the sounding note gets one note-off and the gate is cleared.
    if (! enabled || heldNotes.empty())
    {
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

    const int h = (int) heldNotes.size();
    // The pattern walks held keys times octaves: with 2 keys over 2 octaves, k = 3 plays the
    // second key (3 % 2 = 1) one octave up (3 / 2 = 1).
    const int k = patternIndex (h * octaves);
    ++stepCounter;

    const auto& held = heldNotes[(size_t) (k % h)];
    const int note = held.note + 12 * (k / h);
    out.add ({ note, held.velocity, true });
    currentNote = note;
    gateSamplesLeft = gateLength;
    return out;
}
