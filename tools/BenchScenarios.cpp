/*
 * Builds a fixed list of rendering scenarios and plays them through a fresh processor. Each
 * scenario has a setup function, MIDI notes, an optional pre-roll and an optional comparison
 * tweak. ScenarioPlayer applies setup, then the tweak when asked, prepares stereo output at 48 kHz
 * in 256-sample blocks, seeds the processor and queues the notes. renderScenario joins its blocks
 * into one buffer. writeReference stores that buffer as raw floats, and differenceFromReference
 * reads the same layout back to measure drift.
 */
#include "BenchScenarios.h"

#include "parameters/ChoiceLists.h"

#include <cmath>

using bench::Scenario;

namespace
{

void set (TonvikAudioProcessor& p, const juce::String& id, float plain)
{
    // Unknown ids are silently skipped; the plain value is mapped through the parameter's own
    // range before being sent.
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

} // namespace

namespace bench
{
const std::vector<Scenario>& scenarios()
{
    // Built once on the first call, and the returned reference stays valid for the rest of the
    // program.
    static const std::vector<Scenario> list = []
    {
        // In the fourth entry, the 0.0 is preRollSeconds, written out only so that comparisonSetup
        // can follow in aggregate order.
        std::vector<Scenario> l {
            { "idle (default patch, no notes)", [] (TonvikAudioProcessor&) {}, {} },
            { "default patch, 8-note chord", [] (TonvikAudioProcessor&) {}, chord8 },
            { "16 notes, unison 7 wavetable on both oscillators", wavetableUnison, chord16 },
            { "16 notes, unison 7 wavetable, all 14 effects on",
              [] (TonvikAudioProcessor& p) { wavetableUnison (p); allEffectsOn (p); }, chord16, 0.0,
              // The bitcrusher's quantiser turns a change of one float step upstream into a whole
              // quantisation step wherever a sample sits on a boundary: its output is compared
              // without it (its own tests check its steps).
              [] (TonvikAudioProcessor& p) { set (p, "fxBitcrushEn", 0); } },
        };

        // Every other engine at its defaults.
        for (int engine = 1; engine < engineNames.size(); ++engine)
            l.push_back ({ "engine " + std::to_string (engine) + " " + engineNames[engine].toStdString() + ", 8-note chord",
                           [engine] (TonvikAudioProcessor& p) { set (p, "engine", (float) engine); }, chord8 });

        // An instance left idle in a session: the effects' rings have emptied and the chain rests.
        l.push_back ({ "idle, steady state (after 4 s without notes)", [] (TonvikAudioProcessor&) {}, {}, 4.0 });
        return l;
    }();
    return list;
}

ScenarioPlayer::ScenarioPlayer (const Scenario& scenario, bool forComparison)
{
    scenario.setup (processor);

    // Runs after setup so its changes win, for example turning the bitcrusher off after
    // allEffectsOn enabled it.
    if (forComparison && scenario.comparisonSetup)
        scenario.comparisonSetup (processor);

    // No inputs and two outputs, set before prepareToPlay so the processor is prepared for that
    // layout.
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    // A fixed seed makes every player render the same samples, which the reference comparison
    // depends on.
    processor.setRandomSeed (99);

    // Every note starts at sample 0 on channel 1 with velocity 100.
    for (int n : scenario.notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
}

const juce::AudioBuffer<float>& ScenarioPlayer::renderBlock()
{
    processor.processBlock (buffer, midi);
    // Notes go out only with the first block; later blocks get empty MIDI and the notes keep
    // sounding.
    midi.clear();
    return buffer;
}

juce::AudioBuffer<float> renderScenario (const Scenario& sc, double seconds)
{
    ScenarioPlayer player (sc, true);
    // blocksIn truncates: 1 s gives 48000 / 256 = 187.5, so 187 blocks (47872 samples), and the
    // partial block is dropped.
    const int blocks = ScenarioPlayer::blocksIn (seconds);
    juce::AudioBuffer<float> out (2, blocks * ScenarioPlayer::blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        const auto& block = player.renderBlock();
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * ScenarioPlayer::blockSize, block, ch, 0, ScenarioPlayer::blockSize);
    }
    return out;
}

juce::File referenceFile (const juce::File& folder, size_t index)
{
    return folder.getChildFile ("scenario-" + juce::String ((int) index) + ".f32");
}

bool writeReference (const juce::File& file, const juce::AudioBuffer<float>& render)
{
    juce::MemoryBlock data;
    // Channel 0's samples, then channel 1's, as native floats with no header.
    for (int ch = 0; ch < render.getNumChannels(); ++ch)
        data.append (render.getReadPointer (ch), sizeof (float) * (size_t) render.getNumSamples());
    return file.replaceWithData (data.getData(), data.getSize());
}

float differenceFromReference (const juce::File& file, const juce::AudioBuffer<float>& render)
{
    juce::MemoryBlock data;
    const auto n = render.getNumSamples();
    // For 1 s of stereo the file must be 2 × 47872 × 4 = 382976 bytes; any other size returns -1.
    if (! file.loadFileAsData (data) || data.getSize() != sizeof (float) * (size_t) render.getNumChannels() * (size_t) n)
        return -1.0f;

    const auto* reference = static_cast<const float*> (data.getData());
    float peak = 0.0f, maxDiff = 0.0f;
    for (int ch = 0; ch < render.getNumChannels(); ++ch)
        for (int s = 0; s < n; ++s)
        {
            // Indexing mirrors writeReference's channel-after-channel layout.
            const float r = reference[(size_t) ch * (size_t) n + (size_t) s];
            peak = std::max (peak, std::abs (r));
            maxDiff = std::max (maxDiff, std::abs (r - render.getSample (ch, s)));
        }

    // Relative to the reference's peak: a peak of 0.5 with a largest difference of 5e-7 gives
    // 1e-6. A silent reference returns the absolute difference.
    return peak > 0.0f ? maxDiff / peak : maxDiff;
}
} // namespace bench
