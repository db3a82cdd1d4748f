// Four voices rendered side by side in vector lanes must give exactly the samples of each voice
// rendering on its own: the same notes, controllers and parameter changes through a pool with the
// lanes off and with the lanes on (their baseline SSE2, AVX and AVX2 builds), compared bit for bit.

#include "engine/voice/VoicePool.h"
#include "engine/engines/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <memory>
#include <utility>
#include <vector>

using namespace engine_tests;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

struct Event
{
    int at;
    enum Kind { noteOn, noteOff, bend, wheel, pressure, update } kind;
    int note = 0;
    float value = 0.0f;
};

/** A chord built up note by note, a note released while the others hold (its release ends inside a
    run), a re-strike, controllers between runs, everything released, a rest long enough for every
    voice to sleep, and a second chord that wakes them. */
const std::vector<Event> script {
    { 0, Event::update },            { 0, Event::noteOn, 48, 0.8f },     { 3, Event::noteOn, 52, 0.6f },
    { 70, Event::noteOn, 55, 1.0f }, { 71, Event::noteOn, 59, 0.3f },    { 200, Event::noteOn, 62, 0.7f },
    { 512, Event::update },          { 700, Event::bend, 0, 1.5f },      { 901, Event::noteOff, 55 },
    { 1024, Event::update },         { 1100, Event::wheel, 0, 0.7f },    { 1250, Event::pressure, 0, 0.4f },
    { 1400, Event::noteOn, 48, 0.5f }, { 1536, Event::update },          { 2600, Event::noteOff, 48 },
    { 2601, Event::noteOff, 52 },    { 2650, Event::noteOff, 59 },       { 2700, Event::noteOff, 62 },
    { 30000, Event::update },        { 30017, Event::noteOn, 60, 1.0f }, { 30017, Event::noteOn, 64, 0.9f },
    { 30020, Event::noteOn, 67, 0.2f }, { 30500, Event::bend, 0, -2.0f }, { 31001, Event::noteOff, 60 },
    { 31232, Event::update },
};

struct Rendered
{
    std::vector<float> samples;
    uint64_t laneRuns = 0;
};

enum class Form { voiceByVoice, lanesBaseline, lanesAvx, lanesAvx2 };

Rendered renderScript (const ParameterPointers& table, const Settings& voiceSettings, Form form, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    auto pool = std::make_unique<VoicePool>();
    pool->prepare (sampleRate);
    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        auto& v = (*pool)[i];
        v.setRandomSeed (100 + 10 * i);
        for (auto [what, value] : voiceSettings)
        {
            if (std::strcmp (what, "drift") == 0)
                v.setDriftAmount (value);
            else if (std::strcmp (what, "driveType") == 0)
                v.setDriveType ((int) value);
        }
    }
    pool->setLaneRenderingEnabled (form != Form::voiceByVoice);
    pool->useLaneBuild (form == Form::lanesAvx2 ? VoiceLanes::Build::avx2
                        : form == Form::lanesAvx ? VoiceLanes::Build::avx : VoiceLanes::Build::baseline);

    Rendered result;
    result.samples.assign ((size_t) numSamples, 0.0f);
    size_t next = 0;
    static constexpr int runLengths[] = { 64, 1, 17, 64, 5, 33, 200 };
    int runIndex = 0;

    for (int s = 0; s < numSamples;)
    {
        for (; next < script.size() && script[next].at <= s; ++next)
        {
            const auto& e = script[next];
            switch (e.kind)
            {
                case Event::noteOn:   pool->noteOn (e.note, e.value); break;
                case Event::noteOff:  pool->noteOff (e.note); break;
                case Event::pressure: pool->setPressure (e.value); break;
                case Event::update:   pool->updateParameters (table); break;
                case Event::bend:
                case Event::wheel:
                    for (int i = 0; i < VoicePool::numVoices; ++i)
                        (e.kind == Event::bend ? (*pool)[i].pitchBend : (*pool)[i].modWheel) = e.value;
                    break;
            }
        }

        int end = std::min (numSamples, s + runLengths[runIndex++ % 7]);
        if (next < script.size())
            end = std::min (end, script[next].at);
        pool->renderSamples (result.samples.data() + s, end - s);
        s = end;
    }

    result.laneRuns = pool->getLaneRunCount();
    return result;
}
} // namespace

TEST (VoiceLanes, FourVoicesAtOnceRenderExactlyWhatEachVoiceRendersAlone)
{
    const struct
    {
        const char* name;
        Settings settings;
        Settings voiceSettings;
        bool covered;   // the lanes take part (false: a patch they leave to the voices)
    } cases[] = {
        { "default patch", {}, {}, true },
        { "pulse and triangle, width LFO, LFO 2 to pitch, sub, noise, ring, fold, tape drive",
          { { "osc1Wave", 1 }, { "osc2Wave", 2 }, { "lfoDest", 3 }, { "lfoShape", 2 }, { "lfo2Dest", 1 }, { "lfo2Amount", 0.5f },
            { "subLevel", 0.6f }, { "noiseLevel", 0.3f }, { "oscRingMix", 0.5f }, { "oscFoldAmount", 0.7f },
            { "driveAmount", 0.8f } },
          { { "driveType", 0 } }, true },
        { "unison 7 saws, drift, glide, pitch envelope, triangle LFO on the cutoff, short filter release, LP12, transistor drive",
          { { "lfoShape", 1 }, { "lfoDest", 2 }, { "fEnvR", 0.005f }, { "osc1Unison", 3 }, { "osc2Unison", 2 }, { "osc1Spread", 25 }, { "osc2Spread", 9 }, { "glideTime", 80 },
            { "pitchEnvAmt", 7 }, { "mixOsc2", 0.8f }, { "filterType", 0 }, { "filterReso", 0.9f }, { "driveAmount", 0.5f } },
          { { "drift", 0.7f }, { "driveType", 2 } }, true },
        { "band pass swept by the LFO, white noise, sample-and-hold LFO 2 on the width",
          { { "filterType", 2 }, { "lfoDest", 2 }, { "lfoAmount", 0.9f }, { "lfoRate", 7 }, { "lfo2Dest", 3 },
            { "lfo2Shape", 3 }, { "lfo2Amount", 1 }, { "noiseLevel", 1 }, { "osc1Wave", 1 } },
          {}, true },
        { "high pass and notch share nothing but the state-variable step",
          { { "filterType", 3 }, { "filterCutoff", 300 }, { "filterEnvAmt", -0.8f }, { "osc2Wave", 1 } }, {}, true },
        { "notch, pink noise only, the sub an octave lower",
          { { "filterType", 4 }, { "mixOsc1", 0 }, { "mixOsc2", 0 }, { "noiseLevel", 0.8f }, { "noiseColor", 1 },
            { "subOctave", 1 }, { "subLevel", 0.5f } }, {}, true },
        { "FM, LFO to pitch", { { "engine", 1 }, { "lfoDest", 1 }, { "lfoAmount", 0.4f } }, {}, true },
        { "Karplus-Strong, LFO 2 to pitch, high pass", { { "engine", 2 }, { "lfo2Dest", 1 }, { "lfo2Amount", 0.3f }, { "filterType", 3 } }, {}, true },
        { "granular", { { "engine", 3 }, { "grDensity", 80 }, { "grSize", 30 } }, {}, true },
        { "additive, pitch envelope, glide", { { "engine", 4 }, { "pitchEnvAmt", -5 }, { "glideTime", 40 } }, {}, true },
        { "Steiner filter (left to the voices)", { { "filterType", 5 } }, {}, false },
        { "wavetable, unison 7 spread across a mip level boundary, symmetry, drift",
          { { "osc1Wave", 3 }, { "osc2Wave", 3 }, { "osc1Unison", 3 }, { "osc1Spread", 30 }, { "osc1Tune", 1 },
            { "osc1Fine", 50 }, { "osc1Table", 0 }, { "osc1WtPos", 0.6f }, { "osc2Symmetry", 0.3f }, { "osc2WtPos", 1 },
            { "mixOsc2", 0.7f } },
          { { "drift", 0.4f } }, true },
        { "warped wavetable (left to the voices)", { { "osc1Wave", 3 }, { "osc1Warp", 0.8f } }, {}, false },
        { "matrix slot (left to the voices)", { { "mod1Src", 1 }, { "mod1Dst", 1 }, { "mod1Amt", 0.3f } }, {}, false },
    };

    for (const auto& c : cases)
    {
        Parameters p;
        // Polyphony 8, short releases so that the voices rest in the script's gap.
        for (auto [id, value] : Settings { { "polyVoices", 2 }, { "aEnvR", 0.05f }, { "fEnvR", 0.05f } })
            p.set (id, value);
        for (auto [id, value] : c.settings)
            p.set (id, value);

        const int n = 33000;
        const auto alone = renderScript (p.table(), c.voiceSettings, Form::voiceByVoice, n);
        EXPECT_EQ (alone.laneRuns, 0u);
        bool sounded = false;
        for (const float x : alone.samples)
            sounded = sounded || x != 0.0f;
        EXPECT_TRUE (sounded) << c.name;

        // The baseline build, and the AVX and AVX2 builds where this machine has them.
        for (const auto form : { Form::lanesBaseline, Form::lanesAvx, Form::lanesAvx2 })
        {
            const char* formName = form == Form::lanesAvx2 ? "AVX2 lanes" : form == Form::lanesAvx ? "AVX lanes" : "baseline lanes";
            const auto inLanes = renderScript (p.table(), c.voiceSettings, form, n);
            EXPECT_EQ (inLanes.laneRuns > 0, c.covered) << c.name;

            for (int i = 0; i < n; ++i)
            {
                if (std::memcmp (&alone.samples[(size_t) i], &inLanes.samples[(size_t) i], sizeof (float)) != 0)
                {
                    ADD_FAILURE() << c.name << ": sample " << i << " is " << inLanes.samples[(size_t) i] << " in "
                                  << formName << ", " << alone.samples[(size_t) i] << " voice by voice";
                    break;
                }
            }
        }
    }
}

// The lanes work out the wavetable mip level (whole octaves above 20 Hz, one more where the level's
// top harmonic would pass 0.45 x the sample rate, at most 10) four frequencies at a time; each must
// be the level the oscillator itself takes. The frequencies sit on and a few float steps around
// every octave boundary and every band-limit boundary, among random ones and odd values. At 33333.3
// and 96000.1 Hz a band-limit boundary falls inside the octave it decides, and 0.45 x the rate lies
// between two floats, where a rounding of the limit to the nearest float would give a wrong level.
TEST (VoiceLanes, MipLevelsSideBySideAreTheOscillatorsOwn)
{
    const auto around = [] (double x, std::vector<float>& out)
    {
        auto f = (float) x;
        for (int i = 0; i < 4; ++i)
            f = std::nextafter (f, 0.0f);
        for (int i = 0; i < 9; ++i, f = std::nextafter (f, 1.0e30f))
            out.push_back (f);
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> anywhere (0.0f, 30000.0f);

    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 37800.0, 33333.3, 96000.1 })
    {
        std::vector<float> f { 0.0f, -0.0f, -5.0f, 19.99f, 20.0f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min() };
        for (int m = 0; m <= 11; ++m)
        {
            around (20.0 * std::ldexp (1.0, m), f);                   // an octave boundary
            around (0.45 * rate / std::ldexp (1.0, m + 1), f);        // a band-limit boundary
        }
        for (int i = 0; i < 4000; ++i)
            f.push_back (anywhere (random));
        while (f.size() % 4 != 0)
            f.push_back (440.0f);

        for (size_t i = 0; i < f.size(); i += 4)
        {
            int levels[4];
            VoiceLanes::mipLevelsInLanes (&f[i], rate, levels);
            for (size_t lane = 0; lane < 4; ++lane)
                ASSERT_EQ (levels[lane], Oscillator::mipLevelFor (f[i + lane], rate))
                    << "frequency " << f[i + lane] << " at " << rate << " Hz";
        }
    }
}
