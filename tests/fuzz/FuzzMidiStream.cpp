// The MIDI stream into processBlock: random bytes cut into messages at random places of blocks of
// random sizes (up to 64 blocks per input), with parameter changes and MIDI-learn bindings between
// them, on a fresh processor at one of several sample rates; program changes load their presets
// between blocks. Every sample that comes out is finite.
//
// Input layout (a ByteReader: once the bytes run out, every value reads as 0):
//   rate index, channel count (even: stereo), binding count (mod 4) and that many [controller, parameter];
//   then per block: size (2 bytes, mod 513), [parameter changes (low 2 bits), events (upper 6 bits)],
//   the changes as [parameter, value / 255], the events as [position (2 bytes, mod size), length - 1
//   (mod 12), that many bytes].

#include "FuzzSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "engine/engines/GranularEngine.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
constexpr int maxBlockSize = 512;
constexpr int maxBlocks = 64;
constexpr double sampleRates[] { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0, 0.0 };

juce::RangedAudioParameter* parameterAt (TonvikAudioProcessor& p, uint8_t index)
{
    const auto& all = p.getParameters();
    return dynamic_cast<juce::RangedAudioParameter*> (all[(int) index % all.size()]);
}

/** Held for the whole run at every rate a processor prepares for: the source tables the voices share
    for a rate live while someone holds them, so the fresh processor of each input finds them made
    instead of synthesising them again (most of an input's time otherwise). */
void keepSharedTables()
{
    static const auto tables = []
    {
        std::vector<std::shared_ptr<const GranularSourceTables>> held;
        for (const auto rate : sampleRates)
            held.push_back (GranularSourceTables::forSampleRate (rate > 0.0 ? rate : 48000.0));
        return held;
    }();
    juce::ignoreUnused (tables);
}

void changeParameter (TonvikAudioProcessor& p, fuzz::ByteReader& in)
{
    auto* parameter = parameterAt (p, in.byte());
    const float value = (float) in.byte() / 255.0f;
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (value);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepSharedTables();
    fuzz::ByteReader in (data, size);

    {
        TonvikAudioProcessor p;
        p.setRandomSeed (1);
        fuzz::drainMessages();   // the start-up job: the factory presets that program changes load

        const double rate = sampleRates[in.byte() % std::size (sampleRates)];
        const int channels = in.byte() % 2 == 0 ? 2 : 1;

        std::vector<MidiLearnBindings::Binding> bindings;
        for (int n = in.byte() % 4; --n >= 0;)
        {
            const int controller = in.byte() % 128;
            if (auto* parameter = parameterAt (p, in.byte()))
                bindings.push_back ({ controller, parameter->paramID });
        }
        p.midiLearn.replaceBindings (bindings);

        p.setRateAndBufferSizeDetails (rate, maxBlockSize);
        p.prepareToPlay (rate, maxBlockSize);

        juce::AudioBuffer<float> buffer (channels, maxBlockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < maxBlocks && ! in.empty(); ++block)
        {
            const int numSamples = in.u16() % (maxBlockSize + 1);
            const auto counts = in.byte();

            for (int n = counts & 3; --n >= 0;)
                changeParameter (p, in);

            midi.clear();
            for (int n = counts >> 2; --n >= 0 && ! in.empty();)
            {
                const int position = numSamples > 0 ? in.u16() % numSamples : (in.u16(), 0);
                const auto bytes = in.bytes (1 + in.byte() % 12);
                if (! bytes.empty())
                    midi.addEvent (bytes.data(), (int) bytes.size(), position);
            }

            buffer.setSize (channels, numSamples, false, false, true);
            p.processBlock (buffer, midi);
            p.programChanges.deliverPending();   // what the message thread does between blocks

            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < numSamples; ++s)
                    fuzz::require (std::isfinite (buffer.getSample (c, s)), "every output sample is finite");
        }

        p.releaseResources();
    }

    // The processor's start-up job and any program change it queued find it gone.
    fuzz::drainMessages();
    return 0;
}
