/*
 * Plays the held keys one at a time. The keys are kept sorted ascending in a vector reserved to
 * 128 entries, so keyDown never reallocates. NoteClock decides when each step and note-off
 * happens. At each step, tick() maps the step counter through the mode to an index over (held keys
 * × octaves). The remainder by the key count picks the key and the quotient picks the octave.
 * updateSettings should run each block before the ticks so the grid lengths are current.
 */
#include "Arpeggiator.h"

#include "parameters/ChoiceLists.h"

#include <algorithm>

Arpeggiator::Arpeggiator()
{
    heldNotes.reserve ((size_t) heldNoteCapacity);
}

void Arpeggiator::prepare (double newSampleRate)
{
    clock.setSampleRate (newSampleRate);
    reset();
}

void Arpeggiator::reset() noexcept
{
    heldNotes.clear();
    restartPattern();
}

void Arpeggiator::restartPattern() noexcept
{
    clock.restart();
    stepCounter = 0;
}

GeneratorSwitch Arpeggiator::updateSettings (double hostTempo, bool on, const Settings& s) noexcept
{
    const auto result = clock.update (hostTempo, on);
    // Restarting on any switch means the first tick after it starts a step straight away.
    if (result != GeneratorSwitch::unchanged)
        restartPattern();

    mode = choiceIndex (s.mode, 4);
    clock.setRate (s.rate);
    clock.setGate (s.gate);
    // Gives 1..4 octaves.
    octaves = choiceIndex (s.octaves, 4) + 1;
    // setRate and setGate only store their values; the lengths are recomputed here.
    clock.updateGrid();

    if (result == GeneratorSwitch::switchedOff)
        reset();

    return result;
}

void Arpeggiator::keyDown (int note, float velocity) noexcept
{
    // lower_bound keeps the list sorted. A key that is already held only has its velocity updated.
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
            // With n = 3 this plays 2, 1, 0 and repeats.
            return n - 1 - (int) (stepCounter % n);

        case upDown:
        {
            if (n <= 1)
                return 0;
            // The cycle of 2n - 2 does not repeat the top or bottom: n = 3 gives a cycle of 4 and
            // plays 0, 1, 2, 1.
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
    if (! clock.advance (! heldNotes.empty(), out))
        return out;

    const int h = (int) heldNotes.size();
    const int k = patternIndex (h * octaves);
    ++stepCounter;

    // With 2 keys and 2 octaves, k = 3 picks key 1, one octave (12 semitones) up.
    const auto& held = heldNotes[(size_t) (k % h)];
    clock.startNote (held.note + 12 * (k / h), held.velocity, out);
    return out;
}
