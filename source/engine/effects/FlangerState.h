#pragma once

#include "engine/effects/SweptDelayLines.h"

/** Stereo flanger: a delay swept 3 ms +/- 2 ms x depth, the two channels in opposite phase, with feedback. */
class FlangerState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: rate Hz (0.05..5), depth 0..1, feedback 0..0.85, mix 0..1; values are clamped. */
    void update (float newRate, float newDepth, float newFeedback, float newMix) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place (the same results). */
    void process (float* left, float* right, int numSamples) noexcept
    {
        if (lines.length() < 2)
            return;

        lines.processRun (left, right, numSamples, sampleRate * 0.003, sampleRate * 0.002 * (double) depth,
                          (double) rate * SweptDelayLines::twoPi / sampleRate, feedback, mix,
                          [] (float& wetLeft, float& wetRight, float& feedLeft, float& feedRight) noexcept
                          {
                              feedLeft = fx::flush (wetLeft);
                              feedRight = fx::flush (wetRight);
                          });
    }

    std::size_t ringLength() const noexcept { return lines.length(); }

    static constexpr double ringSeconds = 0.02;

private:
    double sampleRate = 44100.0;
    SweptDelayLines lines;
    float rate = 0.5f;
    float depth = 0.5f;
    float feedback = 0.3f;
    float mix = 0.4f;
};

inline void FlangerState::process (float& left, float& right) noexcept
{
    if (lines.length() < 2)
        return;

    lines.write (left, right, feedback);

    float wetLeft, wetRight;
    lines.read (sampleRate * 0.003, sampleRate * 0.002 * (double) depth, wetLeft, wetRight);

    lines.advance ((double) rate * SweptDelayLines::twoPi / sampleRate);
    lines.setFeedbackSamples (wetLeft, wetRight);

    left += (wetLeft - left) * mix;
    right += (wetRight - right) * mix;
}
