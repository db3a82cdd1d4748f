/*
 * Turns sample rate, tone and amount into the coefficient and gains that process() and its caller
 * use; tone and amount are clamped to 0..1.
 */
#include "DriveStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

void DriveStage::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    toneSmoothing = (float) (1.0 - std::exp (-4398.22971502571 / sampleRate));
    reset();
}

void DriveStage::setTone (float newTone) noexcept
{
    tone = juce::jlimit (0.0f, 1.0f, newTone);
    highGain = 1.0f + 1.5f * (tone - 0.5f);
    lowGain = 1.0f + 1.5f * (0.5f - tone);
}

void setDriveAmount (DriveStage& drive, float amount) noexcept
{
    drive.amount = juce::jlimit (0.0f, 1.0f, amount);
    // At amount 1 the input gain is about 15.85 and the output gain about 0.355.
    drive.inputGain = juce::Decibels::decibelsToGain (24.0f * drive.amount);
    drive.outputGain = juce::Decibels::decibelsToGain (-9.0f * drive.amount);
}
