// A MIDI program change loads the preset at that position of the sorted list: driven through the
// processor (the audio thread queues the number, the message thread loads the preset).

#include "PresetTestSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "presets/ProgramChangeLoading.h"
#include "support/TestHelpers.h"

#include <functional>
#include <memory>

using preset_tests::PresetFolderTest;

namespace
{
using Values = std::map<juce::String, float>;

float valueOf (TonvikAudioProcessor& p, const juce::String& id)
{
    // Returns the parameter's current value in its real units, as the audio thread sees it.
    return p.parameters.getRawParameterValue (id)->load();
}

float defaultOf (TonvikAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    // The default is stored normalised; converting it gives the real-unit value that valueOf can
    // be compared with.
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

/** Pumps the message loop until the condition holds (or a generous bound passes). */
bool pumpUntil (const std::function<bool()>& condition)
{
    // At most 300 rounds; the final call decides the result, so a condition met on the last round
    // still counts.
    for (int i = 0; i < 300 && ! condition(); ++i)
        testing_support::pumpMessages (10);
    return condition();
}

juce::StringArray historyLabels (const TonvikAudioProcessor& p)
{
    juce::StringArray labels;
    // Entry labels in order, for comparing the whole history with one string array.
    for (const auto& entry : p.undoHistory.entries)
        labels.add (entry.label);
    return labels;
}

void finishRamp (TonvikAudioProcessor& p)
{
    // Ticks the ramp's timer by hand, at most 100 times, so tests read its end values without
    // waiting in real time.
    for (int step = 0; step < 100 && p.parameterRamp.isRunning(); ++step)
        p.parameterRamp.timerCallback();
}
} // namespace

class ProgramChangeLoading : public PresetFolderTest
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TonvikAudioProcessor>();
        testing_support::pumpMessages (10);   // the start-up job runs before the folder is laid out
        PresetFolderTest::SetUp();
    }

    void TearDown() override
    {
        // The processor goes first, before the folders it reads from are deleted.
        processor.reset();
        PresetFolderTest::TearDown();
    }

    /** Three presets whose list order (newest first) differs from their names' order. */
    void writeThreePresets()
    {
        // Writes a minimal preset whose parameters object holds the given raw JSON members.
        const auto preset = [this] (const char* file, const char* name, const char* created, const juce::String& parameters)
        {
            writeFile (presetsFolder().getChildFile (file),
                       juce::String ("{\"name\":\"") + name + "\",\"createdAt\":\"" + created + "\",\"parameters\":{" + parameters + "}}");
        };

        // Sorted newest first, positions are 0 Newest (b), 1 Middle (c), 2 Oldest (a), which is
        // neither file nor name order.
        preset ("a.json", "Oldest", "2024-01-01T00:00:00Z", "\"filterCutoff\":1000,\"osc2Detune\":-20");
        preset ("b.json", "Newest", "2026-01-01T00:00:00Z", "\"filterCutoff\":5000,\"osc2Detune\":30");
        // Middle holds a cutoff above the parameter's range and a key no parameter has.
        preset ("c.json", "Middle", "2025-01-01T00:00:00Z", "\"filterCutoff\":99999,\"noSuchParam\":3");
    }

    void sendProgramChanges (std::initializer_list<int> programs)
    {
        std::vector<testing_support::TimedMidi> events;
        int position = 0;
        for (const int program : programs)
            events.push_back ({ position += 16, juce::MidiMessage::programChange (1, program) });

        testing_support::renderOffline (*processor, events, 512);
    }

    std::unique_ptr<TonvikAudioProcessor> processor;
};

TEST_F (ProgramChangeLoading, AProgramNumberLoadsThePresetAtThatPosition)
{
    writeThreePresets();
    // Moved off its default so the test can see that loading resets a parameter the preset does
    // not name.
    testing_support::setParameter (processor->parameters, "osc1Spread", 25.0f);

    sendProgramChanges ({ 1 });
    // Each load adds two entries, a "pre-preset" snapshot followed by the preset's name.
    ASSERT_TRUE (pumpUntil ([this] { return processor->undoHistory.entries.size() == 2; }));

    EXPECT_EQ (historyLabels (*processor), (juce::StringArray { "pre-preset", "Middle" }));
    EXPECT_EQ (processor->currentPatch.label, "Middle");
    EXPECT_FLOAT_EQ (valueOf (*processor, "osc1Spread"), defaultOf (*processor, "osc1Spread"));   // not named: default at once
    // Middle names no osc2Detune, so it too returns to its default rather than keeping a value.
    EXPECT_FLOAT_EQ (valueOf (*processor, "osc2Detune"), defaultOf (*processor, "osc2Detune"));

    finishRamp (*processor);
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 20000.0f);   // clamped to its range
}

TEST_F (ProgramChangeLoading, ProgramZeroLoadsTheNewestOrTheNewestFavourite)
{
    writeThreePresets();

    sendProgramChanges ({ 0 });
    ASSERT_TRUE (pumpUntil ([this] { return processor->undoHistory.entries.size() == 2; }));
    finishRamp (*processor);
    EXPECT_EQ (processor->currentPatch.label, "Newest");
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 5000.0f);

    // With Oldest now a favourite, program 0 should pick it over the newer presets.
    ASSERT_TRUE (PresetStore::setFavorite (presetsFolder().getChildFile ("a.json"), true).wasOk());

    sendProgramChanges ({ 0 });
    // The second load adds its own pair, bringing the history to four entries.
    ASSERT_TRUE (pumpUntil ([this] { return processor->undoHistory.entries.size() == 4; }));
    finishRamp (*processor);
    EXPECT_EQ (processor->currentPatch.label, "Oldest");
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 1000.0f);
    EXPECT_FLOAT_EQ (valueOf (*processor, "osc2Detune"), -20.0f);
}

TEST_F (ProgramChangeLoading, TwoInOneBlockLoadBothInOrder)
{
    writeThreePresets();

    sendProgramChanges ({ 2, 0 });
    ASSERT_TRUE (pumpUntil ([this] { return processor->undoHistory.entries.size() == 4; }));

    EXPECT_EQ (historyLabels (*processor), (juce::StringArray { "pre-preset", "Oldest", "pre-preset", "Newest" }));
    // The cursor rests on the last entry, index 3.
    EXPECT_EQ (processor->undoHistory.cursor, 3);

    finishRamp (*processor);
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 5000.0f);   // the second preset is the ramp's target
    EXPECT_FLOAT_EQ (valueOf (*processor, "osc2Detune"), 30.0f);
}

TEST_F (ProgramChangeLoading, NumbersPastTheListAndUnloadablePresetsDoNothing)
{
    writeThreePresets();
    // The empty parameters object gives this listed preset no values to apply, and the next file
    // is not JSON at all.
    writeFile (presetsFolder().getChildFile ("d.json"), R"({"name":"Empty","createdAt":"2023-01-01T00:00:00Z","parameters":{}})");
    writeFile (presetsFolder().getChildFile ("e.json"), "corrupt");
    testing_support::setParameter (processor->parameters, "filterCutoff", 321.0f);

    // Positions 3 (no values) and 4 (corrupt) are listed but don't load; 5 and 127 are past the
    // list. The last change, handled after them in order, shows that they have all been handled.
    sendProgramChanges ({ 3, 4, 5, 127, 1 });
    // ">=" lets any stray extra entries through, so the exact label check below still catches
    // them.
    ASSERT_TRUE (pumpUntil ([this] { return processor->undoHistory.entries.size() >= 2; }));
    // Extra pumping gives any load still queued time to appear before the history is checked.
    testing_support::pumpMessages (30);

    EXPECT_EQ (historyLabels (*processor), (juce::StringArray { "pre-preset", "Middle" }));
    // The front entry is the snapshot taken just before Middle loaded, so the rejected changes
    // left the cutoff unchanged.
    EXPECT_FLOAT_EQ (processor->undoHistory.entries.front().values.at ("filterCutoff"), 321.0f);   // untouched before it
}

TEST_F (ProgramChangeLoading, AnEmptyFolderDoesNothing)
{
    testing_support::setParameter (processor->parameters, "filterCutoff", 321.0f);

    sendProgramChanges ({ 0, 1 });
    testing_support::pumpMessages (50);
    // Delivers anything still queued directly, so a pending number cannot slip past the checks
    // below.
    processor->programChanges.deliverPending();

    EXPECT_TRUE (processor->undoHistory.entries.empty());
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 321.0f);
    EXPECT_FALSE (processor->parameterRamp.isRunning());
}

TEST_F (ProgramChangeLoading, AChangeArrivingAfterThePluginHasGoneDoesNothing)
{
    writeThreePresets();
    // The weak reference reads null once the processor it points to is deleted.
    const juce::WeakReference<TonvikAudioProcessor> gone (processor.get());
    processor.reset();

    loadPresetForProgram (gone, 0);   // must not touch the deleted processor
    EXPECT_EQ (gone.get(), nullptr);
}
