/*
 * Helpers shared by the patch tests. HostEventCounter listens to every parameter of a processor
 * and counts value changes and gesture begins and ends by index. rawValues and rawValue read the
 * values the audio code sees, keyed by parameter identifier. randomPatch draws a legal value for
 * each ranged parameter, and sameValues compares two value maps bit-exactly, reporting the first
 * few differences.
 */
#pragma once

#include "engine/TonvikAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace patch_test
{
/** Counts what a host sees of every parameter: value changes, gesture begins and gesture ends, by parameter index. */
struct HostEventCounter : private juce::AudioProcessorParameter::Listener
{
    explicit HostEventCounter (juce::AudioProcessor& p) : processor (p)
    {
        // The three count vectors are sized to the parameter count, so a callback's index can be
        // used directly as a vector position.
        const auto n = (size_t) processor.getParameters().size();
        values.assign (n, 0);
        begins.assign (n, 0);
        ends.assign (n, 0);
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    // The counter must be destroyed before the processor it listens to, since the destructor walks
    // the processor's parameters.
    ~HostEventCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    // Linear search over the ranged parameters; returns -1 when no parameter has this identifier.
    int indexOf (const juce::String& id) const
    {
        for (auto* param : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
                return param->getParameterIndex();
        return -1;
    }

    int valuesOf (const juce::String& id) const { return values[(size_t) indexOf (id)]; }
    int beginsOf (const juce::String& id) const { return begins[(size_t) indexOf (id)]; }
    int endsOf (const juce::String& id) const   { return ends[(size_t) indexOf (id)]; }

    juce::AudioProcessor& processor;
    std::vector<int> values, begins, ends;

private:
    void parameterValueChanged (int index, float) override          { ++values[(size_t) index]; }
    // A begin and an end are counted separately, so one gesture shows as one in each count.
    void parameterGestureChanged (int index, bool starting) override { ++(starting ? begins : ends)[(size_t) index]; }
};

/** The raw value the audio code reads, by identifier, for every parameter. */
inline std::map<juce::String, float> rawValues (juce::AudioProcessorValueTreeState& state)
{
    std::map<juce::String, float> out;
    // Parameters that are not ranged have no identifier and are left out.
    for (auto* param : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            out[ranged->paramID] = state.getRawParameterValue (ranged->paramID)->load();
    return out;
}

inline float rawValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return state.getRawParameterValue (id)->load();
}

/** A value for every parameter, drawn inside its range (choices and switches as whole indices). */
inline PatchSnapshot randomPatch (juce::AudioProcessorValueTreeState& state, juce::Random& random, const juce::String& label = {})
{
    PatchSnapshot patch;
    patch.label = label;
    for (auto* param : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const auto& range = ranged->getNormalisableRange();
            // Choice and bool parameters get a whole index: nextInt(end + 1) draws 0 to end
            // inclusive, so a choice whose range ends at 4 gives 0 to 4, and a bool gives 0 or 1.
            const bool stepped = dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr
                                 || dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr;
            // Continuous values go through convertFrom0to1, so they follow the range's skew and
            // interval.
            patch.values[ranged->paramID] = stepped ? (float) random.nextInt ((int) range.end + 1)
                                                    : range.convertFrom0to1 (random.nextFloat());
        }
    return patch;
}

/** Bit-exact comparison of two value maps; reports the first few differences. */
inline ::testing::AssertionResult sameValues (const std::map<juce::String, float>& actual,
                                              const std::map<juce::String, float>& expected)
{
    // Sizes are checked first; with equal sizes and every expected key found, the actual map can
    // hold no extra keys.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " values, expected " << expected.size();

    int differences = 0;
    juce::String report;
    for (const auto& [id, value] : expected)
    {
        const auto it = actual.find (id);
        // Plain float inequality: 0.0 and -0.0 count as the same, and NaN never matches.
        if (it == actual.end() || it->second != value)
            if (++differences <= 5)
                report << id << ": " << (it == actual.end() ? juce::String ("missing") : juce::String (it->second, 9))
                       << " != " << juce::String (value, 9) << "; ";
    }

    if (differences == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " values differ: " << report;
}
} // namespace patch_test
