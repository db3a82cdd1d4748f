#pragma once

#include "engine/effects/EffectsCommon.h"

#include <vector>

/**
    Tempo-synced stereo echo. The left echo comes after one note value, the right one after three
    quarters of it, or with ping-pong after the full value with the feedback crossed between the
    channels. The dry signal passes at full level; only what is fed back is band-limited (a one-pole
    high-pass at the low cut, then a one-pole low-pass at the high cut).
*/
class DelayState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /**
        Once per block: the block's tempo in BPM (20 or less counts as 120), the note value's raw choice,
        feedback 0..0.95, mix 0..1, low cut Hz (20..2000), high cut Hz (200..18000), ping-pong.
    */
    void update (double tempo, float rawNoteValue, float newFeedback, float newMix,
                 float newLowCut, float newHighCut, bool newPingPong) noexcept;

    void updateFilterCoefficients() noexcept;

    /** The feedback filter of one channel: high-pass state h, low-pass state l. */
    float filterFeedback (float x, float& h, float& l) const noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    std::size_t ringLength() const noexcept { return leftRing.size(); }
    float getDelaySamples() const noexcept  { return delay; }

    static constexpr double ringSeconds = 2.5;

private:
    double sampleRate = 44100.0;
    std::vector<float> leftRing, rightRing;
    int writeIndex = 0;
    float delaySeconds = 0.5f;
    float delay = 0.0f;
    float feedback = 0.3f;
    float mix = 0.25f;
    float lowCut = 100.0f;
    float highCut = 8000.0f;
    float lowCutCoefficient = 0.0f, highCutCoefficient = 0.0f;
    float highPassLeft = 0.0f, highPassRight = 0.0f;
    float lowPassLeft = 0.0f, lowPassRight = 0.0f;
    bool pingPong = false;
};

inline float DelayState::filterFeedback (float x, float& h, float& l) const noexcept
{
    h += (x - h) * lowCutCoefficient;
    l += ((x - h) - l) * highCutCoefficient;
    h = fx::flush (h);
    l = fx::flush (l);
    return l;
}

inline void DelayState::process (float& left, float& right) noexcept
{
    const auto n = (int) leftRing.size();
    if (n == 0)
        return;

    const auto w = (float) writeIndex;
    const auto echoLeft = fx::readRingLinear (leftRing, w - delay);
    const auto echoRight = fx::readRingLinear (rightRing, w - (pingPong ? 1.0f : 0.75f) * delay);

    const auto filteredLeft = filterFeedback (echoLeft, highPassLeft, lowPassLeft);
    const auto filteredRight = filterFeedback (echoRight, highPassRight, lowPassRight);

    leftRing[(size_t) writeIndex] = left + (pingPong ? filteredRight : filteredLeft) * feedback;
    rightRing[(size_t) writeIndex] = right + (pingPong ? filteredLeft : filteredRight) * feedback;
    writeIndex = fx::nextIndex (writeIndex, n);

    left += echoLeft * mix;
    right += echoRight * mix;
}
