// Micro-benchmarks of the engine's DSP units: nanoseconds per sample for each named scenario.
//
//   ve1_bench_dsp            runs every scenario
//   ve1_bench_dsp osc        runs the scenarios whose name contains "osc"
//
// A scenario builds its unit (outside the timed region) and returns a block renderer; the timer
// loop calls it on 512-sample blocks until enough time has passed. To add a unit, add a row to
// the scenario table.

#include "engine/effects/ReverbEngine.h"
#include "engine/voice/Oscillator.h"
#include "engine/voice/SvfFilter.h"
#include "engine/voice/WavetableBank.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using RenderBlock = std::function<void (float* out, int numSamples)>;

struct Scenario
{
    const char* name;
    std::function<RenderBlock()> make;
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** An oscillator as a voice plays it: 220 Hz, the default drift, a 20-cent unison spread. */
RenderBlock oscillator (int wave, int unison)
{
    auto osc = std::make_shared<Oscillator> (juce::int64 { 1234 });
    osc->prepare (sampleRate);
    osc->wave = wave;
    osc->frequency = 220.0f;
    osc->unisonCount = unison;
    osc->detune = 20.0f;
    osc->driftAmount = 0.18f;
    osc->wavetableIndex = 0;
    osc->wavetablePosition = 0.4f;

    return [osc] (float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = osc->process();
    };
}

/** The voice filter as a voice drives it: cutoff (a 200 Hz..8 kHz sweep each second) and
    resonance set every sample, then one sample of noise through the chosen model. */
RenderBlock voiceFilter (int type)
{
    struct State
    {
        SvfFilter filter;
        std::vector<float> input;
        size_t position = 0;
        double sweep = 0.0;
    };

    auto s = std::make_shared<State>();
    s->filter.prepare (sampleRate);
    s->filter.setType (type);
    s->input.resize (4096);
    std::minstd_rand generator (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& x : s->input)
        x = noise (generator);

    return [s] (float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            s->sweep += 1.0 / sampleRate;
            if (s->sweep >= 1.0)
                s->sweep -= 1.0;

            s->filter.setCutoffAndResonance (200.0f * std::exp2 (5.32f * (float) s->sweep), 0.7f);
            out[i] = s->filter.process (0.5f * s->input[s->position]);
            s->position = (s->position + 1) & 4095;
        }
    };
}

/** A stereo reverb (the framework's or the engine, the same floats) on noise, at the reverb effect's
    default settings, in stretches of 256 samples as the effect runs it, or one sample at a time as it
    does while its shimmer runs. */
template <typename Reverb>
RenderBlock reverb (int stretch)
{
    struct State
    {
        Reverb reverb;
        std::vector<float> input, left, right;
        size_t position = 0;
    };

    auto s = std::make_shared<State>();
    juce::Reverb::Parameters p;
    p.roomSize = 0.53f;
    p.wetLevel = 1.0f / 3.0f;
    p.dryLevel = 0.0f;
    s->reverb.setParameters (p);
    s->reverb.setSampleRate (sampleRate);
    s->input.resize (4096);
    s->left.resize (256);
    s->right.resize (256);
    std::minstd_rand generator (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& x : s->input)
        x = noise (generator);

    return [s, stretch] (float* out, int n)
    {
        for (int start = 0; start < n; start += stretch)
        {
            const auto count = std::min (stretch, n - start);
            for (int i = 0; i < count; ++i)
            {
                s->left[(size_t) i] = 0.5f * s->input[s->position];
                s->right[(size_t) i] = 0.5f * s->input[(s->position + 2048) & 4095];
                s->position = (s->position + 1) & 4095;
            }

            s->reverb.processStereo (s->left.data(), s->right.data(), count);
            std::copy (s->left.begin(), s->left.begin() + count, out + start);
        }
    };
}

const std::vector<Scenario> scenarios {
    { "osc saw unison 1",       [] { return oscillator (Oscillator::saw, 1); } },
    { "osc saw unison 7",       [] { return oscillator (Oscillator::saw, 7); } },
    { "osc pulse unison 7",     [] { return oscillator (Oscillator::pulse, 7); } },
    { "osc triangle unison 7",  [] { return oscillator (Oscillator::triangle, 7); } },
    { "osc wavetable unison 1", [] { return oscillator (Oscillator::wavetable, 1); } },
    { "osc wavetable unison 7", [] { return oscillator (Oscillator::wavetable, 7); } },
    { "filter LP12",            [] { return voiceFilter (SvfFilter::lp12); } },
    { "filter LP24",            [] { return voiceFilter (SvfFilter::lp24); } },
    { "filter BP",              [] { return voiceFilter (SvfFilter::bandPass); } },
    { "filter HP",              [] { return voiceFilter (SvfFilter::highPass); } },
    { "filter Notch",           [] { return voiceFilter (SvfFilter::notch); } },
    { "filter Steiner",         [] { return voiceFilter (SvfFilter::steiner); } },
    { "filter Diode",           [] { return voiceFilter (SvfFilter::diode); } },
    { "reverb (framework's)",   [] { return reverb<juce::Reverb> (256); } },
    { "reverb engine",          [] { return reverb<ReverbEngine> (256); } },
    { "reverb 1 (framework's)", [] { return reverb<juce::Reverb> (1); } },
    { "reverb 1 engine",        [] { return reverb<ReverbEngine> (1); } },
};

/** Runs one renderer for at least minSeconds of wall time; returns nanoseconds per sample. */
double timeRenderer (const RenderBlock& render, double minSeconds, float& checksum)
{
    std::vector<float> block (blockSize);

    for (int i = 0; i < 50; ++i)   // warm-up
        render (block.data(), blockSize);

    long long samples = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed {};

    do
    {
        for (int i = 0; i < 100; ++i)
        {
            render (block.data(), blockSize);
            checksum += block[(size_t) (i % blockSize)];
        }

        samples += 100LL * blockSize;
        elapsed = Clock::now() - start;
    }
    while (elapsed.count() < minSeconds);

    return elapsed.count() * 1e9 / (double) samples;
}
} // namespace

int main (int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : "";

    const auto bankStart = Clock::now();
    WavetableBank::get();
    const std::chrono::duration<double, std::milli> bankTime = Clock::now() - bankStart;
    std::printf ("wavetable bank build: %.1f ms (once per process)\n\n", bankTime.count());

    std::printf ("%-32s %12s %14s\n", "scenario", "ns/sample", "% of 48k RT");
    float checksum = 0.0f;

    for (const auto& scenario : scenarios)
    {
        if (std::strstr (scenario.name, filter) == nullptr)
            continue;

        const auto render = scenario.make();
        const auto ns = timeRenderer (render, 0.5, checksum);
        std::printf ("%-32s %12.2f %13.3f%%\n", scenario.name, ns, 100.0 * ns / (1e9 / sampleRate));
    }

    std::printf ("\n(checksum %g)\n", (double) checksum);
    return 0;
}
