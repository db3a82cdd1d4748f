/*
 * Checks that ReverbEngine reproduces juce::Reverb exactly. firstDifference drives both reverbs
 * from one seeded generator through a script of input kinds, parameter changes, a single reset and
 * random stretch lengths, and compares every output sample byte for byte. It returns the first
 * mismatch as text, or an empty string. The first test runs nine cases of rate, stretch size,
 * length and seed. The second sets five sample rates in turn and compares one 5000-sample render
 * after each.
 */
#include "engine/effects/ReverbEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The reverb engine must compute exactly the floats of the framework's reverb, which is the reference here:
// both are fed the same input, in the same stretches, with the same parameter changes and resets, and every
// output sample must match bit for bit.

namespace
{
enum class Input { noise, silence, impulses, large, quiet };

// The seed fixes the whole script, so a failing case replays the same way every run.
struct Case
{
    const char* name;
    double sampleRate;
    int maxStretch;     // stretches of random length 1..maxStretch; 1 = one sample at a time
    int numSamples;
    unsigned seed;
    bool freezeOften;
};

juce::Reverb::Parameters randomParameters (std::mt19937& rng, bool freezeOften)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::Reverb::Parameters p;
    p.roomSize = unit (rng);
    p.damping = unit (rng);
    p.wetLevel = unit (rng);
    p.dryLevel = unit (rng);
    p.width = unit (rng);
    // Both branches draw one more value, so every call takes seven draws. Values land in [0.5, 1)
    // or [0, 0.49), never between 0.49 and 0.5.
    p.freezeMode = unit (rng) < (freezeOften ? 0.5f : 0.15f) ? 0.5f + 0.5f * unit (rng) : 0.49f * unit (rng);
    return p;
}

void fillInput (std::mt19937& rng, Input kind, std::vector<float>& left, std::vector<float>& right)
{
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> oneIn (0, 99);

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        switch (kind)
        {
            case Input::noise:    left[i] = unit (rng); right[i] = unit (rng); break;
            // The right channel gets negative zero, which the byte comparison below tells apart
            // from positive zero.
            case Input::silence:  left[i] = 0.0f; right[i] = -0.0f; break;
            // Each channel gets an impulse about once in 100 samples, independently of the other.
            case Input::impulses: left[i] = oneIn (rng) == 0 ? 1.0f : 0.0f; right[i] = oneIn (rng) == 0 ? -0.5f : 0.0f; break;
            // About one right sample in 100 is 3e12, far above the 1e4 range of the rest.
            case Input::large:    left[i] = 1.0e6f * unit (rng); right[i] = oneIn (rng) == 0 ? 3.0e12f : 1.0e4f * unit (rng); break;
            case Input::quiet:    left[i] = 1.0e-30f * unit (rng); right[i] = 1.0e-9f * unit (rng); break;
        }
    }
}

/** Runs both reverbs through the same random script; returns a description of the first difference, or "". */
std::string firstDifference (const Case& c)
{
    // One generator serves the script, the parameters and the input. Both reverbs see the same
    // values only because every draw happens in this fixed order.
    std::mt19937 rng (c.seed);

    auto reference = std::make_unique<juce::Reverb>();
    auto engine = std::make_unique<ReverbEngine>();

    // The initial parameters never use the frequent-freeze odds, whatever the case.
    const auto initial = randomParameters (rng, false);
    reference->setParameters (initial);
    engine->setParameters (initial);
    reference->setSampleRate (c.sampleRate);
    engine->setSampleRate (c.sampleRate);

    std::uniform_int_distribution<int> stretchLength (1, c.maxStretch);
    std::uniform_int_distribution<int> inputKind (0, 4);
    std::uniform_int_distribution<int> samplesToKindChange (200, 12000);
    // Freeze-heavy cases also change parameters at shorter gaps, at most 3000 samples apart.
    std::uniform_int_distribution<int> samplesToParameterChange (50, c.freezeOften ? 3000 : 8000);

    std::vector<float> inLeft, inRight, refLeft, refRight, outLeft, outRight;
    auto kind = Input::noise;
    int done = 0;
    int nextKindChange = samplesToKindChange (rng);
    int nextParameterChange = samplesToParameterChange (rng);
    bool wasReset = false;

    while (done < c.numSamples)
    {
        // Changes between stretches: the input's kind (held long enough for tails to ring out in
        // silence), the parameters (often, so that the smoothing is caught in every state), a reset
        // once past the middle.
        if (done >= nextKindChange)
        {
            kind = (Input) inputKind (rng);
            nextKindChange = done + samplesToKindChange (rng);
        }

        if (done >= nextParameterChange)
        {
            const auto p = randomParameters (rng, c.freezeOften);
            reference->setParameters (p);
            engine->setParameters (p);
            nextParameterChange = done + samplesToParameterChange (rng);
        }

        // The reset comes before the first stretch that starts past the middle. With 120000
        // samples, that is the first stretch where done exceeds 60000.
        if (! wasReset && done > c.numSamples / 2)
        {
            reference->reset();
            engine->reset();
            wasReset = true;
        }

        // The final stretch is clipped. With done at 119900 of 120000 and 256 drawn, n is 100.
        const auto n = (std::size_t) std::min (stretchLength (rng), c.numSamples - done);
        inLeft.resize (n);
        inRight.resize (n);
        fillInput (rng, kind, inLeft, inRight);

        // Each reverb works in place on its own copy of the same input stretch.
        refLeft = inLeft;
        refRight = inRight;
        outLeft = inLeft;
        outRight = inRight;
        reference->processStereo (refLeft.data(), refRight.data(), (int) n);
        engine->processStereo (outLeft.data(), outRight.data(), (int) n);

        for (std::size_t i = 0; i < n; ++i)
        {
            // memcmp rather than ==, so a different zero sign or NaN bit pattern counts as a
            // difference.
            if (std::memcmp (&refLeft[i], &outLeft[i], sizeof (float)) != 0
                || std::memcmp (&refRight[i], &outRight[i], sizeof (float)) != 0)
            {
                // snprintf truncates the report to fit 160 characters.
                char text[160];
                std::snprintf (text, sizeof (text), "sample %d: reference %.9g %.9g, engine %.9g %.9g",
                               done + (int) i, (double) refLeft[i], (double) refRight[i], (double) outLeft[i],
                               (double) outRight[i]);
                return text;
            }
        }

        // Advancing only after the comparison lets reported indices count from the start of the
        // whole run.
        done += (int) n;
    }

    return {};
}
} // namespace

TEST (ReverbEngine, MatchesTheFrameworkReverbBitForBit)
{
    const Case cases[] {
        { "22050 Hz, stretches up to 256", 22050.0, 256, 120000, 1, false },
        { "44100 Hz, stretches up to 256", 44100.0, 256, 150000, 2, false },
        { "48000 Hz, stretches up to 256, freezing often", 48000.0, 256, 150000, 3, true },
        { "96000 Hz, stretches up to 256", 96000.0, 256, 200000, 4, false },
        { "37800 Hz, stretches up to 256", 37800.0, 256, 120000, 5, true },
        { "48000 Hz, one sample at a time", 48000.0, 1, 100000, 6, false },
        { "44100 Hz, short stretches", 44100.0, 7, 60000, 7, true },
        { "44100 Hz, calls longer than a stretch", 44100.0, 3000, 150000, 8, false },
        { "8000 Hz, allpasses shorter than a stretch", 8000.0, 256, 60000, 9, false },
    };

    // The failure message is the case's name, so each failing case is identified separately.
    for (const auto& c : cases)
        EXPECT_EQ (firstDifference (c), "") << c.name;
}

TEST (ReverbEngine, ANewSampleRateMatchesTheFrameworkReverb)
{
    // Moving between rates re-sizes the buffers (or keeps them, at the same size) and clears them.
    juce::Reverb reference;
    // One pair of reverbs is kept across all rates, so each rate change acts on state left by the
    // previous render.
    ReverbEngine engine;
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    for (const auto rate : { 44100.0, 48000.0, 48000.0, 22050.0, 96000.0 })
    {
        // Parameters change before the rate on both sides, the same order firstDifference uses.
        const auto p = randomParameters (rng, false);
        reference.setParameters (p);
        engine.setParameters (p);
        reference.setSampleRate (rate);
        engine.setSampleRate (rate);

        std::vector<float> left (5000), right (5000);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // 2000 samples of noise, then 3000 of silence in which only the tail sounds.
            left[i] = i < 2000 ? unit (rng) : 0.0f;
            right[i] = i < 2000 ? unit (rng) : 0.0f;
        }

        auto refLeft = left, refRight = right;
        reference.processStereo (refLeft.data(), refRight.data(), (int) left.size());
        engine.processStereo (left.data(), right.data(), (int) left.size());

        // The whole buffer is compared as bytes. The rate is streamed into the message to name the
        // failing step.
        EXPECT_EQ (std::memcmp (refLeft.data(), left.data(), left.size() * sizeof (float)), 0) << rate;
        EXPECT_EQ (std::memcmp (refRight.data(), right.data(), right.size() * sizeof (float)), 0) << rate;
    }
}
