/*
 * Sets up and clears the two swept delay lines: prepare reallocates them for a rate and length,
 * reset zeroes them in place, and both restart the write position, LFO phase and fed-back samples.
 */
#include "engine/effects/SweptDelayLines.h"

#include <algorithm>

void SweptDelayLines::prepare (double sampleRate, double seconds)
{
    const auto n = fx::ringLength (sampleRate, seconds);
    leftRing.assign (n, 0.0f);
    rightRing.assign (n, 0.0f);
    writePosition = 0;
    lfoPhase = 0.0;
    feedbackLeft = feedbackRight = 0.0f;
}

void SweptDelayLines::reset() noexcept
{
    std::fill (leftRing.begin(), leftRing.end(), 0.0f);
    std::fill (rightRing.begin(), rightRing.end(), 0.0f);
    writePosition = 0;
    lfoPhase = 0.0;
    feedbackLeft = feedbackRight = 0.0f;
}
