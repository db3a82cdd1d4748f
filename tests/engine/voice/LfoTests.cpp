/*
 * Checks the Lfo voice modulator: sine, triangle and square values at exact phases, how the rate
 * sets and clamps the period, the seeded sample-and-hold shape, shape clamping, and what prepare
 * resets and keeps. Each test builds an LFO with makeLfo, then steps process() once per sample and
 * reads getPhase, getRate or getHeldValue. wrapSteps finds cycle boundaries by watching the phase
 * fall. The period and sample-and-hold tests use those boundaries to measure the cycle length and
 * to check when new values are drawn.
 */
#include "engine/voice/Lfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Builds the LFO by value, so each case has its own phase and random state. prepare runs before
// the seed, shape and rate setters.
Lfo makeLfo (int shape, float rate, double sampleRate = 48000.0, juce::int64 seed = 1234)
{
    Lfo lfo;
    lfo.prepare (sampleRate);
    lfo.setSeed (seed);
    lfo.setShape (shape);
    lfo.setRate (rate);
    return lfo;
}

/** Runs the LFO and returns the sample indices (1-based calls) at which its phase wrapped. */
std::vector<int64_t> wrapSteps (Lfo& lfo, int64_t samples, std::vector<float>* outputs = nullptr)
{
    std::vector<int64_t> wraps;
    // Starts from the phase before any call, so a wrap on the very first process() is still
    // caught.
    double previous = lfo.getPhase();
    for (int64_t n = 1; n <= samples; ++n)
    {
        const float y = lfo.process();
        if (outputs != nullptr)
            outputs->push_back (y);
        // A wrap shows as the phase dropping below its previous value. The recorded index n is the
        // number of process() calls made so far, so at 5 Hz and 48 kHz the first wrap is near n =
        // 9600.
        if (lfo.getPhase() < previous)
            wraps.push_back (n);
        previous = lfo.getPhase();
    }
    return wraps;
}
} // namespace

TEST (Lfo, ShapesAtKnownPhasesTurningAtHalfPhaseExactly)
{
    // 40 Hz at 5120 Hz advances exactly 1/128 of a cycle per sample, so step n sits at phase n/128.
    struct Case
    {
        int shape;
        int step;
        float expected;
    };

    // The triangle runs from -1 at phase 0 up to +1 at phase 1/2. Step 63 (phase 63/128) therefore
    // gives -1 + 4*63/128 = 0.96875. The square flips to -1 exactly at step 64, phase 1/2, and
    // returns to +1 when step 128 wraps the phase to 0.
    const Case cases[] = {
        { Lfo::sine, 16, std::sqrt (0.5f) }, { Lfo::sine, 32, 1.0f }, { Lfo::sine, 64, 0.0f },
        { Lfo::sine, 96, -1.0f }, { Lfo::sine, 128, 0.0f },
        { Lfo::triangle, 32, 0.0f }, { Lfo::triangle, 63, 0.96875f }, { Lfo::triangle, 64, 1.0f },
        { Lfo::triangle, 96, 0.0f }, { Lfo::triangle, 127, -0.96875f }, { Lfo::triangle, 128, -1.0f },
        { Lfo::square, 1, 1.0f }, { Lfo::square, 63, 1.0f }, { Lfo::square, 64, -1.0f },
        { Lfo::square, 127, -1.0f }, { Lfo::square, 128, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (c.shape, 40.0f, 5120.0);
        float y = 0.0f;
        // The n-th call returns the value at phase n/128, the phase it has just advanced to. That
        // is why step 32 of the sine already reads 1.
        for (int n = 0; n < c.step; ++n)
            y = lfo.process();
        EXPECT_NEAR (y, c.expected, 1.0e-6f) << "shape " << c.shape << " step " << c.step;
    }
}

TEST (Lfo, RateSetsThePeriodWithinItsRange)
{
    struct Case
    {
        float rate;
        double expectedHz;
    };

    // Rates are clamped to 0.01..40 Hz: 100 reads as 40, and both 0.001 and -2 read as 0.01.
    const Case cases[] = { { 0.01f, 0.01 }, { 0.5f, 0.5 }, { 4.0f, 4.0 }, { 13.7f, 13.7 }, { 40.0f, 40.0 },
                           { 100.0f, 40.0 }, { 0.001f, 0.01 }, { -2.0f, 0.01 } };
    constexpr double sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::square, c.rate, sampleRate);
        const double period = sampleRate / c.expectedHz;
        // Three periods plus ten samples leave room for at least three wraps. For 13.7 Hz the
        // period is 48000 / 13.7 ≈ 3503.6 samples.
        const auto wraps = wrapSteps (lfo, (int64_t) (3.0 * period) + 10);

        ASSERT_GE (wraps.size(), 3u) << c.rate;
        // Averages the spacing over all wraps. Wraps land on whole sample indices, so a
        // non-integer period needs the one-sample tolerance plus a small relative part.
        const double measured = (double) (wraps.back() - wraps.front()) / (double) (wraps.size() - 1);
        EXPECT_NEAR (measured, period, 1.0 + 1.0e-6 * period) << "rate " << c.rate;
        // getRate reports the clamped rate, not the value passed in.
        EXPECT_NEAR (lfo.getRate(), c.expectedHz, 1.0e-6);
    }
}

TEST (Lfo, SampleAndHoldChangesOnlyWhenThePhaseWraps)
{
    // 5 Hz at 48 kHz is 9600 samples per cycle, so 9600*200 + 100 calls contain exactly 200 wraps.
    auto lfo = makeLfo (Lfo::sampleAndHold, 5.0f);   // 9600 samples per cycle
    std::vector<float> out;
    const auto wraps = wrapSteps (lfo, 9600 * 200 + 100, &out);
    ASSERT_EQ (wraps.size(), 200u);
    EXPECT_NEAR ((double) wraps.front(), 9600.0, 1.0);

    // Held at 0 (the value after prepare) for the whole first cycle.
    for (int64_t n = 0; n < wraps.front() - 1; ++n)
        ASSERT_EQ (out[(size_t) n], 0.0f) << n;

    size_t changes = 0;
    double sum = 0.0;
    float lowest = 1.0f, highest = -1.0f;
    // out[n] is the output of call n+1, hence the search for n+1 among the wrap indices. Every
    // change of output must fall on a wrap.
    for (size_t n = 1; n < out.size(); ++n)
    {
        if (out[n] != out[n - 1])
        {
            ++changes;
            EXPECT_TRUE (std::binary_search (wraps.begin(), wraps.end(), (int64_t) n + 1)) << "changed at " << n + 1;
        }
    }
    for (auto step : wraps)
    {
        // The value produced on the wrapping call itself is the newly held draw.
        const float held = out[(size_t) step - 1];
        ASSERT_GE (held, -1.0f);
        ASSERT_LT (held, 1.0f);
        sum += held;
        lowest = std::min (lowest, held);
        highest = std::max (highest, held);
    }

    // Every change falls on a wrap, and the counts match. Together these show that every wrap
    // produced a different value.
    EXPECT_EQ (changes, wraps.size());
    // Over 200 draws the mean stays near 0 and both extremes pass ±0.8, so the draws cover the
    // -1..1 range.
    EXPECT_NEAR (sum / (double) wraps.size(), 0.0, 0.15);
    EXPECT_LT (lowest, -0.8f);
    EXPECT_GT (highest, 0.8f);
}

TEST (Lfo, SampleAndHoldIsReproducibleFromItsSeed)
{
    // Keeps each held value once, in order. At 40 Hz one second holds about 40 draws.
    auto heldValues = [] (juce::int64 seed) {
        auto lfo = makeLfo (Lfo::sampleAndHold, 40.0f, 48000.0, seed);
        std::vector<float> values;
        for (int n = 0; n < 48000; ++n)
        {
            const float y = lfo.process();
            if (values.empty() || values.back() != y)
                values.push_back (y);
        }
        return values;
    };

    EXPECT_EQ (heldValues (99), heldValues (99));
    EXPECT_NE (heldValues (99), heldValues (100));
}

TEST (Lfo, ShapeIndexIsClamped)
{
    Lfo lfo;
    // Out-of-range indices clamp to the ends of the list: 9 reads sampleAndHold and -3 reads sine.
    lfo.setShape (9);
    EXPECT_EQ (lfo.getShape(), Lfo::sampleAndHold);
    lfo.setShape (-3);
    EXPECT_EQ (lfo.getShape(), Lfo::sine);
}

TEST (Lfo, PrepareRestartsPhaseAndHeldValue)
{
    auto lfo = makeLfo (Lfo::sampleAndHold, 40.0f);
    // At 40 Hz a cycle is 1200 samples, so 5000 calls pass several wraps and leave a drawn,
    // non-zero held value.
    for (int n = 0; n < 5000; ++n)
        lfo.process();
    ASSERT_NE (lfo.getHeldValue(), 0.0f);

    // prepare at a new sample rate returns phase and held value to 0, so the next output is 0.
    lfo.prepare (44100.0);
    EXPECT_EQ (lfo.getPhase(), 0.0);
    EXPECT_EQ (lfo.getHeldValue(), 0.0f);
    EXPECT_EQ (lfo.process(), 0.0f);
    EXPECT_EQ (lfo.getShape(), Lfo::sampleAndHold);   // settings survive
    EXPECT_EQ (lfo.getRate(), 40.0f);

    // reset also returns the phase to 0.
    lfo.reset();
    EXPECT_EQ (lfo.getPhase(), 0.0);
}
