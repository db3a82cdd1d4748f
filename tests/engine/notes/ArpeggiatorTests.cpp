// The arpeggiator's note sequences, timing and key handling, sample by sample.

#include "engine/notes/Arpeggiator.h"
#include "NoteGeneratorTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace note_generator_testing;

namespace
{
// At 120 BPM a beat is 0.5 s, or 24000 samples, and a sixteenth is a quarter of that.
constexpr int step16th = 6000;   // a 1/16 at 120 BPM and 48 kHz
// Half of a sixteenth, the note length at gate 0.5.
constexpr int halfGate = 3000;

// Every setting is stored as a float, the way a parameter value arrives; octavesIndex 0 means one
// octave, so an index of 2 reads back as 3 octaves.
Arpeggiator::Settings settingsFor (int mode, int octavesIndex = 0, float gate = 0.5f, int rate = 0)
{
    Arpeggiator::Settings s;
    s.mode = (float) mode;
    s.octaves = (float) octavesIndex;
    s.gate = gate;
    s.rate = (float) rate;
    return s;
}

/** A prepared arpeggiator at 48 kHz, switched on with the given settings. */
void start (Arpeggiator& arp, const Arpeggiator::Settings& s, double tempo = 120.0)
{
    arp.prepare (48000.0);
    arp.setRandomSeed (1234);
    // The true argument switches the arpeggiator on.
    arp.updateSettings (tempo, true, s);
}

// All keys go down together at sample 0, so the first step already sees the full chord.
std::vector<KeyAction> pressAllAtZero (const std::vector<int>& keys)
{
    std::vector<KeyAction> actions;
    for (int k : keys)
        actions.push_back (press (0, k));
    return actions;
}
} // namespace

TEST (Arpeggiator, ModesPlayTheirPatternOneNotePerStep)
{
    struct Case
    {
        const char* name;
        int mode;
        int octavesIndex;
        std::vector<int> keys;
        std::vector<int> expected;
    };

    // The octave copies are not clamped: 100 over four octaves gives 100, 112, 124, 136. UpDown
    // does not repeat its turning notes, and with one key it repeats that key.
    const Case cases[] = {
        { "Up, two octaves", Arpeggiator::up, 1, { 60, 64 }, { 60, 64, 72, 76, 60, 64 } },
        { "Up, keys pressed out of order", Arpeggiator::up, 0, { 67, 60, 64 }, { 60, 64, 67, 60, 64 } },
        { "Up, four octaves pass 127", Arpeggiator::up, 3, { 100 }, { 100, 112, 124, 136, 100 } },
        { "Down, one octave", Arpeggiator::down, 0, { 60, 64, 67 }, { 67, 64, 60, 67, 64 } },
        { "Down, two octaves", Arpeggiator::down, 1, { 60, 64 }, { 76, 72, 64, 60, 76 } },
        { "UpDown, one key", Arpeggiator::upDown, 0, { 60 }, { 60, 60, 60, 60 } },
        { "UpDown, three keys", Arpeggiator::upDown, 0, { 60, 64, 67 }, { 60, 64, 67, 64, 60, 64, 67 } },
        { "UpDown, two keys, two octaves", Arpeggiator::upDown, 1, { 60, 64 }, { 60, 64, 72, 76, 72, 64, 60, 64 } },
    };

    for (const auto& c : cases)
    {
        Arpeggiator arp;
        start (arp, settingsFor (c.mode, c.octavesIndex));
        // The run lasts exactly as many steps as notes are expected, so no extra note starts.
        const auto events = run (arp, pressAllAtZero (c.keys), (int) c.expected.size() * step16th);
        EXPECT_EQ (events, evenGrid (c.expected, 0, step16th, halfGate)) << c.name;
    }
}

TEST (Arpeggiator, RandomModeDrawsFromItsOwnSeededGenerator)
{
    const std::vector<int> keys { 60, 64, 67 };
    constexpr int steps = 240;

    auto notesFor = [&] (int64_t seed)
    {
        Arpeggiator arp;
        start (arp, settingsFor (Arpeggiator::random, 1));
        // The seed is set again after start, replacing 1234 from start.
        arp.setRandomSeed (seed);
        return notesStarted (run (arp, pressAllAtZero (keys), steps * step16th));
    };

    const auto a = notesFor (42);
    ASSERT_EQ (a.size(), (size_t) steps);
    EXPECT_EQ (a, notesFor (42));
    EXPECT_NE (a, notesFor (43));

    // Each step is a uniform draw over the held keys in both octaves, from the arpeggiator's own generator.
    juce::Random reference (42);
    const int pattern[] = { 60, 64, 67, 72, 76, 79 };
    // Three keys in two octaves give six candidate notes, and each step must equal one nextInt (6)
    // draw from a generator with the same seed.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], pattern[reference.nextInt (6)]) << "step " << i;

    // 240 steps should visit all six notes.
    EXPECT_EQ (std::set<int> (a.begin(), a.end()).size(), 6u);
}

TEST (Arpeggiator, GateAndRateSetTheGrid)
{
    struct Case
    {
        const char* name;
        double tempo;
        double sampleRate;
        int rate;
        float gate;
        int stepSamples;
        int gateSamples;
    };

    // The step is the sample rate times 60 / tempo times the beats of the rate, truncated. At 90
    // BPM and 44.1 kHz a beat is 29400 samples, and the dotted eighth (0.75 beat) is 22050. At 140
    // BPM, 48000 × 60 / 140 × 2 = 41142.9 truncates to 41142, and gate 0.5 gives 20571. At 1e6 BPM
    // the step would be below one sample, so the floors of 16 and 4 apply. Tempos of 1, 0, below 0
    // and NaN all fall back to 120.
    const Case cases[] = {
        { "1/16 at 120, gate 0.5", 120.0, 48000.0, 0, 0.5f, 6000, 3000 },
        { "gate 1 lasts the whole step", 120.0, 48000.0, 0, 1.0f, 6000, 6000 },
        { "gate 0.05", 120.0, 48000.0, 0, 0.05f, 6000, 300 },
        { "gate below range clamps to 0.05", 120.0, 48000.0, 0, 0.0f, 6000, 300 },
        { "1/8D at 90 and 44.1 kHz", 90.0, 44100.0, 2, 0.5f, 22050, 11025 },
        { "1/2 at 140 truncates", 140.0, 48000.0, 5, 0.5f, 41142, 20571 },
        { "1/8 at 100", 100.0, 48000.0, 1, 0.25f, 14400, 3600 },
        { "rate index beyond the list reads 1/2", 120.0, 48000.0, 9, 0.5f, 48000, 24000 },
        { "a step is never shorter than 16 samples, a note than 4", 1.0e6, 48000.0, 0, 0.05f, 16, 4 },
        { "tempo 1 runs at 120", 1.0, 48000.0, 0, 0.5f, 6000, 3000 },
        { "tempo 0 runs at 120", 0.0, 48000.0, 0, 0.5f, 6000, 3000 },
        { "negative tempo runs at 120", -90.0, 48000.0, 0, 0.5f, 6000, 3000 },
        { "no tempo (NaN) runs at 120", std::numeric_limits<double>::quiet_NaN(), 48000.0, 0, 0.5f, 6000, 3000 },
        { "sample rate 0 counts as 48 kHz", 120.0, 0.0, 0, 0.5f, 6000, 3000 },
    };

    for (const auto& c : cases)
    {
        Arpeggiator arp;
        arp.prepare (c.sampleRate);
        arp.updateSettings (c.tempo, true, settingsFor (Arpeggiator::up, 0, c.gate, c.rate));
        EXPECT_EQ (arp.getStepSamples(), c.stepSamples) << c.name;
        EXPECT_EQ (arp.getGateSamples(), c.gateSamples) << c.name;

        // The notes follow the grid: three steps of two keys.
        const auto events = run (arp, pressAllAtZero ({ 60, 64 }), 3 * c.stepSamples);
        // The notes must follow the same computed grid that the getters report.
        EXPECT_EQ (events, evenGrid ({ 60, 64, 60 }, 0, c.stepSamples, c.gateSamples)) << c.name;
    }
}

TEST (Arpeggiator, FullGateEndsEachNoteAsTheNextBegins)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::up, 0, 1.0f));
    // One extra sample takes in the events at sample 12000.
    const auto events = run (arp, pressAllAtZero ({ 60, 64 }), 2 * step16th + 1);

    // At the step boundary the note-off comes first, at the same sample as the next note-on.
    const std::vector<TimedNote> expected { { 0, 60, true }, { 6000, 60, false }, { 6000, 64, true },
                                            { 12000, 64, false }, { 12000, 60, true } };
    EXPECT_EQ (events, expected);
}

TEST (Arpeggiator, FirstKeyStartsAtOnceLaterKeysJoinTheRunningPattern)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::up));

    // The grid is anchored at the first press (1234), not at sample 0. When 55 arrives the sorted
    // keys are 55, 60, 64, so the third step, index 2, plays 64.
    const auto events = run (arp, { press (1234, 60), press (2000, 64), press (8000, 55) }, 1234 + 3 * step16th);
    const std::vector<TimedNote> expected {
        { 1234, 60, true }, { 4234, 60, false },
        { 7234, 64, true }, { 10234, 64, false },    // joined without a restart
        { 13234, 64, true }, { 16234, 64, false },   // 55 sorts in below; the third step takes the third key
    };
    EXPECT_EQ (events, expected);
}

TEST (Arpeggiator, PressingAHeldKeyAgainOnlyChangesItsVelocity)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::up));

    std::vector<float> velocities;
    // Pressing 60 again at 7000 must not start a note or restart the pattern; the third note takes
    // the new velocity.
    const auto events = run (arp, { press (0, 60, 0.5f), press (0, 64, 0.5f), press (7000, 60, 0.9f) },
                             3 * step16th, &velocities);

    EXPECT_EQ (events, evenGrid ({ 60, 64, 60 }, 0, step16th, halfGate));
    EXPECT_EQ (velocities, (std::vector<float> { 0.5f, 0.5f, 0.9f }));
    EXPECT_EQ (arp.getNumHeldNotes(), 2);
}

TEST (Arpeggiator, ReleasingTheLastKeyEndsTheNoteAtThatSample)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::up));

    // Releasing 64 at sample 100, which is not sounding, gives no event; releasing the last key
    // ends the note at 1000 instead of at its gate end of 3000, and no step follows.
    const auto events = run (arp, { press (0, 60), press (0, 64), release (100, 64), release (1000, 60) }, 4 * step16th);
    const std::vector<TimedNote> expected { { 0, 60, true }, { 1000, 60, false } };
    EXPECT_EQ (events, expected);
    EXPECT_EQ (arp.getCurrentNote(), -1);

    // Releasing a key that is not held changes nothing.
    arp.keyUp (70);
    EXPECT_EQ (arp.getNumHeldNotes(), 0);
}

TEST (Arpeggiator, SwitchingOnOrOffIsReportedAndSwitchingOffForgetsTheKeys)
{
    Arpeggiator arp;
    arp.prepare (48000.0);
    const auto s = settingsFor (Arpeggiator::up);

    // The first call with false reports unchanged because the arpeggiator starts off.
    EXPECT_EQ (arp.updateSettings (120.0, false, s), GeneratorSwitch::unchanged);
    EXPECT_EQ (arp.updateSettings (120.0, true, s), GeneratorSwitch::switchedOn);
    EXPECT_TRUE (arp.isEnabled());
    EXPECT_EQ (arp.updateSettings (120.0, true, s), GeneratorSwitch::unchanged);

    // Within 100 samples only the first step has started.
    auto events = run (arp, pressAllAtZero ({ 60, 64, 67 }), 100);
    ASSERT_EQ (notesStarted (events), std::vector<int> { 60 });
    EXPECT_EQ (arp.getCurrentNote(), 60);

    // Off mid-chord: the caller releases the pool; the arpeggiator keeps nothing that could sound later.
    EXPECT_EQ (arp.updateSettings (120.0, false, s), GeneratorSwitch::switchedOff);
    EXPECT_FALSE (arp.isEnabled());
    EXPECT_EQ (arp.getNumHeldNotes(), 0);
    EXPECT_EQ (arp.getCurrentNote(), -1);
    EXPECT_TRUE (run (arp, {}, 4 * step16th).empty());

    // On again: a fresh pattern starts with the first key.
    EXPECT_EQ (arp.updateSettings (120.0, true, s), GeneratorSwitch::switchedOn);
    // The press at sample 10 starts at once, as a first key does.
    events = run (arp, { press (10, 67) }, 20);
    EXPECT_EQ (events, (std::vector<TimedNote> { { 10, 67, true } }));
}

TEST (Arpeggiator, ResetForgetsKeysWithoutANoteOffAndKeepsSettings)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::down, 2, 0.25f, 1));
    // Ten samples are enough for the first note to be sounding when reset comes.
    run (arp, pressAllAtZero ({ 60, 62 }), 10);

    arp.reset();
    EXPECT_EQ (arp.getNumHeldNotes(), 0);
    EXPECT_EQ (arp.getCurrentNote(), -1);
    EXPECT_TRUE (arp.isEnabled());
    EXPECT_EQ (arp.getMode(), (int) Arpeggiator::down);
    EXPECT_EQ (arp.getOctaves(), 3);
    EXPECT_FLOAT_EQ (arp.getGate(), 0.25f);
    // No note-off comes after the reset, since the held keys and the current note are gone.
    EXPECT_TRUE (run (arp, {}, 100).empty());
}

TEST (Arpeggiator, HeldNotesNeverOutgrowTheirReservedRoom)
{
    Arpeggiator arp;
    start (arp, settingsFor (Arpeggiator::up));
    const auto capacity = arp.getHeldNoteCapacity();
    EXPECT_GE (capacity, (size_t) Arpeggiator::heldNoteCapacity);

    // 400 distinct notes, beyond any capacity, are pressed without a release.
    for (int note = -100; note < 300; ++note)
        arp.keyDown (note, 0.5f);

    // The room is not grown: extra presses are dropped and the count stops at the capacity.
    EXPECT_EQ (arp.getHeldNoteCapacity(), capacity);
    EXPECT_EQ (arp.getNumHeldNotes(), (int) capacity);
}

TEST (Arpeggiator, NeverAllocatesOrLocksOnTheAudioThread)
{
    for (const int mode : { (int) Arpeggiator::up, (int) Arpeggiator::down, (int) Arpeggiator::upDown, (int) Arpeggiator::random })
    {
        Arpeggiator arp;
        arp.prepare (48000.0);

        // Everything from switching on to switching off, including key presses and ticks, runs
        // inside the checked scope.
        testing_support::ScopedAudioThreadChecks checks;
        arp.updateSettings (180.0, true, settingsFor (mode, 3, 0.3f, 0));
        for (int sample = 0; sample < 60000; ++sample)
        {
            if (sample % 997 == 0)
                arp.keyDown (40 + (sample / 997) % 10 * 3, 0.7f);   // ten keys, pressed again and again
            if (sample % 1499 == 0)
                arp.keyUp (40 + (sample / 1499) % 10 * 3);
            arp.tick();
        }
        arp.updateSettings (180.0, false, settingsFor (mode));

        const auto r = checks.result();
        EXPECT_EQ (r.allocations, 0) << "mode " << mode;
        EXPECT_EQ (r.locks, 0) << "mode " << mode;
    }
}
