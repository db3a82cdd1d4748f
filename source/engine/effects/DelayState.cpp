/*
 * Sizes and clears the stereo echo rings, turns the tempo-synced note value into a delay in
 * samples, and keeps the feedback filter coefficients in step with the cut settings. The inline
 * process() reads all of this per sample.
 */
#include "engine/effects/DelayState.h"

#include <algorithm>
#include <cmath>

void DelayState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The rings hold ringSeconds (2.5 s), the longest delay that update() allows.
    const auto n = fx::ringLength (sampleRate, ringSeconds);
    leftRing.assign (n, 0.0f);
    rightRing.assign (n, 0.0f);
    writeIndex = 0;
    highPassLeft = highPassRight = lowPassLeft = lowPassRight = 0.0f;
    // The delay is stored in samples, so it must be recomputed for the new rate. For example, 0.5
    // s at 48000 Hz is 24000 samples.
    delay = (float) sampleRate * delaySeconds;
    updateFilterCoefficients();
}

void DelayState::reset() noexcept
{
    // Reset keeps the ring sizes and coefficients and clears only the audio state.
    std::fill (leftRing.begin(), leftRing.end(), 0.0f);
    std::fill (rightRing.begin(), rightRing.end(), 0.0f);
    writeIndex = 0;
    highPassLeft = highPassRight = lowPassLeft = lowPassRight = 0.0f;
}

void DelayState::update (double tempo, float rawNoteValue, float newFeedback, float newMix,
                         float newLowCut, float newHighCut, bool newPingPong) noexcept
{
    // The upper clamp keeps the read position inside the 2.5 s ring.
    delaySeconds = fx::clampTo (fx::noteValueSeconds (tempo, fx::noteValueIndex (rawNoteValue)), 0.01f, 2.5f);
    delay = (float) sampleRate * delaySeconds;

    feedback = fx::clampTo (newFeedback, 0.0f, 0.95f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);

    const auto newLow = fx::clampTo (newLowCut, 20.0f, 2000.0f);
    const auto newHigh = fx::clampTo (newHighCut, 200.0f, 18000.0f);
    // Coefficients are recomputed only when a cut frequency actually moves, which avoids two exp
    // calls every block.
    if (std::abs (newLow - lowCut) > 0.001f || std::abs (newHigh - highCut) > 0.001f)
    {
        lowCut = newLow;
        highCut = newHigh;
        updateFilterCoefficients();
    }

    pingPong = newPingPong;
}

void DelayState::updateFilterCoefficients() noexcept
{
    const auto twoPi = 6.283185307179586;
    // One-pole coefficient: 100 Hz at 44100 Hz gives about 0.0141.
    lowCutCoefficient = (float) (1.0 - std::exp (-twoPi * (double) lowCut / sampleRate));
    highCutCoefficient = (float) (1.0 - std::exp (-twoPi * (double) highCut / sampleRate));
}
