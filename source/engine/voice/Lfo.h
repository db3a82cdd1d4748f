#pragma once

#include "engine/FastMath.h"

#include <juce_core/juce_core.h>

/**
    Free-running low-frequency oscillator with sine, triangle, square and sample-and-hold shapes
    (the entries of lfoShapeNames). Output is in -1..1. Note-ons do not touch its phase.
*/
class Lfo
{
public:
    enum Shape
    {
        sine = 0,
        triangle = 1,
        square = 2,
        sampleAndHold = 3
    };

    static constexpr float minRateHz = 0.01f;
    static constexpr float maxRateHz = 40.0f;

    /** Sets the sample rate, restarts at phase 0 with held value 0 and seeds the random from the clock. */
    void prepare (double newSampleRate) noexcept;

    /** Phase and held value 0, random reseeded from the clock (milliseconds). */
    void reset() noexcept;

    /** Reseeds the sample-and-hold random, for reproducible runs. */
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** Rate in Hz, clamped to 0.01..40. */
    void setRate (float hz) noexcept;

    /** Shape index, clamped to 0..3. */
    void setShape (int newShape) noexcept;

    /** Advances one sample and returns the output for the new phase. */
    float process() noexcept;

    /** Advances one sample (the sample-and-hold draws when the phase wraps) without computing the output. */
    void advance() noexcept;

    /** Advances n samples at once, as n calls of advance() would (the sample-and-hold draws once
        when the phase wrapped on the way): for a voice that rested and resumes. */
    void skip (int64_t numSamples) noexcept;

    /** The output at the current phase. */
    float value() const noexcept;

    double getPhase() const noexcept { return phase; }
    float getRate() const noexcept { return rate; }
    int getShape() const noexcept { return shape; }
    float getHeldValue() const noexcept { return heldValue; }

private:
    friend class VoiceLanes;   // steps four voices' at once

    double sampleRate = 48000.0;
    double phase = 0.0;
    float rate = 4.0f;
    double increment = 4.0 / 48000.0;   // rate / sampleRate, kept with both
    float heldValue = 0.0f;
    int shape = sine;
    juce::Random random;
};

inline void Lfo::advance() noexcept
{
    const double previous = phase;
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;

    if (shape == sampleAndHold && previous > phase)
        heldValue = 2.0f * random.nextFloat() - 1.0f;
}

inline float Lfo::value() const noexcept
{
    switch (shape)
    {
        case sine:          return fastmath::sinSmall (juce::MathConstants<float>::twoPi * (float) phase);
        case triangle:      return (float) (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
        case square:        return phase < 0.5 ? 1.0f : -1.0f;
        case sampleAndHold: return heldValue;
        default:            return 0.0f;
    }
}
