// MIDI learn: arming, learning, applying, clearing and restoring controller bindings.

#include "engine/MidiLearnBindings.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;
using Binding = MidiLearnBindings::Binding;

namespace
{
float rawValue (TonvikAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** One step of a case: arm, a controller message, clear, or a restore of whole bindings. */
struct Step
{
    enum Kind { arm, controller, clear, restore } kind;
    juce::String parameterID {};
    int number = 0;
    int value = 0;
    std::vector<Binding> bindings {};
};

Step armStep (const char* id) { return { Step::arm, id }; }
Step cc (int number, int value) { return { Step::controller, {}, number, value }; }
Step clearStep (const char* id) { return { Step::clear, id }; }
Step restoreStep (std::vector<Binding> b) { return { Step::restore, {}, 0, 0, std::move (b) }; }

/**
    Runs the steps against a processor's bindings; between controller messages the message thread
    completes a pending learn, as its timer does.
*/
void runSteps (TonvikAudioProcessor& p, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        switch (s.kind)
        {
            case Step::arm:        p.midiLearn.arm (s.parameterID); break;
            case Step::controller: p.midiLearn.handleController (s.number, s.value); p.midiLearn.completePendingLearn(); break;
            case Step::clear:      p.midiLearn.clearParameter (s.parameterID); break;
            case Step::restore:    p.midiLearn.replaceBindings (s.bindings); break;
        }
    }
}
} // namespace

TEST (MidiLearnBindings, LearningApplyingAndClearing)
{
    struct Expected
    {
        const char* id;
        float plainValue;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<Binding> bindings;
        std::vector<Expected> values;
    };

    const float cutoffDefault = 3200.0f, resoDefault = 0.2f;

    const Case cases[] = {
        { "the learning message binds but does not move the parameter",
          { armStep ("filterCutoff"), cc (74, 100) }, { { 74, "filterCutoff" } }, { { "filterCutoff", cutoffDefault } } },
        { "the next message of the controller sets the normalised value",
          { armStep ("filterCutoff"), cc (74, 100), cc (74, 127) }, { { 74, "filterCutoff" } }, { { "filterCutoff", 20000.0f } } },
        { "learning removes the parameter's and the controller's old bindings",
          { restoreStep ({ { 1, "filterCutoff" }, { 74, "filterReso" } }), armStep ("filterCutoff"), cc (74, 5) },
          { { 74, "filterCutoff" } }, { { "filterCutoff", cutoffDefault }, { "filterReso", resoDefault } } },
        { "value 64 is 64/127, not one half",
          { restoreStep ({ { 20, "filterReso" } }), cc (20, 64) }, { { 20, "filterReso" } }, { { "filterReso", 64.0f / 127.0f } } },
        { "value 0 reaches the bottom of the range",
          { restoreStep ({ { 20, "filterCutoff" } }), cc (20, 0) }, { { 20, "filterCutoff" } }, { { "filterCutoff", 20.0f } } },
        { "a choice parameter steps through its entries",
          { restoreStep ({ { 21, "arpMode" } }), cc (21, 64) }, { { 21, "arpMode" } }, { { "arpMode", 2.0f } } },
        { "a switch turns on and off",
          { restoreStep ({ { 22, "arpEnabled" }, { 23, "seqEnabled" } }), cc (22, 127), cc (23, 127), cc (23, 20) },
          { { 22, "arpEnabled" }, { 23, "seqEnabled" } }, { { "arpEnabled", 1.0f }, { "seqEnabled", 0.0f } } },
        { "controllers 120 and 123 never bind",
          { armStep ("filterCutoff"), cc (120, 0), cc (123, 0) }, {}, {} },
        { "controllers 120 and 123 never reach bound parameters",
          { restoreStep ({ { 120, "filterCutoff" }, { 123, "filterReso" } }), cc (120, 127), cc (123, 127) },
          { { 120, "filterCutoff" }, { 123, "filterReso" } }, { { "filterCutoff", cutoffDefault }, { "filterReso", resoDefault } } },
        { "numbers outside 0..127 are ignored",
          { armStep ("filterCutoff"), cc (-1, 10), cc (128, 10) }, {}, {} },
        { "an unbound controller changes nothing",
          { restoreStep ({ { 7, "filterReso" } }), cc (8, 127) }, { { 7, "filterReso" } }, { { "filterReso", resoDefault } } },
        { "a binding that names no parameter changes nothing",
          { restoreStep ({ { 12, "noSuchParameter" } }), cc (12, 127) }, { { 12, "noSuchParameter" } }, {} },
        { "clearing a parameter without a binding changes nothing",
          { restoreStep ({ { 7, "filterReso" } }), clearStep ("filterCutoff") }, { { 7, "filterReso" } }, {} },
        { "clearing removes every binding of the parameter",
          { restoreStep ({ { 3, "filterReso" }, { 9, "filterReso" }, { 4, "filterCutoff" } }), clearStep ("filterReso") },
          { { 4, "filterCutoff" } }, {} },
        { "arming a second parameter before a controller replaces the first",
          { armStep ("filterCutoff"), armStep ("filterReso"), cc (10, 3) }, { { 10, "filterReso" } }, { { "filterReso", resoDefault } } },
        { "a controller learned again moves to the new parameter",
          { restoreStep ({ { 10, "filterReso" } }), armStep ("filterCutoff"), cc (10, 90), cc (10, 127) },
          { { 10, "filterCutoff" } }, { { "filterCutoff", 20000.0f }, { "filterReso", resoDefault } } },
        { "restored controllers bound to one parameter all work",
          { restoreStep ({ { 3, "filterReso" }, { 9, "filterReso" } }), cc (3, 127), cc (9, 0) },
          { { 3, "filterReso" }, { 9, "filterReso" } }, { { "filterReso", 0.0f } } },
        { "a restore skips numbers outside 0..127 and empty identifiers; a later pair replaces an earlier one",
          { restoreStep ({ { 128, "filterCutoff" }, { -1, "filterReso" }, { 5, "" }, { 6, "filterReso" }, { 6, "filterCutoff" } }) },
          { { 6, "filterCutoff" } }, {} },
        { "a restore replaces every binding",
          { restoreStep ({ { 1, "filterCutoff" } }), restoreStep ({ { 2, "filterReso" } }) }, { { 2, "filterReso" } }, {} },
    };

    for (const auto& c : cases)
    {
        TonvikAudioProcessor p;
        runSteps (p, c.steps);
        EXPECT_EQ (p.midiLearn.getBindings(), c.bindings) << c.name;
        for (const auto& e : c.values)
            EXPECT_NEAR (rawValue (p, e.id), e.plainValue, 1.0e-4f * std::max (1.0f, std::abs (e.plainValue))) << c.name << ": " << e.id;
    }
}

TEST (MidiLearnBindings, ControllerForReportsTheBoundControllerOrMinusOne)
{
    TonvikAudioProcessor p;
    EXPECT_EQ (p.midiLearn.controllerFor ("filterCutoff"), -1);

    p.midiLearn.replaceBindings ({ { 40, "filterReso" }, { 9, "filterReso" }, { 74, "filterCutoff" } });
    EXPECT_EQ (p.midiLearn.controllerFor ("filterCutoff"), 74);
    EXPECT_EQ (p.midiLearn.controllerFor ("filterReso"), 9);
    EXPECT_EQ (p.midiLearn.controllerFor ("filtercutoff"), -1);   // identifiers compare with case

    p.midiLearn.clearParameter ("filterCutoff");
    EXPECT_EQ (p.midiLearn.controllerFor ("filterCutoff"), -1);
}

TEST (MidiLearnBindings, ALearnedControllerIsBoundOnTheMessageThread)
{
    TonvikAudioProcessor p;
    p.midiLearn.arm ("filterReso");
    EXPECT_TRUE (p.midiLearn.isArmed());

    // The audio thread only hands the number over; until the message thread binds it, further
    // messages of that controller move nothing.
    std::thread audio ([&] {
        p.midiLearn.handleController (30, 100);
        p.midiLearn.handleController (30, 127);
    });
    audio.join();
    EXPECT_FLOAT_EQ (rawValue (p, "filterReso"), 0.2f);

    for (int i = 0; i < 50 && p.midiLearn.isArmed(); ++i)
        pumpMessages (10);

    EXPECT_FALSE (p.midiLearn.isArmed());
    EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 30, "filterReso" } }));

    p.midiLearn.handleController (30, 127);
    EXPECT_FLOAT_EQ (rawValue (p, "filterReso"), 1.0f);
}

TEST (MidiLearnBindings, AControllerLearnedBeforeReArmingBelongsToTheFirstParameter)
{
    TonvikAudioProcessor p;
    p.midiLearn.arm ("filterCutoff");
    p.midiLearn.handleController (11, 5);   // learned for filterCutoff, not yet bound
    p.midiLearn.arm ("filterReso");         // stays armed for the next message

    EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 11, "filterCutoff" } }));
    EXPECT_TRUE (p.midiLearn.isArmed());

    p.midiLearn.handleController (12, 5);
    p.midiLearn.completePendingLearn();
    EXPECT_EQ (p.midiLearn.getBindings(), (std::vector<Binding> { { 11, "filterCutoff" }, { 12, "filterReso" } }));
}

TEST (MidiLearnBindings, AnAppliedControllerIsOneChangeGestureForTheHost)
{
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { entries.add ("value " + juce::String (v, 4)); }
        void parameterGestureChanged (int, bool starting) override { entries.add (starting ? "begin" : "end"); }
        juce::StringArray entries;
    } log;

    TonvikAudioProcessor p;
    p.midiLearn.replaceBindings ({ { 5, "filterReso" } });
    auto* reso = p.parameters.getParameter ("filterReso");
    reso->addListener (&log);
    p.midiLearn.handleController (5, 127);
    reso->removeListener (&log);

    EXPECT_EQ (log.entries, (juce::StringArray { "begin", "value 1.0000", "end" }));
}

TEST (MidiLearnBindings, BlockRenderingFeedsControllersButNot120And123)
{
    TonvikAudioProcessor p;
    p.midiLearn.replaceBindings ({ { 120, "filterReso" }, { 123, "filterCutoff" }, { 1, "fxReverbMix" } });

    const std::vector<TimedMidi> midi {
        { 10, juce::MidiMessage::controllerEvent (1, 120, 127) },
        { 20, juce::MidiMessage::controllerEvent (1, 123, 127) },
        { 30, juce::MidiMessage::controllerEvent (3, 1, 127) },   // the mod wheel also reaches MIDI learn
    };
    RenderSettings settings;
    settings.blockSize = 128;
    renderOffline (p, midi, 256, settings);

    EXPECT_FLOAT_EQ (rawValue (p, "filterReso"), 0.2f);
    EXPECT_FLOAT_EQ (rawValue (p, "filterCutoff"), 3200.0f);
    EXPECT_FLOAT_EQ (rawValue (p, "fxReverbMix"), 1.0f);
}

TEST (MidiLearnBindings, TheAudioThreadNeverAllocatesOrBlocksOnTheBindings)
{
    TonvikAudioProcessor p;
    p.midiLearn.replaceBindings ({ { 20, "filterReso" }, { 21, "macroSpace" } });
    p.midiLearn.arm ("filterCutoff");

    // Learning, unbound controllers and the ignored numbers: no allocation and no blocking lock at all.
    {
        ScopedAudioThreadChecks checks;
        p.midiLearn.handleController (74, 10);   // learned, handed to the message thread
        p.midiLearn.handleController (74, 20);   // being bound: skipped
        for (int cc : { 2, 3, 120, 123, 127 })
            p.midiLearn.handleController (cc, 64);
        const auto r = checks.result();
        EXPECT_EQ (r.allocations, 0);
        EXPECT_EQ (r.locks, 0);
    }
    EXPECT_TRUE (p.midiLearn.completePendingLearn());

    // Applying bound controllers (a macro among them, which writes its targets): no allocation. The
    // host notification itself takes the framework's listener locks; the bindings' lock is only tried.
    {
        ScopedAudioThreadChecks checks;
        for (int value = 0; value < 128; ++value)
            for (int cc : { 20, 21, 74 })
                p.midiLearn.handleController (cc, value);
        EXPECT_EQ (checks.result().allocations, 0);
    }
    EXPECT_FLOAT_EQ (rawValue (p, "fxDelayMix"), 0.6f);
}

TEST (MidiLearnBindings, ALearnedControllerMovesTheSoundFromItsOwnSample)
{
    // The controller lands at sample 300 of a 512-sample block: the render must be the one where a block
    // begins right there (any block size renders alike when nothing moves inside a block).
    const auto render = [] (int blockSize, bool sendController)
    {
        TonvikAudioProcessor p;
        p.midiLearn.replaceBindings ({ { 30, "filterCutoff" } });
        std::vector<TimedMidi> midi { { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) } };
        if (sendController)
            midi.push_back ({ 300, juce::MidiMessage::controllerEvent (1, 30, 20) });
        RenderSettings settings;
        settings.blockSize = blockSize;
        return renderOffline (p, midi, 1024, settings);
    };

    const auto inside = render (512, true);
    const auto atABlockStart = render (300, true);
    const auto without = render (512, false);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 1024; ++s)
            ASSERT_EQ (inside.getSample (ch, s), atABlockStart.getSample (ch, s)) << "channel " << ch << ", sample " << s;

    // and it did move the sound, from sample 300 on
    EXPECT_EQ (peakOf (without, 0, 300), peakOf (inside, 0, 300));
    EXPECT_NE (without.getSample (0, 320), inside.getSample (0, 320));
}

TEST (MidiLearnBindings, TheLastValueOfASweepIsKeptWhileTheMessageThreadReadsTheBindings)
{
    // The editor's badge refresh takes the bindings' lock on the message thread many times a second;
    // a controller message arriving meanwhile must still set its parameter, so that after a sweep
    // the parameter sits where the hardware knob stopped.
    TonvikAudioProcessor p;
    p.midiLearn.replaceBindings ({ { 20, "filterReso" } });
    auto* reso = p.parameters.getParameter ("filterReso");

    std::atomic<bool> stop { false };
    std::thread badges ([&] {
        while (! stop.load())
        {
            p.midiLearn.controllerFor ("filterReso");
            p.midiLearn.getBindings();
        }
    });

    int missed = 0;
    for (int sweep = 0; sweep < 3000; ++sweep)
    {
        const int last = (sweep * 37) % 128;
        for (int value = std::max (0, last - 8); value <= last; ++value)
            p.midiLearn.handleController (20, value);
        missed += reso->getValue() == (float) last / 127.0f ? 0 : 1;
    }

    stop = true;
    badges.join();
    EXPECT_EQ (missed, 0);
}

TEST (MidiLearnBindings, MessagesWhileTheBindingIsBeingMadeLeaveTheirLatestValue)
{
    // The first message learns (its value is not applied); the controller's further messages before
    // the message thread has made the binding are the next messages: the latest of them is applied
    // at the next block once the binding exists.
    TonvikAudioProcessor p;
    p.midiLearn.arm ("filterReso");

    RenderSettings settings;
    settings.blockSize = 128;
    renderOffline (p, { { 0, juce::MidiMessage::controllerEvent (1, 21, 10) },
                        { 10, juce::MidiMessage::controllerEvent (1, 21, 50) },
                        { 20, juce::MidiMessage::controllerEvent (1, 21, 90) } }, 128, settings);
    EXPECT_FLOAT_EQ (rawValue (p, "filterReso"), 0.2f);   // nothing bound yet: nothing moved

    ASSERT_TRUE (p.midiLearn.completePendingLearn());
    settings.prepare = false;
    renderOffline (p, {}, 128, settings);
    EXPECT_EQ (p.parameters.getParameter ("filterReso")->getValue(), 90.0f / 127.0f);

    // Held values are applied once: a later message of the controller wins.
    renderOffline (p, { { 5, juce::MidiMessage::controllerEvent (1, 21, 127) } }, 128, settings);
    renderOffline (p, {}, 128, settings);
    EXPECT_EQ (p.parameters.getParameter ("filterReso")->getValue(), 1.0f);
}
