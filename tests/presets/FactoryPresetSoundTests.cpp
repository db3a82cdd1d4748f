// Every factory preset, loaded as a preset load does and played: two notes held, then released.
// The output must be finite, audible and bounded, and each category must behave like itself: a pad
// sustains, a pluck decays, a bass sits low.

#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/FactoryPresets.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int renderSamples = 2 * 48000;
constexpr int releaseAt = 72000;   // 1.5 s

/** RMS of the mid signal over [from, to) seconds. */
double rmsOf (const juce::AudioBuffer<float>& b, double from, double to)
{
    const int start = (int) (from * sampleRate), end = (int) (to * sampleRate);
    double sum = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double mid = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
        sum += mid * mid;
    }
    return std::sqrt (sum / std::max (1, end - start));
}

/** The loudest RMS of the 50 ms windows while the keys are held. */
double loudestHeldRms (const juce::AudioBuffer<float>& b)
{
    double loudest = 0.0;
    for (double t = 0.0; t < 1.5; t += 0.05)
        loudest = std::max (loudest, rmsOf (b, t, t + 0.05));
    return loudest;
}

/** The signal's RMS frequency, fs / 2pi * sqrt (E[dx^2] / E[x^2]), while the keys are held: a brightness in Hz. */
double rmsFrequency (const juce::AudioBuffer<float>& b)
{
    double dx = 0.0, all = 0.0, previous = 0.0;
    for (int i = 0; i < releaseAt; ++i)
    {
        const double x = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
        dx += (x - previous) * (x - previous);
        all += x * x;
        previous = x;
    }
    return all > 0.0 ? sampleRate / juce::MathConstants<double>::twoPi * std::sqrt (dx / all) : 0.0;
}
} // namespace

TEST (FactoryPresetSound, EveryPresetPlaysFiniteAudibleAndInCharacter)
{
    // Presets are loaded on this thread and rendered four at a time, one processor per thread.
    constexpr int numProcessors = 4;
    std::vector<std::unique_ptr<TonvikAudioProcessor>> processors;
    for (int i = 0; i < numProcessors; ++i)
    {
        processors.push_back (std::make_unique<TonvikAudioProcessor>());
        processors.back()->setPlayConfigDetails (0, 2, sampleRate, 512);
        processors.back()->prepareToPlay (sampleRate, 512);
    }

    const std::vector<TimedMidi> notes {
        { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
        { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
        { releaseAt, juce::MidiMessage::noteOff (1, 48) },
        { releaseAt, juce::MidiMessage::noteOff (1, 60) },
    };

    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.prepare = false;

    const auto& presets = getFactoryPresets();

    for (size_t first = 0; first < presets.size(); first += numProcessors)
    {
        const size_t count = std::min ((size_t) numProcessors, presets.size() - first);
        std::vector<juce::AudioBuffer<float>> outputs (count);

        for (size_t k = 0; k < count; ++k)
        {
            // A preset load, with the morph completed at once.
            auto& processor = *processors[k];
            const auto patch = FactoryPresetInstaller::snapshotOf (presets[first + k]);
            processor.applyPreset (patch);
            processor.applySnapshot (patch);
            processor.resetDsp();
        }

        {
            std::vector<std::thread> renders;
            for (size_t k = 0; k < count; ++k)
                renders.emplace_back ([&, k] { outputs[k] = renderOffline (*processors[k], notes, renderSamples, settings); });
            for (auto& r : renders)
                r.join();
        }

        for (size_t k = 0; k < count; ++k)
        {
            const auto& preset = presets[first + k];
            const auto& out = outputs[k];
            const juce::String category (preset.tags.front());
            SCOPED_TRACE (juce::String (preset.name) + " (" + category + ")");

            ASSERT_TRUE (allFinite (out));
            const float peak = peakOf (out);
            EXPECT_GT (peak, 0.01f) << "audible";
            EXPECT_LE (peak, 4.0f);

            const double held = loudestHeldRms (out), late = rmsOf (out, 1.3, 1.5);
            if (category == "pad")
            {
                EXPECT_GE (late / held, 0.5) << "a pad sustains while the keys are held";
            }
            else if (category == "pluck")
            {
                EXPECT_LE (late / held, 0.4) << "a pluck dies away while the keys are held";
            }
            else if (category == "bass")
            {
                EXPECT_LT (rmsFrequency (out), 1000.0) << "a bass sits low";
            }
        }
    }

    // The switch reads the table's fractions as on and off.
    auto& processor = *processors.front();
    for (const auto& [name, reversed] : { std::pair { "Ocean Depth", 1.0f }, std::pair { "Ocean Waves", 0.0f } })
    {
        const auto& preset = *std::find_if (presets.begin(), presets.end(), [n = name] (const auto& p) { return juce::String (p.name) == n; });
        processor.applySnapshot (FactoryPresetInstaller::snapshotOf (preset));
        EXPECT_EQ (processor.parameters.getRawParameterValue ("grReverse")->load(), reversed) << name;
    }
}
