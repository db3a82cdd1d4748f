/*
 * Builds test inputs and runs processors offline. The byte-string helpers make host-state text and
 * JUCE wrapper trailers for state-restore tests, and largestStateText builds its text from rows
 * that readTable reads out of the test data directory. renderOffline splits a sample range into
 * blocks, gives each block the MIDI events that fall inside it and, if settings ask for one, a
 * play head fixed at that block's start. The rest are small checks on rendered buffers.
 */
#include "TestHelpers.h"

#include "engine/TonvikAudioProcessor.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace testing_support
{
std::string repeatedBytes (const std::string& piece, size_t times)
{
    std::string text;
    text.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The claimed size is written as given, not taken from section.size(), so a test can claim a
// length that differs from the section it appends.
std::string withWrapperTrailer (const std::string& state, const std::string& section, juce::uint64 claimedSize)
{
    juce::MemoryOutputStream blob;
    blob.write (state.data(), state.size());
    blob.writeInt64 (0);
    blob.write (section.data(), section.size());
    blob.writeInt64 ((juce::int64) claimedSize);
    blob << "JUCEPrivateData";
    return { static_cast<const char*> (blob.getData()), blob.getDataSize() };
}

std::string wrapperPrivateSection (const juce::NamedValueSet& properties)
{
    juce::ValueTree tree ("JUCEPrivateData");
    for (const auto& p : properties)
        tree.setProperty (p.name, p.value, nullptr);
    juce::MemoryOutputStream section;
    tree.writeToStream (section);
    return { static_cast<const char*> (section.getData()), section.getDataSize() };
}

std::string largestStateText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QX1 lastPrompt=\""
                     + repeatedBytes ("&amp;&lt;&#128512;&#1114111;", 2500) + "\">";

    // Column 1 is taken as the parameter id and column 8 as its value, so every row needs at least
    // nine fields.
    for (const auto& row : readTable ("parameter_layout.tsv"))
        text += "<PARAM id=\"" + row[1] + "\" value=\"" + (row[1] == "filterCutoff" ? std::string ("1234") : row[8]) + "\"/>";

    text += "<MidiLearn>";
    for (int cc = 0; cc < 128; ++cc)
        text += "<Binding cc=\"" + std::to_string (cc) + "\" param=\"" + repeatedBytes ("&#128512;", 128) + "\"/>";
    return text + "</MidiLearn></QX1>";
}

std::vector<std::vector<std::string>> readTable (const std::string& fileName)
{
    // If the file cannot be opened, the first getline fails and an empty table is returned.
    std::ifstream in (std::string (VE1_TEST_DATA_DIR) + "/" + fileName);
    std::vector<std::vector<std::string>> rows;
    std::string line;

    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::vector<std::string> fields;
        std::stringstream ss (line);
        std::string field;
        while (std::getline (ss, field, '\t'))
            fields.push_back (field);
        // getline drops a trailing empty field: "a\tb\t" gives only {"a","b"}, so the empty third
        // field is appended here.
        if (! line.empty() && line.back() == '\t')
            fields.emplace_back();
        rows.push_back (fields);
    }

    return rows;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

namespace
{
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    FixedPlayHead (TransportInfo t, double sr) : info (t), sampleRate (sr) {}

    // position is set by renderOffline before each block, so the times follow it: position 24000
    // at 48000 Hz reports 0.5 s.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (info.bpm);
        p.setIsPlaying (info.playing);
        p.setTimeInSamples (position);
        p.setTimeInSeconds ((double) position / sampleRate);
        return p;
    }

    TransportInfo info;
    double sampleRate;
    int64_t position = 0;
};
} // namespace

juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const std::vector<TimedMidi>& events,
                                        int64_t numSamples, const RenderSettings& s)
{
    // The play head is owned here and cleared from the processor before it is returned, so the
    // processor never keeps a pointer to a destroyed play head.
    std::unique_ptr<FixedPlayHead> playHead;
    if (s.transport)
        playHead = std::make_unique<FixedPlayHead> (*s.transport, s.sampleRate);
    processor.setPlayHead (playHead.get());

    processor.setPlayConfigDetails (0, s.numChannels, s.sampleRate, s.blockSize);
    if (s.prepare)
        processor.prepareToPlay (s.sampleRate, s.blockSize);

    // The seed is applied after prepareToPlay, and only when the processor is a
    // TonvikAudioProcessor.
    if (auto* ve1 = dynamic_cast<TonvikAudioProcessor*> (&processor); ve1 != nullptr && s.seed)
        ve1->setRandomSeed (*s.seed);

    juce::AudioBuffer<float> out (s.numChannels, (int) numSamples);
    juce::AudioBuffer<float> block (s.numChannels, s.blockSize);
    juce::MidiBuffer midi;
    out.clear();

    for (int64_t pos = 0; pos < numSamples; pos += s.blockSize)
    {
        // The last block may be shorter: 1000 samples in 512-sample blocks render as 512 and then
        // 488.
        const int n = (int) std::min<int64_t> (s.blockSize, numSamples - pos);
        midi.clear();
        // Each event is placed relative to its block's start: an event at 600 lands in the block
        // at 512 with offset 88. Events outside 0 to numSamples are never delivered.
        for (const auto& e : events)
            if (e.samplePosition >= pos && e.samplePosition < pos + n)
                midi.addEvent (e.message, (int) (e.samplePosition - pos));

        if (playHead)
            playHead->position = pos;

        // avoidReallocating keeps the buffer's memory when the last block shrinks, and clear()
        // removes the previous block's output before the processor writes.
        block.setSize (s.numChannels, n, false, false, true);
        block.clear();
        processor.processBlock (block, midi);

        for (int ch = 0; ch < s.numChannels; ++ch)
            out.copyFrom (ch, (int) pos, block, ch, 0, n);
    }

    processor.setPlayHead (nullptr);
    return out;
}

void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    // An unknown id trips the assertion in debug builds and is otherwise ignored.
    auto* p = state.getParameter (id);
    jassert (p != nullptr);
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

float peakOf (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // A negative count means everything from startSample to the end of the buffer.
    if (numSamples < 0)
        numSamples = buffer.getNumSamples() - startSample;
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, startSample, numSamples));
    return peak;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace testing_support
