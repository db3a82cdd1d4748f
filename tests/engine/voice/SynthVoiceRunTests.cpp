// Rendering a voice in runs must give exactly the samples of rendering it one sample at a time:
// each run plans once what its samples share, and the sample-by-sample form plans for every sample.

#include "engine/voice/SynthVoice.h"
#include "engine/engines/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace engine_tests;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

struct Event
{
    int at;
    enum Kind { noteOn, noteOff, bend, wheel, update } kind;
    int note = 0;
    float value = 0.0f;
};

/** Notes overlapping and retriggered, a note-off inside a block, a gap long enough for the voice to
    rest, a note that wakes it, controllers and parameter updates between runs. */
const std::vector<Event> script {
    { 0, Event::update },        { 0, Event::noteOn, 48, 0.8f },  { 300, Event::noteOn, 55, 0.5f },
    { 512, Event::update },      { 700, Event::bend, 0, 1.5f },   { 901, Event::noteOff, 55 },
    { 1024, Event::update },     { 1100, Event::wheel, 0, 0.7f }, { 1333, Event::noteOff, 48 },
    { 1536, Event::update },     { 30000, Event::update },        { 30017, Event::noteOn, 60, 1.0f },
    { 30500, Event::bend, 0, -2.0f }, { 31001, Event::noteOff, 60 }, { 31232, Event::update },
};

void apply (SynthVoice& voice, const Event& e, const ParameterPointers& table)
{
    switch (e.kind)
    {
        case Event::noteOn:  voice.noteOn (e.note, e.value, false); break;
        case Event::noteOff: voice.noteOff (e.note); break;
        case Event::bend:    voice.pitchBend = e.value; break;
        case Event::wheel:   voice.modWheel = e.value; break;
        case Event::update:  voice.updateParameters (table); break;
    }
}

/** The script rendered one renderSample() call at a time, or in runs (ended by the events and by a
    fixed run length, as block rendering does) through addSamples. */
std::vector<float> renderScript (const ParameterPointers& table, bool inRuns, int numSamples, bool& rested)
{
    const juce::ScopedNoDenormals noDenormals;
    SynthVoice voice;
    voice.prepare (sampleRate);
    voice.setRandomSeed (77);

    std::vector<float> out ((size_t) numSamples, 0.0f);
    size_t next = 0;
    static constexpr int runLengths[] = { 64, 1, 17, 64, 5, 33 };
    int runIndex = 0;

    for (int s = 0; s < numSamples;)
    {
        for (; next < script.size() && script[next].at <= s; ++next)
            apply (voice, script[next], table);

        rested = rested || voice.isAsleep();

        if (! inRuns)
        {
            out[(size_t) s] = voice.renderSample();
            ++s;
            continue;
        }

        int end = std::min (numSamples, s + runLengths[runIndex++ % 6]);
        if (next < script.size())
            end = std::min (end, script[next].at);
        voice.addSamples (out.data() + s, end - s);
        s = end;
    }
    return out;
}
} // namespace

TEST (SynthVoiceRuns, RunsRenderExactlyTheSamplesOfTheSampleBySampleForm)
{
    const struct
    {
        const char* name;
        Settings settings;
    } cases[] = {
        { "default patch", {} },
        { "matrix: LFO to pitch, envelope to cutoff, mod wheel to volume and drive",
          { { "mod1Src", 1 }, { "mod1Dst", 1 }, { "mod1Amt", 0.3f }, { "mod2Src", 2 }, { "mod2Dst", 2 }, { "mod2Amt", -0.5f },
            { "mod3Src", 6 }, { "mod3Dst", 15 }, { "mod3Amt", 0.4f }, { "mod4Src", 8 }, { "mod4Dst", 9 }, { "mod4Amt", 0.6f } } },
        { "pulse and triangle, width LFO, sub, noise, ring, fold",
          { { "osc1Wave", 1 }, { "osc2Wave", 2 }, { "lfoDest", 3 }, { "lfo2Dest", 1 }, { "lfo2Amount", 0.5f },
            { "subLevel", 0.6f }, { "noiseLevel", 0.3f }, { "oscRingMix", 0.5f }, { "oscFoldAmount", 0.7f } } },
        { "wavetable, unison 7 on both, glide, pitch envelope",
          { { "osc1Wave", 3 }, { "osc2Wave", 3 }, { "osc1Unison", 3 }, { "osc2Unison", 3 }, { "osc1Spread", 25 },
            { "glideTime", 80 }, { "pitchEnvAmt", 7 }, { "mixOsc2", 0.8f } } },
        { "FM", { { "engine", 1 } } },
        { "Karplus-Strong", { { "engine", 2 } } },
        { "granular", { { "engine", 3 }, { "grDensity", 80 }, { "grSize", 30 } } },
        { "additive", { { "engine", 4 } } },
    };

    for (const auto& c : cases)
    {
        Parameters p;
        // Short releases, so the voice rests in the gap of the script and a note wakes it.
        for (auto [id, value] : Settings { { "aEnvR", 0.05f }, { "fEnvR", 0.05f } })
            p.set (id, value);
        for (auto [id, value] : c.settings)
            p.set (id, value);

        bool restedPerSample = false, restedInRuns = false;
        const int n = 33000;
        const auto reference = renderScript (p.table(), false, n, restedPerSample);
        const auto runs = renderScript (p.table(), true, n, restedInRuns);

        EXPECT_EQ (restedPerSample, restedInRuns) << c.name;
        bool sounded = false;
        for (int i = 0; i < n; ++i)
        {
            sounded = sounded || reference[(size_t) i] != 0.0f;
            if (std::memcmp (&reference[(size_t) i], &runs[(size_t) i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << c.name << ": sample " << i << " is " << runs[(size_t) i] << " in runs, "
                              << reference[(size_t) i] << " sample by sample";
                break;
            }
        }
        EXPECT_TRUE (sounded) << c.name;
    }
}
