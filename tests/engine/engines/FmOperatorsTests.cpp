// The six-operator FM engine: routing of the eight algorithms, exact samples of simple patches,
// feedback and its modulation, phase wrapping and the note life cycle.

#include "engine/engines/FmOperators.h"
#include "EngineTestSupport.h"
#include "parameters/ChoiceLists.h"

#include <gtest/gtest.h>

#include <functional>

using namespace engine_tests;

namespace
{
// Single precision, so the expected values in the sample test are computed with float rounding
// just as the engine's own sines are.
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Builds per-operator parameter IDs from an operator number 1..6, so opId (3, "Ratio") gives
// "fmOp3Ratio".
juce::String opId (int op, const char* suffix) { return "fmOp" + juce::String (op) + suffix; }

// Carrier flags and modulator masks of operators 1..6 for each algorithm, as the routing table reads.
const char* const expectedCarriers[FmOperators::numAlgorithms] = {
    "100000", "100100", "101010", "110000", "100000", "100000", "111111", "110100"
};
// Row per algorithm and entry per operator; bit k of an entry is set when operator k+1 modulates
// that operator. For example, algorithm 5 gives operator 1 the mask 0x1E (bits 1 to 4, operators 2
// to 5) and operators 2 to 5 the mask 0x20 (operator 6), the Fork routing of the sample test.
// Operator 2 of algorithm 3 has bit 1 set in its own mask, so it modulates itself.
const int expectedMasks[FmOperators::numAlgorithms][6] = {
    { 0x00, 0x01, 0x02, 0x04, 0x08, 0x10 }, { 0x00, 0x01, 0x02, 0x00, 0x08, 0x10 },
    { 0x00, 0x01, 0x00, 0x04, 0x00, 0x10 }, { 0x02, 0x02, 0x04, 0x08, 0x10, 0x00 },
    { 0x00, 0x01, 0x02, 0x20, 0x20, 0x00 }, { 0x1E, 0x20, 0x20, 0x20, 0x20, 0x00 },
    { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }, { 0x00, 0x04, 0x00, 0x00, 0x08, 0x10 },
};

// Each test gets a fresh engine and parameter set; SetUp fixes the envelopes and ratios, and setup
// picks an algorithm and levels and restarts the note.
class FmOperatorsTest : public ::testing::Test
{
protected:
    Parameters params;
    FmOperators fm;

    void SetUp() override
    {
        fm.prepare (sampleRate);
        // Instant envelopes that hold at full level, ratio 1 everywhere.
        for (int op = 1; op <= 6; ++op)
        {
            params.set (opId (op, "Ratio"), 1.0f);
            // Near-zero attack and decay with sustain 1 make every envelope reach full level
            // within a few samples and hold it, so only routing and levels shape the output.
            params.set (opId (op, "A"), 0.0001f);
            params.set (opId (op, "D"), 0.0001f);
            params.set (opId (op, "S"), 1.0f);
        }
        // Feedback starts at 0 so that any self-modulation seen in these tests comes from the
        // routing table; the feedback tests set it themselves.
        params.set ("fmFeedback", 0.0f);
    }

    void setup (int algorithm, std::array<float, 6> levels)
    {
        params.set ("fmAlgo", (float) algorithm);
        for (int op = 1; op <= 6; ++op)
            params.set (opId (op, "Level"), levels[(size_t) op - 1]);
        // The parameters are pushed first so the new algorithm and levels are already in force
        // when the note starts.
        fm.updateParameters (params.table());
        // Resetting before noteOn returns every phase to the same start on each call, so two
        // renders after two setup calls begin alike and can be compared sample by sample.
        fm.reset();
        fm.noteOn();
    }
};
} // namespace

TEST_F (FmOperatorsTest, EachAlgorithmHearsExactlyItsCarriers)
{
    for (int algorithm = 0; algorithm < FmOperators::numAlgorithms; ++algorithm)
        for (int op = 0; op < 6; ++op)
        {
            std::array<float, 6> levels {};
            levels[(size_t) op] = 1.0f;
            setup (algorithm, levels);

            // An operator counts as heard when its 2000-sample render at 375 Hz peaks above 0.01;
            // a lone modulator with every other level at 0 should give silence.
            const bool heard = peak (render (fm, 2000, 375.0f)) > 0.01f;
            EXPECT_EQ (heard, expectedCarriers[algorithm][op] == '1')
                << fmAlgoNames[algorithm].toStdString() << ", operator " << op + 1;
        }
}

TEST_F (FmOperatorsTest, ACarrierChangesOnlyWhenOneOfItsModulatorsSounds)
{
    for (int algorithm = 0; algorithm < FmOperators::numAlgorithms; ++algorithm)
        for (int carrier = 0; carrier < 6; ++carrier)
        {
            // Only carriers are tested, because only their change can be heard directly in the
            // output.
            if (expectedCarriers[algorithm][carrier] != '1')
                continue;

            std::array<float, 6> levels {};
            levels[(size_t) carrier] = 1.0f;
            setup (algorithm, levels);
            // Reference render of the carrier alone; each modulator run below is compared against
            // it.
            const auto alone = render (fm, 1000, 375.0f);

            for (int modulator = 0; modulator < 6; ++modulator)
            {
                // An added carrier would change the output by simply summing, whether routed or
                // not.
                if (expectedCarriers[algorithm][modulator] == '1')
                    continue;   // another carrier is heard on its own

                levels[(size_t) modulator] = 1.0f;
                setup (algorithm, levels);
                // The level is cleared again after setup has read it, so each pass adds just one
                // modulator to the lone carrier.
                levels[(size_t) modulator] = 0.0f;

                const auto both = render (fm, 1000, 375.0f);
                float difference = 0.0f;
                for (size_t i = 0; i < both.size(); ++i)
                    difference = std::max (difference, std::abs (both[i] - alone[i]));

                // Example: algorithm 5, carrier 0 (operator 1), modulator 5 (operator 6): 0x1E >>
                // 5 is 0, so operator 6 must not change operator 1, because it acts only through
                // operators 2 to 5, which are at level 0 here.
                const bool routed = (expectedMasks[algorithm][carrier] >> modulator) & 1;
                EXPECT_EQ (difference > 1.0e-3f, routed)
                    << fmAlgoNames[algorithm].toStdString() << ": operator " << modulator + 1 << " into operator " << carrier + 1;
            }
        }
}

TEST_F (FmOperatorsTest, SampleValuesOfSimplePatches)
{
    // With every envelope held at 1 and all ratios 1, every operator has the same phase p.
    // Each case predicts the next output from p (and, for a self-modulated operator, from the
    // engine's previous output sample).
    struct Case
    {
        const char* name;
        int algorithm;
        std::array<float, 6> levels;
        std::function<float (float p, float previousOutput)> expected;
    };

    // The engine's output stage as modelled here: about x for small input and never beyond 1/0.9
    // in magnitude, which is why the peak bounds below use 1/0.9. Each case applies it last.
    const auto softClip = [] (float x) { return std::tanh (0.9f * x) / 0.9f; };

    const Case cases[] = {
        { "All Parallel: six equal sines over root 6", 6, { 1, 1, 1, 1, 1, 1 },
          [&] (float p, float) { return softClip (6.0f * std::sin (twoPi * p) / std::sqrt (6.0f)); } },
        { "Stack: only operator 1, a pure sine, whatever the modulators", 0, { 1, 1, 1, 1, 1, 1 },
          [&] (float p, float) { return softClip (std::sin (twoPi * p)); } },
        { "Stack at level 0.5", 0, { 0.5f, 0, 0, 0, 0, 0 },
          [&] (float p, float) { return softClip (0.5f * std::sin (twoPi * p)); } },
        { "Fork: operator 1 <- 2+3+4+5 <- 6, all of the same sample", 5, { 1, 1, 1, 1, 1, 1 },
          [&] (float p, float) {
              // Operator 6 has no modulators in this algorithm; a modulator's output enters the
              // carrier's phase in turns, hence the factor twoPi.
              const float o6 = std::sin (twoPi * p);
              const float middle = std::sin (twoPi * p + twoPi * o6);
              // Operators 2 to 5 all produce the same sample, so their sum into operator 1 is four
              // times one of them.
              return softClip (std::sin (twoPi * p + twoPi * 4.0f * middle));
          } },
        { "Y Split: operator 1 alone (its modulators are not routed to it)", 4, { 1, 1, 1, 1, 1, 1 },
          [&] (float p, float) { return softClip (std::sin (twoPi * p)); } },
        { "Heavy Mod: operator 2 modulated by its own previous output, two carriers", 3, { 0, 1, 0, 0, 0, 0 },
          [&] (float p, float previousOutput) {
              // The previous engine sample is unclipped with atanh (0.9 y) / 0.9 and multiplied by
              // root 2 to undo the two-carrier scaling, giving operator 2's own previous output;
              // operator 1 is at level 0, so operator 2 is the only sound.
              const float previousO2 = std::sqrt (2.0f) * std::atanh (0.9f * previousOutput) / 0.9f;
              return softClip (std::sin (twoPi * p + twoPi * previousO2) / std::sqrt (2.0f));
          } },
    };

    for (const auto& c : cases)
    {
        setup (c.algorithm, c.levels);
        // The 199 warm-up samples let the envelopes settle, and the last of them seeds the
        // self-modulated case.
        float previous = render (fm, 199, 375.0f).back();   // envelopes reach and hold 1

        for (int n = 0; n < 200; ++n)
        {
            // The phase is read before process() advances it, so the prediction uses the phase
            // that this sample is computed from.
            const float want = c.expected ((float) fm.getOperatorPhase (0), previous);
            fm.setFrequency (375.0f);
            previous = fm.process();
            // ASSERT stops the case at its first mismatch instead of reporting the same drift for
            // many samples.
            ASSERT_NEAR (previous, want, 2.0e-4f) << c.name << ", sample " << n;
        }
    }
}

TEST_F (FmOperatorsTest, FeedbackGoesToOperatorsOneAndTwoAndFollowsItsModulation)
{
    struct Case { float feedback, modulation, op1; };
    // Operator 1 gets knob plus offset clamped to 0..1: 0.2 + 0.3 = 0.5, 0.2 - 0.5 = -0.3 gives 0,
    // and 0.8 + 0.5 = 1.3 gives 1. Operator 2 gets half of that, and every other operator gets
    // none.
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f },    // full on operator 1, half on operator 2
        { 0.2f, 0.3f, 0.5f },    // the offset adds
        { 0.2f, -0.5f, 0.0f },   // a negative sum gives none
        { 0.8f, 0.5f, 1.0f },    // clamped at 1
    };

    for (const auto& c : cases)
    {
        params.set ("fmFeedback", c.feedback);
        fm.updateParameters (params.table());
        fm.setFeedbackModulation (c.modulation);
        EXPECT_NEAR (fm.getOperatorFeedback (0), c.op1, 1e-6f) << c.feedback << " + " << c.modulation;
        EXPECT_NEAR (fm.getOperatorFeedback (1), 0.5f * c.op1, 1e-6f);
        for (int op = 2; op < 6; ++op)
            EXPECT_EQ (fm.getOperatorFeedback (op), 0.0f);

        fm.updateParameters (params.table());   // the offset survives the next block while routed
        EXPECT_NEAR (fm.getOperatorFeedback (0), c.op1, 1e-6f);

        fm.setFeedbackModulation (0.0f);         // routing removed: back to the knob alone
        // Removing the routing is expected to clear the stored offset itself, not just hide it.
        EXPECT_EQ (fm.getFeedbackOffset(), 0.0f);
        EXPECT_NEAR (fm.getOperatorFeedback (0), c.feedback, 1e-6f);
    }
}

// Feedback on the lone carrier of algorithm 0 should add a second harmonic at 800 Hz, where the
// pure 400 Hz sine has almost nothing.
TEST_F (FmOperatorsTest, FeedbackTurnsTheStackSineIntoARicherWave)
{
    setup (0, { 1, 0, 0, 0, 0, 0 });
    const auto pure = render (fm, 9600, 400.0f);

    // Set before setup so that the updateParameters call inside it applies the feedback.
    params.set ("fmFeedback", 1.0f);
    setup (0, { 1, 0, 0, 0, 0, 0 });
    const auto fed = render (fm, 9600, 400.0f);

    EXPECT_LT (magnitudeAt (pure, 800.0), 0.01);
    EXPECT_GT (magnitudeAt (fed, 800.0), 0.1);
}

TEST_F (FmOperatorsTest, PhasesStayInsideOneTurnAboveTheSampleRate)
{
    for (int op = 1; op <= 6; ++op)
        params.set (opId (op, "Ratio"), 32.0f);
    setup (6, { 1, 1, 1, 1, 1, 1 });

    std::vector<float> out;
    for (int n = 0; n < 48000; ++n)
    {
        // Ratio 32 times 2637 Hz is 84384 Hz, so each sample advances a phase by about 1.76 turns;
        // a single subtraction of one turn would leave the phase above 1.
        fm.setFrequency (2637.0f);   // 84.4 kHz operators at 48 kHz
        out.push_back (fm.process());
        for (int op = 0; op < 6; ++op)
        {
            const double phase = fm.getOperatorPhase (op);
            ASSERT_TRUE (phase >= 0.0 && phase < 1.0) << "operator " << op + 1 << " at sample " << n << ": " << phase;
        }
    }
    EXPECT_TRUE (allFinite (out));
}

// Ratio 0.01 on 100 Hz gives 1 Hz; 12000 samples at 48 kHz are 0.25 s, so the phase of operator 1
// should sit at a quarter turn.
TEST_F (FmOperatorsTest, RatioOneHundredthOfOneHundredHertzIsOneHertz)
{
    params.set (opId (1, "Ratio"), 0.01f);
    setup (0, { 1, 0, 0, 0, 0, 0 });
    render (fm, 12000, 100.0f);
    EXPECT_NEAR (fm.getOperatorPhase (0), 0.25, 1e-6);
}

TEST_F (FmOperatorsTest, HeldNoteSoundsAndReleaseEndsInSilence)
{
    // These are freshly built parameters, so the engine runs on the default values rather than the
    // fixture's.
    Parameters defaults;   // "7: All Parallel", operator 1 at 0.9, 0.3 s release
    fm.updateParameters (defaults.table());
    fm.noteOn();

    const auto held = render (fm, 24000, 440.0f);
    EXPECT_TRUE (allFinite (held));
    // The soft clip can never exceed 1/0.9, whatever the operators sum to.
    EXPECT_LE (peak (held), 1.0f / 0.9f);
    EXPECT_GT (rms (slice (held, 12000, 12000)), 0.1f);

    fm.releaseAll();
    const auto released = render (fm, 4 * 48000, 440.0f);
    EXPECT_TRUE (allFinite (released));
    EXPECT_TRUE (fm.isSilent());
    // The last half second of the four-second release starts about 3.2 s after the 0.3 s release
    // should have ended, and it must be exactly zero.
    EXPECT_EQ (peak (slice (released, 3 * 48000 + 24000, 24000)), 0.0f);
}
