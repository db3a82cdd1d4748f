// The program list a host sees: 128 programs named after the sorted preset list, host program
// requests that load on the message thread, and session reloads that keep the saved sound whatever
// order the host restores the state and selects the program in.

#include "PresetTestSupport.h"

#include "engine/HostState.h"
#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresetInstaller.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <functional>
#include <memory>
#include <thread>

using preset_tests::PresetFolderTest;

namespace
{
// Reads the parameter's plain value straight from its atomic, so it needs no message-thread turn.
// The id must name an existing parameter, because the returned pointer is dereferenced without a
// check.
float valueOf (TonvikAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Pumps the message loop 10 ms at a time until the condition holds or maxMs has passed, so the
// default allows at most 400 pumps. The condition is checked once more on return, so it still
// counts if it became true during the last pump.
bool pumpUntil (const std::function<bool()>& condition, int maxMs = 4000)
{
    for (int waited = 0; waited < maxMs && ! condition(); waited += 10)
        testing_support::pumpMessages (10);
    return condition();
}

// Ticks the ramp's timer by hand, at most 100 times and stopping as soon as it is no longer
// running. Tests can then read final values without waiting for the ramp in real time.
void finishRamp (TonvikAudioProcessor& p)
{
    for (int step = 0; step < 100 && p.parameterRamp.isRunning(); ++step)
        p.parameterRamp.timerCallback();
}

// Returns the same blob a host would store for the session, so it can be handed back through
// setStateInformation.
juce::MemoryBlock stateOf (TonvikAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

// Each test gets a processor built before the folder fixture runs, three presets written into the
// folder, and the program names refreshed from them.
class HostProgramListTest : public PresetFolderTest
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TonvikAudioProcessor>();
        testing_support::pumpMessages (10);   // the start-up job runs before the folder is laid out
        // Runs after the processor's start-up job has had its turn, so that job cannot lay out or
        // rewrite the folder this fixture builds.
        PresetFolderTest::SetUp();

        // A current marker: the start-up jobs of the processors made here install nothing.
        writeFile (presetsFolder().getChildFile (FactoryPresetInstaller::markerFileName), FactoryPresetInstaller::markerText);

        // Listed newest first: Newest (cutoff 5000), Middle (file name as its name), Oldest (1000).
        preset ("a.json", "\"name\":\"Oldest\",", "2024-01-01T00:00:00Z", 1000);
        preset ("b.json", "\"name\":\"Newest\",", "2026-01-01T00:00:00Z", 5000);
        // The name member is empty, so the program list falls back to the file name without its
        // extension. The first test expects "Middle File" in slot 1.
        preset ("Middle File.json", "\"name\":\"\",", "2025-01-01T00:00:00Z", 3000);
        // Called explicitly because the files were written after the processor existed. Otherwise
        // SetUp would have to wait for the folder watch to pick them up.
        processor->hostPrograms.refreshNames();
    }

    void TearDown() override
    {
        // The processor goes first, so nothing it owns is still using the preset folder when the
        // base fixture removes it.
        processor.reset();
        PresetFolderTest::TearDown();
    }

    // The nameMember text is pasted in verbatim and must carry its own trailing comma. For
    // example, cutoff 1000 with the fragment for Oldest gives
    // {"name":"Oldest","createdAt":"…","parameters":{"filterCutoff":1000}}.
    void preset (const char* file, const char* nameMember, const char* created, int cutoff)
    {
        writeFile (presetsFolder().getChildFile (file), juce::String ("{") + nameMember + "\"createdAt\":\"" + created
                                                            + "\",\"parameters\":{\"filterCutoff\":" + juce::String (cutoff) + "}}");
    }

    // Undo-history counts are cumulative over the processor's life. The tests expect two entries
    // per program load, so the first load waits for 2 and the second for 4.
    bool loaded (int expectedHistory) { return pumpUntil ([&] { return (int) processor->undoHistory.entries.size() >= expectedHistory; }); }

    std::unique_ptr<TonvikAudioProcessor> processor;
};

// The host always sees 128 slots, named newest first by createdAt. Slots with no preset behind
// them, and indices outside 0..127, still return a name that is not blank.
TEST_F (HostProgramListTest, AFixedListOf128NamedAfterTheSortedPresetsWithNoEmptyName)
{
    EXPECT_EQ (processor->getNumPrograms(), 128);
    EXPECT_EQ (processor->getProgramName (0), "Newest");
    EXPECT_EQ (processor->getProgramName (1), "Middle File") << "a preset with an empty name shows its file name";
    EXPECT_EQ (processor->getProgramName (2), "Oldest");

    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE (processor->getProgramName (i).trim().isNotEmpty()) << i;
    EXPECT_TRUE (processor->getProgramName (-1).isNotEmpty());
    EXPECT_TRUE (processor->getProgramName (128).isNotEmpty());

    // A preset saved later shows up without anyone asking: the message thread watches the folder.
    preset ("d.json", "\"name\":\"Brand New\",", "2027-01-01T00:00:00Z", 2000);
    // The new preset has the latest createdAt, so it takes slot 0 and pushes Oldest from slot 2 to
    // slot 3. The longer 5000 ms limit leaves room for the folder watch to notice the file.
    EXPECT_TRUE (pumpUntil ([this] { return processor->getProgramName (0) == "Brand New"; }, 5000));
    EXPECT_EQ (processor->getProgramName (3), "Oldest");
}

// The call is made inside a scope that counts allocations and locks, the way a host might call it
// from its audio thread. Both counts must be zero, so the request can only be recorded there.
TEST_F (HostProgramListTest, AProgramRequestIsOnlyRecordedAndLoadsOnTheMessageThread)
{
    {
        const testing_support::ScopedAudioThreadChecks checks;
        processor->setCurrentProgram (2);
        EXPECT_EQ (checks.result().allocations, 0);
        EXPECT_EQ (checks.result().locks, 0);
    }

    // The host is told the new program at once, even though the load itself has not run yet.
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_TRUE (processor->undoHistory.entries.empty()) << "nothing loads inside the host's call";

    // Slot 2 is Oldest in the newest-first order. Waiting for two history entries means the
    // message thread has applied it.
    ASSERT_TRUE (loaded (2));
    // A load ramps the parameters towards the preset, so the cutoff only reads 1000 once the ramp
    // is finished.
    finishRamp (*processor);
    EXPECT_EQ (processor->currentPatch.label, "Oldest");
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 1000.0f);

    // Past the end of the list: nothing happens.
    processor->setCurrentProgram (100);
    // This is a fixed wait rather than pumpUntil, because the test checks that nothing happens.
    // Slot 100 is a valid index among the 128 but has no preset, so the history stays at 2 and the
    // cutoff at 1000.
    testing_support::pumpMessages (200);
    EXPECT_EQ (processor->undoHistory.entries.size(), 2u);
    EXPECT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 1000.0f);
}

TEST_F (HostProgramListTest, TheHostStateCarriesTheCurrentProgram)
{
    processor->setCurrentProgram (1);
    ASSERT_TRUE (loaded (2));
    finishRamp (*processor);

    const auto block = stateOf (*processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The second argument is the number of programs, the exclusive upper bound for a valid result.
    EXPECT_EQ (HostState::readProgram (*xml, 128), 1);

    TonvikAudioProcessor other;
    // The fresh processor reports program 1 straight after the restore, with no message pumping in
    // between.
    other.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (other.getCurrentProgram(), 1);

    // Only whole decimal text from 0 to 127 is accepted. "128" equals the count and is refused, as
    // are negatives, words, empty text, fractions and a number past the int range, all of which
    // give -1.
    struct Case { const char* text; int program; };
    for (const auto& c : { Case { "5", 5 }, Case { "0", 0 }, Case { "127", 127 }, Case { "128", -1 }, Case { "-1", -1 },
                           Case { "abc", -1 }, Case { "", -1 }, Case { "3.5", -1 }, Case { "99999999999", -1 } })
    {
        juce::XmlElement root ("QX1");
        root.setAttribute (HostState::programAttribute, c.text);
        EXPECT_EQ (HostState::readProgram (root, 128), c.program) << c.text;
    }
    // An element with no program attribute at all also gives -1.
    EXPECT_EQ (HostState::readProgram (juce::XmlElement ("QX1"), 128), -1);
}

TEST_F (HostProgramListTest, ASessionReloadKeepsTheEditedSoundWhicheverOrderTheHostUses)
{
    // Slot 0 is Newest with cutoff 5000. The edit to 777 afterwards is what the saved session must
    // keep.
    processor->setCurrentProgram (0);
    ASSERT_TRUE (loaded (2));
    finishRamp (*processor);
    ASSERT_FLOAT_EQ (valueOf (*processor, "filterCutoff"), 5000.0f);

    testing_support::setParameter (processor->parameters, "filterCutoff", 777.0f);
    // The value is stored as read back rather than as 777, so the later comparisons can be exact
    // even if the parameter rounds what it is given.
    const auto edited = valueOf (*processor, "filterCutoff");
    ASSERT_NEAR (edited, 777.0f, 0.01f);
    const auto session = stateOf (*processor);

    struct Order
    {
        const char* what;
        std::function<void (TonvikAudioProcessor&)> reload;
    };

    const auto restore = [&session] (TonvikAudioProcessor& p) { p.setStateInformation (session.getData(), (int) session.getSize()); };

    // These are the three orders a host may use on reload. In each one, program 0 is selected
    // either before or after the state that already records program 0.
    const Order orders[] = {
        { "program before the state", [&] (TonvikAudioProcessor& p) { p.setCurrentProgram (0); restore (p); } },
        { "program after the state", [&] (TonvikAudioProcessor& p) { restore (p); p.setCurrentProgram (0); } },
        { "program after the state with a turn in between", [&] (TonvikAudioProcessor& p) { restore (p); testing_support::pumpMessages (100); p.setCurrentProgram (0); } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.what);
        // A fresh processor for each order, pumped 10 ms so its start-up job has run before the
        // host calls arrive.
        TonvikAudioProcessor reloaded;
        testing_support::pumpMessages (10);

        order.reload (reloaded);
        // The 300 ms pump gives any queued program load the chance to run before the values are
        // checked. finishRamp then settles any ramp that did start.
        testing_support::pumpMessages (300);
        finishRamp (reloaded);

        // The restored state must win over the program-0 preset in every order. The empty history
        // proves no load ran at all, not just that a load was later overwritten.
        EXPECT_EQ (valueOf (reloaded, "filterCutoff"), edited) << "the edited value, not the preset's 5000";
        EXPECT_TRUE (reloaded.undoHistory.entries.empty()) << "no preset was loaded";
        EXPECT_EQ (reloaded.getCurrentProgram(), 0);

        // Afterwards the host's program changes load presets again.
        reloaded.setCurrentProgram (2);
        // A program change after the reload must load again, giving two history entries.
        ASSERT_TRUE (pumpUntil ([&] { return reloaded.undoHistory.entries.size() == 2; }));
        finishRamp (reloaded);
        EXPECT_FLOAT_EQ (valueOf (reloaded, "filterCutoff"), 1000.0f);

        // Slot 0 is the program restored from the session, yet selecting it again still loads it
        // and brings the history to four.
        reloaded.setCurrentProgram (0);
        ASSERT_TRUE (pumpUntil ([&] { return reloaded.undoHistory.entries.size() == 4; }));
        finishRamp (reloaded);
        EXPECT_FLOAT_EQ (valueOf (reloaded, "filterCutoff"), 5000.0f);
    }
}

TEST_F (HostProgramListTest, AStateRestoredWhileAPresetMorphsInIsNotOverwrittenByTheRamp)
{
    // The session is captured before any preset has loaded, so it holds the edited cutoff of 777.
    testing_support::setParameter (processor->parameters, "filterCutoff", 777.0f);
    const auto edited = valueOf (*processor, "filterCutoff");
    const auto session = stateOf (*processor);

    processor->setCurrentProgram (0);
    ASSERT_TRUE (loaded (2));
    // The restore below lands while the preset-0 ramp towards 5000 is still moving.
    ASSERT_TRUE (processor->parameterRamp.isRunning());

    processor->setStateInformation (session.getData(), (int) session.getSize());
    // The 700 ms wait is long enough for the ramp to have finished, had the restore not stopped
    // it. The cutoff must still be the edited value.
    testing_support::pumpMessages (700);
    EXPECT_EQ (valueOf (*processor, "filterCutoff"), edited);

    // The same when the host restores from a thread of its own while the message thread morphs.
    processor->setCurrentProgram (2);
    // This is the second load, so the history total reaches four.
    ASSERT_TRUE (loaded (4));
    ASSERT_TRUE (processor->parameterRamp.isRunning());

    // Joining before pumping means the restore has fully returned before the message thread runs
    // again. Only then is the ramp checked to have stopped.
    std::thread hostThread ([&] { processor->setStateInformation (session.getData(), (int) session.getSize()); });
    hostThread.join();
    testing_support::pumpMessages (700);
    EXPECT_EQ (valueOf (*processor, "filterCutoff"), edited);
    EXPECT_FALSE (processor->parameterRamp.isRunning());
}
