// A soak of many plug-in instances in one process, as a busy session in a DAW runs them.
//
//   ve1_soak [--minutes M | --seconds S] [--instances N] [--seed X] [--churn-seconds C] [--speed F]
//            [--malloc-arenas A] [--no-editors | --windowless-editors | --shared-display]
//
// N processors (default 8) each render on an audio thread of their own at 48 kHz in 256-sample blocks
// (paced at F times real time, default 1; F = 0 renders as fast as it can), playing random MIDI (notes,
// controllers, pitch bend, pressure, program changes) with random host automation from the audio thread,
// while the message thread moves parameters with gestures, copies host state between instances, selects
// host programs, steps undo and redo, asks for generations, refinements and credit balances, opens and
// closes editors and starts sign-ins in them. Every C seconds (default 3) one instance is destroyed, with
// its generation and credits requests still in flight, and a new one takes its place.
//
// The vendor service is the tests' fake, a local HTTP server on 127.0.0.1: no other address is contacted,
// and a recording launcher stands in for the browser. The run works in a temporary home folder.
//
// Every minute and at the end it prints one line: elapsed time, resident memory, threads alive,
// instances created and destroyed, requests the service received, and non-finite output samples. The
// memory is read with every editor closed and the allocator's free pages returned, in a process limited
// to A malloc arenas (default 1; 0 leaves glibc's choice), so that it follows the memory in use.
// Then it lets every request finish, closes every editor and checks:
//   - for runs of 2 minutes or more, the resident memory at the end is within 5 % of that after the first minute;
//   - the threads alive are as many as at the start with the same number of live instances;
//   - no output sample was NaN or infinite.
// Exit code 0 when every check passes, 1 on a failed check, 2 on a usage or set-up error.
//
// Editors open as desktop windows when there is an X display (it needs a window manager: scripts/soak.sh
// starts a private Xvfb with one when there is no display), else without a window. --shared-display is
// for a display that tests share: at most one window at a time, only while the tests' desktop lock is
// free and only where a window manager is known to run (VE1_TEST_DESKTOP_WINDOWS), else without a window.

#include "cloud/AICloudClient.h"
#include "cloud/OpenExternalUrl.h"
#include "cloud/PatchExchangeFormat.h"
#include "cloud/QX1AccountClient.h"
#include "cloud/ServiceConfig.h"
#include "cloud/ServiceRequestRegistry.h"
#include "editor/AccountLoginDialog.h"
#include "editor/TonvikAudioProcessorEditor.h"
#include "engine/PatchSnapshot.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/FakeVendorService.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

//==============================================================================
struct Options
{
    double seconds = 600.0;
    int instances = 8;
    std::uint64_t seed = 1;
    double churnSeconds = 3.0;
    double speed = 1.0;
    int mallocArenas = 1;

    enum class Editors { windows, windowless, sharedDisplay, none };
    Editors editors = Editors::windows;
};

void printUsage()
{
    std::cerr << "usage: ve1_soak [--minutes M | --seconds S] [--instances N] [--seed X] [--churn-seconds C]\n"
                 "                [--speed F] [--malloc-arenas A] [--no-editors | --windowless-editors | --shared-display]\n";
}

bool parseOptions (int argc, char* argv[], Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = [&] (double low, double high, double& out)
        {
            if (! hasValue)
                return false;
            char* end = nullptr;
            const double v = std::strtod (argv[++i], &end);
            if (end == argv[i] || *end != 0 || ! std::isfinite (v) || v < low || v > high)
                return false;
            out = v;
            return true;
        };

        double v = 0.0;
        if (arg == "--minutes" && number (0.01, 24.0 * 60.0, v))         o.seconds = v * 60.0;
        else if (arg == "--seconds" && number (1.0, 86400.0, v))         o.seconds = v;
        else if (arg == "--instances" && number (1.0, 64.0, v))          o.instances = (int) v;
        else if (arg == "--seed" && number (0.0, 1.0e15, v))             o.seed = (std::uint64_t) v;
        else if (arg == "--churn-seconds" && number (0.2, 3600.0, v))    o.churnSeconds = v;
        else if (arg == "--speed" && number (0.0, 100.0, v))             o.speed = v;
        else if (arg == "--malloc-arenas" && number (0.0, 1024.0, v))    o.mallocArenas = (int) v;
        else if (arg == "--no-editors")                                  o.editors = Options::Editors::none;
        else if (arg == "--windowless-editors")                          o.editors = Options::Editors::windowless;
        else if (arg == "--shared-display")                              o.editors = Options::Editors::sharedDisplay;
        else
            return false;
    }
    return true;
}

//==============================================================================
/** A field of /proc/self/status ("VmRSS", "Threads"), as its first number; -1 where there is none. */
long procStatusField (const char* name)
{
    std::FILE* f = std::fopen ("/proc/self/status", "r");
    if (f == nullptr)
        return -1;

    char line[256];
    long value = -1;
    const auto nameLength = std::strlen (name);
    while (std::fgets (line, sizeof (line), f) != nullptr)
        if (std::strncmp (line, name, nameLength) == 0 && line[nameLength] == ':')
        {
            value = std::strtol (line + nameLength + 1, nullptr, 10);
            break;
        }
    std::fclose (f);
    return value;
}

long residentKiB()  { return procStatusField ("VmRSS"); }

/** Bytes the allocator has handed out and not had back (glibc; -1 elsewhere): unlike the resident
    memory, free but unreturned pages do not count, so it tells a leak from fragmentation. */
double heapInUseMiB()
{
   #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
   #else
    return -1.0;
   #endif
}
long threadsAlive() { return procStatusField ("Threads"); }

//==============================================================================
/** A play head that reports a running transport at 120 BPM, advanced by the audio thread. */
class SoakPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto samples = position.load (std::memory_order_relaxed);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / sampleRate);
        info.setBpm (120.0);
        info.setPpqPosition ((double) samples / sampleRate * 2.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    std::atomic<juce::int64> position { 0 };
};

/**
    One instance's audio thread: builds each block's MIDI and host automation from its own seeded
    generator, renders under the processor's callback lock as a host does, and counts non-finite samples.
*/
class AudioRunner
{
public:
    AudioRunner (TonvikAudioProcessor& p, std::uint64_t seed, double speedFactor, std::atomic<juce::int64>& nonFiniteCount)
        : processor (p), rng (seed), speed (speedFactor), nonFinite (nonFiniteCount)
    {
        for (auto* param : processor.getParameters())
            if (param->isAutomatable())
                automatable.push_back (param);

        processor.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
    }

    ~AudioRunner()
    {
        running.store (false);
        thread.join();
        processor.setPlayHead (nullptr);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);

        const auto blockDuration = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (speed > 0.0 ? blockSize / sampleRate / speed : 0.0));
        auto due = Clock::now();

        while (running.load (std::memory_order_relaxed))
        {
            midi.clear();
            makeMidi (midi);
            automate();

            buffer.clear();
            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                if (! processor.isSuspended())
                    processor.processBlock (buffer, midi);
            }

            juce::int64 bad = 0;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float* s = buffer.getReadPointer (ch);
                for (int i = 0; i < blockSize; ++i)
                    bad += std::isfinite (s[i]) ? 0 : 1;
            }
            if (bad != 0)
                nonFinite.fetch_add (bad);

            playHead.position.fetch_add (blockSize, std::memory_order_relaxed);

            if (speed > 0.0)
            {
                due += blockDuration;
                const auto now = Clock::now();
                if (now < due)
                    std::this_thread::sleep_until (due);
                else if (now - due > std::chrono::seconds (1))
                    due = now;   // fell far behind (a loaded machine): do not try to catch up
            }
        }
    }

    int randomInt (int low, int highInclusive) { return std::uniform_int_distribution<int> (low, highInclusive) (rng); }
    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; }

    void makeMidi (juce::MidiBuffer& midi)
    {
        // Mostly channel 1, sometimes any other (the MPE member channels when MPE is on).
        auto channel = [this] { return chance (0.8) ? 1 : randomInt (1, 16); };
        auto at = [this] { return randomInt (0, blockSize - 1); };

        if (chance (0.25))
        {
            const int note = randomInt (24, 108);
            const int ch = channel();
            midi.addEvent (juce::MidiMessage::noteOn (ch, note, (juce::uint8) randomInt (1, 127)), at());
            held.push_back ({ ch, note });
        }

        if (! held.empty() && (chance (0.22) || held.size() > 24))
        {
            const auto index = (size_t) randomInt (0, (int) held.size() - 1);
            const auto [ch, note] = held[index];
            held.erase (held.begin() + (std::ptrdiff_t) index);
            midi.addEvent (juce::MidiMessage::noteOff (ch, note, (juce::uint8) randomInt (0, 127)), at());
        }

        if (chance (0.08))
        {
            static constexpr int common[] = { 1, 2, 7, 10, 11, 64, 71, 74, 120, 121, 123 };
            const int controller = chance (0.6) ? common[randomInt (0, (int) std::size (common) - 1)] : randomInt (0, 127);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel(), controller, randomInt (0, 127)), at());
            if (controller == 120 || controller == 123)
                held.clear();
        }

        if (chance (0.06))
            midi.addEvent (juce::MidiMessage::pitchWheel (channel(), randomInt (0, 16383)), at());

        if (chance (0.03))
            midi.addEvent (juce::MidiMessage::channelPressureChange (channel(), randomInt (0, 127)), at());

        if (chance (0.02) && ! held.empty())
            midi.addEvent (juce::MidiMessage::aftertouchChange (held.front().first, held.front().second, randomInt (0, 127)), at());

        // About one program change per 15 s of audio.
        if (chance (256.0 / sampleRate / 15.0))
            midi.addEvent (juce::MidiMessage::programChange (channel(), randomInt (0, 127)), at());
    }

    void automate()
    {
        // Host automation arrives on the audio thread before the block, as the VST3 wrapper delivers it.
        if (automatable.empty() || ! chance (0.3))
            return;

        for (int n = randomInt (1, 3); --n >= 0;)
        {
            auto* param = automatable[(size_t) randomInt (0, (int) automatable.size() - 1)];
            const float v = std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
            param->setValue (v);
            param->sendValueChangedMessageToListeners (v);
        }
    }

    TonvikAudioProcessor& processor;
    std::mt19937_64 rng;
    const double speed;
    std::atomic<juce::int64>& nonFinite;
    std::vector<juce::AudioProcessorParameter*> automatable;
    std::vector<std::pair<int, int>> held;
    SoakPlayHead playHead;
    std::atomic<bool> running { true };
    std::thread thread;
};

//==============================================================================
struct Instance
{
    int number = 0;
    std::unique_ptr<TonvikAudioProcessor> processor;
    std::unique_ptr<AudioRunner> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool editorHasWindow = false;
    Clock::time_point editorOpenedAt;
};

/** The tests' desktop lock (tests that press into their windows hold it), taken without waiting. */
class SharedDesktop
{
public:
    bool tryEnter()
    {
        if (! held)
            held = lock.enter (0);
        return held;
    }

    void exit()
    {
        if (held)
            lock.exit();
        held = false;
    }

private:
    juce::InterProcessLock lock { "VE1Tests_DesktopWindows" };
    bool held = false;
};

//==============================================================================
class Soak
{
public:
    Soak (const Options& o, testing_support::FakeVendorService& service)
        : options (o), fake (service), rng (o.seed)
    {
        const bool display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
        if (options.editors == Options::Editors::windows && ! display)
        {
            std::cout << "no X display: editors open without a window (scripts/soak.sh starts a private display)\n";
            options.editors = Options::Editors::windowless;
        }
        if (options.editors == Options::Editors::sharedDisplay
            && (! display || juce::SystemStats::getEnvironmentVariable ("VE1_TEST_DESKTOP_WINDOWS", {}).isEmpty()))
            options.editors = Options::Editors::windowless;
    }

    int run()
    {
        scriptReplies();

        for (int i = 0; i < options.instances; ++i)
            createInstance();

        warmUp();
        const long startThreads = threadsAlive();
        std::cout << "start: " << options.instances << " instances, " << startThreads << " threads, "
                  << residentKiB() / 1024 << " MiB resident; seed " << options.seed << ", "
                  << options.seconds << " s, a new instance every " << options.churnSeconds << " s, editors "
                  << editorModeName() << ", malloc arenas " << (options.mallocArenas > 0 ? juce::String (options.mallocArenas) : juce::String ("as glibc chooses"))
                  << "\n" << std::flush;

        started = Clock::now();
        auto last = started;
        int minutesPrinted = 0;
        long firstMinuteRss = -1;
        double nextChurn = options.churnSeconds;
        double victimRequestsAt = -1.0;
        double nextRescript = 2.0, nextForget = 5.0;

        for (;;)
        {
            timed ("the message loop (timers, repaints, posted results)",
                   [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); });

            const auto now = Clock::now();
            const double t = seconds (now - started);
            const double dt = seconds (now - last);
            last = now;

            if (t >= options.seconds)
                break;

            randomActions (dt);

            // The instance to go next gets a generation and a credits request shortly before it goes.
            if (victimRequestsAt < 0.0)
            {
                victim = randomIndex();
                victimRequestsAt = nextChurn - uniform (0.05, 0.6);
            }
            if (victimRequestsAt >= 0.0 && t >= victimRequestsAt && ! victimAsked)
            {
                timed ("starting requests", [this] { startRequests (*instances[victim]); });
                victimAsked = true;
            }
            if (t >= nextChurn)
            {
                timed ("destroying an instance", [this] { destroyInstance (victim); });
                timed ("creating an instance", [this] { createInstance(); });
                nextChurn += options.churnSeconds;
                victimRequestsAt = -1.0;
                victimAsked = false;
            }

            if (t >= nextRescript)
            {
                scriptReplies();
                nextRescript += 2.0;
            }
            if (t >= nextForget)
            {
                fake.forgetRequests();
                nextForget += 5.0;
            }

            if (t >= 60.0 * (minutesPrinted + 1))
            {
                ++minutesPrinted;
                const long rss = checkpointResidentKiB();
                if (minutesPrinted == 1)
                    firstMinuteRss = rss;
                printLine (juce::String (minutesPrinted) + " min", t, rss);
            }
        }

        const double endTime = seconds (Clock::now() - started);
        const long endRss = checkpointResidentKiB();
        printLine ("end", endTime, endRss);

        // Settle: every editor closed (the checkpoint closed them), every request finished, the live
        // instances still playing.

        const bool settled = waitForRequestsToEnd (60000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const long settledThreads = threadsAlive();
        printLine ("settled", seconds (Clock::now() - started), residentKiB());

        std::cout << "generation requests cut by their instance's destruction: " << generationsCut
                  << "; sign-ins started: " << signInsStarted << "; editor windows opened: " << windowsOpened
                  << "; browser launches recorded (none opened): " << browserLaunches.load() << "\n"
                  << "longest step of the message thread: " << juce::String (longestStep, 2) << " s (" << longestStepName << ")\n";

        bool ok = true;
        if (! settled)
        {
            std::cout << "FAIL: requests still running 60 s after the end\n";
            ok = false;
        }

        if (options.seconds >= 120.0 && firstMinuteRss > 0)
        {
            const double change = 100.0 * (double) (endRss - firstMinuteRss) / (double) firstMinuteRss;
            const bool rssOk = std::abs (change) <= 5.0;
            std::cout << (rssOk ? "ok" : "FAIL") << ": resident memory " << firstMinuteRss / 1024 << " MiB after the first minute, "
                      << endRss / 1024 << " MiB at the end (" << juce::String (change, 1) << " %, limit 5 %)\n";
            ok = ok && rssOk;
        }
        else
        {
            std::cout << "resident memory not compared (a run of less than 2 minutes)\n";
        }

        const bool threadsOk = settledThreads == startThreads;
        std::cout << (threadsOk ? "ok" : "FAIL") << ": " << settledThreads << " threads with " << instances.size()
                  << " live instances, " << startThreads << " at the start\n";
        ok = ok && threadsOk;

        const auto bad = nonFinite.load();
        std::cout << (bad == 0 ? "ok" : "FAIL") << ": " << bad << " non-finite output samples\n" << std::flush;
        ok = ok && bad == 0;

        if (! threadsOk)
            listThreads();

        while (! instances.empty())
            destroyInstance (instances.size() - 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        return ok ? 0 : 1;
    }

    std::atomic<int> browserLaunches { 0 };

private:
    static double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

    double uniform (double low, double high) { return std::uniform_real_distribution<double> (low, high) (rng); }
    int randomInt (int low, int highInclusive) { return std::uniform_int_distribution<int> (low, highInclusive) (rng); }
    bool chance (double p) { return uniform (0.0, 1.0) < p; }
    size_t randomIndex() { return (size_t) randomInt (0, (int) instances.size() - 1); }

    /** True with the probability that an event of this mean interval happens within dt. */
    bool every (double meanSeconds, double dt) { return chance (1.0 - std::exp (-dt / meanSeconds)); }

    const char* editorModeName() const
    {
        switch (options.editors)
        {
            case Options::Editors::windows:       return "in windows";
            case Options::Editors::windowless:    return "without windows";
            case Options::Editors::sharedDisplay: return "in one window at a time (shared display)";
            case Options::Editors::none:          return "off";
        }
        return "";
    }

    void printLine (const juce::String& label, double t, long rssKiB)
    {
        std::cout << label << ": elapsed " << juce::String (t, 1) << " s, resident " << juce::String ((double) rssKiB / 1024.0, 1)
                  << " MiB (heap in use " << juce::String (heapInUseMiB(), 1) << " MiB), threads " << threadsAlive()
                  << ", instances created " << created << " destroyed " << destroyed
                  << " (live " << instances.size() << "), requests " << fake.totalRequestCount()
                  << ", non-finite samples " << nonFinite.load() << "\n" << std::flush;
    }

    /**
        The resident memory in a state that recurs: every editor closed (as a host closes its windows)
        and the allocator's free pages handed back to the system. Otherwise the figure would swing with
        the number of windows that happen to be open and with what the allocator keeps for reuse,
        neither of which is a leak; memory that is still allocated or mapped counts in full.
    */
    long checkpointResidentKiB()
    {
        for (auto& inst : instances)
            closeEditor (*inst);
        desktop.exit();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
       #if defined (__GLIBC__)
        malloc_trim (0);
       #endif
        return residentKiB();
    }

    void listThreads()
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());
        names.sort (true);
        std::cout << "threads now: " << names.joinIntoString (", ") << "\n";
    }

    //==============================================================================
    void createInstance()
    {
        auto inst = std::make_unique<Instance>();
        inst->number = ++created;
        inst->processor = std::make_unique<TonvikAudioProcessor>();
        inst->processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        inst->processor->prepareToPlay (sampleRate, blockSize);
        inst->processor->setRandomSeed ((int64_t) (options.seed * 1000 + (std::uint64_t) inst->number));
        inst->audio = std::make_unique<AudioRunner> (*inst->processor, options.seed * 7919 + (std::uint64_t) inst->number,
                                                     options.speed, nonFinite);
        instances.push_back (std::move (inst));
    }

    /** As a host removes a plug-in: the window closes, the audio stops, then the instance is deleted. */
    void destroyInstance (size_t index)
    {
        auto inst = std::move (instances[index]);
        instances.erase (instances.begin() + (std::ptrdiff_t) index);

        closeEditor (*inst);
        if (inst->processor->aiClient != nullptr && inst->processor->aiClient->isThreadRunning())
            ++generationsCut;
        inst->audio.reset();
        inst->processor->releaseResources();
        inst->processor.reset();
        ++destroyed;
    }

    /** Runs one step of the message thread; a step of a second or more is reported as it happens. */
    template <typename Function>
    void timed (const char* what, Function&& step)
    {
        const auto start = Clock::now();
        step();
        const double duration = seconds (Clock::now() - start);
        if (duration > longestStep)
        {
            longestStep = duration;
            longestStepName = what;
        }
        if (duration >= 1.0)
            std::cout << "slow: " << what << " took " << juce::String (duration, 2) << " s at "
                      << juce::String (seconds (start - started), 1) << " s\n" << std::flush;
    }

    void startRequests (Instance& inst)
    {
        auto& p = *inst.processor;
        static const char* prompts[] = { "warm analog pad", "glassy bell", "bass with grit", "airy pluck", "dark drone" };
        const juce::String prompt = prompts[randomInt (0, (int) std::size (prompts) - 1)];
        if (chance (0.5))
            p.startGeneration (prompt, chance (0.5), {});
        else
            p.startRefine (prompt, chance (0.5), {});
        QX1AccountClient::fetchCreditsStatus (chance (0.5) ? "soak-token" : "", p.makeCreditsStatusHandler());
    }

    //==============================================================================
    void openEditor (Instance& inst)
    {
        if (options.editors == Options::Editors::none || inst.editor != nullptr)
            return;

        inst.editor.reset (inst.processor->createEditorIfNeeded());
        if (inst.editor == nullptr)
            return;
        inst.editorOpenedAt = Clock::now();

        bool window = options.editors == Options::Editors::windows;
        if (options.editors == Options::Editors::sharedDisplay)
            window = openWindows() == 0 && desktop.tryEnter();

        if (window)
        {
            inst.editor->setTopLeftPosition (20 + randomInt (0, 200), 20 + randomInt (0, 200));
            inst.editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
            inst.editor->setVisible (true);
            inst.editorHasWindow = true;
            ++windowsOpened;
        }
    }

    void closeEditor (Instance& inst)
    {
        if (inst.editor == nullptr)
            return;
        inst.processor->editorBeingDeleted (inst.editor.get());
        inst.editor.reset();
        inst.editorHasWindow = false;

        if (options.editors == Options::Editors::sharedDisplay && openWindows() == 0)
            desktop.exit();
    }

    int openWindows() const
    {
        int n = 0;
        for (const auto& inst : instances)
            n += inst->editorHasWindow ? 1 : 0;
        return n;
    }

    static AccountLoginDialog* accountDialogOf (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* d = dynamic_cast<AccountLoginDialog*> (child))
                return d;
        return nullptr;
    }

    //==============================================================================
    void randomActions (double dt)
    {
        if (instances.empty())
            return;

        // Editors: one opens or closes about every 0.7 s; a window stays at least 0.3 s.
        if (options.editors != Options::Editors::none && every (0.7, dt))
        {
            auto& inst = *instances[randomIndex()];
            if (inst.editor == nullptr)
                timed ("opening an editor", [&] { openEditor (inst); });
            else if (seconds (Clock::now() - inst.editorOpenedAt) > 0.3)
                timed ("closing an editor", [&] { closeEditor (inst); });
        }

        // In an open editor, the sign-in offer: start a sign-in (callback server, start and poll requests) or close it.
        if (every (1.5, dt))
        {
            auto& inst = *instances[randomIndex()];
            if (inst.editor != nullptr)
                if (auto* dialog = accountDialogOf (*inst.editor))
                {
                    if (chance (0.8))
                    {
                        dialog->setLoginPortRange (18500, 18599);   // clear of the range the tests bind
                        timed ("starting a sign-in", [dialog] { dialog->startSignIn(); });
                        ++signInsStarted;
                    }
                    else if (dialog->onClose)
                    {
                        timed ("closing the sign-in dialog", [dialog] { dialog->onClose(); });
                    }
                }
        }

        // A user's gesture on a control of the editor.
        if (every (0.05, dt))
        {
            auto& p = *instances[randomIndex()]->processor;
            const auto& params = p.getParameters();
            if (! params.isEmpty())
            {
                auto* param = params[randomInt (0, params.size() - 1)];
                param->beginChangeGesture();
                param->setValueNotifyingHost ((float) uniform (0.0, 1.0));
                param->endChangeGesture();
            }
        }

        if (every (1.5, dt))
            timed ("starting requests", [this] { startRequests (*instances[randomIndex()]); });

        if (every (2.0, dt))
            timed ("starting a credits request", [this]
                   { QX1AccountClient::fetchCreditsStatus ("soak-token", instances[randomIndex()]->processor->makeCreditsStatusHandler()); });

        // The host copies one instance's state into another (or restores its own).
        if (every (4.0, dt))
        {
            timed ("copying host state", [this]
                   {
                       juce::MemoryBlock state;
                       instances[randomIndex()]->processor->getStateInformation (state);
                       instances[randomIndex()]->processor->setStateInformation (state.getData(), (int) state.getSize());
                   });
        }

        if (every (6.0, dt))
        {
            auto& p = *instances[randomIndex()]->processor;
            const int program = randomInt (0, juce::jmax (0, p.getNumPrograms() - 1));
            timed ("selecting a host program", [&p, program] { p.setCurrentProgram (program); });
        }

        if (every (4.0, dt))
        {
            auto& p = *instances[randomIndex()]->processor;
            if (chance (0.5))
                timed ("undo", [&p] { p.undo(); });
            else
                timed ("redo", [&p] { p.redo(); });
        }
    }

    //==============================================================================
    /** New replies for the service's paths: mostly quick answers, some slow, some failures. */
    void scriptReplies()
    {
        using testing_support::ScriptedReply;

        auto delayed = [this] (ScriptedReply r)
        {
            r.delayMs = chance (0.3) ? randomInt (0, 100) : randomInt (100, 2500);
            return r;
        };

        juce::var patch;
        if (! instances.empty())
            patch = patchToJson (captureSnapshot (instances[randomIndex()]->processor->parameters, "soak"));

        std::vector<ScriptedReply> generation;
        for (int i = 0; i < 16; ++i)
        {
            const int kind = randomInt (0, 9);
            if (kind < 6 && patch.isObject())
            {
                auto* o = new juce::DynamicObject();
                o->setProperty ("status", "success");
                o->setProperty ("message", "ok");
                o->setProperty ("suggested_preset_name", "Soak " + juce::String (randomInt (1, 999)));
                o->setProperty ("parameters", patch);
                o->setProperty ("credit_balance", randomInt (0, 500));
                o->setProperty ("cost", 5);
                generation.push_back (delayed ({ 200, juce::JSON::toString (juce::var (o), true).toStdString() }));
            }
            else if (kind == 6)
                generation.push_back (delayed ({ 402, R"({"status":"error","error_code":"insufficient_credits","message":"Not enough credits","credit_balance":0,"top_up_url":"https://vorn.test/gild-pass.html"})" }));
            else if (kind == 7)
                generation.push_back (delayed ({ 500, "internal error", "text/plain" }));
            else if (kind == 8)
            {
                ScriptedReply dropped { 200, "{}" };
                dropped.closeConnection = true;
                generation.push_back (delayed (dropped));
            }
            else
                generation.push_back (delayed ({ 200, R"({"status":"success","parameters":{}})" }));
        }
        fake.queueReplies (getGenerationPath().toStdString(), generation);

        std::vector<ScriptedReply> credits;
        for (int i = 0; i < 8; ++i)
            credits.push_back (delayed ({ 200, R"({"status":"ok","balance":)" + std::to_string (randomInt (0, 900))
                                                   + R"(,"has_subscription":true,"generate_cost":5,"refine_cost":2})" }));
        fake.queueReplies (ServicePaths::creditsStatus, credits);

        fake.setReply (ServicePaths::loginStart, delayed ({ 200, R"({"status":"ok","state":"soak-state","login_url":"https://vorn.test/login?s=soak"})" }));
        fake.setReply (ServicePaths::loginPoll, delayed ({ 200, R"({"status":"pending"})" }));
    }

    /** Before the start figures: the instances' start-up jobs, a window and every kind of request once. */
    void warmUp()
    {
        auto* mm = juce::MessageManager::getInstance();
        mm->runDispatchLoopUntil (1000);

        auto& first = *instances.front();
        openEditor (first);
        mm->runDispatchLoopUntil (1000);
        if (first.editor != nullptr)
            if (auto* dialog = accountDialogOf (*first.editor))
            {
                dialog->setLoginPortRange (18500, 18599);
                dialog->startSignIn();
            }
        startRequests (first);
        mm->runDispatchLoopUntil (3000);

        // Closed before the wait: an open sign-in polls the service every 2 s for as long as it is open.
        closeEditor (first);
        desktop.exit();
        waitForRequestsToEnd (30000);
        mm->runDispatchLoopUntil (500);
    }

    bool requestsRunning() const
    {
        if (ServiceRequestRegistry::activeRequestCount() > 0 || ServiceRequestRegistry::runningWorkerCount() > 0)
            return true;
        for (const auto& inst : instances)
            if (inst->processor->aiClient != nullptr && inst->processor->aiClient->isThreadRunning())
                return true;
        return false;
    }

    bool waitForRequestsToEnd (int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (requestsRunning())
        {
            if (Clock::now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    //==============================================================================
    Options options;
    testing_support::FakeVendorService& fake;
    std::mt19937_64 rng;
    std::vector<std::unique_ptr<Instance>> instances;
    std::atomic<juce::int64> nonFinite { 0 };
    SharedDesktop desktop;
    Clock::time_point started;

    double longestStep = 0.0;
    const char* longestStepName = "";
    size_t victim = 0;
    bool victimAsked = false;
    int created = 0, destroyed = 0, generationsCut = 0, signInsStarted = 0, windowsOpened = 0;
};

#if ! JUCE_WINDOWS
void setEnv (const char* key, const std::string& value) { setenv (key, value.c_str(), 1); }
#endif
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    if (! parseOptions (argc, argv, options))
    {
        printUsage();
        return 2;
    }

    // glibc gives threads arenas of their own as they contend, up to eight per core, and memory freed in
    // an arena stays resident wherever a page of it is still partly in use. With the process's many
    // short-lived threads (requests, audio threads, the fake service's) the resident figure then climbs
    // for minutes to a plateau that tells nothing about leaks. One arena (the default here) makes it
    // follow the memory in use; --malloc-arenas 0 leaves glibc's choice.
   #if defined (__GLIBC__)
    if (options.mallocArenas > 0)
        mallopt (M_ARENA_MAX, options.mallocArenas);
   #endif

    // A temporary home: the factory presets, the account file and the settings go there, never into the user's.
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ve1-soak-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::cerr << "cannot make a temporary home folder\n";
        return 2;
    }
    const fs::path home (pattern);
    fs::create_directories (home / ".config");
    setEnv ("HOME", home.string());
    setEnv ("XDG_CONFIG_HOME", (home / ".config").string());

    int result = 2;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        testing_support::FakeVendorService fake;

        if (fake.port() <= 0 || ! getServiceBaseUrl().startsWith ("http://127.0.0.1:"))
        {
            std::cerr << "the fake vendor service did not start on 127.0.0.1\n";
        }
        else
        {
            Soak soak (options, fake);
            ScopedExternalUrlLauncher noBrowser ([&soak] (const juce::String&) { ++soak.browserLaunches; return true; });
            result = soak.run();
        }
    }

    std::error_code ec;
    fs::remove_all (home, ec);
    return result;
}
