// The equaliser's run form against its single-sample form: the same bits, sample for sample.

#include "engine/effects/EqualiserState.h"
#include "RunFormCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Random settings over (and a little beyond) every band's range, the same for both equalisers. */
struct RandomSettings
{
    float f1, q1, f2, g2, q2, f3, g3, q3, f4, q4;

    static RandomSettings draw (std::mt19937& rng)
    {
        const auto in = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        return { in (10.0f, 900.0f), in (0.3f, 5.0f),
                 in (60.0f, 4500.0f), in (-20.0f, 20.0f), in (0.05f, 9.0f),
                 in (400.0f, 13000.0f), in (-20.0f, 20.0f), in (0.05f, 9.0f),
                 in (1500.0f, 20000.0f), in (0.3f, 5.0f) };
    }

    void applyTo (EqualiserState& eq, bool paraEqOn, bool hpLpOn) const
    {
        eq.update (paraEqOn, hpLpOn, f1, q1, f2, g2, q2, f3, g3, q3, f4, q4);
    }
};

/** The kinds of run the input switches between. */
enum class Material { music, nearSnapLimit, hostile };

/** One input sample of the given material: the hostile kind mixes in NaN, both infinities, denormals,
    signed zeros, values near 1e-8 and values so large that a band with gain overflows the float range. */
float drawSample (std::mt19937& rng, Material material)
{
    const auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    const auto sign = [&rng] { return (rng() & 1) != 0 ? -1.0f : 1.0f; };

    switch (material)
    {
        case Material::music:
            return uniform (-1.0f, 1.0f);

        case Material::nearSnapLimit:
            return sign() * uniform (0.3e-8f, 3.0e-8f);

        case Material::hostile:
            switch (rng() % 12)
            {
                case 0:  return std::numeric_limits<float>::quiet_NaN();
                case 1:  return std::numeric_limits<float>::infinity();
                case 2:  return -std::numeric_limits<float>::infinity();
                case 3:  return sign() * uniform (FLT_TRUE_MIN, FLT_MIN);   // denormal
                case 4:  return sign() * 0.0f;
                case 5:  return sign() * uniform (1.0e-9f, 1.0e-7f);
                case 6:  return sign() * uniform (1.0e37f, FLT_MAX);
                default: return uniform (-1.0f, 1.0f);
            }
    }

    return 0.0f;
}
} // namespace

TEST (EqualiserRun, MatchesTheSingleSampleFormBitForBit)
{
    struct Case { const char* name; bool paraEqOn, hpLpOn; double sampleRate; unsigned seed; };
    const Case cases[] {
        { "all four bands",        true,  true,  48000.0, 1 },
        { "peaks only",            true,  false, 44100.0, 2 },
        { "high- and low-pass",    false, true,  96000.0, 3 },
        { "both switches off",     false, false, 48000.0, 4 },
        { "all four at 22.05 kHz", true,  true,  22050.0, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 rng (c.seed);

        EqualiserState byRun, bySample;
        byRun.prepare (c.sampleRate);
        bySample.prepare (c.sampleRate);

        auto settings = RandomSettings::draw (rng);

        // Every run length from 1 to 256 once, in a shuffled order, so that each length meets every
        // kind of history; the settings change (new coefficients) or the histories are cleared between
        // some runs, and every run ends with the per-block update, which also clears histories a
        // non-finite sample has corrupted.
        std::vector<int> lengths;
        for (int n = 1; n <= 256; ++n)
            lengths.push_back (n);
        std::shuffle (lengths.begin(), lengths.end(), rng);

        for (const auto n : lengths)
        {
            const auto choice = rng() % 8;
            if (choice == 0)
                settings = RandomSettings::draw (rng);
            if (choice == 1)
            {
                byRun.reset();
                bySample.reset();
            }

            settings.applyTo (byRun, c.paraEqOn, c.hpLpOn);
            settings.applyTo (bySample, c.paraEqOn, c.hpLpOn);

            const auto material = (Material) (rng() % 3);
            effects_tests::expectRunMatchesSamples (byRun, bySample, n, [&] { return drawSample (rng, material); },
                                                    "run of " + std::to_string (n) + ", material " + std::to_string ((int) material));
            if (::testing::Test::HasFailure())
                return;
            ASSERT_EQ (byRun.isHistoryCorrupted(), bySample.isHistoryCorrupted())
                << "run of " << n << ", material " << (int) material;
        }
    }
}

TEST (EqualiserRun, FlagsANonFiniteSampleAnywhereInTheRun)
{
    // A run that is clean except for one sample, at every position of a 37-sample run (past the
    // four-sample groups and into the tail), in either channel, on the way in or (by overflow) out.
    constexpr int n = 37;
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* name; bool paraEqOn, hpLpOn; float bad; bool rightChannel; };
    const Case cases[] {
        { "NaN in, left, no band on",        false, false, nan,     false },
        { "-inf in, right, all bands",       true,  true,  -inf,    true },
        { "largest float, peaks boost out",  true,  false, FLT_MAX, false },
        { "largest float, right, peaks",     true,  false, -FLT_MAX, true },
    };

    for (const auto& c : cases)
    {
        for (int at = 0; at < n; ++at)
        {
            EqualiserState eq;
            eq.prepare (48000.0);
            // +18 dB peaks: FLT_MAX on the way in comes out as an infinity
            eq.update (c.paraEqOn, c.hpLpOn, 20.0f, 0.707f, 1000.0f, 18.0f, 0.5f, 3000.0f, 18.0f, 0.5f, 18000.0f, 0.707f);

            std::vector<float> left ((size_t) n, 0.25f), right ((size_t) n, -0.25f);
            (c.rightChannel ? right : left)[(size_t) at] = c.bad;

            eq.process (left.data(), right.data(), n);
            EXPECT_TRUE (eq.isHistoryCorrupted()) << c.name << " at " << at;
        }
    }

    EqualiserState clean;
    clean.prepare (48000.0);
    std::vector<float> left ((size_t) n, 0.9f), right ((size_t) n, -0.9f);
    clean.process (left.data(), right.data(), n);
    EXPECT_FALSE (clean.isHistoryCorrupted());
}
