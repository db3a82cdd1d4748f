// The chorus's and the flanger's run forms against their single-sample forms: the same bits, sample for sample.

#include "engine/effects/ChorusState.h"
#include "engine/effects/FlangerState.h"
#include "RunFormCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
float drawSample (std::mt19937& rng, bool hostile)
{
    const auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };

    if (hostile)
    {
        switch (rng() % 10)
        {
            case 0:  return std::numeric_limits<float>::quiet_NaN();
            case 1:  return (rng() & 1) != 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            case 2:  return uniform (-1.0e-30f, 1.0e-30f);
            case 3:  return uniform (-1.0e-19f, 1.0e-19f);   // around the flush limit once smoothed
            default: break;
        }
    }

    return uniform (-1.0f, 1.0f);
}

/** Feeds two identically prepared effects the same random runs (every length 1..256 once), one by
    its run form and one sample by sample, with new settings before some runs; every output must
    have the same bits. update (rng, effect) draws and applies settings; it is called with the same
    generator state for both. */
template <typename Effect, typename Update>
void expectRunMatchesSamples (double sampleRate, unsigned seed, Update&& update)
{
    std::mt19937 rng (seed);
    Effect byRun, bySample;
    byRun.prepare (sampleRate);
    bySample.prepare (sampleRate);

    std::vector<int> lengths;
    for (int n = 1; n <= 256; ++n)
        lengths.push_back (n);
    std::shuffle (lengths.begin(), lengths.end(), rng);


    for (const auto n : lengths)
    {
        if (rng() % 4 == 0)
        {
            auto settingsRng = rng;
            update (settingsRng, byRun);
            update (rng, bySample);
        }
        if (rng() % 64 == 0)
        {
            byRun.reset();
            bySample.reset();
        }

        const auto hostile = rng() % 8 == 0;
        effects_tests::expectRunMatchesSamples (byRun, bySample, n, [&] { return drawSample (rng, hostile); },
                                                "run of " + std::to_string (n));
        if (::testing::Test::HasFailure())
            return;
    }

    // the running state went the same way too: one more sample each must agree
    float l1 = 0.5f, r1 = -0.5f, l2 = 0.5f, r2 = -0.5f;
    byRun.process (&l1, &r1, 1);
    bySample.process (l2, r2);
    EXPECT_EQ (std::memcmp (&l1, &l2, sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (&r1, &r2, sizeof (float)), 0);
}

float in (std::mt19937& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float> (lo, hi) (rng);
}
} // namespace

TEST (SweptDelayRun, ChorusAndFlangerMatchTheirSingleSampleForms)
{
    // Sample rates from the usual ones down to rings of a sample or none, and one so low that the LFO
    // steps past the fast sine's range (it falls back to the library there).
    struct Case { const char* name; double sampleRate; unsigned seed; };
    const Case cases[] {
        { "48 kHz", 48000.0, 1 },
        { "44.1 kHz", 44100.0, 2 },
        { "192 kHz", 192000.0, 3 },
        { "rings of one or two samples", 60.0, 4 },
        { "no ring", 0.0, 5 },
        { "LFO steps beyond the fast sine", 1.0e-5, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // settings over and beyond each control's range (the effects clamp them)
        expectRunMatchesSamples<ChorusState> (c.sampleRate, c.seed, [] (std::mt19937& rng, ChorusState& chorus)
        {
            chorus.update (in (rng, 0.0f, 9.0f), in (rng, -0.1f, 1.1f), in (rng, -0.1f, 1.1f), in (rng, 0.0f, 0.8f));
        });

        expectRunMatchesSamples<FlangerState> (c.sampleRate, c.seed + 100, [] (std::mt19937& rng, FlangerState& flanger)
        {
            flanger.update (in (rng, 0.0f, 6.0f), in (rng, -0.1f, 1.1f), in (rng, 0.0f, 0.9f), in (rng, -0.1f, 1.1f));
        });
    }
}
