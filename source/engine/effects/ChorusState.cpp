/*
 * Sets up the chorus's delay lines and smoothing filter per sample rate, clears their state on
 * reset, and clamps the per-block controls that the inline process() paths read.
 */
#include "engine/effects/ChorusState.h"

#include <cmath>

void ChorusState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The 40 ms ring covers the longest read, 12 + 6 = 18 ms at full depth.
    lines.prepare (sampleRate, ringSeconds);
    smoothLeft1 = smoothLeft2 = smoothRight1 = smoothRight2 = 0.0f;
    // This is a one-pole coefficient for 6 kHz; at 44100 Hz it is about 0.575.
    smoothingCoefficient = (float) (1.0 - std::exp (-SweptDelayLines::twoPi * 6000.0 / sampleRate));
}

void ChorusState::reset() noexcept
{
    lines.reset();
    smoothLeft1 = smoothLeft2 = smoothRight1 = smoothRight2 = 0.0f;
}

void ChorusState::update (float newRate, float newDepth, float newMix, float newFeedback) noexcept
{
    rate = fx::clampTo (newRate, 0.05f, 8.0f);
    depth = fx::clampTo (newDepth, 0.0f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
    feedback = fx::clampTo (newFeedback, 0.0f, 0.7f);
}
