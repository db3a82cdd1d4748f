// The processor's construction, bus layout, preparation and lifetime across instances.

#include "engine/PluginShuttingDown.h"
#include "engine/TonvikAudioProcessor.h"
#include "presets/PresetStore.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

// Checks the processor's fixed answers to host queries, that it accepts a single mono or stereo
// output bus and refuses the wider layouts tried, that each of its programs has a name, and that
// the editor has a fixed size. It also checks that construction creates the presets folder and
// defers exactly one startup job to the message loop, and that the global shutdown flag follows
// how many instances are alive. Most tests end with pumpMessages, so jobs posted by the processors
// they built run within the same test.
TEST (ProcessorLifecycle, BusLayoutsAndFixedProperties)
{
    TonvikAudioProcessor p;
    EXPECT_EQ (p.getName(), "VE-1");
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 128) << "a fixed program list, so hosts can send program changes";
    EXPECT_EQ (p.getBusCount (true), 0);
    // ASSERT rather than EXPECT, because the next line dereferences getBus (false, 0), which would
    // be null if there were no output bus.
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);

    // Each layout is paired with whether it must be accepted: mono and stereo are accepted, and
    // the two layouts with more than two channels that are tried here are refused.
    for (const auto& [set, ok] : { std::pair { juce::AudioChannelSet::mono(), true },
                                   std::pair { juce::AudioChannelSet::stereo(), true },
                                   std::pair { juce::AudioChannelSet::create5point1(), false },
                                   std::pair { juce::AudioChannelSet::quadraphonic(), false } })
    {
        // Only an output bus is added and the input buses stay empty, which matches the zero input
        // buses checked above.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), ok) << set.getDescription();
    }
}

TEST (ProcessorLifecycle, EveryProgramHasAName)
{
    // The VST3 wrapper publishes the programs as a list, and a validator rejects a program without a name.
    TonvikAudioProcessor p;
    // Without this assert, a processor with no programs would pass, because the loop below would
    // check nothing.
    ASSERT_GE (p.getNumPrograms(), 1);
    for (int i = 0; i < p.getNumPrograms(); ++i)
        EXPECT_TRUE (p.getProgramName (i).trim().isNotEmpty()) << "program " << i;
}

TEST (ProcessorLifecycle, ConstructionCreatesThePresetsFolderAndPostsOneStartupJob)
{
    const auto folder = PresetStore::getPresetsDirectory();
    // A default File means no location was found, so the path checks below would be meaningless.
    ASSERT_NE (folder, juce::File());
    EXPECT_TRUE (folder.getFullPathName().endsWith ("VORN AUDIO/VE-1/Presets"));

    TonvikAudioProcessor p;
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (p.startupJobRuns.load(), 0) << "the constructor itself runs no job";
    // Pumping runs the job the constructor posted, and a count of exactly 1 shows that each
    // instance posts one job.
    pumpMessages();
    EXPECT_EQ (p.startupJobRuns.load(), 1);
}

TEST (ProcessorLifecycle, StartupJobOfADestroyedProcessorDoesNothing)
{
    auto survivor = std::make_unique<TonvikAudioProcessor>();
    // The survivor's own job runs here, so its count is already 1 before the short-lived instance
    // exists.
    pumpMessages();

    {
        TonvikAudioProcessor gone;   // posts its job, then is destroyed before the job runs
    }
    pumpMessages();
    // The count is still 1 after the second pump, so the job left behind by the destroyed instance
    // added nothing to the survivor.
    EXPECT_EQ (survivor->startupJobRuns.load(), 1);
}

TEST (ProcessorLifecycle, ShuttingDownMeansNoProcessorIsLeft)
{
    // Every earlier test has destroyed its instances by now, so the flag reads true with none
    // alive.
    EXPECT_TRUE (pluginShuttingDown.load());
    {
        TonvikAudioProcessor a;
        auto b = std::make_unique<TonvikAudioProcessor>();
        EXPECT_FALSE (pluginShuttingDown.load());
        // liveCount rises with each constructed instance and falls with each destroyed one.
        EXPECT_EQ (pluginShuttingDown.liveCount(), 2);

        b.reset();   // closing one instance leaves the other's workers running
        EXPECT_FALSE (pluginShuttingDown.load());
    }
    // Leaving the scope destroys a, the last live instance, so the flag turns true again.
    EXPECT_TRUE (pluginShuttingDown.load());

    TonvikAudioProcessor again;
    // The flag goes back to false once a new instance exists, so shutdown can be undone.
    EXPECT_FALSE (pluginShuttingDown.load());
    pumpMessages();
}

TEST (ProcessorLifecycle, PrepareAcceptsAnySampleRateAndRendersSilenceWithoutNotes)
{
    // The rates include 1, 0 and a negative value, and each must still produce finite output.
    for (double rate : { 44100.0, 48000.0, 96000.0, 1.0, 0.0, -5.0 })
    {
        TonvikAudioProcessor p;
        RenderSettings s;
        s.sampleRate = rate;
        s.blockSize = 256;
        const auto out = renderOffline (p, {}, 1024, s);
        EXPECT_TRUE (allFinite (out)) << rate;
        // With no notes the peak must be exactly 0.0f, not merely small.
        EXPECT_EQ (peakOf (out), 0.0f) << rate;
        // The host's order is followed here: prepare and render first, then releaseResources.
        p.releaseResources();
    }
    pumpMessages();
}

TEST (ProcessorLifecycle, EditorIsTheFixedSizeWindow)
{
    TonvikAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 296);
    // The editor is destroyed before the processor it was created from goes out of scope, and
    // before the pump.
    editor.reset();
    pumpMessages();
}
