// The step sequencer's note sequences, timing and key handling, sample by sample.

#include "engine/notes/StepSequencer.h"
#include "NoteGeneratorTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace note_generator_testing;

namespace
{
// At 120 BPM a quarter lasts 0.5 s, so a 1/16 is 0.125 s × 48000 = 6000 samples; halfGate is half
// of that, the sounding time under the default gate of 0.5.
constexpr int step16th = 6000;   // a 1/16 at 120 BPM and 48 kHz
constexpr int halfGate = 3000;

/** The sequencer's parameters as raw values, with a pointer table onto them. */
struct SequencerParameters
{
    // The length is an index, not a count: as the cases below show, 7 gives eight steps, 2 gives
    // three and 0 gives one. A rate of 0 gives a 1/16 step, and 4 gives a dotted quarter.
    std::atomic<float> rate { 0.0f }, gate { 0.5f }, length { 7.0f };
    std::array<std::atomic<float>, 8> pitch {};
    // Holds pointers into this object's own atomics, so it is valid only while this object lives.
    ParameterPointers table;

    SequencerParameters()
    {
        // Semitone offsets from the root; with root 60 they play 60 67 72 64 67 60 55 72.
        const float defaults[] = { 0, 7, 12, 4, 7, 0, -5, 12 };
        for (size_t i = 0; i < pitch.size(); ++i)
        {
            pitch[i] = defaults[i];
            table.seqPitch[i] = &pitch[i];
        }
        table.seqRate = &rate;
        table.seqGate = &gate;
        table.seqLength = &length;
    }
};

// Prepares at 48 kHz before passing the settings, and switches the sequencer on so that the next
// key pressed starts a sequence.
void start (StepSequencer& seq, const SequencerParameters& p, double tempo = 120.0)
{
    seq.prepare (48000.0);
    seq.updateSettings (tempo, true, p.table);
}
} // namespace

TEST (StepSequencer, StepsTransposeTheRootInTurn)
{
    struct Case
    {
        const char* name;
        int root;
        float lengthIndex;
        std::vector<float> pitches;   // empty: the defaults
        std::vector<int> expected;
    };

    // Worked examples: root 3 with offset -24 gives -21, clamped to 0; 2.5 rounds to 3 and -0.5 to
    // -1; 30 is held to 24, so root 60 plays 84.
    const Case cases[] = {
        { "root 60, default steps, then repeats", 60, 7.0f, {}, { 60, 67, 72, 64, 67, 60, 55, 72, 60, 67 } },
        { "root 120 clamps at 127", 120, 7.0f, {}, { 120, 127, 127, 124, 127, 120, 115, 127 } },
        { "root 3 clamps at 0", 3, 7.0f, { -24, -5, 0, 0, 0, 0, 0, 0 }, { 0, 0, 3, 3 } },
        { "length 3", 60, 2.0f, {}, { 60, 67, 72, 60, 67, 72, 60 } },
        { "length 1", 48, 0.0f, {}, { 48, 48, 48 } },
        { "length beyond the list reads 8", 60, 20.0f, {}, { 60, 67, 72, 64, 67, 60, 55, 72, 60 } },
        { "halves round away from zero", 60, 3.0f, { 2.5f, -2.5f, 0.49f, -0.5f }, { 63, 57, 60, 59 } },
        { "steps clamp to two octaves", 60, 1.0f, { 30.0f, -40.0f }, { 84, 36, 84 } },
    };

    for (const auto& c : cases)
    {
        SequencerParameters p;
        p.length = c.lengthIndex;
        for (size_t i = 0; i < c.pitches.size(); ++i)
            p.pitch[i] = c.pitches[i];

        StepSequencer seq;
        start (seq, p);
        // Running exactly expected.size() steps starts each expected note once, and with the half
        // gate every note's off also falls inside the run.
        const auto events = run (seq, { press (0, c.root) }, (int) c.expected.size() * step16th);
        EXPECT_EQ (events, evenGrid (c.expected, 0, step16th, halfGate)) << c.name;
    }
}

TEST (StepSequencer, GateRateAndTempoSetTheGrid)
{
    struct Case
    {
        const char* name;
        double tempo;
        float rate;
        float gate;
        int stepSamples;
        int gateSamples;
    };

    // The gate is a fraction of the step: 0.05 × 6000 = 300. At 60 BPM a dotted quarter is 1.5 s,
    // or 72000 samples. Tempos of 1 and 0 fall back to 120. At 5e5 BPM a 1/16 would be about 1.44
    // samples, yet the step stays at 16 and the gate at 4.
    const Case cases[] = {
        { "1/16 at 120", 120.0, 0, 0.5f, 6000, 3000 },
        { "gate 0.05", 120.0, 0, 0.05f, 6000, 300 },
        { "gate 1", 120.0, 0, 1.0f, 6000, 6000 },
        { "gate above range clamps to 1", 120.0, 0, 3.0f, 6000, 6000 },
        { "1/4D at 60", 60.0, 4, 0.5f, 72000, 36000 },
        { "tempo 1 runs at 120", 1.0, 0, 0.5f, 6000, 3000 },
        { "tempo 0 runs at 120", 0.0, 0, 0.5f, 6000, 3000 },
        { "very fast tempo: 16 and 4 samples", 5.0e5, 0, 0.05f, 16, 4 },
    };

    for (const auto& c : cases)
    {
        SequencerParameters p;
        p.rate = c.rate;
        p.gate = c.gate;

        StepSequencer seq;
        start (seq, p, c.tempo);
        EXPECT_EQ (seq.getStepSamples(), c.stepSamples) << c.name;
        EXPECT_EQ (seq.getGateSamples(), c.gateSamples) << c.name;

        // With gate 1 the grid puts each off at the next step's start, ahead of that step's on,
        // and the last note's off falls outside the three steps.
        const auto events = run (seq, { press (0, 60) }, 3 * c.stepSamples);
        EXPECT_EQ (events, evenGrid ({ 60, 67, 72 }, 0, c.stepSamples, c.gateSamples)) << c.name;
    }
}

TEST (StepSequencer, ANewKeyWhileAStepSoundsOnlyMovesTheRoot)
{
    SequencerParameters p;
    StepSequencer seq;
    start (seq, p);

    // 62 arrives while 60 sounds: the next step transposes 62. Once its release has ended the
    // sequence, a new key restarts it at the first step.
    const auto events = run (seq, { press (0, 60), press (1000, 62), release (7000, 62), press (8000, 50) }, 12000);
    // The release at 7000 cuts 69 short of its gate end at 9000, and 50 sounds at 8000 rather than
    // waiting for the next grid line at 12000.
    const std::vector<TimedNote> expected { { 0, 60, true }, { 3000, 60, false }, { 6000, 69, true },
                                            { 7000, 69, false }, { 8000, 50, true }, { 11000, 50, false } };
    EXPECT_EQ (events, expected);
}

TEST (StepSequencer, ReleasingTheRootStopsTheSequenceOtherKeysDoNot)
{
    SequencerParameters p;
    StepSequencer seq;
    start (seq, p);

    // 48 and 60 are pressed in the same sample and 60 becomes the root; releasing 48 changes
    // nothing, while releasing 60 cuts 67 short.
    const auto events = run (seq, { press (0, 48), press (0, 60), release (500, 48), release (7000, 60) }, 4 * step16th);
    const std::vector<TimedNote> expected { { 0, 60, true }, { 3000, 60, false }, { 6000, 67, true }, { 7000, 67, false } };
    EXPECT_EQ (events, expected);
    EXPECT_EQ (seq.getRootNote(), -1);
}

TEST (StepSequencer, AShorterLengthLetsTheCurrentIndexPlayOnceMore)
{
    SequencerParameters p;
    StepSequencer seq;
    start (seq, p);

    auto events = run (seq, { press (0, 60) }, 6 * step16th);   // steps 1 to 6
    ASSERT_EQ (seq.getStepIndex(), 6);

    p.length = 3.0f;   // four steps
    // The key from the first run is still held, and the new length leaves the step index where it
    // was.
    seq.updateSettings (120.0, true, p.table);
    events = run (seq, {}, 4 * step16th);
    EXPECT_EQ (notesStarted (events), (std::vector<int> { 55, 64, 60, 67 }));   // index 6, then 7 mod 4 = 3, 0, 1
}

TEST (StepSequencer, MissingSlotsKeepTheirSettings)
{
    SequencerParameters p;
    p.pitch[1] = 5.0f;
    StepSequencer seq;
    start (seq, p);
    ASSERT_FLOAT_EQ (seq.getStep (1), 5.0f);

    // A default-constructed table: each slot it does not supply keeps its earlier value, so the
    // length stays 8, the gate 0.5 and the step 6000.
    ParameterPointers empty;
    seq.updateSettings (120.0, true, empty);
    EXPECT_FLOAT_EQ (seq.getStep (1), 5.0f);
    EXPECT_EQ (seq.getLength(), 8);
    EXPECT_FLOAT_EQ (seq.getGate(), 0.5f);
    EXPECT_EQ (seq.getStepSamples(), step16th);
}

TEST (StepSequencer, SwitchingOnOrOffIsReportedAndSwitchingOffForgetsTheRoot)
{
    SequencerParameters p;
    StepSequencer seq;
    seq.prepare (48000.0);

    EXPECT_EQ (seq.updateSettings (120.0, false, p.table), GeneratorSwitch::unchanged);
    EXPECT_EQ (seq.updateSettings (120.0, true, p.table), GeneratorSwitch::switchedOn);
    run (seq, { press (0, 60) }, 100);
    EXPECT_EQ (seq.getCurrentNote(), 60);

    EXPECT_EQ (seq.updateSettings (120.0, false, p.table), GeneratorSwitch::switchedOff);
    EXPECT_EQ (seq.getRootNote(), -1);
    EXPECT_EQ (seq.getCurrentNote(), -1);
    // Switching off forgets the sounding 60, and no note-off for it comes out of later ticks.
    EXPECT_TRUE (run (seq, {}, 2 * step16th).empty());

    EXPECT_EQ (seq.updateSettings (120.0, true, p.table), GeneratorSwitch::switchedOn);
    // After switching back on, a key pressed at sample 5 starts its note within the same
    // ten-sample run, without waiting for a grid line.
    EXPECT_EQ (notesStarted (run (seq, { press (5, 62) }, 10)), std::vector<int> { 62 });
}

TEST (StepSequencer, ResetForgetsTheRootWithoutANoteOff)
{
    SequencerParameters p;
    StepSequencer seq;
    start (seq, p);
    run (seq, { press (0, 60) }, 2 * step16th);

    seq.reset();
    EXPECT_EQ (seq.getRootNote(), -1);
    EXPECT_EQ (seq.getCurrentNote(), -1);
    EXPECT_EQ (seq.getStepIndex(), 0);
    EXPECT_TRUE (seq.isEnabled());
    EXPECT_TRUE (run (seq, {}, 100).empty());
}

TEST (StepSequencer, NeverAllocatesOrLocksOnTheAudioThread)
{
    SequencerParameters p;
    StepSequencer seq;
    seq.prepare (48000.0);

    // Counts allocations and locks made while this object is in scope, so the switch on and the
    // switch off are checked along with the ticks.
    testing_support::ScopedAudioThreadChecks checks;
    seq.updateSettings (200.0, true, p.table);
    for (int sample = 0; sample < 60000; ++sample)
    {
        // The 1201 and 1777 periods drift apart, so releases land on the root, on other held keys
        // and on keys not held; at sample 0, key 48 is pressed and released at once.
        if (sample % 1201 == 0)
            seq.keyDown (48 + (sample / 1201) % 12, 0.6f);
        if (sample % 1777 == 0)
            seq.keyUp (48 + (sample / 1777) % 12);
        seq.tick();
    }
    seq.updateSettings (200.0, false, p.table);

    const auto r = checks.result();
    EXPECT_EQ (r.allocations, 0);
    EXPECT_EQ (r.locks, 0);
}
