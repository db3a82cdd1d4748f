/*
 * Sizes the flanger's two delay lines to 20 ms at the sample rate and stores the clamped settings
 * that process reads.
 */
#include "engine/effects/FlangerState.h"

void FlangerState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lines.prepare (sampleRate, ringSeconds);
}

void FlangerState::reset() noexcept
{
    lines.reset();
}

void FlangerState::update (float newRate, float newDepth, float newFeedback, float newMix) noexcept
{
    rate = fx::clampTo (newRate, 0.05f, 5.0f);
    depth = fx::clampTo (newDepth, 0.0f, 1.0f);
    feedback = fx::clampTo (newFeedback, 0.0f, 0.85f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
}
