#pragma once

#include "engine/effects/EffectsCommon.h"

#include <algorithm>
#include <cmath>

/**
    Feed-forward compressor with a hard knee and a decibel-domain envelope. The detector may listen
    through a one-pole high-pass (off at its lowest setting, 20 Hz); the audio path never sees that filter.
    getGainReductionDb() is the reduction applied to the last processed sample.
*/
class CompressorState
{
public:
    CompressorState() { updateCoefficients(); }

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: threshold dB, ratio, attack ms, release ms, makeup dB, side-chain high-pass Hz. */
    void update (float newThresholdDb, float newRatio, float newAttackMs, float newReleaseMs,
                 float makeupDb, float sidechainHz) noexcept;

    void updateCoefficients() noexcept;

    void process (float& left, float& right) noexcept;

    float getGainReductionDb() const noexcept { return gainReductionDb; }

    static constexpr float initialEnvelopeDb = -80.0f;

private:
    float detect (float x, float& output, float& previousInput) noexcept;

    double sampleRate = 44100.0;
    float threshold = -12.0f;
    float ratio = 4.0f;
    float attack = 10.0f;
    float release = 100.0f;
    float makeup = 1.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = initialEnvelopeDb;
    float sidechainFrequency = 20.0f;
    float sidechainCoefficient = 0.0f;
    float sidechainLeftOutput = 0.0f, sidechainLeftPreviousInput = 0.0f;
    float sidechainRightOutput = 0.0f, sidechainRightPreviousInput = 0.0f;

    float gainReductionDb = 0.0f;
};

inline float CompressorState::detect (float x, float& output, float& previousInput) noexcept
{
    output = sidechainCoefficient * (output + x - previousInput);
    previousInput = x;

    if (! std::isfinite (output))   // keep one bad sample from circulating in the high-pass
        output = previousInput = 0.0f;

    return output;
}

inline void CompressorState::process (float& left, float& right) noexcept
{
    auto detectorLeft = left, detectorRight = right;

    if (sidechainFrequency > 20.5f)
    {
        detectorLeft = detect (left, sidechainLeftOutput, sidechainLeftPreviousInput);
        detectorRight = detect (right, sidechainRightOutput, sidechainRightPreviousInput);
    }

    const auto level = std::max ({ std::abs (detectorLeft), std::abs (detectorRight), 0.000001f });
    const auto levelDb = std::max (20.0f * std::log10 (level), -100.0f);

    envelope += (levelDb - envelope) * (levelDb > envelope ? attackCoefficient : releaseCoefficient);

    if (! std::isfinite (envelope))   // a non-finite input must not leave the detector stuck
        envelope = initialEnvelopeDb;

    const auto over = envelope - threshold;
    gainReductionDb = over > 0.0f ? over - over / ratio : 0.0f;

    const auto gain = fx::decibelsToGain (-gainReductionDb) * makeup;
    left *= gain;
    right *= gain;
}
