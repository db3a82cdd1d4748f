#pragma once

#include "engine/effects/SweptDelayLines.h"

/**
    Stereo chorus: a delay swept 12 ms +/- 6 ms x depth by a sine LFO, the two channels in opposite
    phase, with feedback; the wet signal passes two one-pole low-passes at 6 kHz before the mix.
*/
class ChorusState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: rate Hz (0.05..8), depth 0..1, mix 0..1, feedback 0..0.7; values are clamped. */
    void update (float newRate, float newDepth, float newMix, float newFeedback) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place (the same results). */
    void process (float* left, float* right, int numSamples) noexcept;

    std::size_t ringLength() const noexcept { return lines.length(); }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }

    static constexpr double ringSeconds = 0.04;

private:
    double sampleRate = 44100.0;
    SweptDelayLines lines;
    float rate = 0.6f;
    float depth = 0.5f;
    float mix = 0.2f;
    float feedback = 0.0f;
    float smoothLeft1 = 0.0f, smoothLeft2 = 0.0f, smoothRight1 = 0.0f, smoothRight2 = 0.0f;
    float smoothingCoefficient = 0.0f;
};

inline void ChorusState::process (float& left, float& right) noexcept
{
    if (lines.length() == 0)
        return;

    lines.write (left, right, feedback);

    float wetLeft, wetRight;
    lines.read (sampleRate * 0.012, sampleRate * 0.006 * (double) depth, wetLeft, wetRight);

    // The smoothing states are flushed with the fed-back samples, so one bad sample cannot stick in them.
    const auto c = smoothingCoefficient;
    smoothLeft1 = fx::flush (smoothLeft1 + (wetLeft - smoothLeft1) * c);
    smoothLeft2 = fx::flush (smoothLeft2 + (smoothLeft1 - smoothLeft2) * c);
    smoothRight1 = fx::flush (smoothRight1 + (wetRight - smoothRight1) * c);
    smoothRight2 = fx::flush (smoothRight2 + (smoothRight1 - smoothRight2) * c);

    lines.advance ((double) rate * SweptDelayLines::twoPi / sampleRate);
    lines.setFeedbackSamples (smoothLeft2, smoothRight2);

    left += (smoothLeft2 - left) * mix;
    right += (smoothRight2 - right) * mix;
}

inline void ChorusState::process (float* left, float* right, int numSamples) noexcept
{
    if (lines.length() == 0)
        return;

    const auto c = smoothingCoefficient;
    auto left1 = smoothLeft1, left2 = smoothLeft2, right1 = smoothRight1, right2 = smoothRight2;

    lines.processRun (left, right, numSamples, sampleRate * 0.012, sampleRate * 0.006 * (double) depth,
                      (double) rate * SweptDelayLines::twoPi / sampleRate, feedback, mix,
                      [&] (float& wetLeft, float& wetRight, float& feedLeft, float& feedRight) noexcept
                      {
                          left1 = fx::flush (left1 + (wetLeft - left1) * c);
                          left2 = fx::flush (left2 + (left1 - left2) * c);
                          right1 = fx::flush (right1 + (wetRight - right1) * c);
                          right2 = fx::flush (right2 + (right1 - right2) * c);
                          // both are flushed already, and flushing again changes nothing
                          wetLeft = feedLeft = left2;
                          wetRight = feedRight = right2;
                      });

    smoothLeft1 = left1;
    smoothLeft2 = left2;
    smoothRight1 = right1;
    smoothRight2 = right2;
}
