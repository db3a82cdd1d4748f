#include "FmOperators.h"

#include "parameters/ChoiceLists.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

//==============================================================================
float FmOperators::Envelope::process() noexcept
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
        op.sampleRate = op.envelope.sampleRate = newSampleRate;
    reset();
}

void FmOperators::reset() noexcept
{
    for (auto& op : operators)
    {
        op.phase = 0.0;
        op.lastOutput = 0.0f;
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
}

void FmOperators::updateFeedback() noexcept
{
    const float a = juce::jlimit (0.0f, 1.0f, feedback + feedbackOffset);
    operators[0].feedback = a;
    operators[1].feedback = 0.5f * a;
    for (size_t k = 2; k < (size_t) numOperators; ++k)
        operators[k].feedback = 0.0f;
}

void FmOperators::setFeedbackModulation (float sum) noexcept
{
    if (sum != 0.0f || feedbackOffset != 0.0f)
    {
        feedbackOffset = sum;
        updateFeedback();
    }
}

void FmOperators::setFrequency (float baseFrequency) noexcept
{
    for (auto& op : operators)
        op.baseFrequency = baseFrequency;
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
    const auto* row = fmAlgorithms[algorithm];

    float sum = 0.0f;
    int carriers = 0;

    // From operator 6 down to 1: a higher-numbered modulator contributes this sample's output,
    // a lower-numbered one (or the operator itself) the previous sample's.
    for (int k = numOperators - 1; k >= 0; --k)
    {
        auto& op = operators[(size_t) k];

        float m = 0.0f;
        for (int j = 0; j < numOperators; ++j)
            if ((row[k] >> j) & 1)
                m += outputs[(size_t) j];

        // An operator at level 0 outputs exactly 0 whatever its sine: the sine is not computed.
        const float s = op.level != 0.0f ? std::sin (twoPi * (float) op.phase + twoPi * m + twoPi * op.feedback * op.lastOutput)
                                         : 0.0f;

        // An operator can run faster than the sample rate (ratio 32 on a high note): wrap fully.
        op.phase += (double) op.ratio * (double) op.baseFrequency / op.sampleRate;
        op.phase -= std::floor (op.phase);

        const float out = op.envelope.process() * (op.level * s);
        op.lastOutput = out;
        outputs[(size_t) k] = out;

        if (row[6 + k] != 0)
        {
            sum += out;
            ++carriers;
        }
    }

    if (carriers > 1)
        sum *= 1.0f / std::sqrt ((float) carriers);

    return std::tanh (0.9f * sum) / 0.9f;
}
