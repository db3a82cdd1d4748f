#include "PatchRandomiser.h"

#include "engine/PatchSnapshot.h"
#include "engine/TonvikAudioProcessor.h"
#include "parameters/ParamIDs.h"
#include "parameters/ParameterValues.h"

#include <array>
#include <iterator>
#include <memory>
#include <random>

namespace
{
using namespace ParamIDs;

//==============================================================================
// The generator: one MT19937 per thread, seeded once on first use.

thread_local std::unique_ptr<std::mt19937> threadGenerator;

std::mt19937& generator()
{
    if (threadGenerator == nullptr)
        threadGenerator = std::make_unique<std::mt19937> (std::random_device {}());

    return *threadGenerator;
}

/** u in [0, 1) from the top 24 bits of one output. */
float nextUniform()
{
    return (float) (generator()() >> 8) * (1.0f / 16777216.0f);
}

/** An unbiased integer in 0..n-1: outputs from the incomplete last cycle of n are drawn again. */
int nextIndex (int n)
{
    if (n <= 1)
        return 0;

    const auto count = (std::uint64_t) n;
    const std::uint64_t limit = (std::uint64_t (1) << 32) - ((std::uint64_t (1) << 32) % count);
    std::uint64_t x;
    do
        x = generator()();
    while (x >= limit);

    return (int) (x % count);
}

//==============================================================================
// Setting one parameter. A missing identifier does nothing (and draws nothing).

juce::RangedAudioParameter* find (TonvikAudioProcessor& processor, const juce::ParameterID& id)
{
    return processor.parameters.getParameter (id.getParamID());
}

void setPlain (TonvikAudioProcessor& processor, juce::RangedAudioParameter& parameter, float value)
{
    ParameterValues::setPlainValueNotifyingHost (processor.parameters, parameter, clampToRange (parameter, value));
}

void setParameterValue (TonvikAudioProcessor& processor, const juce::ParameterID& id, float value)
{
    if (auto* parameter = find (processor, id))
        setPlain (processor, *parameter, value);
}

void setChoiceIndex (TonvikAudioProcessor& processor, const juce::ParameterID& id, int index)
{
    setParameterValue (processor, id, (float) index);
}

void setRandomInRange (TonvikAudioProcessor& processor, const juce::ParameterID& id, float lo, float hi)
{
    if (auto* parameter = find (processor, id))
        setPlain (processor, *parameter, lo + nextUniform() * (hi - lo));
}

/** A uniformly drawn entry of a choice parameter's current list. */
void setRandomChoice (TonvikAudioProcessor& processor, const juce::ParameterID& id)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (find (processor, id)))
        setPlain (processor, *choice, (float) nextIndex (choice->choices.size()));
}

/** a moved by up to ±f·a. */
float jitterValue (float a, float f)
{
    return a + (2.0f * nextUniform() - 1.0f) * a * f;
}

//==============================================================================
// The engines and their recipes.

constexpr std::array<int, 5> engineWeights { 25, 22, 22, 8, 23 };   // per cent, in engine list order
enum Engine { subtractive, fm, karplusStrong, granular, additive };

/** One recipe step: a range draw, a uniform choice among the list's entries, or a fixed value. */
struct Step
{
    enum Kind { range, choice, value };

    const juce::ParameterID* id;
    Kind kind;
    float lo = 0, hi = 0;
};

Step draw (const juce::ParameterID& id, float lo, float hi) { return { &id, Step::range, lo, hi }; }
Step pick (const juce::ParameterID& id) { return { &id, Step::choice }; }
Step fix (const juce::ParameterID& id, float v) { return { &id, Step::value, v, v }; }

void run (TonvikAudioProcessor& processor, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        switch (s.kind)
        {
            case Step::range:  setRandomInRange (processor, *s.id, s.lo, s.hi); break;
            case Step::choice: setRandomChoice (processor, *s.id); break;
            case Step::value:  setParameterValue (processor, *s.id, s.lo); break;
        }
    }
}

/** The filter, filter envelope, LFO and drive settings every engine draws, in order. */
std::vector<Step> sharedSteps (int engine)
{
    const float driveHi = engine == subtractive || engine == fm ? 0.45f : 0.2f;

    return { draw (filterCutoff, 400, 8000), draw (filterReso, 0.05f, 0.55f), draw (filterEnvAmt, -0.4f, 0.7f),
             draw (fEnvA, 0.001f, 0.08f), draw (fEnvD, 0.05f, 0.6f), draw (fEnvS, 0.1f, 0.7f), draw (fEnvR, 0.05f, 1.2f),
             draw (lfoRate, 0.3f, 6), draw (lfoAmount, 0, 0.4f), draw (driveAmount, 0, driveHi), draw (driveTone, 0.3f, 0.7f) };
}

/** The amplitude envelope and main parameters of every engine but FM (see runFm). */
const std::vector<Step>& engineSteps (int engine)
{
    static const std::vector<Step> recipes[] = {
        // Subtractive
        { draw (aEnvA, 0.001f, 0.3f), draw (aEnvD, 0.05f, 1), draw (aEnvS, 0.4f, 0.95f), draw (aEnvR, 0.05f, 2.5f),
          pick (osc1Wave), pick (osc2Wave), draw (osc1Pw, 0.3f, 0.7f), draw (osc2Pw, 0.3f, 0.7f), draw (osc2Detune, -15, 15),
          draw (mixOsc1, 0.6f, 1), draw (mixOsc2, 0, 0.7f), draw (subLevel, 0, 0.5f), draw (noiseLevel, 0, 0.15f),
          draw (oscDrift, 0, 0.3f) },
        {},   // FM
        // KarplusStrong
        { draw (aEnvA, 0.001f, 0.01f), draw (aEnvD, 0.1f, 1), draw (aEnvS, 0, 0.3f), draw (aEnvR, 0.1f, 1.5f),
          pick (ksExcite), draw (ksDecay, 0.7f, 0.95f), draw (ksDamping, 0.1f, 0.6f), draw (ksBrightness, 0.3f, 0.85f),
          draw (ksBodyMix, 0.2f, 0.7f), fix (mixOsc1, 0), fix (mixOsc2, 0), fix (subLevel, 0), fix (noiseLevel, 0) },
        // Granular
        { draw (aEnvA, 0.3f, 2.5f), draw (aEnvD, 0.5f, 2), draw (aEnvS, 0.6f, 0.95f), draw (aEnvR, 1, 4.5f),
          pick (grSource), draw (grPosition, 0, 1), draw (grPositionJitter, 0.05f, 0.4f), draw (grSize, 60, 240),
          draw (grDensity, 15, 50), draw (grPitchSpread, 0, 200), pick (grEnvShape),
          fix (mixOsc1, 0), fix (mixOsc2, 0), fix (subLevel, 0), fix (noiseLevel, 0) },
        // Additive
        { draw (aEnvA, 0.005f, 0.15f), draw (aEnvD, 0.1f, 0.6f), draw (aEnvS, 0.5f, 0.95f), draw (aEnvR, 0.1f, 2.5f),
          pick (addPreset), draw (addBrightness, 0.4f, 0.85f), draw (addInharmonicity, 0, 0.3f), draw (addEvenOddMix, -0.5f, 0.5f),
          draw (addDriftAmount, 0, 0.3f), fix (mixOsc1, 0), fix (mixOsc2, 0), fix (subLevel, 0), fix (noiseLevel, 0) },
    };

    return recipes[engine];
}

/** An FM starting point: algorithm index, then feedback, operators 2 to 4 and the amplitude envelope. */
struct FmRecipe
{
    int algorithm;
    float feedback, op2Ratio, op2Level, op3Ratio, op3Level, op4Ratio, op4Level, attack, decay, sustain, release;
};

constexpr FmRecipe fmRecipes[] = {
    { 5, 0.2f,  3,    0.55f, 1, 0,     1, 0.45f, 0.003f, 0.8f, 0.4f,  0.5f },   // "6: Fork"
    { 6, 0.08f, 3.5f, 0.6f,  7, 0.35f, 1, 0,     0.002f, 2,    0,     1.6f },   // "7: All Parallel"
    { 6, 0.08f, 2,    0.4f,  3, 0.25f, 4, 0.18f, 0.6f,   1,    0.85f, 1 },      // "7: All Parallel"
    { 4, 0.18f, 1,    0.55f, 2, 0.3f,  1, 0,     0.04f,  0.5f, 0.6f,  0.5f },   // "5: Y Split"
};

void runFm (TonvikAudioProcessor& p)
{
    const auto& r = fmRecipes[nextIndex ((int) std::size (fmRecipes))];

    // A silent operator stays silent: its level is set without drawing a number.
    auto levelOf = [] (float level, float f) { return level > 0.0f ? jitterValue (level, f) : 0.0f; };

    setParameterValue (p, aEnvA, r.attack);
    setParameterValue (p, aEnvD, jitterValue (r.decay, 0.15f));
    setParameterValue (p, aEnvS, r.sustain);
    setParameterValue (p, aEnvR, jitterValue (r.release, 0.15f));
    setChoiceIndex (p, fmAlgo, r.algorithm);
    setParameterValue (p, fmFeedback, jitterValue (r.feedback, 0.2f));
    setParameterValue (p, fmOp1Level, 0.95f);
    setParameterValue (p, fmOp2Ratio, r.op2Ratio);
    setParameterValue (p, fmOp2Level, jitterValue (r.op2Level, 0.1f));
    setParameterValue (p, fmOp3Ratio, r.op3Ratio);
    setParameterValue (p, fmOp3Level, levelOf (r.op3Level, 0.1f));
    setParameterValue (p, fmOp4Ratio, r.op4Ratio);
    setParameterValue (p, fmOp4Level, levelOf (r.op4Level, 0.1f));

    run (p, { fix (fmOp5Level, 0), fix (fmOp6Level, 0), fix (mixOsc1, 0.5f), fix (mixOsc2, 0), fix (subLevel, 0), fix (noiseLevel, 0) });
}

/** Walks the weights with r uniform in 0..99; the first engine whose running sum exceeds r. */
int chooseEngine (int numEngines)
{
    const int r = nextIndex (100);
    int sum = 0;

    for (int i = 0; i < std::min (numEngines, (int) engineWeights.size()); ++i)
    {
        sum += engineWeights[(size_t) i];
        if (r < sum)
            return i;
    }

    return subtractive;
}
} // namespace

//==============================================================================
void seedPatchRandomiser (std::uint32_t seed)
{
    threadGenerator = std::make_unique<std::mt19937> (seed);
}

void randomizePatch (TonvikAudioProcessor& processor)
{
    // A ramp still running from a preset load would overwrite the shuffle with its remaining steps.
    processor.parameterRamp.stop();

    processor.undoHistory.push (captureSnapshot (processor.parameters, "pre-randomize"));

    auto* engineParameter = dynamic_cast<juce::AudioParameterChoice*> (find (processor, ParamIDs::engine));
    const int engine = chooseEngine (engineParameter != nullptr ? engineParameter->choices.size() : (int) engineWeights.size());
    setChoiceIndex (processor, ParamIDs::engine, engine);

    run (processor, sharedSteps (engine));

    if (engine == fm)
        runFm (processor);
    else
        run (processor, engineSteps (engine));

    processor.undoHistory.push (captureSnapshot (processor.parameters, "randomize"));
}
