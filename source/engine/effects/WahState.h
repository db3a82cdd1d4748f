#pragma once

#include "engine/effects/EffectsCommon.h"

#include <algorithm>
#include <cmath>

/**
    Auto-wah: a state-variable band-pass whose cutoff follows the input's envelope, from the minimum
    frequency up by drive x range. The tangent is recomputed only when the cutoff moves by more than
    1 Hz. The cutoff never exceeds 0.45 x the sample rate, where the filter's tangent stays far from its pole.
*/
class WahState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: sensitivity 0..1, minimum Hz (80..2000), range Hz (0..8000), resonance 0..1, mix 0..1. */
    void update (float newSensitivity, float newMinimum, float newRange, float newResonance, float newMix) noexcept;

    /** Stores the cutoff (limited to 0.45 x the sample rate) and recomputes the filter coefficients. */
    void setCutoff (float frequency) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    float getCutoff() const noexcept   { return cutoff; }
    float getEnvelope() const noexcept { return envelope; }
    float getMaximumCutoff() const noexcept { return maximumCutoff; }

private:
    struct Integrators
    {
        float i1 = 0.0f, i2 = 0.0f;
    };

    float filter (Integrators& s, float x) const noexcept;

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sensitivity = 0.5f;
    float minimum = 200.0f;
    float range = 2000.0f;
    float resonance = 0.5f;
    float mix = 0.5f;
    float cutoff = 500.0f;
    float damping = 1.0f - 0.95f * 0.5f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float maximumCutoff = 0.45f * 44100.0f;
    Integrators leftState, rightState;
};

inline float WahState::filter (Integrators& s, float x) const noexcept
{
    const auto hp = x - s.i2;
    const auto bp = a1 * s.i1 + a2 * hp;
    const auto lp = s.i2 + a2 * s.i1 + a3 * hp;
    // Flushed so that a non-finite input cannot leave the filter stuck.
    s.i1 = fx::flush (2.0f * bp - s.i1);
    s.i2 = fx::flush (2.0f * lp - s.i2);
    return bp;
}

inline void WahState::process (float& left, float& right) noexcept
{
    if (mix < 0.0001f)
        return;

    const auto level = 0.5f * (std::abs (left) + std::abs (right));
    envelope = fx::flush (envelope + (level - envelope) * (level > envelope ? attackCoefficient : releaseCoefficient));

    const auto drive = fx::clampTo (envelope * (0.5f + sensitivity * 4.0f), 0.0f, 1.0f);
    const auto target = std::min (minimum + drive * range, maximumCutoff);

    if (std::abs (target - cutoff) > 1.0f)
        setCutoff (target);

    left += (filter (leftState, left) - left) * mix;
    right += (filter (rightState, right) - right) * mix;
}
