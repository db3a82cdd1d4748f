#pragma once

#include "engine/FastMath.h"

#include "engine/effects/EffectsCommon.h"

#include <array>
#include <cmath>

/**
    Phaser: four first-order all-pass stages per channel, all with the coefficient
    0.55 + sin (phase) x depth x 0.4 (limited to 0.05..0.97), with feedback from the fourth stage.
    Single precision throughout.
*/
class PhaserState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: rate Hz (0.05..8), depth 0..1, feedback 0..0.9, mix 0..1; values are clamped. */
    void update (float newRate, float newDepth, float newFeedback, float newMix) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    /** The all-pass coefficient for an LFO value sin (phase). */
    static float coefficientFor (float sine, float depth) noexcept
    {
        return fx::clampTo (0.55f + sine * (depth * 0.4f), 0.05f, 0.97f);
    }

    static constexpr int numStages = 4;
    static constexpr float twoPi = 6.2831855f;

private:
    using Chain = std::array<float, numStages>;   // the stages' states, in processing order

    static float runChain (Chain& chain, float x, float a) noexcept;
    void updateIncrement() noexcept;

    Chain leftStages {}, rightStages {};
    float sampleRate = 44100.0f;
    float lfoPhase = 0.0f;
    float phaseIncrement = 0.0f;
    float rate = 0.5f;
    float depth = 0.7f;
    float feedback = 0.3f;
    float mix = 0.5f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
};

inline float PhaserState::runChain (Chain& chain, float x, float a) noexcept
{
    for (auto& state : chain)
    {
        const auto y = state - a * x;
        state = fx::flush (x + a * y);
        x = y;
    }
    return x;
}

inline void PhaserState::process (float& left, float& right) noexcept
{
    lfoPhase += phaseIncrement;
    if (lfoPhase >= twoPi)
        lfoPhase -= twoPi;

    const auto a = coefficientFor (fastmath::sinRadians (lfoPhase), depth);

    const auto wetLeft = runChain (leftStages, left + feedbackLeft * feedback, a);
    const auto wetRight = runChain (rightStages, right + feedbackRight * feedback, a);

    feedbackLeft = fx::flush (wetLeft);
    feedbackRight = fx::flush (wetRight);

    left += (wetLeft - left) * mix;
    right += (wetRight - right) * mix;
}
