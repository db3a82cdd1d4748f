// Renders fixed scenarios through the processor and prints the CPU time each costs per rendered
// second of audio (48 kHz, 256-sample blocks, median of several runs).
//
//   ve1_bench [--runs N] [--seconds S] [--filter TEXT]
//   ve1_bench --dump DIR       writes the first 0.25 s of every scenario (raw 32-bit floats, L then R)
//   ve1_bench --compare DIR    renders again and prints the largest difference from the dumped files,
//                              relative to each scenario's peak: an optimisation must stay within 1e-6
//                              (tests/data/reference-renders holds the references the tests compare with)

#include "BenchScenarios.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using bench::Scenario;
using bench::scenarios;

namespace
{
int dumpOrCompare (const juce::File& dir, bool compare, double seconds)
{
    int failures = 0;
    dir.createDirectory();

    for (size_t i = 0; i < scenarios().size(); ++i)
    {
        const auto& sc = scenarios()[i];
        const auto render = bench::renderScenario (sc, seconds);
        const auto file = bench::referenceFile (dir, i);

        if (! compare)
        {
            bench::writeReference (file, render);
            std::cout << "wrote " << file.getFullPathName() << "\n";
            continue;
        }

        const float relative = bench::differenceFromReference (file, render);
        if (relative < 0.0f)
            std::cout << "  missing or of another length: " << file.getFullPathName() << "\n";
        else
            std::cout << "  " << juce::String (relative, 10) << "  " << sc.name << "\n";
        failures += (relative < 0.0f || relative > 1.0e-6f) ? 1 : 0;
    }

    return failures == 0 ? 0 : 1;
}

double runOnce (const Scenario& sc, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    TonvikAudioProcessor p;
    sc.setup (p);
    p.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    p.setRandomSeed (99);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int n : sc.notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);

    for (int b = 0, preRoll = (int) (sc.preRollSeconds * sampleRate / blockSize); b < preRoll; ++b)
    {
        p.processBlock (buffer, midi);
        midi.clear();
    }

    const int blocks = (int) (seconds * sampleRate / blockSize);
    const auto start = std::clock();
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (buffer, midi);
        midi.clear();
    }
    const double cpu = (double) (std::clock() - start) / CLOCKS_PER_SEC;
    return cpu / (blocks * blockSize / sampleRate);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    int runs = 5;
    double seconds = 5.0, referenceSeconds = 0.25;
    juce::String filter, dumpDir, compareDir;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--runs")         runs = std::max (1, value.getIntValue());
        else if (key == "--seconds") seconds = referenceSeconds = std::max (0.1, value.getDoubleValue());
        else if (key == "--filter")  filter = value;
        else if (key == "--dump")    dumpDir = value;
        else if (key == "--compare") compareDir = value;
    }

    if (dumpDir.isNotEmpty() || compareDir.isNotEmpty())
        return dumpOrCompare (juce::File::getCurrentWorkingDirectory().getChildFile (dumpDir.isNotEmpty() ? dumpDir : compareDir),
                              compareDir.isNotEmpty(), referenceSeconds);

    std::cout << "CPU seconds per rendered second (48 kHz, 256-sample blocks, median of " << runs << " runs)\n";
    for (const auto& sc : scenarios())
    {
        if (filter.isNotEmpty() && ! juce::String (sc.name).containsIgnoreCase (filter))
            continue;

        std::vector<double> results;
        for (int r = 0; r < runs; ++r)
            results.push_back (runOnce (sc, seconds));
        std::sort (results.begin(), results.end());
        std::cout << "  " << juce::String (results[results.size() / 2], 5) << "  " << sc.name << "\n";
    }
    return 0;
}
