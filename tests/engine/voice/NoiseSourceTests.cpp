/*
 * Checks NoiseSource in two colours. White yields one uniform draw per call. Pink follows a Voss
 * scheme: a step counter picks one of numRows rows to redraw, and a running sum of the rows is
 * kept alongside them. Tests build a source with setColour then reset(seed), run it through
 * process(), and inspect the counter, rows and running sum through getters. statisticsOf reduces a
 * run to mean, variance and lag-one correlation. The white and pink tests compare those with the
 * values each scheme predicts.
 */
#include "engine/voice/NoiseSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Sets the colour before seeding; reset keeps the colour, as the seed test confirms.
NoiseSource makeNoise (int colour, juce::int64 seed = 77)
{
    NoiseSource noise;
    noise.setColour (colour);
    noise.reset (seed);
    return noise;
}

std::vector<float> run (NoiseSource& noise, int samples)
{
    std::vector<float> out ((size_t) samples);
    for (auto& y : out)
        y = noise.process();
    return out;
}

struct Statistics
{
    double mean, variance, lagOneCorrelation;
    float lowest, highest;
};

// x must not be empty, since x[0] seeds the extremes. The correlation is formed from the
// unnormalised sums of squares and adjacent products, and only then is the variance divided by the
// sample count.
Statistics statisticsOf (const std::vector<float>& x)
{
    Statistics s { 0.0, 0.0, 0.0, x[0], x[0] };
    for (float v : x)
    {
        s.mean += v;
        s.lowest = std::min (s.lowest, v);
        s.highest = std::max (s.highest, v);
    }
    s.mean /= (double) x.size();

    double covariance = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        s.variance += (x[n] - s.mean) * (x[n] - s.mean);
        if (n > 0)
            covariance += (x[n] - s.mean) * (x[n - 1] - s.mean);
    }
    s.lagOneCorrelation = covariance / s.variance;
    s.variance /= (double) x.size();
    return s;
}
} // namespace

TEST (NoiseSource, RowForCounterCountsTrailingZerosUpToSix)
{
    struct Case
    {
        uint32_t counter;
        int row;
    };

    // The row is the number of trailing zero bits, capped at 6. 48 = 0b110000 has four, and 96 has
    // five. 0, with no set bit, takes the cap.
    const Case cases[] = { { 1, 0 }, { 3, 0 }, { 2, 1 }, { 6, 1 }, { 4, 2 }, { 8, 3 }, { 16, 4 }, { 48, 4 },
                           { 32, 5 }, { 96, 5 }, { 64, 6 }, { 128, 6 }, { 1u << 31, 6 }, { 0xffffffffu, 0 },
                           { 0, 6 } };   // 0 comes round after the counter wraps

    for (const auto& c : cases)
        EXPECT_EQ (NoiseSource::rowForCounter (c.counter), c.row) << c.counter;
}

TEST (NoiseSource, PinkReplacesOneRowPerStepOnTheVossSchedule)
{
    auto noise = makeNoise (NoiseSource::pink);
    std::array<int, NoiseSource::numRows> replacements {};

    for (uint32_t step = 1; step <= 1024; ++step)
    {
        std::array<float, NoiseSource::numRows> before {};
        for (int r = 0; r < NoiseSource::numRows; ++r)
            before[(size_t) r] = noise.getRow (r);

        const float y = noise.process();
        ASSERT_EQ (noise.getCounter(), step);

        // Odd steps redraw row 0 and multiples of 64 redraw row 6. Any other step redraws the row
        // given by its trailing-zero count.
        const int expectedRow = step % 2 == 1 ? 0 : step % 64 == 0 ? 6 : __builtin_ctz (step);
        for (int r = 0; r < NoiseSource::numRows; ++r)
        {
            const bool changed = noise.getRow (r) != before[(size_t) r];
            ASSERT_EQ (changed, r == expectedRow) << "step " << step << " row " << r;
            if (changed)
                ++replacements[(size_t) r];
        }

        float rowSum = 0.0f;
        for (int r = 0; r < NoiseSource::numRows; ++r)
            rowSum += noise.getRow (r);
        // The running sum must track the row sum after every step, within float rounding.
        ASSERT_NEAR (noise.getRunningSum(), rowSum, 1.0e-5f);
        ASSERT_LE (std::abs (y), 1.0f);
    }

    // Row k (k < 6) changes every 2^(k+1) steps; row 6 every 64.
    const std::array<int, NoiseSource::numRows> expected { 512, 256, 128, 64, 32, 16, 16 };
    // Over 1024 steps, row k below 6 changes 1024/2^(k+1) times. Row 6 changes on the 16 multiples
    // of 64, the same count as row 5's steps at 32 mod 64.
    EXPECT_EQ (replacements, expected);
}

TEST (NoiseSource, WhiteIsUniformAndUncorrelated)
{
    auto noise = makeNoise (NoiseSource::white);
    const auto s = statisticsOf (run (noise, 200000));

    EXPECT_NEAR (s.mean, 0.0, 0.01);
    EXPECT_NEAR (s.variance, 1.0 / 3.0, 0.01);   // uniform on -1..1
    EXPECT_NEAR (s.lagOneCorrelation, 0.0, 0.01);
    EXPECT_GE (s.lowest, -1.0f);
    EXPECT_LT (s.highest, 1.0f);
}

TEST (NoiseSource, PinkHasTheVossCorrelationAndStaysInRange)
{
    // Eight uniform sources of variance 1/3, scaled by 1/8: variance 8/3/64. From one step to the next
    // row k < 6 stays with probability 1 - 2^-(k+1), row 6 with 63/64, the white draw never: a lag-one
    // correlation of (0.5 + 0.75 + 0.875 + 0.9375 + 0.96875 + 0.984375 + 0.984375) / 8 = 0.75.
    auto noise = makeNoise (NoiseSource::pink);
    const auto s = statisticsOf (run (noise, 400000));

    EXPECT_NEAR (s.mean, 0.0, 0.02);
    EXPECT_NEAR (s.variance, 8.0 / 3.0 / 64.0, 0.003);
    EXPECT_NEAR (s.lagOneCorrelation, 0.75, 0.02);
    EXPECT_GE (s.lowest, -1.0f);
    EXPECT_LE (s.highest, 1.0f);
}

TEST (NoiseSource, SeedGivesTheSameSequenceAndResetClearsButKeepsColour)
{
    for (int colour : { NoiseSource::white, NoiseSource::pink })
    {
        auto first = makeNoise (colour, 5);
        auto second = makeNoise (colour, 5);
        auto other = makeNoise (colour, 6);
        const auto a = run (first, 1000);
        EXPECT_EQ (a, run (second, 1000));
        // A different seed gives a different sequence from the first sample run.
        EXPECT_NE (a, run (other, 1000));

        // reset(5) clears the counter, running sum and rows. The same seed then replays the first
        // run exactly.
        first.reset (5);
        EXPECT_EQ (first.getColour(), colour);
        EXPECT_EQ (first.getCounter(), 0u);
        EXPECT_EQ (first.getRunningSum(), 0.0f);
        for (int r = 0; r < NoiseSource::numRows; ++r)
            EXPECT_EQ (first.getRow (r), 0.0f);
        EXPECT_EQ (run (first, 1000), a);
    }
}

TEST (NoiseSource, AnyNonZeroColourIsPink)
{
    auto pink = makeNoise (NoiseSource::pink, 3);
    // Colour 5 with the same seed reproduces pink's output sample for sample.
    auto other = makeNoise (5, 3);
    EXPECT_EQ (run (pink, 500), run (other, 500));
}
