#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

/** One parameter as the generation service describes it: a knob caption and its travel. */
struct ParamInfo
{
    juce::String id;      // parameter identifier
    juce::String label;   // knob caption, at most 16 characters
    float min = 0.0f;     // lower end of the knob's travel, plain units
    float max = 1.0f;     // upper end of the knob's travel, plain units
    juce::String unit;    // unit caption, at most 8 characters
};

/**
    A whole patch (or part of one): plain parameter values by identifier, with a label and the
    service's key and advanced parameters. A capture holds every parameter; a preset or a patch from
    the service holds only the parameters it names. Walks over `values` visit the identifiers in
    code-point order.
*/
struct PatchSnapshot
{
    std::map<juce::String, float> values;
    juce::String label;
    std::vector<ParamInfo> importantParams;   // at most 6; empty in a capture
    juce::StringArray advancedParams;         // at most 20 distinct identifiers; empty in a capture
};

/** The plain value of every ranged parameter of the state's processor, under the given label. */
PatchSnapshot captureSnapshot (juce::AudioProcessorValueTreeState& state, const juce::String& label);

/**
    Writes the snapshot's values into the parameters at once, each clamped to its range and set inside
    its own change gesture, notifying the host. Unknown identifiers and non-finite values are skipped;
    parameters the snapshot does not name keep their values. Reading a parameter back gives exactly the
    value written. Runs as a whole-patch write (see ScopedPatchWrite).
*/
void applySnapshot (const PatchSnapshot& snapshot, juce::AudioProcessorValueTreeState& state);

/** The parameter's current plain value as the audio code reads it (the value last written). */
float currentPlainValue (juce::AudioProcessorValueTreeState& state, const juce::RangedAudioParameter& parameter);

/** Clamps a plain value into the parameter's range. */
float clampToRange (const juce::RangedAudioParameter& parameter, float plainValue);

/**
    Marks the calling thread as writing a whole patch into one parameter state for the scope's
    lifetime: undo, redo, preset loading, each step of the parameter ramp and a host-state restore.
    Listeners that would otherwise derive values from a changed parameter (the macros) ask
    isActive() and leave the patch as it is written. Scopes nest; other threads are not affected.
*/
class ScopedPatchWrite
{
public:
    explicit ScopedPatchWrite (const juce::AudioProcessorValueTreeState& state);
    ~ScopedPatchWrite();

    /** True while the calling thread is inside a scope for this state. */
    static bool isActive (const juce::AudioProcessorValueTreeState& state);

private:
    const juce::AudioProcessorValueTreeState& state;
    const ScopedPatchWrite* const outer;

    JUCE_DECLARE_NON_COPYABLE (ScopedPatchWrite)
};
