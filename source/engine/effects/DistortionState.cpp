/*
 * Holds the distortion's clamped controls and derives the gain, level and step values from drive
 * and the sample rate. The constructor, prepare() and update() each end in updateDerived(), so the
 * derived values always match the current settings.
 */
#include "engine/effects/DistortionState.h"

#include "engine/effects/EffectsCommon.h"
#include "parameters/ChoiceLists.h"

DistortionState::DistortionState()
{
    updateDerived();
}

void DistortionState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
    updateDerived();
}

void DistortionState::reset() noexcept
{
    toneStateLeft = toneStateRight = 0.0f;
    reducerPhase = 0.0;
    reducerValue = 0.0f;
}

void DistortionState::update (float typeChoice, float newDrive, float newTone, float newMix, float newAsymmetry) noexcept
{
    type = choiceIndex (typeChoice, 4);
    drive = fx::clampTo (newDrive, 0.0f, 1.0f);
    toneAmount = fx::clampTo (newTone, 0.0f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
    asymmetry = fx::clampTo (newAsymmetry, -1.0f, 1.0f);
    updateDerived();
}

void DistortionState::updateDerived() noexcept
{
    toneCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 2000.0 / sampleRate));
    // Drive 0..1 maps the pre-gain to 1..12; at drive 1 the compensation is 1 / sqrt(12), about
    // 0.289.
    preGain = 1.0f + drive * 11.0f;
    compensation = 1.0f / std::sqrt (preGain);
    // The levels fall from 2^12 = 4096 at drive 0 to 2^4 = 16 at drive 1.
    reducerLevels = std::pow (2.0f, (1.0f - drive) * 8.0f + 4.0f);
    // The step runs from 1.0 at drive 0 down to 0.05 at drive 1.
    reducerStep = (1.0 - (double) drive) * 0.95 + 0.05;
}
