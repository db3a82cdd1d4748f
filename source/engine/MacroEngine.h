#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/**
    The nine macros: each one, when its value changes, writes one to four other parameters through
    fixed formulas, as if the user had moved those controls. Every write is a host-notifying set
    inside its own change gesture, clamped to the target's range; a target missing from the state is
    skipped. The macros keep no state of their own.
*/
class MacroEngine
{
public:
    enum class WriteKind
    {
        normalised,    // the value is the target's normalised value, clamped to 0..1
        plain,         // the value is in the target's own units, clamped to its range
        choiceIndex    // the value is an entry index of a choice parameter
    };

    struct TargetWrite
    {
        const juce::ParameterID* target = nullptr;
        WriteKind kind = WriteKind::normalised;
        float value = 0.0f;
    };

    /** The writes of one macro, in the order they are made. */
    struct TargetWrites
    {
        std::array<TargetWrite, 4> writes {};
        int count = 0;

        void add (const juce::ParameterID& target, WriteKind kind, float value) noexcept
        {
            if (count < (int) writes.size())
                writes[(size_t) count++] = { &target, kind, value };
        }

        const TargetWrite* begin() const noexcept { return writes.data(); }
        const TargetWrite* end() const noexcept { return writes.data() + count; }
    };

    static constexpr int numMacros = 9;

    /** The nine macro identifiers, in the order in which a changed identifier is matched. */
    static const std::array<const juce::ParameterID*, numMacros>& macroIds();

    /** The writes that the macro makes at value v; none when the identifier is not a macro's. */
    static TargetWrites writesFor (const juce::String& parameterID, float v);

    /** Makes the macro's writes into the state. Returns false when the identifier is not a macro's. */
    static bool apply (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float v);

    /** Sets a parameter's normalised value (clamped to 0..1) inside a change gesture. */
    static void setParameterNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float value);

    /** Sets a parameter's plain value (clamped to its range) inside a change gesture. */
    static void setParameterPlain (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float value);
};
