/*
 * Gives every fuzz target a private home folder and a running JUCE message manager, set up once by
 * LLVMFuzzerInitialize before the first input. The folder's path sits in one function-local static
 * that scratchFolder hands out and an exit handler deletes. Targets write inputs to files there,
 * run queued message-thread work after creating objects that post it, and end the run through fail
 * when a property does not hold. The value and XML checks share that abort path.
 */
#include "FuzzSupport.h"

#include "engine/TonvikAudioProcessor.h"
#include "io/SafeXml.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
// The message loop's own step (Linux): handles one queued message, or returns false when none waits.
// runDispatchLoopUntil would sleep a millisecond per input when the queue is empty.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
juce::File& folder()
{
    // Set once in LLVMFuzzerInitialize; scratchFolder and removeScratchFolder read the same
    // object.
    static juce::File f;
    return f;
}

void removeScratchFolder()
{
    folder().deleteRecursively();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Presets, imports and the processor's start-up job write below HOME: never into the user's folders.
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ve1-fuzz-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place in pattern's buffer, so pattern then holds the path
    // of the folder it created.
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("ve1 fuzz: no temporary folder");
        std::abort();
    }

    folder() = juce::File (pattern);
    folder().getChildFile (".config").createDirectory();
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    // Runs only on a normal exit: the abort in fail and the one above skip atexit handlers, so a
    // failing run leaves its folder behind.
    std::atexit (removeScratchFolder);

    // Started for the whole run and never shut down: processors made once per run live until the
    // process ends, and the value trees and timers they hold expect the message manager.
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return 0;
}

namespace fuzz
{
juce::File scratchFolder()
{
    return folder();
}

bool writeFile (const juce::File& file, const uint8_t* data, size_t size)
{
    // Deleting first makes create start from an empty file; appendData is skipped for size 0, so
    // an empty input still leaves an existing empty file.
    file.deleteFile();
    return file.create().wasOk() && (size == 0 || file.appendData (data, size));
}

void drainMessages()
{
    // The cap of 10000 stops a message that keeps posting another from holding the loop forever;
    // with true the call returns false once nothing waits.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void fail (const char* what)
{
    std::fprintf (stderr, "ve1 fuzz: property failed: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

void requireReadableValues (const std::map<juce::String, float>& values)
{
    // Built on the first call, its start-up messages drained, and never deleted, so later inputs
    // only look up parameters.
    static auto* processor = []
    {
        auto* p = new TonvikAudioProcessor();
        drainMessages();
        return p;
    }();

    for (const auto& [id, value] : values)
    {
        auto* parameter = processor->parameters.getParameter (id);
        require (parameter != nullptr, "every value read names a parameter");
        require (std::isfinite (value), "every value read is finite");

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            require (value == std::floor (value) && value >= 0.0f && value < (float) choice->choices.size(),
                     "a choice is read as an entry of its list");
    }
}
void requireTreeWithinGuardLimits (const juce::XmlElement& root)
{
    const auto& limits = SafeXml::documentLimits;
    size_t elements = 0, attributes = 0;
    std::set<juce::String> names;
    // An explicit stack of (element, depth) pairs, the root at depth 1 and each child one deeper.
    std::vector<std::pair<const juce::XmlElement*, size_t>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        // Text pieces are skipped before any counting, so they add neither depth, elements nor
        // attributes.
        if (element->isTextElement())
            continue;

        require (depth <= limits.depth, "the guard lets through no text that the XML reader nests deeper than the limit");
        // The counters run over the whole tree and are checked after each element, so the run
        // stops at the first element past a limit.
        require (++elements <= limits.elements, "the guard lets through no text that the XML reader makes more elements of than the limit");
        attributes += (size_t) element->getNumAttributes();
        require (attributes <= limits.attributes, "the guard lets through no text that the XML reader makes more attributes of than the limit");

        names.insert (element->getTagName());
        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            const auto name = element->getAttributeName (i);
            require (! name.startsWith ("base64:"), "the guard lets through no attribute that the framework's tree would decode as base64");
            names.insert (name);
        }
        // A set, so a tag or attribute name that repeats counts once toward the limit.
        require (names.size() <= limits.names, "the guard lets through no text that brings more distinct names into the framework's pool than the limit");

        for (auto* child : element->getChildIterator())
            pending.emplace_back (child, depth + 1);
    }
}
} // namespace fuzz
