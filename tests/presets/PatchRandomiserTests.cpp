// The patch randomiser: engine proportions, the drawn ranges and fixed values of every recipe, what a
// shuffle leaves alone, its undo step, how the host sees it, and the running ramp it stops.

#include "engine/PatchTestSupport.h"
#include "presets/PatchRandomiser.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

using namespace patch_test;

namespace
{
// Bounds for a drawn value. within() treats both ends as inclusive.
struct Range
{
    const char* id;
    float lo, hi;
};

// A value the recipe must set exactly, compared with ==.
struct Fixed
{
    const char* id;
    float value;
};

/** What each engine's recipe draws (ranges; a choice is drawn among all of its list's entries) and fixes. */
struct Recipe
{
    // Continuous values drawn for this engine, on top of sharedRanges.
    std::vector<Range> ranges;
    // Choice parameters drawn as whole-number indices into their lists.
    std::vector<const char*> choices;
    // Exact values the recipe writes for this engine.
    std::vector<Fixed> fixed;
};

// Drawn for every engine, whatever the recipe. The test requires each to stay within these bounds.
const std::vector<Range> sharedRanges {
    { "filterCutoff", 400, 8000 }, { "filterReso", 0.05f, 0.55f }, { "filterEnvAmt", -0.4f, 0.7f }, { "fEnvA", 0.001f, 0.08f },
    { "fEnvD", 0.05f, 0.6f },      { "fEnvS", 0.1f, 0.7f },        { "fEnvR", 0.05f, 1.2f },         { "lfoRate", 0.3f, 6 },
    { "lfoAmount", 0, 0.4f },      { "driveTone", 0.3f, 0.7f },
};

// Engines 2 to 4 set all four oscillator mix levels to exactly 0.
const std::vector<Fixed> silentOscillators { { "mixOsc1", 0 }, { "mixOsc2", 0 }, { "subLevel", 0 }, { "noiseLevel", 0 } };

// Indexed by the value of the engine parameter, 0 to 4. Entry 1 draws only driveAmount itself, and
// the rest of its values are checked against fmRows.
const Recipe recipes[] = {
    { { { "aEnvA", 0.001f, 0.3f }, { "aEnvD", 0.05f, 1 }, { "aEnvS", 0.4f, 0.95f }, { "aEnvR", 0.05f, 2.5f }, { "osc1Pw", 0.3f, 0.7f },
        { "osc2Pw", 0.3f, 0.7f }, { "osc2Detune", -15, 15 }, { "mixOsc1", 0.6f, 1 }, { "mixOsc2", 0, 0.7f }, { "subLevel", 0, 0.5f },
        { "noiseLevel", 0, 0.15f }, { "oscDrift", 0, 0.3f }, { "driveAmount", 0, 0.45f } },
      { "osc1Wave", "osc2Wave" },
      {} },
    { { { "driveAmount", 0, 0.45f } },
      {},
      { { "fmOp1Level", 0.95f }, { "fmOp5Level", 0 }, { "fmOp6Level", 0 }, { "mixOsc1", 0.5f }, { "mixOsc2", 0 }, { "subLevel", 0 },
        { "noiseLevel", 0 } } },
    { { { "aEnvA", 0.001f, 0.01f }, { "aEnvD", 0.1f, 1 }, { "aEnvS", 0, 0.3f }, { "aEnvR", 0.1f, 1.5f }, { "ksDecay", 0.7f, 0.95f },
        { "ksDamping", 0.1f, 0.6f }, { "ksBrightness", 0.3f, 0.85f }, { "ksBodyMix", 0.2f, 0.7f }, { "driveAmount", 0, 0.2f } },
      { "ksExcite" },
      silentOscillators },
    { { { "aEnvA", 0.3f, 2.5f }, { "aEnvD", 0.5f, 2 }, { "aEnvS", 0.6f, 0.95f }, { "aEnvR", 1, 4.5f }, { "grPosition", 0, 1 },
        { "grPositionJitter", 0.05f, 0.4f }, { "grSize", 60, 240 }, { "grDensity", 15, 50 }, { "grPitchSpread", 0, 200 },
        { "driveAmount", 0, 0.2f } },
      { "grSource", "grEnvShape" },
      silentOscillators },
    { { { "aEnvA", 0.005f, 0.15f }, { "aEnvD", 0.1f, 0.6f }, { "aEnvS", 0.5f, 0.95f }, { "aEnvR", 0.1f, 2.5f },
        { "addBrightness", 0.4f, 0.85f }, { "addInharmonicity", 0, 0.3f }, { "addEvenOddMix", -0.5f, 0.5f },
        { "addDriftAmount", 0, 0.3f }, { "driveAmount", 0, 0.2f } },
      { "addPreset" },
      silentOscillators },
};

/** The FM starting points: algorithm, feedback, operator 2 to 4 ratio and level, amplitude envelope. */
struct FmRow
{
    // One row per FM starting point. The level, feedback, decay and release fields are centres for
    // jitter, and the rest must appear exactly.
    float algorithm, feedback, op2Ratio, op2Level, op3Ratio, op3Level, op4Ratio, op4Level, attack, decay, sustain, release;
};

// A level of 0 marks a silent operator: op3 in row 0, op4 in rows 1 and 3. Because jitter is
// proportional, such a level must come out exactly 0.
const FmRow fmRows[] = {
    { 5, 0.2f, 3, 0.55f, 1, 0, 1, 0.45f, 0.003f, 0.8f, 0.4f, 0.5f },
    { 6, 0.08f, 3.5f, 0.6f, 7, 0.35f, 1, 0, 0.002f, 2, 0, 1.6f },
    { 6, 0.08f, 2, 0.4f, 3, 0.25f, 4, 0.18f, 0.6f, 1, 0.85f, 1 },
    { 4, 0.18f, 1, 0.55f, 2, 0.3f, 1, 0, 0.04f, 0.5f, 0.6f, 0.5f },
};

// Percentages that sum to 100. Their running totals 25, 47, 69, 77 are the cut points for r = x
// mod 100 in the seed test below.
const std::array<double, 5> engineWeights { 25, 22, 22, 8, 23 };

/** The identifiers a shuffle may change for an engine. */
std::set<juce::String> namedFor (int engine)
{
    // The engine parameter itself is always allowed to change.
    std::set<juce::String> ids { "engine" };
    for (const auto& r : sharedRanges)
        ids.insert (r.id);
    for (const auto& r : recipes[engine].ranges)
        ids.insert (r.id);
    for (const auto* c : recipes[engine].choices)
        ids.insert (c);
    for (const auto& f : recipes[engine].fixed)
        ids.insert (f.id);
    // The FM engine also writes the envelope and operator values from its chosen row, which none
    // of the recipe lists name.
    if (engine == 1)
        for (const auto* id : { "aEnvA", "aEnvD", "aEnvS", "aEnvR", "fmAlgo", "fmFeedback", "fmOp2Ratio", "fmOp2Level", "fmOp3Ratio",
                                "fmOp3Level", "fmOp4Ratio", "fmOp4Level" })
            ids.insert (id);
    return ids;
}

/** Which FM row a shuffle used, told apart by its fixed values; -1 when none fits. */
int fmRowOf (juce::AudioProcessorValueTreeState& state)
{
    // Matches on four values that must be written unjittered. Rows 1 and 2 share algorithm 6, but
    // they differ in their op2 ratio, so the four values together single out one row.
    for (int i = 0; i < (int) std::size (fmRows); ++i)
    {
        const auto& r = fmRows[i];
        if (rawValue (state, "fmAlgo") == r.algorithm && rawValue (state, "fmOp2Ratio") == r.op2Ratio
            && rawValue (state, "aEnvA") == r.attack && rawValue (state, "fmOp4Ratio") == r.op4Ratio)
            return i;
    }
    return -1;
}

::testing::AssertionResult within (juce::AudioProcessorValueTreeState& state, const char* id, float lo, float hi)
{
    // Both bounds are inclusive. On failure the message names the id, the value and the range, so
    // a loop failure shows which parameter broke.
    const float v = rawValue (state, id);
    if (v >= lo && v <= hi)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << id << " = " << v << " outside " << lo << " .. " << hi;
}

/** A value within a jitter of ±f about a, allowing for the float rounding of the formula. */
::testing::AssertionResult jittered (juce::AudioProcessorValueTreeState& state, const char* id, float a, float f)
{
    // The slack is relative for a ≥ 1 and a flat 1e-6 below that. For example, a = 0.5 with f =
    // 0.15 accepts 0.425 - 1e-6 to 0.575 + 1e-6.
    const float slack = 1.0e-6f * std::max (1.0f, a);
    return within (state, id, a - a * f - slack, a + a * f + slack);
}

void checkFmRow (juce::AudioProcessorValueTreeState& s, const FmRow& r)
{
    // Sustain and the op3 ratio are taken from the row unjittered, so they are compared exactly.
    EXPECT_EQ (rawValue (s, "aEnvS"), r.sustain);
    EXPECT_EQ (rawValue (s, "fmOp3Ratio"), r.op3Ratio);
    EXPECT_TRUE (jittered (s, "aEnvD", r.decay, 0.15f));
    EXPECT_TRUE (jittered (s, "aEnvR", r.release, 0.15f));
    EXPECT_TRUE (jittered (s, "fmFeedback", r.feedback, 0.2f));
    EXPECT_TRUE (jittered (s, "fmOp2Level", r.op2Level, 0.1f));
    EXPECT_TRUE (jittered (s, "fmOp3Level", r.op3Level, 0.1f));   // exactly 0 for a silent operator
    EXPECT_TRUE (jittered (s, "fmOp4Level", r.op4Level, 0.1f));
}
} // namespace

// A fixed seed makes the 20000 draws reproducible, so the statistical bounds below either pass or
// fail every time.
TEST (PatchRandomiser, TwentyThousandShufflesKeepTheWeightsRangesAndFixedValues)
{
    TonvikAudioProcessor processor;
    auto& state = processor.parameters;
    seedPatchRandomiser (20240611u);

    constexpr int shuffles = 20000;
    std::array<int, 5> engineCounts {};
    std::array<int, 4> fmRowCounts {};

    for (int n = 0; n < shuffles; ++n)
    {
        randomizePatch (processor);

        // The engine is a choice parameter, so its raw value is an index that casts cleanly to
        // int.
        const int engine = (int) rawValue (state, "engine");
        ASSERT_TRUE (engine >= 0 && engine < 5);
        ++engineCounts[(size_t) engine];
        const auto& recipe = recipes[engine];

        for (const auto& r : sharedRanges)
            ASSERT_TRUE (within (state, r.id, r.lo, r.hi)) << "engine " << engine;
        for (const auto& r : recipe.ranges)
            ASSERT_TRUE (within (state, r.id, r.lo, r.hi)) << "engine " << engine;
        for (const auto& f : recipe.fixed)
            ASSERT_EQ (rawValue (state, f.id), f.value) << f.id << ", engine " << engine;
        for (const auto* c : recipe.choices)
        {
            const float v = rawValue (state, c);
            // A choice must land on a whole index, never between entries.
            ASSERT_EQ (v, std::floor (v)) << c;
        }

        if (engine == 1)
        {
            const int row = fmRowOf (state);
            ASSERT_GE (row, 0) << "the FM values match no recipe row";
            ++fmRowCounts[(size_t) row];
            checkFmRow (state, fmRows[row]);
        }
    }

    // The tolerance is 1.5 percentage points. For engine 3, with weight 8, that accepts 1300 to
    // 1900 of the 20000 shuffles.
    for (size_t e = 0; e < engineCounts.size(); ++e)
        EXPECT_NEAR (100.0 * engineCounts[e] / shuffles, engineWeights[e], 1.5) << "engine " << e;

    // The four FM rows come up alike.
    const int fmShuffles = engineCounts[1];
    // With about 22% of 20000 shuffles on FM, each of the four rows should appear about 1100
    // times, within ±3 points of a quarter.
    for (auto count : fmRowCounts)
        EXPECT_NEAR ((double) count / fmShuffles, 0.25, 0.03);
}

// Only shuffles whose engine names a choice record it, so each list is only filled by its own
// engine.
TEST (PatchRandomiser, ChoicesReachEveryEntryOfTheirLists)
{
    TonvikAudioProcessor processor;
    seedPatchRandomiser (7u);

    std::map<juce::String, std::set<int>> seen;
    for (int n = 0; n < 3000; ++n)
    {
        randomizePatch (processor);
        for (const auto* c : recipes[(int) rawValue (processor.parameters, "engine")].choices)
            seen[c].insert ((int) rawValue (processor.parameters, c));
    }

    for (const auto& [id, entries] : seen)
    {
        // Reaching every entry follows from all three checks: the count of distinct indices equals
        // the list size, the lowest is 0 and the highest is size minus 1.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ ((int) entries.size(), choice->choices.size()) << id;
        EXPECT_EQ (*entries.begin(), 0) << id;
        EXPECT_EQ (*entries.rbegin(), choice->choices.size() - 1) << id;
    }
}

TEST (PatchRandomiser, ParametersNoRecipeNamesKeepTheirValues)
{
    TonvikAudioProcessor processor;
    auto& state = processor.parameters;
    juce::Random random (99);
    seedPatchRandomiser (12345u);

    for (int n = 0; n < 300; ++n)
    {
        // Start each shuffle from a different whole patch, so "kept" is never "happened to be the default".
        if (n % 10 == 0)
            processor.applySnapshot (randomPatch (state, random));

        // The before and after maps cover every parameter, so any change to an id outside the
        // allowed set is caught.
        const auto before = rawValues (state);
        randomizePatch (processor);
        const auto after = rawValues (state);
        // The allowed set follows the engine the shuffle picked, which may differ from the engine
        // before it.
        const auto allowed = namedFor ((int) after.at ("engine"));

        for (const auto& [id, value] : before)
            if (allowed.count (id) == 0)
            {
                ASSERT_EQ (after.at (id), value) << id << " changed, engine " << after.at ("engine");
            }
    }
}

TEST (PatchRandomiser, OneUndoReturnsToThePatchBeforeAndOneRedoToTheShuffle)
{
    TonvikAudioProcessor processor;
    auto& state = processor.parameters;
    juce::Random random (3);
    seedPatchRandomiser (42u);

    // Starting from a random patch makes the shuffle differ from where it began, so undo and redo
    // each have an observable effect.
    processor.applySnapshot (randomPatch (state, random));
    const auto before = rawValues (state);
    const auto entriesBefore = processor.undoHistory.entries.size();

    randomizePatch (processor);
    const auto shuffled = rawValues (state);
    ASSERT_FALSE (sameValues (shuffled, before));

    // A shuffle adds exactly two entries: the patch before it labelled "pre-randomize", then the
    // result labelled "randomize". Undo steps back from the second to the first.
    ASSERT_EQ (processor.undoHistory.entries.size(), entriesBefore + 2);
    EXPECT_EQ (processor.undoHistory.entries[entriesBefore].label, "pre-randomize");
    EXPECT_EQ (processor.undoHistory.entries[entriesBefore + 1].label, "randomize");
    EXPECT_TRUE (sameValues (processor.undoHistory.entries.back().values, shuffled));

    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (sameValues (rawValues (state), before));

    ASSERT_TRUE (processor.redo());
    EXPECT_TRUE (sameValues (rawValues (state), shuffled));
}

// The counter records value changes and gesture begins and ends for each parameter. A shuffle must
// report values only, never a gesture.
TEST (PatchRandomiser, TheHostSeesPlainValueChangesWithoutGestures)
{
    TonvikAudioProcessor processor;
    seedPatchRandomiser (5u);
    HostEventCounter host (processor);

    for (int n = 0; n < 20; ++n)
        randomizePatch (processor);

    int values = 0, begins = 0, ends = 0;
    for (size_t i = 0; i < host.values.size(); ++i)
    {
        values += host.values[i];
        begins += host.begins[i];
        ends += host.ends[i];
    }

    EXPECT_GT (values, 0);
    EXPECT_EQ (begins, 0);
    EXPECT_EQ (ends, 0);
    EXPECT_GT (host.valuesOf ("filterCutoff"), 0);
}

TEST (PatchRandomiser, TheSameSeedGivesTheSameShuffles)
{
    std::vector<std::map<juce::String, float>> runs;

    for (int run = 0; run < 2; ++run)
    {
        TonvikAudioProcessor processor;
        // The seed is set on a generator outside the processor, so each new processor replays the
        // same draws.
        seedPatchRandomiser (2024u);
        for (int n = 0; n < 10; ++n)
            randomizePatch (processor);
        runs.push_back (rawValues (processor.parameters));
    }

    EXPECT_TRUE (sameValues (runs[0], runs[1]));
}

TEST (PatchRandomiser, TheFirstDrawsFollowTheGeneratorsOutputs)
{
    // r = x mod 100 picks the engine; u = floor (x / 256) / 2^24 scales each range.
    for (std::uint32_t seed : { 1u, 77u, 31337u })
    {
        TonvikAudioProcessor processor;
        seedPatchRandomiser (seed);
        randomizePatch (processor);

        // A reference generator with the same seed, driven the same way: first output picks the
        // engine, second output gives filterCutoff, the first range drawn. For example, r = 30
        // falls between 25 and 47, giving engine 1, and u = 0.5 gives a cutoff of 400 + 3800 =
        // 4200.
        std::mt19937 reference (seed);
        const int r = (int) (reference() % 100);
        const int expectedEngine = r < 25 ? 0 : r < 47 ? 1 : r < 69 ? 2 : r < 77 ? 3 : 4;
        const float u = (float) (reference() >> 8) / 16777216.0f;

        EXPECT_EQ (rawValue (processor.parameters, "engine"), (float) expectedEngine) << "seed " << seed;
        EXPECT_FLOAT_EQ (rawValue (processor.parameters, "filterCutoff"), 400.0f + u * 7600.0f) << "seed " << seed;
    }
}

TEST (PatchRandomiser, AShuffleStopsARunningPresetRamp)
{
    TonvikAudioProcessor processor;
    seedPatchRandomiser (11u);

    PatchSnapshot preset;
    preset.label = "ramp target";
    // Applying these values starts a ramp towards them, as a preset load does.
    preset.values = { { "filterCutoff", 20000.0f }, { "aEnvA", 5.0f }, { "engine", 0.0f }, { "fxReverbMix", 0.9f } };
    processor.applyPreset (preset);
    ASSERT_TRUE (processor.parameterRamp.isRunning());

    randomizePatch (processor);
    EXPECT_FALSE (processor.parameterRamp.isRunning());

    // The last history entry holds what the shuffle wrote. The 700 ms wait would let a surviving
    // ramp pull those values towards the preset.
    const auto shuffled = processor.undoHistory.entries.back().values;
    testing_support::pumpMessages (700);   // longer than a whole ramp
    EXPECT_TRUE (sameValues (rawValues (processor.parameters), shuffled)) << "the shuffle is what plays";
}
