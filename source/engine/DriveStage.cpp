/*
 * Waveshapes one sample at a time with one of four curves, then tilts the tone. A one-pole lowpass
 * splits the shaped signal into a low part and the remaining high part, which setTone weights
 * against each other; setDriveAmount sets the input and output gains.
 */
#include "DriveStage.h"

#include "FastMath.h"
#include "SanitizeState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

void DriveStage::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The coefficient 1 - e^(-k/rate) keeps the split's corner at the same frequency at any sample
    // rate.
    toneSmoothing = (float) (1.0 - std::exp (-4398.22971502571 / sampleRate));
    reset();
}

void DriveStage::setTone (float newTone) noexcept
{
    tone = juce::jlimit (0.0f, 1.0f, newTone);
    // Tone 0.5 weights both parts by 1; tone 1 gives highs 1.75 and lows 0.25, tone 0 the reverse.
    highGain = 1.0f + 1.5f * (tone - 0.5f);
    lowGain = 1.0f + 1.5f * (0.5f - tone);
}

void setDriveAmount (DriveStage& drive, float amount) noexcept
{
    drive.amount = juce::jlimit (0.0f, 1.0f, amount);
    // Full amount drives the shaper 24 dB harder and lowers the output by 9 dB.
    drive.inputGain = juce::Decibels::decibelsToGain (24.0f * drive.amount);
    drive.outputGain = juce::Decibels::decibelsToGain (-9.0f * drive.amount);
}

namespace
{
// tanh (0.3) from the same function the shaper uses, so silence through the "Tube" shaper is exactly 0.
const float tubeBias = 0.3f;
const float tubeOffset = fastmath::tanh (tubeBias);
} // namespace

float DriveStage::shape (int driveType, float z) noexcept
{
    switch (driveType)
    {
        case tube:          return fastmath::tanh (z + tubeBias) - tubeOffset;
        case transistor:    return z / std::sqrt (z * z + 1.0f);
        case fuzz:          return std::atan (3.0f * z) * 0.63661975f;
        default:            return fastmath::tanh (z);
    }
}

float DriveStage::process (float z) noexcept
{
    const float shaped = shape (type, z);
    toneState += toneSmoothing * (shaped - toneState);
    sanitizeState (toneState);
    // The lowpass state is the low part; what it leaves out of the shaped sample is the high part.
    return highGain * (shaped - toneState) + lowGain * toneState;
}
