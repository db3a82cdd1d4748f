#pragma once

#include "engine/FastMath.h"

#include <cmath>

/**
    Driven wave shaper with four curves ("Tape", "Tube", "Fuzz", "Bitcrusher"), an asymmetry control that
    attenuates one half-wave, a tone control around 2 kHz (0.5 is neutral) and a wet/dry mix followed by
    a gentle saturation that applies at every mix setting.
*/
class DistortionState
{
public:
    enum Type { tape = 0, tube, fuzz, bitcrusher };

    DistortionState();

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: raw type choice, drive 0..1, tone 0..1, mix 0..1, asymmetry -1..1. */
    void update (float typeChoice, float newDrive, float newTone, float newMix, float newAsymmetry) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    /** Asymmetry, then the curve of the current type. */
    float shape (float x) noexcept;

    /** The tone control of one channel, with that channel's low-pass state. */
    float tone (float x, float& state) const noexcept;

private:
    void updateDerived() noexcept;
    float processChannel (float in, float& toneState) noexcept;

    double sampleRate = 44100.0;
    int type = tape;
    float drive = 0.3f;
    float toneAmount = 0.5f;
    float mix = 0.5f;
    float asymmetry = 0.0f;
    float toneCoefficient = 0.0f;
    float toneStateLeft = 0.0f, toneStateRight = 0.0f;
    double reducerPhase = 0.0;
    float reducerValue = 0.0f;

    // derived from drive once per block
    float preGain = 1.0f;
    float compensation = 1.0f;
    float reducerLevels = 4096.0f;
    double reducerStep = 1.0;
};

inline float DistortionState::shape (float x) noexcept
{
    if (asymmetry > 0.0f && x < 0.0f)
        x *= 1.0f - 0.7f * asymmetry;
    else if (asymmetry < 0.0f && x >= 0.0f)
        x *= 1.0f + 0.7f * asymmetry;

    switch (type)
    {
        case tape:
        {
            const auto t = fastmath::tanh (x);
            return 0.92f * t + 0.08f * t * t * t;
        }
        case tube:
            return x >= 0.0f ? fastmath::tanh (x) : fastmath::tanh (0.7f * x);
        case fuzz:
            return 0.85f * fastmath::tanh (3.5f * x);
        case bitcrusher:
            reducerPhase += reducerStep;

            if (reducerPhase >= 1.0)
            {
                reducerPhase -= 1.0;
                reducerValue = std::round (reducerLevels * x) / reducerLevels;
            }

            return reducerValue;
        default:
            return x;
    }
}

inline float DistortionState::tone (float x, float& state) const noexcept
{
    state += (x - state) * toneCoefficient;
    const auto highs = x - state;

    if (toneAmount < 0.5f)
        return state + 2.0f * toneAmount * highs;

    return x + 0.6f * highs * 2.0f * (toneAmount - 0.5f);
}

inline float DistortionState::processChannel (float in, float& toneState) noexcept
{
    const auto shaped = shape (preGain * in) * compensation;
    const auto toned = tone (shaped, toneState);

    if (! std::isfinite (toneState))   // a non-finite input must not leave the tone filter stuck
        toneState = 0.0f;

    return fastmath::tanh (0.95f * (in + (toned - in) * mix)) / 0.95f;
}

inline void DistortionState::process (float& left, float& right) noexcept
{
    left = processChannel (left, toneStateLeft);
    right = processChannel (right, toneStateRight);
}
