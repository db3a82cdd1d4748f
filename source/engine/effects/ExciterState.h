#pragma once

#include "engine/FastMath.h"

#include <cmath>

/** Adds a saturated copy of the signal above a one-pole split frequency. */
class ExciterState
{
public:
    ExciterState();

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: frequency Hz (500..16000), amount 0..1, mix 0..1. The filter is redesigned only when
        the frequency moves by more than 0.01 Hz. */
    void update (float newFrequency, float newAmount, float newMix) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

private:
    void updateCoefficient() noexcept;
    float processChannel (float in, float& lowPass, float drive) noexcept;

    double sampleRate = 44100.0;
    float frequency = 5000.0f;
    float coefficient = 0.0f;
    float lowPassLeft = 0.0f, lowPassRight = 0.0f;
    float amount = 0.4f;
    float mix = 0.3f;
};

inline float ExciterState::processChannel (float in, float& lowPass, float drive) noexcept
{
    lowPass += (in - lowPass) * coefficient;

    if (! std::isfinite (lowPass))   // a non-finite input must not leave the filter stuck
        lowPass = 0.0f;

    return in + fastmath::tanh (drive * (in - lowPass)) * mix * 0.4f;
}

inline void ExciterState::process (float& left, float& right) noexcept
{
    if (mix < 0.0001f || amount < 0.0001f)
        return;

    const auto drive = 1.0f + amount * 6.0f;
    left = processChannel (left, lowPassLeft, drive);
    right = processChannel (right, lowPassRight, drive);
}
