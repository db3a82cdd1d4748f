#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
/** Reads a tab-separated data file from tests/data, skipping lines that start with '#'. */
std::vector<std::vector<std::string>> readTable (const std::string& fileName);

/** The bytes of piece, times times over (bytes that are no UTF-8 stay as they are). */
std::string repeatedBytes (const std::string& piece, size_t times);

/** The XML text of the largest host state this program can write: every parameter of the layout
    table at its default but filterCutoff at 1234, a 10,000-character prompt (as many as it keeps)
    with every character written as a reference, among them characters of four bytes, and 128
    bindings whose parameter text is 128 references to four-byte characters (the longest it binds). */
std::string largestStateText();

/** What the framework's VST3 wrapper appends to a state: 8 zero bytes, the private section, the
    size it claims for it (8 bytes little-endian) and "JUCEPrivateData". */
std::string withWrapperTrailer (const std::string& state, const std::string& section, juce::uint64 claimedSize);

/** A private section exactly as the wrapper writes it: its tree ("JUCEPrivateData") with these
    properties (the wrapper's own holds only "Bypass"), in the framework's binary form. */
std::string wrapperPrivateSection (const juce::NamedValueSet& properties);

/** Runs the message loop for a moment, so posted jobs and timers fire. */
void pumpMessages (int milliseconds = 20);

/** A MIDI event at an absolute sample position of an offline render. */
struct TimedMidi
{
    int64_t samplePosition;
    juce::MidiMessage message;
};

/** What the play head reports during an offline render. */
struct TransportInfo
{
    double bpm = 120.0;
    bool playing = true;
};

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;
    std::optional<TransportInfo> transport;   // no play head when empty
    bool prepare = true;                       // call prepareToPlay first
    std::optional<int64_t> seed = 1234;        // seeds every random source after prepare (VE-1 processors)
};

/**
    Renders a processor offline: MIDI events land at their absolute sample positions whatever the
    block size; the play head is fixed or absent. Returns numSamples of output per channel.
*/
juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const std::vector<TimedMidi>& events,
                                        int64_t numSamples, const RenderSettings& settings = {});

/** Sets a parameter by its plain value through the host-notifying setter. */
void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

float peakOf (const juce::AudioBuffer<float>& buffer, int startSample = 0, int numSamples = -1);
bool allFinite (const juce::AudioBuffer<float>& buffer);
} // namespace testing_support
