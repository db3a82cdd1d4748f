// Renders fixed scenarios through the processor and prints the CPU time each costs per rendered
// second of audio (48 kHz, 256-sample blocks, median of several runs).
//
//   ve1_bench [--runs N] [--seconds S] [--filter TEXT]
//   ve1_bench --filter spectrum  the spectrum view's cost per analysis frame, analysis and drawing
//                                (tools/count_instructions.sh --spectrum counts its instructions)
//   ve1_bench --scenario I [--runs N] [--seconds S]    scenario I alone (0-based, in the order printed)
//   ve1_bench --dump DIR       writes the first 0.25 s of every scenario (raw 32-bit floats, L then R)
//   ve1_bench --compare DIR    renders again and prints the largest difference from the dumped files,
//                              relative to each scenario's peak: an optimisation must stay within 1e-6
//                              (tests/data/reference-renders holds the references the tests compare with;
//                              they are dumped by a build configured with -DVE1_PLAIN_MATH=ON, where the
//                              sample path's fast functions are the library's double-precision results)

#include "BenchScenarios.h"
#include "editor/WaveformDisplay.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using bench::Scenario;
using bench::scenarios;

namespace
{
int dumpOrCompare (const juce::File& dir, bool compare, double seconds)
{
    int failures = 0;
    dir.createDirectory();

    for (size_t i = 0; i < scenarios().size(); ++i)
    {
        const auto& sc = scenarios()[i];
        const auto render = bench::renderScenario (sc, seconds);
        const auto file = bench::referenceFile (dir, i);

        if (! compare)
        {
            bench::writeReference (file, render);
            std::cout << "wrote " << file.getFullPathName() << "\n";
            continue;
        }

        const float relative = bench::differenceFromReference (file, render);
        if (relative < 0.0f)
            std::cout << "  missing or of another length: " << file.getFullPathName() << "\n";
        else
            std::cout << "  " << juce::String (relative, 10) << "  " << sc.name << "\n";
        failures += (relative < 0.0f || relative > 1.0e-6f) ? 1 : 0;
    }

    return failures == 0 ? 0 : 1;
}

/** The measured blocks, in a function of their own: tools/count_instructions.sh has callgrind count
    the instructions inside it only (the processor's blocks, not its set-up or pre-roll). */
#if defined (_MSC_VER)
 #define VE1_NOINLINE __declspec (noinline)
#else
 #define VE1_NOINLINE __attribute__ ((noinline))
#endif

VE1_NOINLINE void renderMeasuredBlocks (bench::ScenarioPlayer& player, int blocks)
{
    for (int b = 0; b < blocks; ++b)
        player.renderBlock();
}

double runOnce (const Scenario& sc, double seconds)
{
    bench::ScenarioPlayer player (sc);

    for (int b = 0; b < bench::ScenarioPlayer::blocksIn (sc.preRollSeconds); ++b)
        player.renderBlock();

    const int blocks = bench::ScenarioPlayer::blocksIn (seconds);
    const auto start = std::clock();
    renderMeasuredBlocks (player, blocks);
    const double cpu = (double) (std::clock() - start) / CLOCKS_PER_SEC;
    return cpu / (blocks * bench::ScenarioPlayer::blockSize / bench::ScenarioPlayer::sampleRate);
}

/** Resident memory of this process in bytes (Linux; 0 elsewhere). */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    double pages = 0, resident = 0;
    if (statm >> pages >> resident)
        return resident * 4096.0;
    return 0.0;
}

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** Prepare time, memory per further instance and a host-state save plus restore. */
void printLifecycleFigures()
{
    constexpr double sampleRate = 48000.0;
    std::vector<std::unique_ptr<TonvikAudioProcessor>> instances;

    // The first instance builds the process-wide tables (wavetable bank, granular sources).
    instances.push_back (std::make_unique<TonvikAudioProcessor>());
    const double firstPrepare = millisecondsOf ([&] { instances[0]->prepareToPlay (sampleRate, 256); });

    auto second = std::make_unique<TonvikAudioProcessor>();
    const double laterPrepare = millisecondsOf ([&] { second->prepareToPlay (sampleRate, 256); });
    instances.push_back (std::move (second));

    constexpr int extra = 8;
    const double before = residentBytes();
    for (int i = 0; i < extra; ++i)
    {
        instances.push_back (std::make_unique<TonvikAudioProcessor>());
        instances.back()->prepareToPlay (sampleRate, 256);
    }
    const double perInstance = (residentBytes() - before) / extra;

    juce::MemoryBlock state;
    const int rounds = 50;
    const double stateMs = millisecondsOf ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            state.reset();
            instances[0]->getStateInformation (state);
            instances[1]->setStateInformation (state.getData(), (int) state.getSize());
        }
    }) / rounds;

    std::cout << "  " << juce::String (firstPrepare, 1) << " ms  prepareToPlay at 48 kHz, first instance (builds the shared tables)\n"
              << "  " << juce::String (laterPrepare, 1) << " ms  prepareToPlay at 48 kHz, further instance\n"
              << "  " << juce::String (perInstance / (1024.0 * 1024.0), 1) << " MB  memory of each further prepared instance\n"
              << "  " << juce::String (stateMs, 2) << " ms  host-state save plus restore (" << (int) state.getSize() << " bytes)\n";
}

/** The spectrum view in a window's buffer of its size, fed a moving test signal (computed ahead, so
    that the figures are the view's alone): three partials that wander, one switching on and off,
    and a little noise that swells every fifth frame; 60 frames, repeated. */
struct SpectrumFrames
{
    static constexpr int distinctFrames = 60;

    SpectrumFrames()
    {
        for (int f = 0; f < distinctFrames; ++f)
        {
            auto& buffer = signal[(size_t) f];
            buffer.resize (WaveformDisplay::fftSize);
            juce::Random random (1000 + f);
            const double w1 = 0.01 + 0.004 * f, w2 = 0.9 - 0.012 * f, w3 = 0.15 + 0.1 * std::sin (0.3 * f);
            const float a2 = f % 7 < 4 ? 0.3f : 0.03f, noise = f % 5 == 0 ? 0.1f : 0.02f;
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = 0.5f * (float) std::sin (w1 * (double) i) + a2 * (float) std::sin (w2 * (double) i)
                          + 0.2f * (float) std::sin (w3 * (double) i) + noise * (random.nextFloat() - 0.5f);
        }

        view.sampleSource = [this] (float* buffer, int count)
        {
            const auto& source = signal[(size_t) (frame % distinctFrames)];
            std::copy (source.end() - count, source.end(), buffer);
        };
        view.setSize (244, 220);
        windowImage = juce::Image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics g (windowImage);
            view.paintEntireComponent (g, false);
        }
    }

    std::array<std::vector<float>, distinctFrames> signal;
    WaveformDisplay view;
    juce::Image windowImage;
    int frame = 0;
};

/** Frames as an open window makes them: the analysis tick, then a repaint of the region the tick
    asked for (the trail area), which the window's buffer clears and paints through the component
    tree. Kept out of line so that callgrind can count the instructions inside it only. */
VE1_NOINLINE void drawSpectrumFrames (SpectrumFrames& s, int frames)
{
    const auto area = s.view.getTrailArea();
    for (int i = 0; i < frames; ++i, ++s.frame)
    {
        s.view.timerCallback();
        s.windowImage.clear (area);
        juce::Graphics g (s.windowImage);
        g.reduceClipRegion (area);
        s.view.paintEntireComponent (g, false);
    }
}

void printSpectrumFigures (int runs)
{
    SpectrumFrames s;
    drawSpectrumFrames (s, 60);   // the history fills

    constexpr int frames = 200;
    std::vector<double> results;
    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::clock();
        drawSpectrumFrames (s, frames);
        results.push_back ((double) (std::clock() - start) / CLOCKS_PER_SEC / frames);
    }
    std::sort (results.begin(), results.end());
    const double perFrame = results[results.size() / 2];
    std::cout << "  " << juce::String (perFrame * 1.0e6, 1) << " us  spectrum view, one frame (analysis and drawing, 244 x 220), "
              << juce::String (perFrame * 20.0 * 100.0, 2) << " % of a core at 20 frames a second\n";
}

/** Message-thread CPU of an open editor while an 8-note chord plays in real time on an audio
    thread: the window on screen (needs an X display), drawer closed and then open. */
void printEditorFigures (double seconds)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::cout << "  (editor figures need an X display)\n";
        return;
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    TonvikAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int note : { 48, 52, 55, 59, 60, 64, 67, 71 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        const auto blockTime = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (next);
        }
    });

    auto threadCpuSeconds = []
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6
             + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1.0e-6;
    };

    auto* mm = juce::MessageManager::getInstance();

    // The timed loop polls for messages with 1 ms sleeps (a host blocks instead): its own cost,
    // measured with no editor open, is taken off the editor's figures.
    auto measureLoop = [&]
    {
        const double before = threadCpuSeconds();
        mm->runDispatchLoopUntil ((int) (seconds * 1000.0));
        return (threadCpuSeconds() - before) / seconds;
    };
    const double loopAlone = measureLoop();
    std::cout << "  " << juce::String (loopAlone * 100.0, 2) << " %  message loop of this benchmark alone (taken off below)\n";

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->addToDesktop (0);
    editor->setVisible (true);
    mm->runDispatchLoopUntil (1000);

    auto measure = [&] (const char* what)
    {
        const double share = measureLoop() - loopAlone;
        std::cout << "  " << juce::String (share * 100.0, 2) << " %  message-thread CPU of an open editor, " << what
                  << ", 8-note chord playing\n";
    };

    measure ("drawer closed");

    // Open the drawer as the Advanced button does.
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText().startsWith ("Advanced"))
            button->triggerClick();
    mm->runDispatchLoopUntil (500);
    measure (editor->getHeight() > 296 ? "drawer open" : "drawer (failed to open)");

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    running = false;
    audio.join();
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    int runs = 5;
    double seconds = 5.0, referenceSeconds = 0.25;
    juce::String filter, dumpDir, compareDir;
    int onlyScenario = -1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--runs")         runs = std::max (1, value.getIntValue());
        else if (key == "--seconds") seconds = referenceSeconds = std::max (0.1, value.getDoubleValue());
        else if (key == "--filter")  filter = value;
        else if (key == "--scenario") onlyScenario = value.getIntValue();
        else if (key == "--dump")    dumpDir = value;
        else if (key == "--compare") compareDir = value;
    }

    if (dumpDir.isNotEmpty() || compareDir.isNotEmpty())
        return dumpOrCompare (juce::File::getCurrentWorkingDirectory().getChildFile (dumpDir.isNotEmpty() ? dumpDir : compareDir),
                              compareDir.isNotEmpty(), referenceSeconds);

    if (onlyScenario >= 0)
    {
        if (onlyScenario >= (int) scenarios().size())
            return 1;
        const auto& sc = scenarios()[(size_t) onlyScenario];
        std::vector<double> results;
        for (int r = 0; r < runs; ++r)
            results.push_back (runOnce (sc, seconds));
        std::sort (results.begin(), results.end());
        std::cout << juce::String (results[results.size() / 2], 5) << "  " << sc.name << "\n";
        return 0;
    }

    if (filter.isEmpty())
        printLifecycleFigures();

    if (filter == "spectrum")
    {
        printSpectrumFigures (runs);
        return 0;
    }

    if (filter.isEmpty() || filter == "editor")
    {
        printEditorFigures (std::min (seconds, 5.0));
        if (filter == "editor")
            return 0;
    }

    std::cout << "CPU seconds per rendered second (48 kHz, 256-sample blocks, median of " << runs << " runs)\n";
    for (const auto& sc : scenarios())
    {
        if (filter.isNotEmpty() && ! juce::String (sc.name).containsIgnoreCase (filter))
            continue;

        std::vector<double> results;
        for (int r = 0; r < runs; ++r)
            results.push_back (runOnce (sc, seconds));
        std::sort (results.begin(), results.end());
        std::cout << "  " << juce::String (results[results.size() / 2], 5) << "  " << sc.name << "\n";
    }
    return 0;
}
