#include "AdditiveEngine.h"

#include "engine/FastMath.h"
#include "parameters/ChoiceLists.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float fourTurns = 25.132742f;   // 8 pi: the partial phases run from 0 up to this

float gaussian (float i, float centre, float width) noexcept
{
    const float z = (100.0f * i - centre) / width;
    return std::exp (-(z * z));
}

bool isOctave (int i) noexcept { return i == 1 || i == 2 || i == 4 || i == 8; }

/** Amplitude of partial i (1..16) in each recipe of the "ADD Preset" list. */
float recipeAmplitude (int recipe, int i) noexcept
{
    const float fi = (float) i;

    switch (recipe)
    {
        case 0:  return 1.0f / fi;                                                            // "Saw"
        case 1:  return (i % 2 == 1) ? 1.0f / fi : 0.0f;                                      // "Square"
        case 2:  return i == 1 ? 1.0f : 0.3f / std::sqrt (fi);                                // "Bell"
        case 3:  return (isOctave (i) ? 1.0f : 0.2f) / fi;                                    // "Organ"
        case 4:  return gaussian (fi, 700.0f, 300.0f) / fi;                                   // "Formant Ah"
        case 5:  return i == 1 ? 1.0f : (i % 3 == 0 ? 0.6f : 0.1f) / fi;                      // "Hollow"
        case 6:  return (i <= 4 ? 1.5f : 1.0f) / fi;                                          // "Brass"
        case 7:  return 1.0f / (1.3f * fi) + (i % 5 == 0 ? 0.3f : 0.0f);                     // "Glass"
        case 8:  return (i <= 5 ? 1.4f : 1.0f) / (fi * std::sqrt (fi));                       // "Pad Wash"
        case 9:  return (0.7f * gaussian (fi, 1700.0f, 350.0f) + gaussian (fi, 600.0f, 280.0f)
                         + 0.4f * gaussian (fi, 2700.0f, 400.0f)) / fi;                       // "Vox Choir"
        case 10: return i == 1 ? 1.0f : i == 3 ? 0.5f : i == 5 ? 0.25f : i == 7 ? 0.125f : 0.0f; // "Sine Stack"
        default: return (isOctave (i) ? 1.0f : (i == 3 || i == 5) ? 0.4f : 0.08f) / fi;      // "Detuned Organ"
    }
}
} // namespace

//==============================================================================
void AdditiveEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    reset();
    buildSpectrum();
}

void AdditiveEngine::reset() noexcept
{
    phases.fill (0.0f);
    phasesInRange = true;
}

void AdditiveEngine::updateParameters (const ParameterPointers& table) noexcept
{
    const std::array<float, 5> shapeBefore { brightness, inharmonicity, balance, partialSpread, lowCut };

    brightness = juce::jlimit (0.0f, 1.0f, readSlot (table.addBrightness, brightness));
    inharmonicity = juce::jlimit (0.0f, 1.0f, readSlot (table.addInharmonicity, inharmonicity));
    drift = juce::jlimit (0.0f, 1.0f, readSlot (table.addDriftAmount, drift));
    partialSpread = juce::jlimit (0.0f, 1.0f, readSlot (table.addPartialSpread, partialSpread));
    lowCut = juce::jlimit (0.0f, 1.0f, readSlot (table.addLowCut, lowCut));
    shimmer = juce::jlimit (0.0f, 1.0f, readSlot (table.addShimmer, shimmer));
    balance = juce::jlimit (-1.0f, 1.0f, readSlot (table.addEvenOddMix, balance));

    if (table.addPreset != nullptr)
    {
        const int newRecipe = choiceIndex (readSlot (table.addPreset), numRecipes);
        if (newRecipe != recipe)
        {
            recipe = newRecipe;
            buildSpectrum();
            return;   // buildSpectrum has refreshed the partial shape
        }
    }

    // The gains and multiples only follow these five (most blocks leave them as they were).
    if (shapeBefore != std::array<float, 5> { brightness, inharmonicity, balance, partialSpread, lowCut })
        updatePartialShape();
}

void AdditiveEngine::buildSpectrum() noexcept
{
    if (recipe >= 0 && recipe < numRecipes)
        for (int i = 1; i <= numPartials; ++i)
            amplitudes[(size_t) i - 1] = recipeAmplitude (recipe, i);

    updatePartialShape();
}

void AdditiveEngine::updatePartialShape() noexcept
{
    float highestMultiple = 1.0f;

    for (int i = 1; i <= numPartials; ++i)
    {
        const auto k = (size_t) i - 1;
        const float fi = (float) i;

        float multiple = fi + 0.02f * inharmonicity * fi * fi;

        float a = std::pow (1.0f / fi, 1.0f - 1.6f * brightness) * amplitudes[k];
        a *= (i % 2 == 0) ? 1.0f + 0.6f * balance : 1.0f - 0.6f * balance;

        if (lowCut > 0.0f && 8.0f * lowCut > fi)
        {
            const float x = juce::jlimit (0.0f, 1.0f, fi / std::max (8.0f * lowCut, 0.001f));
            a *= (3.0f - 2.0f * x) * x * x;
        }

        if (partialSpread > 0.0f && i % 2 == 0)
            multiple *= std::pow (2.0f, 0.005f * partialSpread);

        gains[k] = juce::jlimit (0.0f, 2.0f, a);
        multiples[k] = multiple;
        highestMultiple = std::max (highestMultiple, multiple);
    }

    // With drift a partial runs up to 0.2 % sharp; keep a margin of a tenth of a turn.
    singleWrapLimit = 0.9f * sampleRate / (1.002f * highestMultiple);
}

VE1_ADDITIVE_ALWAYS_INLINE float AdditiveEngine::shimmerOffset() noexcept
{
    if (! (shimmer > 0.0f))
        return 0.0f;

    shimmerPhase += 3.7699115f / sampleRate;
    if (shimmerPhase > twoPi)
        shimmerPhase -= twoPi;
    return fastmath::sin (shimmerPhase) * shimmer * 0.35f;
}

VE1_ADDITIVE_ALWAYS_INLINE float AdditiveEngine::nextSample (float f) noexcept
{
    if (f < 10.0f)
        return 0.0f;

    // sh is 0 without shimmer.
    const float sh = shimmerOffset();

    // Advance every partial and its drift ramp; each wrap subtracts its period past the top, 0 below.
    // Lane by lane, so the compiler runs the partials side by side.
    const float depth = 0.002f * drift;

    for (size_t k = 0; k < (size_t) numPartials; ++k)
    {
        const float phase = phases[k] + multiples[k] * f * (1.0f + depth * ramps[k]) * twoPi / sampleRate;
        phases[k] = phase - (phase > fourTurns ? twoPi : 0.0f);

        const float ramp = ramps[k] + rampSteps[k];
        ramps[k] = ramp - (ramp > 1.0f ? 2.0f : 0.0f);
    }

    // Up to this frequency every partial steps by less than a turn and one wrap was enough.
    if (f > singleWrapLimit || ! phasesInRange)
        wrapFastPartials();

    // Each partial's contribution side by side, then their sum in partial order. Phases thrown far
    // out by an absurd frequency go to the library's sine.
    std::array<float, numPartials> terms;
    constexpr size_t half = numPartials / 2;

    if (phasesInRange)
    {
        for (size_t k = 0; k < half; ++k)
            terms[k] = fastmath::sinSmall (phases[k]) * gains[k];
        for (size_t k = half; k < 2 * half; ++k)
            terms[k] = fastmath::sinSmall (phases[k] + sh) * gains[k];
    }
    else
    {
        for (size_t k = 0; k < half; ++k)
            terms[k] = std::sin (phases[k]) * gains[k];
        for (size_t k = half; k < 2 * half; ++k)
            terms[k] = std::sin (phases[k] + sh) * gains[k];
    }

    float sum = 0.0f;
    for (const float term : terms)
        sum += term;

    return 0.162f * sum;
}

// Each sample in a function of its own, so that the compiler vectorises the partial loops inside.
VE1_ADDITIVE_NOINLINE float AdditiveEngine::processSample (float f) noexcept
{
    return nextSample (f);
}

#if VE1_ADDITIVE_WIDE_VECTORS
// The same sample compiled for 256-bit vectors: four partial sines at once (AVX2, whose 256-bit integer
// shifts let the sines' sign flips stay in the wide registers). Without FMA it performs the very same
// roundings as the SSE2 code, so each sample is the same.
__attribute__ ((target ("avx2"))) VE1_ADDITIVE_NOINLINE float AdditiveEngine::processSampleWide (float f) noexcept
{
    return nextSample (f);
}

bool AdditiveEngine::machineHasWideVectors() noexcept
{
    // The explicit init makes the query valid even from a static object's constructor.
    static const bool avx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();
    return avx2;
}
#else
bool AdditiveEngine::machineHasWideVectors() noexcept { return false; }
#endif

void AdditiveEngine::useWideVectors (bool use) noexcept
{
    wideVectors = use && machineHasWideVectors();
}

float AdditiveEngine::process() noexcept
{
    float out = 0.0f;
    const float f1 = frequency;
    process (&f1, &out, 1);
    return out;
}

void AdditiveEngine::process (const float* frequencies, float* out, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

#if VE1_ADDITIVE_WIDE_VECTORS
    if (wideVectors)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = processSampleWide (frequencies[i]);
    }
    else
#endif
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = processSample (frequencies[i]);
    }

    // The output curve tanh (x) / 0.9 over the whole run.
    fastmath::tanhRun (out, out, numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[i] /= 0.9f;

    frequency = frequencies[numSamples - 1];
}

void AdditiveEngine::wrapFastPartials() noexcept
{
    // A partial above the sample rate advances by more than a turn per sample: wrap it fully.
    bool inRange = true;

    for (auto& phase : phases)
    {
        if (phase > fourTurns)
            phase -= twoPi * std::floor ((phase - 3.0f * twoPi) / twoPi);

        // From a phase beyond about 10^7 rounding can leave any value (and NaN stays NaN).
        inRange = inRange && ! (phase < 0.0f || phase > fourTurns);
    }

    phasesInRange = inRange;
}
