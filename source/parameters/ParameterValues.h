#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Setting parameters by plain value so that reading the value back gives exactly what was set.

    A parameter stores its value normalised (0..1); the raw value the audio code reads is that
    normalised value mapped back through the range, which can land one float step away from the
    plain value that was set (skewed ranges). Whole-patch writes (state restore, undo, presets) must
    give back exactly the values that were stored, so after the notifying set the raw value is pinned
    to the requested plain value whenever the two differ only by that rounding.
*/
namespace ParameterValues
{
/** Sets the parameter through the host-notifying setter, then pins the raw value. Non-finite values are ignored. */
void setPlainValueNotifyingHost (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float plainValue);

/** Pins a raw value that sits within rounding of the plain value (no notification, no range change). */
void pinRawValue (juce::AudioProcessorValueTreeState& state, const juce::RangedAudioParameter& parameter, float plainValue);
} // namespace ParameterValues
