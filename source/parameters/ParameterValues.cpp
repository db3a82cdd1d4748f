/*
 * Sets a parameter by plain value, then pins the raw value that audio code reads to that exact
 * value when the two differ only by rounding.
 */
#include "ParameterValues.h"

#include <cmath>

namespace ParameterValues
{
void pinRawValue (juce::AudioProcessorValueTreeState& state, const juce::RangedAudioParameter& parameter, float plainValue)
{
    auto* raw = state.getRawParameterValue (parameter.paramID);
    if (raw == nullptr || ! std::isfinite (plainValue))
        return;

    const auto& range = parameter.getNormalisableRange();
    const float current = raw->load();
    // The tolerance scales with the range span: for a range of 20 to 20000 it is 19980 × 1e-5,
    // about 0.2.
    const float tolerance = 1.0e-5f * std::abs (range.end - range.start);

    // Only rounding is corrected: a value the range clamps or snaps elsewhere keeps the range's value.
    if (current != plainValue && std::abs (current - plainValue) <= tolerance
        && plainValue >= range.start && plainValue <= range.end)
        raw->store (plainValue);
}

void setPlainValueNotifyingHost (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float plainValue)
{
    if (! std::isfinite (plainValue))
        return;

    // The notifying set must run first, because it rewrites the raw value that pinRawValue then
    // corrects.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    pinRawValue (state, parameter, plainValue);
}
} // namespace ParameterValues
