// The engines' restructured sample loops against their previous per-sample forms (kept in previous/):
// a seeded note sequence with parameter changes between blocks, a moving frequency, note-offs and
// retriggers inside blocks, rendered sample by sample and in runs, must give every sample bit for bit.

#include "engine/engines/AdditiveEngine.h"
#include "engine/engines/FmOperators.h"
#include "engine/engines/GranularEngine.h"
#include "engine/engines/KarplusStrong.h"
#include "previous/PreviousAdditiveEngine.h"
#include "previous/PreviousFmOperators.h"
#include "previous/PreviousGranularEngine.h"
#include "previous/PreviousKarplusStrong.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace engine_tests;

namespace
{
/** What a voice does to an engine besides rendering, for the engines that have it. */
template <typename E> void startNote (E& e) { e.noteOn(); }
inline void startNote (AdditiveEngine&) {}
inline void startNote (previous::AdditiveEngine&) {}

template <typename E> void endNote (E& e) { e.noteOff(); }
inline void endNote (FmOperators& e) { e.releaseAll(); }
inline void endNote (previous::FmOperators& e) { e.releaseAll(); }
inline void endNote (AdditiveEngine&) {}
inline void endNote (previous::AdditiveEngine&) {}

template <typename E> void seed (E& e, juce::int64 s) { e.setRandomSeed (s); }
inline void seed (FmOperators&, juce::int64) {}
inline void seed (previous::FmOperators&, juce::int64) {}
inline void seed (AdditiveEngine&, juce::int64) {}
inline void seed (previous::AdditiveEngine&, juce::int64) {}

/** The voice lets a quiet string rest and clears its remains. */
template <typename E> void settle (E&) {}
template <> void settle (KarplusStrong& e) { if (e.isQuiet()) e.silence(); }
template <> void settle (previous::KarplusStrong& e) { if (e.isQuiet()) e.silence(); }

/** One sample the voice's way; the FM engine also takes the feedback modulation. */
template <typename E> float sampleOf (E& e, float frequency, float) { e.setFrequency (frequency); return e.process(); }
template <typename E> void runOf (E& e, const float* frequencies, const float*, float* out, int n) { e.process (frequencies, out, n); }

template <> float sampleOf (FmOperators& e, float frequency, float feedback)
{
    e.setFeedbackModulation (feedback);
    e.setFrequency (frequency);
    return e.process();
}

template <> float sampleOf (previous::FmOperators& e, float frequency, float feedback)
{
    e.setFeedbackModulation (feedback);
    e.setFrequency (frequency);
    return e.process();
}

template <> void runOf (FmOperators& e, const float* frequencies, const float* feedbacks, float* out, int n)
{
    e.process (frequencies, feedbacks, out, n);
}

/** Every parameter whose ID starts with the engine's prefix. */
std::vector<juce::RangedAudioParameter*> parametersOf (TonvikAudioProcessor& processor, const juce::String& prefix)
{
    std::vector<juce::RangedAudioParameter*> list;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID().startsWith (prefix))
            list.push_back (ranged);
    return list;
}

struct Sequence
{
    juce::int64 seed;
    int blocks;
    float highestNote;   // MIDI note; above 127 the partials and operators run past the sample rate
};

/** Renders the sequence through the restructured engine (per sample, or in runs ended by every
    event) and through its previous form, and reports the first sample that differs. */
template <typename Engine, typename Previous>
void expectIdentical (const juce::String& prefix, const Sequence& sequence, bool inRuns, const std::function<void (Engine&)>& configure)
{
    Parameters params;
    const auto engineParameters = parametersOf (params.processor, prefix);
    ASSERT_FALSE (engineParameters.empty());

    Engine engine;
    Previous before;
    if (configure)
        configure (engine);
    engine.prepare (sampleRate);
    before.prepare (sampleRate);
    seed (engine, sequence.seed);
    seed (before, sequence.seed);

    juce::Random random (sequence.seed);
    float note = 60.0f, vibratoDepth = 0.0f, vibratoPhase = 0.0f, feedback = 0.0f, feedbackStep = 0.0f;
    std::vector<float> frequencies, feedbacks, expected, actual;
    long long position = 0;
    float loudest = 0.0f;   // the sequence must sound, or the comparison proves little

    for (int block = 0; block < sequence.blocks; ++block)
    {
        // Between blocks: a few parameters move (any value in their range), then the block update.
        for (int changes = random.nextInt (4); --changes >= 0;)
            engineParameters[(size_t) random.nextInt ((int) engineParameters.size())]->setValueNotifyingHost (random.nextFloat());
        engine.updateParameters (params.table());
        before.updateParameters (params.table());

        // Some blocks hold the pitch (the engines' unchanged-frequency paths), others glide and wobble.
        vibratoDepth = random.nextInt (3) == 0 ? 0.0f : 0.03f * random.nextFloat();
        feedbackStep = random.nextInt (3) == 0 ? 0.0f : 0.002f * (random.nextFloat() - 0.5f);
        if (random.nextInt (4) == 0)
            feedback = 0.0f;

        const int n = 1 + random.nextInt (block % 5 == 0 ? 4 : 400);
        frequencies.resize ((size_t) n);
        feedbacks.resize ((size_t) n);
        expected.resize ((size_t) n);
        actual.resize ((size_t) n);

        int runStart = 0;
        const auto renderRun = [&] (int end)
        {
            if (inRuns && end > runStart)
                runOf (engine, frequencies.data() + runStart, feedbacks.data() + runStart, actual.data() + runStart, end - runStart);
            runStart = end;
        };

        for (int i = 0; i < n; ++i)
        {
            // Events inside the block: a retrigger on a new note, or the note released.
            if (random.nextInt (900) == 0)
            {
                renderRun (i);
                note = 20.0f + random.nextFloat() * (sequence.highestNote - 20.0f);
                startNote (engine);
                startNote (before);
            }
            else if (random.nextInt (700) == 0)
            {
                renderRun (i);
                endNote (engine);
                endNote (before);
            }

            vibratoPhase += 0.003f;
            const float f = 440.0f * std::exp2 ((note - 69.0f) / 12.0f) * (1.0f + vibratoDepth * std::sin (vibratoPhase));
            feedback = juce::jlimit (-1.0f, 1.0f, feedback + feedbackStep);
            frequencies[(size_t) i] = f;
            feedbacks[(size_t) i] = feedback;

            expected[(size_t) i] = sampleOf (before, f, feedback);
            if (! inRuns)
                actual[(size_t) i] = sampleOf (engine, f, feedback);
        }
        renderRun (n);

        for (int i = 0; i < n; ++i)
            if (std::memcmp (&expected[(size_t) i], &actual[(size_t) i], sizeof (float)) != 0)
            {
                FAIL() << "sample " << position + i << " (block " << block << "): " << actual[(size_t) i]
                       << " where the previous form gives " << expected[(size_t) i];
            }

        loudest = std::max (loudest, peak (expected));
        position += n;
        settle (engine);
        settle (before);
    }

    EXPECT_GT (loudest, 0.05f);
}

const Sequence sequences[] = {
    { 1, 400, 100.0f },
    { 2, 400, 100.0f },
    { 3, 300, 140.0f },   // partials and operators far above the sample rate
};

template <typename Engine, typename Previous>
void expectIdenticalForAll (const juce::String& prefix, const std::function<void (Engine&)>& configure = {})
{
    for (const auto& sequence : sequences)
        for (const bool inRuns : { false, true })
        {
            SCOPED_TRACE ("seed " + std::to_string (sequence.seed) + (inRuns ? ", in runs" : ", per sample"));
            expectIdentical<Engine, Previous> (prefix, sequence, inRuns, configure);
        }
}
} // namespace

TEST (EngineIdentity, AdditiveGivesThePreviousSamples)
{
    // Four partials at a time where the machine has AVX, and two at a time on the baseline.
    expectIdenticalForAll<AdditiveEngine, previous::AdditiveEngine> ("add");
    expectIdenticalForAll<AdditiveEngine, previous::AdditiveEngine> ("add", [] (AdditiveEngine& e) { e.useWideVectors (false); });
}

TEST (EngineIdentity, FmGivesThePreviousSamples)
{
    expectIdenticalForAll<FmOperators, previous::FmOperators> ("fm");
}

TEST (EngineIdentity, KarplusStrongGivesThePreviousSamples)
{
    expectIdenticalForAll<KarplusStrong, previous::KarplusStrong> ("ks");
}

TEST (EngineIdentity, GranularGivesThePreviousSamples)
{
    expectIdenticalForAll<GranularEngine, previous::GranularEngine> ("gr");
}
