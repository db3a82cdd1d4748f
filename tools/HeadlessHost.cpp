// A console host that loads a VE-1.vst3 bundle through JUCE's own VST3 hosting, as a DAW does.
//
//   ve1_host <bundle> --info              name, vendor, layouts, tail and every parameter (tab-separated)
//   ve1_host <bundle> --state-roundtrip   changes parameters, saves, restores into a new instance, compares
//   ve1_host <bundle> --render out.wav [--seconds S] [--rate R] [--block B]
//                                         plays a short phrase and writes a 24-bit WAV
//   ve1_host <bundle> --screenshot out.png
//                                         opens the plug-in's window as a DAW does, saves it as PNG, clicks its
//                                         Advanced button and saves the open window as out-open.png
//                                         (needs an X display with a window manager: scripts/run.sh starts one)
//   ve1_host <bundle> --programs P --edit I V
//                                         the program list, selecting program P, then a session
//                                         reload after parameter I was edited to V (normalised),
//                                         with the program selected before and after the state
//   ve1_host <bundle> --restore-state blob.bin [more.bin ...]
//                                         hands each file's bytes to the component of an instance of its
//                                         own as a host restoring a project does (IComponent::setState),
//                                         the instances alive together, and prints the time each took
//                                         (wall clock and this thread's processor time);
//                                         for the last: its bypass, the parameters off their defaults,
//                                         whether the state it saves next restores to the same bytes,
//                                         and the output's peak for a note played after it
//
// Exit code 0 on success, 1 on a failed check, 2 on a usage or loading error.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <X11/extensions/XTest.h>
#endif

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::String& path, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        std::cerr << "no plug-in found in " << path << "\n";
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        std::cerr << "could not load " << path << ": " << error << "\n";

    return instance;
}

/** The program-list parameter that the VST3 wrapper adds for a plug-in with several programs. */
bool isProgramParameter (juce::AudioProcessorParameter& param)
{
    return param.getName (64) == "Program";
}

/** The plug-in's own parameters: the VST3 wrapper adds hidden "MIDI CC" parameters and the program
    list's parameter, skipped here. */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> result;

    for (auto* param : p.getParameters())
        if (! param->getName (64).startsWith ("MIDI CC ") && ! isProgramParameter (*param))
            result.add (param);

    return result;
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::String oneLine (juce::String s)
{
    return s.replaceCharacters ("\t\r\n", "   ");
}

int printInfo (juce::AudioPluginInstance& p)
{
    juce::PluginDescription d;
    p.fillInPluginDescription (d);

    std::cout << "name\t" << d.name << "\n"
              << "vendor\t" << d.manufacturerName << "\n"
              << "version\t" << d.version << "\n"
              << "instrument\t" << (d.isInstrument ? 1 : 0) << "\n"
              << "tail\t" << p.getTailLengthSeconds() << "\n";

    auto layoutSupported = [&p] (const juce::AudioChannelSet& set)
    {
        auto layout = p.getBusesLayout();
        if (layout.outputBuses.isEmpty())
            return false;
        layout.outputBuses.getReference (0) = set;
        return p.checkBusesLayoutSupported (layout);
    };

    std::cout << "layout.mono\t" << (layoutSupported (juce::AudioChannelSet::mono()) ? 1 : 0) << "\n"
              << "layout.stereo\t" << (layoutSupported (juce::AudioChannelSet::stereo()) ? 1 : 0) << "\n"
              << "layout.5.1\t" << (layoutSupported (juce::AudioChannelSet::create5point1()) ? 1 : 0) << "\n";

    const auto params = ownParameters (p);
    std::cout << "parameters\t" << params.size() << "\n";

    // index, name, label, steps, default (normalised), text at 0, text at default, text at 1
    for (int i = 0; i < params.size(); ++i)
    {
        auto* param = params[i];
        const float def = param->getDefaultValue();
        std::cout << "param\t" << i << "\t" << oneLine (param->getName (128)) << "\t" << oneLine (param->getLabel())
                  << "\t" << param->getNumSteps() << "\t" << juce::String (def, 9)
                  << "\t" << oneLine (param->getText (0.0f, 64)) << "\t" << oneLine (param->getText (def, 64))
                  << "\t" << oneLine (param->getText (1.0f, 64)) << "\n";
    }

    return 0;
}

int stateRoundTrip (const juce::String& bundle)
{
    auto a = loadBundle (bundle, 48000.0, 512);
    auto b = loadBundle (bundle, 48000.0, 512);
    if (a == nullptr || b == nullptr)
        return 2;

    auto paramsA = ownParameters (*a);
    auto paramsB = ownParameters (*b);
    if (paramsA.size() != paramsB.size())
        return 1;

    // Move every parameter to a seeded, reachable value, then carry the state across. The macros go
    // first: a macro moved by the host rewrites its targets inside the host's own callback, which the
    // VST3 wrapper does not report back, so targets set before it would leave the host's view stale.
    juce::Random rng (1234);
    for (const bool macros : { true, false })
        for (auto* param : paramsA)
        {
            if (param->getName (64).startsWith ("Macro ") != macros)
                continue;
            const int steps = param->getNumSteps();
            float v = rng.nextFloat();
            if (steps > 1 && steps < 0x7fffffff)
                v = (float) rng.nextInt (steps) / (float) (steps - 1);
            param->setValueNotifyingHost (v);
        }

    juce::MemoryBlock state;
    a->getStateInformation (state);
    b->setStateInformation (state.getData(), (int) state.getSize());

    // What the instance holds is compared: the restored instance shows every parameter at the saved
    // value and saves the same state. The hosted parameters carry normalised values, so a float step
    // of rounding through a skewed range is tolerated there; anything more is a mismatch.
    juce::MemoryBlock restored;
    b->getStateInformation (restored);

    int mismatches = 0;
    auto report = [&mismatches] (const juce::String& what)
    {
        if (++mismatches <= 10)
            std::cout << "mismatch\t" << what << "\n";
    };

    for (int i = 0; i < paramsA.size(); ++i)
        if (paramsA[i]->getCurrentValueAsText() != paramsB[i]->getCurrentValueAsText()
            && std::abs (paramsA[i]->getValue() - paramsB[i]->getValue()) > 1.0e-6f)
            report (juce::String (i) + "\t" + paramsA[i]->getName (64) + "\t" + paramsA[i]->getCurrentValueAsText()
                    + "\t" + paramsB[i]->getCurrentValueAsText());

    const auto xmlA = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto xmlB = juce::AudioProcessor::getXmlFromBinary (restored.getData(), (int) restored.getSize());
    if (xmlA == nullptr || xmlB == nullptr || xmlA->getTagName() != xmlB->getTagName()
        || xmlA->getNumChildElements() != xmlB->getNumChildElements())
        report ("saved states differ in structure");
    else
        for (int i = 0; i < xmlA->getNumChildElements(); ++i)
        {
            auto* ca = xmlA->getChildElement (i);
            auto* cb = xmlB->getChildElement (i);
            const bool same = ca->getTagName() == cb->getTagName() && ca->getStringAttribute ("id") == cb->getStringAttribute ("id")
                              && std::abs (ca->getDoubleAttribute ("value") - cb->getDoubleAttribute ("value"))
                                     <= 1.0e-6 * std::max (1.0, std::abs (ca->getDoubleAttribute ("value")));
            if (! same)
                report ("saved state element " + ca->getStringAttribute ("id"));
        }

    std::cout << "state bytes\t" << (int) state.getSize() << "\n"
              << "state round trip\t" << (mismatches > 0 ? "DIFFERS" : (restored == state ? "exact" : "equal within float rounding"))
              << "\t" << mismatches << "\n";
    return mismatches == 0 ? 0 : 1;
}

/** One line per own parameter: "value", the stage, the index and the normalised value. */
void printValues (juce::AudioPluginInstance& p, const juce::String& stage)
{
    const auto params = ownParameters (p);
    for (int i = 0; i < params.size(); ++i)
        std::cout << "value\t" << stage << "\t" << i << "\t" << juce::String (params[i]->getValue(), 9) << "\n";
}

int programs (const juce::String& bundle, int program, int editIndex, float editValue)
{
    auto a = loadBundle (bundle, 48000.0, 512);
    if (a == nullptr)
        return 2;

    // Whatever the plug-in does at start-up on the message thread happens first, as in a host.
    runMessageLoop (300);

    juce::AudioProcessorParameter* programParameter = nullptr;
    for (auto* param : a->getParameters())
        if (isProgramParameter (*param))
            programParameter = param;

    std::cout << "programs\t" << a->getNumPrograms() << "\n";
    if (programParameter == nullptr)
    {
        std::cout << "program parameter\tmissing\n";
        return 1;
    }

    const int steps = programParameter->getNumSteps();
    std::cout << "program parameter steps\t" << steps << "\n";

    for (int i = 0; i < a->getNumPrograms(); ++i)
        std::cout << "program name\t" << i << "\t" << oneLine (a->getProgramName (i)) << "\n";

    for (const int i : { 0, program, steps - 1 })
        std::cout << "program text\t" << i << "\t" << oneLine (programParameter->getText ((float) i / (float) (steps - 1), 128)) << "\n";

    // A host's program change: the program parameter moves, the preset loads on the message thread.
    a->setCurrentProgram (program);
    runMessageLoop (3000);
    std::cout << "current after program\t" << a->getCurrentProgram() << "\n";
    printValues (*a, "program");

    auto params = ownParameters (*a);
    if (! juce::isPositiveAndBelow (editIndex, params.size()))
        return 2;

    params[editIndex]->setValueNotifyingHost (editValue);
    runMessageLoop (100);
    printValues (*a, "saved");

    juce::MemoryBlock state;
    a->getStateInformation (state);

    // A session reload: the host selects the saved program before or after restoring the state,
    // without giving the message thread a turn in between.
    for (const bool programFirst : { true, false })
    {
        auto b = loadBundle (bundle, 48000.0, 512);
        if (b == nullptr)
            return 2;
        runMessageLoop (300);

        if (programFirst)
            b->setCurrentProgram (program);

        b->setStateInformation (state.getData(), (int) state.getSize());

        if (! programFirst)
            b->setCurrentProgram (program);

        runMessageLoop (3000);

        const juce::String stage = programFirst ? "program then state" : "state then program";
        std::cout << "current after reload\t" << stage << "\t" << b->getCurrentProgram() << "\n";
        printValues (*b, stage);
    }

    return 0;
}

/** The processor time this thread has used, in seconds: unlike the wall clock, it does not grow
    with what other processes on a loaded machine take. */
double threadCpuSeconds()
{
   #if JUCE_WINDOWS
    FILETIME created, exited, kernel, user;
    if (! GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [] (const FILETIME& t) { return ((juce::uint64) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    return (double) (ticks (kernel) + ticks (user)) * 1.0e-7;
   #else
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
   #endif
}

/** The component's bytes inside JUCE's host-side state (base64 text of its "IComponent" element). */
juce::MemoryBlock componentBytes (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

/** JUCE's VST3 hosting keeps a plug-in's state as its component's bytes in base64 inside XML of its
    own, and hands exactly those bytes to IComponent::setState. */
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    return wrapped;
}

int restoreState (const juce::String& bundle, const juce::Array<juce::File>& blobFiles)
{
    // Each file into an instance of its own, all alive together, as a project of several instances
    // is opened.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (const auto& blobFile : blobFiles)
    {
        juce::MemoryBlock blob;
        if (! blobFile.loadFileAsData (blob))
        {
            std::cerr << "cannot read " << blobFile.getFullPathName() << "\n";
            return 2;
        }

        auto p = loadBundle (bundle, 48000.0, 512);
        if (p == nullptr)
            return 2;
        runMessageLoop (300);

        const auto wrapped = hostStateFor (blob);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStarted = threadCpuSeconds();
        p->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        std::cout << "restore seconds\t" << (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 << "\n"
                  << "restore cpu seconds\t" << threadCpuSeconds() - cpuStarted << "\n";
        instances.push_back (std::move (p));
    }

    if (instances.empty())
        return 2;

    // The last instance: what it took, the state it saves next and a note played through it.
    auto& p = *instances.back();
    auto* bypass = p.getBypassParameter();
    std::cout << "bypass\t" << (bypass != nullptr && bypass->getValue() >= 0.5f ? 1 : 0) << "\n";
    for (auto* param : ownParameters (p))
        if (param != bypass && param->getValue() != param->getDefaultValue())
            std::cout << "changed\t" << oneLine (param->getName (128)) << "\t" << oneLine (param->getCurrentValueAsText()) << "\n";

    // The state it saves next, restored into a new instance, is saved again with the same bytes.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto savedComponent = componentBytes (saved);
    std::cout << "saved component bytes\t" << savedComponent.getSize() << "\n";
    if (auto q = loadBundle (bundle, 48000.0, 512))
    {
        runMessageLoop (300);
        const auto wrapped = hostStateFor (savedComponent);
        q->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        juce::MemoryBlock again;
        q->getStateInformation (again);
        std::cout << "saved state restores to itself\t" << (componentBytes (again) == savedComponent ? "yes" : "no") << "\n";
    }

    p.setPlayConfigDetails (0, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    bool finite = true;

    for (int i = 0; i < 20; ++i)
    {
        midi.clear();
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        block.clear();
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < block.getNumSamples(); ++n)
            {
                finite = finite && std::isfinite (block.getSample (ch, n));
                peak = std::max (peak, std::abs (block.getSample (ch, n)));
            }
    }

    std::cout << "note peak\t" << peak << "\n"
              << "note finite\t" << (finite ? "yes" : "no") << "\n";
    p.releaseResources();
    return 0;
}

int render (const juce::String& bundle, const juce::File& out, double seconds, double sampleRate, int blockSize)
{
    auto p = loadBundle (bundle, sampleRate, blockSize);
    if (p == nullptr)
        return 2;

    p->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);

    const auto totalSamples = (int64_t) std::llround (seconds * sampleRate);

    // A short phrase: four chords of a bar each at 120 bpm, then the tail rings out.
    struct Note { double start, length; int note; };
    std::vector<Note> phrase;
    const int chords[4][3] = { { 48, 55, 64 }, { 45, 52, 60 }, { 41, 48, 57 }, { 43, 50, 59 } };
    for (int c = 0; c < 4; ++c)
        for (int n : chords[c])
            phrase.push_back ({ c * 0.5, 0.45, n });
    for (int i = 0; i < 8; ++i)
        phrase.push_back ({ 2.0 + i * 0.125, 0.1, 72 + (i % 4) * 3 });

    juce::AudioBuffer<float> block (2, blockSize);
    juce::AudioBuffer<float> all (2, (int) totalSamples);
    juce::MidiBuffer midi;

    float peak = 0.0f;
    const auto cpuStart = std::clock();

    for (int64_t pos = 0; pos < totalSamples; pos += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, totalSamples - pos);
        midi.clear();

        for (const auto& note : phrase)
        {
            const auto on = (int64_t) std::llround (note.start * sampleRate);
            const auto off = (int64_t) std::llround ((note.start + note.length) * sampleRate);
            if (on >= pos && on < pos + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100), (int) (on - pos));
            if (off >= pos && off < pos + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.note), (int) (off - pos));
        }

        block.setSize (2, n, false, false, true);
        block.clear();
        p->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            all.copyFrom (ch, (int) pos, block, ch, 0, n);
            peak = std::max (peak, block.getMagnitude (ch, 0, n));
        }
    }

    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    p->releaseResources();

    out.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0)
                                                                       : nullptr);
    if (writer == nullptr)
    {
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return 2;
    }
    stream.release();  // owned by the writer now
    writer->writeFromAudioSampleBuffer (all, 0, all.getNumSamples());
    writer.reset();

    const double peakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -std::numeric_limits<double>::infinity();
    std::cout << "wrote\t" << out.getFullPathName() << "\n"
              << "seconds\t" << seconds << "\n"
              << "peak\t" << juce::String (peak, 6) << "\t" << juce::String (peakDb, 2) << " dBFS\n"
              << "cpu seconds per rendered second\t" << juce::String (cpuSeconds / seconds, 5) << "\n";
    return std::isfinite (peak) ? 0 : 1;
}

#if JUCE_LINUX
} // namespace

// The message loop's single step (this host is built without modal loops, so it has no
// runDispatchLoopUntil of its own).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** Moves the pointer to (x, y) of the window and clicks the left button there, as a user would,
    then lets the plug-in handle it for settleMs. */
void clickInWindow (::Display* display, ::Window window, int x, int y, int settleMs)
{
    int rootX = 0, rootY = 0;
    ::Window unused = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &rootX, &rootY, &unused);
    XTestFakeMotionEvent (display, -1, rootX + x, rootY + y, 0);
    XFlush (display);
    runMessagesFor (300);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    runMessagesFor (100);
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    runMessagesFor (settleMs);
}

/** Reads what the X server shows of a window (its child windows, where the plug-in draws, included). */
juce::Image grabWindow (::Display* display, ::Window window, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    XImage* xi = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (xi == nullptr)
        return {};

    auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const auto max = mask >> shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / max);
    };

    juce::Image image (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto px = XGetPixel (xi, x, y);
            image.setPixelAt (x, y, juce::Colour (channel (px, xi->red_mask), channel (px, xi->green_mask),
                                                  channel (px, xi->blue_mask)));
        }

    XDestroyImage (xi);
    return image;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

int screenshot (const juce::String& bundle, const juce::File& out)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
    {
        std::cerr << "--screenshot needs an X display (scripts/run.sh starts a private one)\n";
        return 2;
    }

    auto p = loadBundle (bundle, 48000.0, 512);
    if (p == nullptr)
        return 2;

    p->enableAllBuses();
    p->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "the plug-in gave no editor\n";
        return 1;
    }

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    editor->setVisible (true);
    editor->toFront (false);
    runMessagesFor (2000);

    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "cannot open the X display\n";
        return 2;
    }

    const auto window = (::Window) (juce::pointer_sized_uint) editor->getWindowHandle();
    int result = 0;

    auto capture = [&] (const juce::File& file)
    {
        XSync (display, False);
        const auto image = grabWindow (display, window, editor->getWidth(), editor->getHeight());
        if (savePng (image, file))
            std::cout << "wrote\t" << file.getFullPathName() << "\t" << image.getWidth() << " x " << image.getHeight() << "\n";
        else
        {
            std::cerr << "could not capture the window into " << file.getFullPathName() << "\n";
            result = 1;
        }
    };

    // Signed out, the plug-in offers its sign-in card a moment after the window opens, over the whole
    // window. When it is there (its card's plain fill in the card's left margin), close it with its
    // "Close" button as a user would, so both pictures show the window itself.
    {
        XSync (display, False);
        const auto shown = grabWindow (display, window, editor->getWidth(), editor->getHeight());
        const int cardX = (editor->getWidth() - 460) / 2, cardY = (editor->getHeight() - 210) / 2;
        const auto margin = shown.getPixelAt (cardX + 5, cardY + 100);
        if (std::abs ((int) margin.getRed() - 0x1c) <= 2 && std::abs ((int) margin.getGreen() - 0x1f) <= 2
            && std::abs ((int) margin.getBlue() - 0x25) <= 2)
        {
            clickInWindow (display, window, cardX + 372 + 36, cardY + 166 + 14, 500);
            std::cout << "closed the sign-in card\n";
        }
    }

    capture (out);

    // Click the Advanced button (centred in the bottom strip of the closed window) as a user would.
    clickInWindow (display, window, editor->getWidth() / 2, editor->getHeight() - 15, 2000);

    // Move the pointer away so no control is drawn hovered.
    XTestFakeMotionEvent (display, -1, 0, 0, 0);
    XFlush (display);
    runMessagesFor (500);

    const auto openFile = out.getSiblingFile (out.getFileNameWithoutExtension() + "-open" + out.getFileExtension());
    capture (openFile);
    std::cout << "open window height\t" << editor->getHeight() << "\n";

    XCloseDisplay (display);

    // The plug-in's view is detached while the host's window still exists (deleting the host window
    // first destroys the plug-in's embedded X window under it, and the plug-in's next request fails).
    p->editorBeingDeleted (editor.get());
    editor.reset();
    runMessagesFor (200);
    p->releaseResources();
    return result;
}
#endif
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto option = [&args] (const juce::String& name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };

    if (args.size() < 2)
    {
        std::cerr << "usage: ve1_host <bundle> --info | --state-roundtrip | --render out.wav [--seconds S] [--rate R] [--block B]"
                     " | --programs P --edit I V | --restore-state blob.bin [more.bin ...] | --screenshot out.png\n";
        return 2;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]).getFullPathName();

    if (args.contains ("--info"))
    {
        auto p = loadBundle (bundle, 48000.0, 512);
        return p != nullptr ? printInfo (*p) : 2;
    }

    if (args.contains ("--state-roundtrip"))
        return stateRoundTrip (bundle);

    if (args.contains ("--programs"))
    {
        const int edit = args.indexOf ("--edit");
        if (edit < 0 || edit + 2 >= args.size())
            return 2;
        return programs (bundle, option ("--programs", "0").getIntValue(), args[edit + 1].getIntValue(), args[edit + 2].getFloatValue());
    }

    if (const int first = args.indexOf ("--restore-state"); first >= 0)
    {
        juce::Array<juce::File> blobs;
        for (int i = first + 1; i < args.size() && ! args[i].startsWith ("--"); ++i)
            blobs.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i]));
        return restoreState (bundle, blobs);
    }

    if (args.contains ("--render"))
        return render (bundle, juce::File::getCurrentWorkingDirectory().getChildFile (option ("--render", "ve1-demo.wav")),
                       option ("--seconds", "4").getDoubleValue(), option ("--rate", "48000").getDoubleValue(),
                       juce::jlimit (16, 8192, option ("--block", "512").getIntValue()));

    if (args.contains ("--screenshot"))
    {
       #if JUCE_LINUX
        return screenshot (bundle, juce::File::getCurrentWorkingDirectory().getChildFile (option ("--screenshot", "ve1-editor.png")));
       #else
        std::cerr << "--screenshot is available on Linux only\n";
        return 2;
       #endif
    }

    std::cerr << "unknown command\n";
    return 2;
}
