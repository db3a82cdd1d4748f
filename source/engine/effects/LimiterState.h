#pragma once

#include "engine/FastMath.h"

#include "engine/effects/EffectsCommon.h"

#include <algorithm>
#include <cmath>

/** The limiter's output clipper: linear up to 0.6 x ceiling, then bent towards the ceiling, never above it. */
inline float limiterSoftClip (float a, float c) noexcept
{
    const auto k = 0.6f * c;
    const auto magnitude = std::abs (a);

    if (magnitude <= k)
        return a;

    const auto bent = k + (c - k) * fastmath::tanh ((magnitude - k) / (c - k));
    return a >= 0.0f ? bent : -bent;
}

/**
    Peak limiter (1 ms attack, 100 ms release, 6:1 above the threshold) followed by a soft clip at the
    ceiling. getGainReductionDb() is the reduction applied to the last processed sample.
*/
class LimiterState
{
public:
    LimiterState() { prepare (44100.0); }

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: threshold dB, ceiling dB, input gain dB. */
    void update (float newThresholdDb, float newCeilingDb, float inputGainDb) noexcept;

    void process (float& left, float& right) noexcept;

    float getGainReductionDb() const noexcept { return gainReductionDb; }

private:
    float sampleRate = 44100.0f;
    float envelope = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float threshold = -3.0f;
    float ceiling = -1.0f;
    float thresholdGain = fx::decibelsToGain (-3.0f);
    float ceilingGain = fx::decibelsToGain (-1.0f);
    float inputGain = 1.0f;

    float gainReductionDb = 0.0f;
};

inline void LimiterState::process (float& left, float& right) noexcept
{
    const auto xLeft = left * inputGain;
    const auto xRight = right * inputGain;
    const auto peak = std::max (std::abs (xLeft), std::abs (xRight));

    const auto c = peak > envelope ? attackCoefficient : releaseCoefficient;
    envelope = c * envelope + (1.0f - c) * peak;

    if (! std::isfinite (envelope))   // a non-finite input must not leave the follower stuck
        envelope = 0.0f;

    auto gain = 1.0f;
    gainReductionDb = 0.0f;

    if (envelope > thresholdGain)
    {
        const auto over = std::max (20.0f * std::log10 (envelope / thresholdGain), -100.0f);
        gainReductionDb = over * 0.8333333f;
        gain = fx::decibelsToGain (-gainReductionDb);
    }

    left = limiterSoftClip (xLeft * gain, ceilingGain);
    right = limiterSoftClip (xRight * gain, ceilingGain);
}
