#pragma once

#include "engine/FastMath.h"
#include "engine/SanitizeState.h"

#include <cmath>

/**
    Drive after the voice filter: one of four waveshapers (the entries of driveTypeNames) followed by
    a tilt around a 700 Hz one-pole split. The amount sets an input gain of up to +24 dB and a
    compensating output gain of down to -9 dB; the caller applies both around process().
*/
class DriveStage
{
public:
    enum Type
    {
        tape = 0,
        tube = 1,
        transistor = 2,
        fuzz = 3
    };

    DriveStage() noexcept { prepare (sampleRate); }

    /** Sets the sample rate (and with it the 700 Hz split) and zeroes the tone state. */
    void prepare (double newSampleRate) noexcept;

    /** Zeroes the tone state. */
    void reset() noexcept { toneState = 0.0f; }

    /** True when a zero input gives exactly zero output (the tone state has settled to 0). */
    bool isAtRest() const noexcept { return toneState == 0.0f; }

    /** Any value; types outside 0..3 shape like Tape. */
    void setType (int newType) noexcept { type = newType; }

    /** Tone 0..1 (clamped): 0.5 flat, 1 highs x1.75 and lows x0.25, 0 the reverse. */
    void setTone (float newTone) noexcept;

    /**
        Shapes z (already scaled by the input gain) and applies the tone tilt. The tone state is
        flushed like a filter state, so one non-finite input cannot silence the voice for good.
    */
    float process (float z) noexcept;

    /** The waveshaper of a drive type, without state. */
    static float shape (int driveType, float z) noexcept;

    int getType() const noexcept { return type; }
    float getAmount() const noexcept { return amount; }
    float getTone() const noexcept { return tone; }
    float getInputGain() const noexcept { return inputGain; }
    float getOutputGain() const noexcept { return outputGain; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Amount 0..1 (clamped): input gain 10^(24 amount / 20), output gain 10^(-9 amount / 20). */
    friend void setDriveAmount (DriveStage& drive, float amount) noexcept;

private:
    friend class VoiceLanes;   // runs four voices' stages at once

    double sampleRate = 48000.0;
    float amount = 0.0f;
    float tone = 0.5f;
    float inputGain = 1.0f;
    float outputGain = 1.0f;
    float toneState = 0.0f;
    int type = tape;

    float toneSmoothing = 0.0f;   // 1 - e^(-2 pi 700 / sr)
    float highGain = 1.0f;        // 1 + 1.5 (tone - 0.5)
    float lowGain = 1.0f;         // 1 + 1.5 (0.5 - tone)
};

void setDriveAmount (DriveStage& drive, float amount) noexcept;

namespace drive_detail
{
// tanh (0.3) from the same function the shaper uses, so silence through the "Tube" shaper is exactly 0.
inline const float tubeBias = 0.3f;
inline const float tubeOffset = fastmath::tanh (tubeBias);
} // namespace drive_detail

inline float DriveStage::shape (int driveType, float z) noexcept
{
    switch (driveType)
    {
        case tube:          return fastmath::tanh (z + drive_detail::tubeBias) - drive_detail::tubeOffset;
        case transistor:    return z / std::sqrt (z * z + 1.0f);
        case fuzz:          return std::atan (3.0f * z) * 0.63661975f;
        default:            return fastmath::tanh (z);
    }
}

inline float DriveStage::process (float z) noexcept
{
    const float shaped = shape (type, z);
    toneState += toneSmoothing * (shaped - toneState);
    sanitizeState (toneState);
    return highGain * (shaped - toneState) + lowGain * toneState;
}
