#pragma once

// The fixed rendering scenarios that the benchmark times and that the reference-render test
// compares against recorded output (an optimisation may change a sample by at most 1e-6 of the peak).

#include "engine/TonvikAudioProcessor.h"

#include <functional>
#include <string>
#include <vector>

namespace bench
{
struct Scenario
{
    std::string name;
    std::function<void (TonvikAudioProcessor&)> setup;
    std::vector<int> notes;
    double preRollSeconds = 0.0;   // rendered before timing starts (steady state after load)

    /** Applied after setup when the scenario is rendered for comparison with its reference. */
    std::function<void (TonvikAudioProcessor&)> comparisonSetup = {};
};

const std::vector<Scenario>& scenarios();

/** A fresh, seeded processor playing a scenario: 48 kHz, 256-sample blocks, the notes from sample 0. */
class ScenarioPlayer
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    explicit ScenarioPlayer (const Scenario& scenario, bool forComparison = false);

    /** Renders the next block. */
    const juce::AudioBuffer<float>& renderBlock();

    static int blocksIn (double seconds) { return (int) (seconds * sampleRate / blockSize); }

private:
    TonvikAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

/** Renders a scenario for comparison with its reference (comparisonSetup applied) from a fresh, seeded
    processor: 48 kHz, 256-sample blocks, notes from sample 0. */
juce::AudioBuffer<float> renderScenario (const Scenario& scenario, double seconds);

/** The reference file of scenario i in a folder (raw 32-bit floats, left then right). */
juce::File referenceFile (const juce::File& folder, size_t index);

bool writeReference (const juce::File& file, const juce::AudioBuffer<float>& render);

/** Largest difference from the reference relative to its peak, or a negative value when the
    reference is missing or of another length. */
float differenceFromReference (const juce::File& file, const juce::AudioBuffer<float>& render);
} // namespace bench
