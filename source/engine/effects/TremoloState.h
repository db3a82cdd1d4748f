#pragma once

#include "engine/FastMath.h"

#include "engine/effects/EffectsCommon.h"

#include <cmath>

/**
    Tremolo: the gain swings between 1 - depth and 1 with a sine, triangle or square LFO. With stereo
    above 0 the right channel's LFO moves towards half a cycle away from the left's.
*/
class TremoloState
{
public:
    enum Shape { sine = 0, triangle = 1, square = 2 };

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: rate Hz (0.05..20), depth 0..1, stereo 0..1, the shape choice's raw value. */
    void update (float newRate, float newDepth, float newStereo, float rawShape) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    /** The LFO's value (-1..1) at phase p (radians, 0..2 pi) for a shape. */
    static float wave (int shape, float p) noexcept
    {
        switch (shape)
        {
            case triangle: return 1.0f - 4.0f * std::abs (p / 6.2831855f - 0.5f);
            case square:   return p < 3.1415927f ? 1.0f : -1.0f;
            default:       return fastmath::sin (p);
        }
    }

private:
    static constexpr double pi = 3.141592653589793;

    double sampleRate = 44100.0;
    double lfoPhase = 0.0;
    float rate = 4.0f;
    float depth = 0.5f;
    float stereo = 0.0f;
    int shape = sine;
};

inline void TremoloState::process (float& left, float& right) noexcept
{
    const auto leftPhase = (float) lfoPhase;
    const auto rightPhase = (float) (lfoPhase < pi ? lfoPhase + pi : lfoPhase - pi);

    const auto leftWave = wave (shape, leftPhase);
    const auto mLeft = leftWave;
    const auto mRight = (1.0f - stereo) * leftWave + stereo * wave (shape, rightPhase);

    const auto halfDepth = depth * 0.5f;
    left *= 1.0f - (1.0f - mLeft) * halfDepth;
    right *= 1.0f - (1.0f - mRight) * halfDepth;

    lfoPhase += (double) rate * 2.0 * pi / sampleRate;
    if (lfoPhase > 2.0 * pi)
        lfoPhase -= 2.0 * pi;
}
