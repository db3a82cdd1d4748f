#include "FmOperators.h"

#include "engine/FastMath.h"
#include "parameters/ChoiceLists.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Each sample is a function of its own, so that the compiler runs the envelope lanes side by side
// inside it. On x86-64 with GCC or Clang it also exists in an AVX2 build (eight envelope lanes per
// register), chosen at run time for the runs; without FMA that build performs the very same roundings.
#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #define FM_WIDE_VECTORS 1
 #define FM_ALWAYS_INLINE __attribute__ ((always_inline)) inline
 #define FM_NOINLINE __attribute__ ((noinline))
#else
 #define FM_WIDE_VECTORS 0
 #define FM_ALWAYS_INLINE inline
 #define FM_NOINLINE
#endif

namespace
{
constexpr int numOperators = FmOperators::numOperators;
constexpr float never = std::numeric_limits<float>::quiet_NaN();   // a limit no level compares true with

/** One algorithm's routing as the sample loop reads it: each operator's modulators in ascending
    order, and which operators are carriers. */
struct Routing
{
    std::uint8_t modulators[numOperators][numOperators] {};
    int modulatorCount[numOperators] {};
    bool carrier[numOperators] {};
    int carrierCount = 0;
};

constexpr std::array<Routing, FmOperators::numAlgorithms> makeRoutings()
{
    std::array<Routing, FmOperators::numAlgorithms> routings {};

    for (size_t a = 0; a < routings.size(); ++a)
    {
        auto& r = routings[a];
        for (int k = 0; k < numOperators; ++k)
        {
            for (int j = 0; j < numOperators; ++j)
                if ((FmOperators::fmAlgorithms[a][k] >> j) & 1)
                    r.modulators[k][r.modulatorCount[k]++] = (std::uint8_t) j;

            r.carrier[k] = FmOperators::fmAlgorithms[a][6 + k] != 0;
            r.carrierCount += r.carrier[k] ? 1 : 0;
        }
    }

    return routings;
}

constexpr auto routings = makeRoutings();

/** The carrier sum's scale by carrier count: 1 / sqrt (count) for more than one carrier. */
const std::array<float, numOperators + 1> carrierGains = []
{
    std::array<float, numOperators + 1> gains {};
    for (size_t n = 0; n < gains.size(); ++n)
        gains[n] = n > 1 ? 1.0f / std::sqrt ((float) n) : 1.0f;
    return gains;
}();
} // namespace

//==============================================================================
FmOperators::FmOperators() noexcept
{
    updateSoundingOperators();
    updateIncrements();
    reset();
}

float FmOperators::coefficientFor (float seconds) const noexcept
{
    const double samples = std::max ((double) seconds * sampleRate, 1.0);
    return 1.0f - std::exp ((float) (-1.0 / samples));
}

void FmOperators::enterStage (size_t index, int stage) noexcept
{
    const auto& op = operators[index];
    operators[index].stage = stage;

    struct Step { float target, coefficient, upper, lower, centre, width; };
    Step step { 0.0f, 0.0f, never, never, 0.0f, 0.0f };   // idle: the level stays 0

    switch (stage)
    {
        case 1: step = { 1.2f, op.attackCoefficient, 1.0f, never, 0.0f, 0.0f }; break;
        case 2: step = { op.sustainLevel, op.decayCoefficient, never, never, op.sustainLevel, 0.0001f }; break;
        case 3: step = { op.sustainLevel, 0.0f, never, never, 0.0f, 0.0f }; break;   // holds the sustain level
        case 4: step = { 0.0f, op.releaseCoefficient, never, 0.00001f, 0.0f, 0.0f }; break;
        default: break;
    }

    auto& e = envelopes;
    e.target[index] = step.target;
    e.coefficient[index] = step.coefficient;
    e.upper[index] = step.upper;
    e.lower[index] = step.lower;
    e.centre[index] = step.centre;
    e.width[index] = step.width;

    // An idle envelope rests at 0 and a sustaining one at its level, with a coefficient of 0 and no
    // limit that could end the stage: a step would leave both exactly where they are.
    envelopesMoving = std::any_of (operators.begin(), operators.end(),
                                   [] (const Operator& o) { return o.stage == 1 || o.stage == 2 || o.stage == 4; });
}

void FmOperators::endStages() noexcept
{
    auto& e = envelopes;

    for (size_t k = 0; k < (size_t) numOperators; ++k)
    {
        const float level = e.level[k];
        if (! (level >= e.upper[k] || level < e.lower[k] || std::abs (level - e.centre[k]) < e.width[k]))
            continue;

        // The attack ends at 1, the decay on the sustain level and the release in silence.
        switch (operators[k].stage)
        {
            case 1: e.level[k] = 1.0f; enterStage (k, 2); break;
            case 2: e.level[k] = operators[k].sustainLevel; enterStage (k, 3); break;
            case 4: e.level[k] = 0.0f; enterStage (k, 0); break;
            default: break;
        }
    }
}

//==============================================================================
void FmOperators::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& op : operators)
        op.stageSeconds.fill (std::numeric_limits<float>::quiet_NaN());   // new coefficients at the next update
    slotValuesApplied = false;
    updateIncrements();
    reset();
}

void FmOperators::reset() noexcept
{
    phases.fill (0.0);
    outputs.fill (0.0f);
    envelopes.level.fill (0.0f);

    for (size_t k = 0; k < lanes; ++k)
    {
        if (k < (size_t) numOperators)
        {
            enterStage (k, 0);
        }
        else
        {
            // The spare lanes stay silent and never end a stage.
            envelopes.target[k] = envelopes.coefficient[k] = envelopes.centre[k] = envelopes.width[k] = 0.0f;
            envelopes.upper[k] = envelopes.lower[k] = never;
        }
    }

    holdSustainLevels = false;
}

FmOperators::SlotValues FmOperators::readSlotValues (const ParameterPointers& table) noexcept
{
    // An unbound slot reads as NaN, which no bound slot holds.
    constexpr float unbound = std::numeric_limits<float>::quiet_NaN();
    SlotValues values {};
    size_t i = 0;
    values[i++] = readSlot (table.fmAlgo, unbound);
    values[i++] = readSlot (table.fmFeedback, unbound);

    for (const auto* slots : { &table.fmOpRatio, &table.fmOpLevel, &table.fmOpA, &table.fmOpD, &table.fmOpS, &table.fmOpR })
        for (const auto slot : *slots)
            values[i++] = readSlot (slot, unbound);

    return values;
}

void FmOperators::updateParameters (const ParameterPointers& table) noexcept
{
    // Applying the same slot values again would leave every setting, envelope step and increment
    // as it is (and an operator's silence as it is): most blocks stop here.
    const auto values = readSlotValues (table);
    if (slotValuesApplied && std::memcmp (values.data(), appliedSlotValues.data(), sizeof (SlotValues)) == 0)
        return;

    appliedSlotValues = values;
    slotValuesApplied = true;

    if (table.fmAlgo != nullptr)
        algorithm = choiceIndex (readSlot (table.fmAlgo), numAlgorithms);

    for (size_t k = 0; k < (size_t) numOperators; ++k)
    {
        auto& op = operators[k];
        op.ratio = juce::jlimit (0.01f, 32.0f, readSlot (table.fmOpRatio[k], op.ratio));
        op.level = juce::jlimit (0.0f, 1.0f, readSlot (table.fmOpLevel[k], op.level));

        if (table.fmOpA[k] != nullptr && table.fmOpD[k] != nullptr && table.fmOpS[k] != nullptr && table.fmOpR[k] != nullptr)
        {
            // A coefficient is only worked out again when its time changes.
            const auto setCoefficient = [this] (float& coefficient, float& seconds, float newSeconds)
            {
                if (newSeconds != seconds)
                {
                    seconds = newSeconds;
                    coefficient = coefficientFor (newSeconds);
                }
            };

            setCoefficient (op.attackCoefficient, op.stageSeconds[0], readSlot (table.fmOpA[k]));
            setCoefficient (op.decayCoefficient, op.stageSeconds[1], readSlot (table.fmOpD[k]));
            op.sustainLevel = juce::jlimit (0.0f, 1.0f, readSlot (table.fmOpS[k]));
            setCoefficient (op.releaseCoefficient, op.stageSeconds[2], readSlot (table.fmOpR[k]));
        }

        enterStage (k, op.stage);   // the present stage with the new settings
    }

    // A sustaining envelope takes a new sustain level at the next sample.
    holdSustainLevels = true;

    updateSoundingOperators();

    feedback = readSlot (table.fmFeedback, feedback);
    updateFeedback();
    updateIncrements();
}

void FmOperators::updateSoundingOperators() noexcept
{
    numSounding = 0;
    for (int k = numOperators - 1; k >= 0; --k)
        if (operators[(size_t) k].level != 0.0f)
            soundingOperators[(size_t) numSounding++] = (std::uint8_t) k;

    levelsChanged = true;
}

void FmOperators::updateIncrements() noexcept
{
    incrementsBelowHalf = true;

    for (size_t k = 0; k < (size_t) numOperators; ++k)
    {
        increments[k] = (double) operators[k].ratio * (double) baseFrequency / sampleRate;
        incrementsBelowHalf = incrementsBelowHalf && increments[k] >= 0.0 && increments[k] < 0.5;
    }
}

void FmOperators::updateFeedback() noexcept
{
    const float a = juce::jlimit (0.0f, 1.0f, feedback + feedbackOffset);
    operators[0].feedback = a;
    operators[1].feedback = 0.5f * a;
    for (size_t k = 2; k < (size_t) numOperators; ++k)
        operators[k].feedback = 0.0f;
}

void FmOperators::noteOn() noexcept
{
    for (size_t k = 0; k < (size_t) numOperators; ++k)
        enterStage (k, 1);
}

void FmOperators::releaseAll() noexcept
{
    for (size_t k = 0; k < (size_t) numOperators; ++k)
        if (operators[k].stage != 0)
            enterStage (k, 4);
}

bool FmOperators::isSilent() const noexcept
{
    return std::all_of (operators.begin(), operators.end(), [] (const Operator& op) { return op.stage == 0; });
}

FM_ALWAYS_INLINE void FmOperators::advancePhases() noexcept
{
    if (incrementsBelowHalf)
    {
        // A wrapped phase (0 to 1) plus less than half a turn stays below two turns: subtracting
        // one turn wraps it, exactly as the floor would.
        for (size_t k = 0; k < (size_t) numOperators; ++k)
        {
            const double p = phases[k] + increments[k];
            phases[k] = p - (p >= 1.0 ? 1.0 : 0.0);
        }
    }
    else
    {
        // An operator can run faster than the sample rate (ratio 32 on a high note): wrap fully.
        for (size_t k = 0; k < (size_t) numOperators; ++k)
        {
            double p = phases[k] + increments[k];
            if (! (p >= 0.0 && p < 1.0))
                p -= std::floor (p);
            phases[k] = p;
        }
    }
}

FM_ALWAYS_INLINE float FmOperators::sampleBeforeCurve() noexcept
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    const auto& routing = routings[(size_t) algorithm];
    auto& e = envelopes;

    if (holdSustainLevels)
    {
        for (size_t k = 0; k < (size_t) numOperators; ++k)
            if (operators[k].stage == 3)
                e.level[k] = operators[k].sustainLevel;
        holdSustainLevels = false;
    }

    // Every envelope steps; the few whose stage ends this sample are finished afterwards.
    if (envelopesMoving)
    {
        int stageEnded = 0;
        for (size_t k = 0; k < lanes; ++k)
        {
            const float level = e.level[k] + (e.target[k] - e.level[k]) * e.coefficient[k];
            e.level[k] = level;
            stageEnded |= (level >= e.upper[k]) | (level < e.lower[k]) | (std::abs (level - e.centre[k]) < e.width[k]);
        }

        if (stageEnded != 0)
            endStages();
    }

    // From operator 6 down to 1: a higher-numbered modulator contributes this sample's output,
    // a lower-numbered one (or the operator itself) the previous sample's. An operator at level 0
    // outputs exactly 0 whatever its sine: neither its modulation nor its sine is computed.
    const auto operatorOutput = [&] (int k)
    {
        const auto& op = operators[(size_t) k];

        float m = 0.0f;
        for (int i = 0; i < routing.modulatorCount[k]; ++i)
            m += outputs[routing.modulators[k][i]];

        // The phase, at most five modulators and the feedback (each output within +-1) keep the
        // argument within +-2 pi x 7: inside sinSmall's range.
        const float s = fastmath::sinSmall (twoPi * (float) phases[(size_t) k] + twoPi * m + twoPi * op.feedback * outputs[(size_t) k]);
        return e.level[(size_t) k] * (op.level * s);
    };

    float sum = 0.0f;

    if (levelsChanged)
    {
        // The first sample after new levels visits every operator: one that fell silent still
        // modulates with its previous output until its own turn sets it to 0.
        for (int k = numOperators - 1; k >= 0; --k)
        {
            const float out = operators[(size_t) k].level != 0.0f ? operatorOutput (k) : 0.0f;
            outputs[(size_t) k] = out;
            if (routing.carrier[k])
                sum += out;
        }

        levelsChanged = false;
    }
    else
    {
        // Silent operators' outputs stay 0 (and adding 0 to the carrier sum changes nothing).
        for (int i = 0; i < numSounding; ++i)
        {
            const int k = soundingOperators[(size_t) i];
            const float out = operatorOutput (k);
            outputs[(size_t) k] = out;
            if (routing.carrier[k])
                sum += out;
        }
    }

    advancePhases();

    return 0.9f * (sum * carrierGains[(size_t) routing.carrierCount]);
}

FM_NOINLINE float FmOperators::nextSample() noexcept
{
    return sampleBeforeCurve();
}

#if FM_WIDE_VECTORS
__attribute__ ((target ("avx2"))) FM_NOINLINE float FmOperators::nextSampleWide() noexcept
{
    return sampleBeforeCurve();
}
#else
float FmOperators::nextSampleWide() noexcept
{
    return nextSample();
}
#endif

float FmOperators::process() noexcept
{
    return fastmath::tanh (nextSample()) / 0.9f;
}

void FmOperators::process (const float* frequencies, const float* feedbackModulations, float* out, int numSamples) noexcept
{
#if FM_WIDE_VECTORS
    const bool wide = fastmath::processorHasAvx2();
#else
    constexpr bool wide = false;
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        setFeedbackModulation (feedbackModulations != nullptr ? feedbackModulations[i] : 0.0f);
        setFrequency (frequencies[i]);
        out[i] = wide ? nextSampleWide() : nextSample();
    }

    // The output curve tanh (x) / 0.9 over the whole run.
    fastmath::tanhRun (out, out, numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[i] /= 0.9f;
}
