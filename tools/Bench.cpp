// Renders fixed scenarios through the processor and prints the CPU time each costs per rendered
// second of audio (48 kHz, 256-sample blocks, median of several runs).
//
//   ve1_bench [--runs N] [--seconds S] [--filter TEXT]
//   ve1_bench --dump DIR       writes the first second of every scenario (raw 32-bit floats, L then R)
//   ve1_bench --compare DIR    renders again and prints the largest difference from the dumped files,
//                              relative to each scenario's peak: an optimisation must stay within 1e-6

#include "engine/TonvikAudioProcessor.h"
#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct Scenario
{
    std::string name;
    std::function<void (TonvikAudioProcessor&)> setup;
    std::vector<int> notes;
};

void set (TonvikAudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.parameters.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

const std::vector<int> chord8 { 48, 52, 55, 59, 60, 64, 67, 71 };
const std::vector<int> chord16 { 36, 40, 43, 47, 48, 52, 55, 59, 60, 64, 67, 71, 72, 76, 79, 83 };

/** 16 voices, both oscillators on a wavetable with 7 unison voices. */
void wavetableUnison (TonvikAudioProcessor& p)
{
    set (p, "polyVoices", 3);
    for (const juce::String prefix : { "osc1", "osc2" })
    {
        set (p, prefix + "Wave", 3);
        set (p, prefix + "Unison", 3);
        set (p, prefix + "Table", 4);
    }
}

void allEffectsOn (TonvikAudioProcessor& p)
{
    for (auto* id : { "fxChorusEn", "fxFlangerEn", "fxPhaserEn", "fxDelayEn", "fxReverbEn", "fxDuckEn", "fxDistEn",
                      "fxCompEn", "fxWahEn", "fxTremEn", "fxExciterEn", "fxBitcrushEn", "fxParaEqEn", "fxPeqHpLpEn",
                      "fxLimEn" })
        set (p, id, 1);
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = []
    {
        std::vector<Scenario> l {
            { "idle (default patch, no notes)", [] (TonvikAudioProcessor&) {}, {} },
            { "default patch, 8-note chord", [] (TonvikAudioProcessor&) {}, chord8 },
            { "16 notes, unison 7 wavetable on both oscillators", wavetableUnison, chord16 },
            { "16 notes, unison 7 wavetable, all 14 effects on",
              [] (TonvikAudioProcessor& p) { wavetableUnison (p); allEffectsOn (p); }, chord16 },
        };

        // Every other engine at its defaults.
        for (int engine = 1; engine < engineNames.size(); ++engine)
            l.push_back ({ "engine " + std::to_string (engine) + " " + engineNames[engine].toStdString() + ", 8-note chord",
                           [engine] (TonvikAudioProcessor& p) { set (p, "engine", (float) engine); }, chord8 });
        return l;
    }();
    return list;
}

juce::AudioBuffer<float> renderScenario (const Scenario& sc, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    TonvikAudioProcessor p;
    sc.setup (p);
    p.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    p.setRandomSeed (99);

    const int blocks = (int) (seconds * sampleRate / blockSize);
    juce::AudioBuffer<float> out (2, blocks * blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int n : sc.notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);

    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (buffer, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
    }
    return out;
}

int dumpOrCompare (const juce::File& dir, bool compare)
{
    int failures = 0;
    dir.createDirectory();

    for (size_t i = 0; i < scenarios().size(); ++i)
    {
        const auto& sc = scenarios()[i];
        const auto render = renderScenario (sc, 1.0);
        const auto file = dir.getChildFile ("scenario-" + juce::String ((int) i) + ".f32");

        if (! compare)
        {
            juce::MemoryBlock data;
            for (int ch = 0; ch < 2; ++ch)
                data.append (render.getReadPointer (ch), sizeof (float) * (size_t) render.getNumSamples());
            file.replaceWithData (data.getData(), data.getSize());
            std::cout << "wrote " << file.getFullPathName() << "\n";
            continue;
        }

        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() != sizeof (float) * 2 * (size_t) render.getNumSamples())
        {
            std::cout << "missing or different length: " << file.getFullPathName() << "\n";
            ++failures;
            continue;
        }

        const auto* reference = static_cast<const float*> (data.getData());
        float peak = 0.0f, maxDiff = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < render.getNumSamples(); ++s)
            {
                const float r = reference[ch * render.getNumSamples() + s];
                peak = std::max (peak, std::abs (r));
                maxDiff = std::max (maxDiff, std::abs (r - render.getSample (ch, s)));
            }

        const float relative = peak > 0.0f ? maxDiff / peak : maxDiff;
        std::cout << "  " << juce::String (relative, 10) << "  " << sc.name << "\n";
        failures += relative > 1.0e-6f ? 1 : 0;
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
    double seconds = 5.0;
    juce::String filter;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--dump" || key == "--compare")
            return dumpOrCompare (juce::File::getCurrentWorkingDirectory().getChildFile (value), key == "--compare");
        if (key == "--runs")         runs = std::max (1, value.getIntValue());
        else if (key == "--seconds") seconds = std::max (0.1, value.getDoubleValue());
        else if (key == "--filter")  filter = value;
    }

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
