#pragma once

// Drives the arpeggiator or the step sequencer sample by sample, the way block rendering does:
// the keys of a sample first, then that sample's step.

#include "engine/notes/NoteGrid.h"

#include <ostream>
#include <vector>

namespace note_generator_testing
{
struct KeyAction
{
    int sample;
    int note;
    float velocity;   // 0 for a key release
};

inline KeyAction press (int sample, int note, float velocity = 0.8f) { return { sample, note, velocity }; }
inline KeyAction release (int sample, int note) { return { sample, note, 0.0f }; }

struct TimedNote
{
    int sample;
    int note;
    bool on;

    bool operator== (const TimedNote& other) const
    {
        return sample == other.sample && note == other.note && on == other.on;
    }
};

inline std::ostream& operator<< (std::ostream& os, const TimedNote& n)
{
    return os << (n.on ? "on " : "off ") << n.note << " @" << n.sample;
}

template <typename Generator>
std::vector<TimedNote> run (Generator& generator, const std::vector<KeyAction>& keys, int numSamples,
                            std::vector<float>* velocities = nullptr)
{
    std::vector<TimedNote> out;
    size_t next = 0;

    for (int s = 0; s < numSamples; ++s)
    {
        for (; next < keys.size() && keys[next].sample <= s; ++next)
        {
            if (keys[next].velocity > 0.0f)
                generator.keyDown (keys[next].note, keys[next].velocity);
            else
                generator.keyUp (keys[next].note);
        }

        for (const auto& e : generator.tick())
        {
            out.push_back ({ s, e.note, e.on });
            if (velocities != nullptr && e.on)
                velocities->push_back (e.velocity);
        }
    }

    return out;
}

/** The events of notes that start every `step` samples from `start` and sound `gate` samples each. */
inline std::vector<TimedNote> evenGrid (const std::vector<int>& notes, int start, int step, int gate)
{
    std::vector<TimedNote> out;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int at = start + (int) i * step;
        if (gate >= step && i > 0)
            out.push_back ({ at, notes[i - 1], false });   // a full gate ends as the next step begins
        out.push_back ({ at, notes[i], true });
        if (gate < step)
            out.push_back ({ at + gate, notes[i], false });
    }
    return out;
}

inline std::vector<int> notesStarted (const std::vector<TimedNote>& events)
{
    std::vector<int> notes;
    for (const auto& e : events)
        if (e.on)
            notes.push_back (e.note);
    return notes;
}
} // namespace note_generator_testing
