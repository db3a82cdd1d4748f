/*
 * Captures and restores patches as plain parameter values, and keeps a per-thread chain of
 * ScopedPatchWrite scopes. Each scope links to the scope it replaced through outer. isActive walks
 * that chain looking for a matching state, and the destructor restores the previous link, so
 * scopes must end in reverse order of construction, as stack objects do. applySnapshot writes
 * inside such a scope, so its writes are not treated as single-knob edits.
 */
#include "PatchSnapshot.h"

#include "parameters/ParameterValues.h"

#include <cmath>

namespace
{
// Being thread_local gives each thread its own chain, so a scope on one thread is invisible to
// another.
thread_local const ScopedPatchWrite* innermostPatchWrite = nullptr;
}

ScopedPatchWrite::ScopedPatchWrite (const juce::AudioProcessorValueTreeState& s)
    : state (s), outer (innermostPatchWrite)
{
    innermostPatchWrite = this;
}

ScopedPatchWrite::~ScopedPatchWrite()
{
    innermostPatchWrite = outer;
}

bool ScopedPatchWrite::isActive (const juce::AudioProcessorValueTreeState& s)
{
    // States are compared by address, so a scope for another state further up the chain does not
    // count.
    for (auto* scope = innermostPatchWrite; scope != nullptr; scope = scope->outer)
        if (&scope->state == &s)
            return true;

    return false;
}

//==============================================================================
float currentPlainValue (juce::AudioProcessorValueTreeState& state, const juce::RangedAudioParameter& parameter)
{
    // The raw value is the exact plain value last written (see ParameterValues); mapping the
    // normalised value back through a skewed range could land a float step away from it.
    if (const auto* raw = state.getRawParameterValue (parameter.paramID))
        return raw->load();

    // This is the fallback when the state has no raw value for the identifier. The clamp keeps
    // convertFrom0to1 inside the range.
    return parameter.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue()));
}

float clampToRange (const juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto& range = parameter.getNormalisableRange();
    // For example, with range 20..20000, an input of 5 gives 20 and 30000 gives 20000. Callers
    // check std::isfinite before calling this.
    return plainValue < range.start ? range.start : std::min (plainValue, range.end);
}

PatchSnapshot captureSnapshot (juce::AudioProcessorValueTreeState& state, const juce::String& label)
{
    PatchSnapshot snapshot;
    snapshot.label = label;

    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            snapshot.values[ranged->paramID] = currentPlainValue (state, *ranged);

    return snapshot;
}

void applySnapshot (const PatchSnapshot& snapshot, juce::AudioProcessorValueTreeState& state)
{
    const ScopedPatchWrite patchWrite (state);

    for (const auto& [id, value] : snapshot.values)
    {
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr || ! std::isfinite (value))
            continue;

        // Each parameter gets its own begin/end gesture, so the host records one change per
        // parameter.
        parameter->beginChangeGesture();
        ParameterValues::setPlainValueNotifyingHost (state, *parameter, clampToRange (*parameter, value));
        parameter->endChangeGesture();
    }
}
