/*
 * Holds the phaser's all-pass states, feedback and LFO phase, and turns the clamped rate into a
 * per-sample phase step, which prepare and update both recompute.
 */
#include "engine/effects/PhaserState.h"

#include <algorithm>

void PhaserState::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    reset();
    updateIncrement();
}

void PhaserState::reset() noexcept
{
    leftStages.fill (0.0f);
    rightStages.fill (0.0f);

    feedbackLeft = feedbackRight = 0.0f;
    lfoPhase = 0.0f;
}

void PhaserState::update (float newRate, float newDepth, float newFeedback, float newMix) noexcept
{
    rate = fx::clampTo (newRate, 0.05f, 8.0f);
    depth = fx::clampTo (newDepth, 0.0f, 1.0f);
    feedback = fx::clampTo (newFeedback, 0.0f, 0.9f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
    updateIncrement();
}

void PhaserState::updateIncrement() noexcept
{
    // At 0.5 Hz and 44.1 kHz the step is about 7.1e-5 radians; a sample rate below 1 counts as 1.
    phaseIncrement = rate * twoPi / std::max (sampleRate, 1.0f);
}
