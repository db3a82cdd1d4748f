#include "FmOperators.h"

#include "parameters/ChoiceLists.h"

#include "engine/FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numOperators = FmOperators::numOperators;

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
inline float FmOperators::Envelope::process() noexcept
{
    switch (stage)
    {
        case 1:
            level += (1.2f - level) * attackCoefficient;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = 2;
            }
            return level;

        case 2:
            level += (sustainLevel - level) * decayCoefficient;
            if (std::abs (level - sustainLevel) < 0.0001f)
            {
                level = sustainLevel;
                stage = 3;
            }
            return level;

        case 3:
            level = sustainLevel;
            return level;

        case 4:
            level += (0.0f - level) * releaseCoefficient;
            if (level < 0.00001f)
            {
                level = 0.0f;
                stage = 0;
            }
            return level;

        default:
            level = 0.0f;
            return 0.0f;
    }
}

float FmOperators::Envelope::coefficientFor (float seconds) const noexcept
{
    const double samples = std::max ((double) seconds * sampleRate, 1.0);
    return 1.0f - std::exp ((float) (-1.0 / samples));
}

//==============================================================================
void FmOperators::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& op : operators)
        op.envelope.sampleRate = newSampleRate;
    updateIncrements();
    reset();
}

void FmOperators::reset() noexcept
{
    for (auto& op : operators)
    {
        op.phase = 0.0;
        op.envelope.stage = 0;
        op.envelope.level = 0.0f;
    }
    outputs.fill (0.0f);
}

void FmOperators::updateParameters (const ParameterPointers& table) noexcept
{
    if (table.fmAlgo != nullptr)
        algorithm = choiceIndex (readSlot (table.fmAlgo), numAlgorithms);

    for (size_t k = 0; k < (size_t) numOperators; ++k)
    {
        auto& op = operators[k];
        op.ratio = juce::jlimit (0.01f, 32.0f, readSlot (table.fmOpRatio[k], op.ratio));
        op.level = juce::jlimit (0.0f, 1.0f, readSlot (table.fmOpLevel[k], op.level));

        if (table.fmOpA[k] != nullptr && table.fmOpD[k] != nullptr && table.fmOpS[k] != nullptr && table.fmOpR[k] != nullptr)
        {
            auto& env = op.envelope;
            env.attackCoefficient = env.coefficientFor (readSlot (table.fmOpA[k]));
            env.decayCoefficient = env.coefficientFor (readSlot (table.fmOpD[k]));
            env.sustainLevel = juce::jlimit (0.0f, 1.0f, readSlot (table.fmOpS[k]));
            env.releaseCoefficient = env.coefficientFor (readSlot (table.fmOpR[k]));
        }
    }

    feedback = readSlot (table.fmFeedback, feedback);
    updateFeedback();
    updateIncrements();
}

void FmOperators::updateIncrements() noexcept
{
    for (auto& op : operators)
        op.increment = (double) op.ratio * (double) baseFrequency / sampleRate;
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
    for (auto& op : operators)
        op.envelope.stage = 1;
}

void FmOperators::releaseAll() noexcept
{
    for (auto& op : operators)
        if (op.envelope.stage != 0)
            op.envelope.stage = 4;
}

bool FmOperators::isSilent() const noexcept
{
    return std::all_of (operators.begin(), operators.end(), [] (const Operator& op) { return op.envelope.stage == 0; });
}

float FmOperators::process() noexcept
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    const auto& routing = routings[(size_t) algorithm];

    float sum = 0.0f;

    // From operator 6 down to 1: a higher-numbered modulator contributes this sample's output,
    // a lower-numbered one (or the operator itself) the previous sample's.
    for (int k = numOperators - 1; k >= 0; --k)
    {
        auto& op = operators[(size_t) k];
        const float env = op.envelope.process();

        // An operator at level 0 outputs exactly 0 whatever its sine: neither its modulation nor
        // its sine is computed.
        float s = 0.0f;
        if (op.level != 0.0f)
        {
            float m = 0.0f;
            for (int i = 0; i < routing.modulatorCount[k]; ++i)
                m += outputs[routing.modulators[k][i]];

            s = fastmath::sin (twoPi * (float) op.phase + twoPi * m + twoPi * op.feedback * outputs[(size_t) k]);
        }

        // An operator can run faster than the sample rate (ratio 32 on a high note): wrap fully.
        op.phase += op.increment;
        if (! (op.phase >= 0.0 && op.phase < 1.0))
            op.phase -= std::floor (op.phase);

        const float out = env * (op.level * s);
        outputs[(size_t) k] = out;

        if (routing.carrier[k])
            sum += out;
    }

    return fastmath::tanh (0.9f * (sum * carrierGains[(size_t) routing.carrierCount])) / 0.9f;
}
