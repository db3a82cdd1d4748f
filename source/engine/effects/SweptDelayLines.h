#pragma once

#include "engine/FastMath.h"

#include "engine/effects/EffectsCommon.h"

#include <cstdint>
#include <vector>

/**
    The shared core of the chorus and the flanger: a left and a right delay line written together and
    read at centre + sin (phase) x swing samples behind the write position, the right line in opposite
    phase (sin (phase + pi)), with the last wet sample of each line fed back into it.
*/
class SweptDelayLines
{
public:
    /** Sizes both lines to ceil (sampleRate x seconds) zeros and clears every running state. */
    void prepare (double sampleRate, double seconds);
    /** Clears the lines, the write position, the LFO phase and the fed-back samples. */
    void reset() noexcept;

    std::size_t length() const noexcept { return leftRing.size(); }

    /** Writes input + fed-back sample x feedback into each line at the write position. */
    void write (float left, float right, float feedback) noexcept
    {
        leftRing[writePosition] = left + feedbackLeft * feedback;
        rightRing[writePosition] = right + feedbackRight * feedback;
    }

    /** Reads both lines at the swept delays (in samples) around the current write position. */
    void read (double centre, double swing, float& wetLeft, float& wetRight) const noexcept
    {
        const auto w = (double) writePosition;
        wetLeft = fx::readRingLinear (leftRing, w - (centre + fastmath::sinRadians (lfoPhase) * swing));
        wetRight = fx::readRingLinear (rightRing, w - (centre + fastmath::sinRadians (lfoPhase + pi) * swing));
    }

    /** Moves the write position on by one sample and the LFO by phaseIncrement radians. */
    void advance (double phaseIncrement) noexcept
    {
        writePosition = fx::nextIndex (writePosition, (std::uint64_t) leftRing.size());
        lfoPhase += phaseIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
    }

    /** Stores the samples fed back at the next write, flushed. */
    void setFeedbackSamples (float left, float right) noexcept
    {
        feedbackLeft = fx::flush (left);
        feedbackRight = fx::flush (right);
    }

    /**
        write, read, advance and setFeedbackSamples at every sample of a run, in place, with the lines'
        state held in locals. At each sample the wet pair read from the lines goes through
        shapeWet (float& wetLeft, float& wetRight, float& feedLeft, float& feedRight), which leaves in
        wet the pair mixed into the outputs (out = in + (wet - in) x mix) and in feed the pair fed back,
        flushed as setFeedbackSamples would. The same operations in the same order as those calls
        sample by sample, so the same results.
    */
    template <typename ShapeWet>
    void processRun (float* left, float* right, int numSamples, double centre, double swing, double phaseIncrement,
                     float feedback, float mix, ShapeWet&& shapeWet) noexcept
    {
        float* const ringLeft = leftRing.data();
        float* const ringRight = rightRing.data();
        const auto n = leftRing.size();
        const auto length = (double) (std::int64_t) n;
        auto position = writePosition;
        auto phase = lfoPhase;
        auto fedBackLeft = feedbackLeft, fedBackRight = feedbackRight;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto inLeft = left[i], inRight = right[i];
            ringLeft[position] = inLeft + fedBackLeft * feedback;
            ringRight[position] = inRight + fedBackRight * feedback;

            // the position is below the ring's length: the signed conversion gives the same value
            const auto w = (double) (std::int64_t) position;
            auto wetLeft = fx::readRingLinear (ringLeft, n, length, w - (centre + fastmath::sinRadians (phase) * swing));
            auto wetRight = fx::readRingLinear (ringRight, n, length, w - (centre + fastmath::sinRadians (phase + pi) * swing));
            shapeWet (wetLeft, wetRight, fedBackLeft, fedBackRight);

            position = fx::nextIndex (position, (std::uint64_t) n);
            phase += phaseIncrement;
            if (phase > twoPi)
                phase -= twoPi;

            left[i] = inLeft + (wetLeft - inLeft) * mix;
            right[i] = inRight + (wetRight - inRight) * mix;
        }

        writePosition = position;
        lfoPhase = phase;
        feedbackLeft = fedBackLeft;
        feedbackRight = fedBackRight;
    }

    double getLfoPhase() const noexcept { return lfoPhase; }

    static constexpr double twoPi = 6.283185307179586;
    static constexpr double pi = 3.141592653589793;

private:
    std::vector<float> leftRing, rightRing;
    std::uint64_t writePosition = 0;
    double lfoPhase = 0.0;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
};
