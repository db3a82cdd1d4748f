#include "HostProgramList.h"

#include "PresetStore.h"

namespace
{
constexpr int pollIntervalMs = 20;
constexpr int ticksPerFolderCheck = 50;          // about once a second
constexpr juce::int64 recentChangeMs = 3000;     // changes within one timestamp step are caught too
} // namespace

HostProgramList::HostProgramList (std::function<void (int, juce::uint32)> loadProgram)
    : load (std::move (loadProgram))
{
    for (auto& name : names)
        name = placeholderName;

    startTimer (pollIntervalMs);
}

HostProgramList::~HostProgramList()
{
    stopTimer();
}

juce::String HostProgramList::getName (int program)
{
    if (program < 0 || program >= numPrograms)
        return placeholderName;

    // Hosts ask for the names while they load the plug-in, before the message thread has had a turn
    // (on Linux the plug-in's message thread may not be the host's): the first request reads the list.
    bool read = false;
    {
        const juce::ScopedLock sl (namesLock);
        read = namesRead;
    }

    if (! read)
        refreshNames();

    const juce::ScopedLock sl (namesLock);
    return names[(size_t) program];
}

void HostProgramList::request (int program) noexcept
{
    if (program < 0 || program >= numPrograms)
        return;

    current.store (program);
    pending.store (((juce::int64) restoreGeneration.load() << 8) | program);
}

void HostProgramList::stateRestored (int program) noexcept
{
    restoreGeneration.fetch_add (1);
    pending.store (-1);

    const bool known = program >= 0 && program < numPrograms;
    restoredProgram.store (known ? program : -1);

    if (known)
        current.store (program);
}

void HostProgramList::refreshNames()
{
    // Reads only: safe on any thread but the audio thread, and two readers at once do no harm.
    std::array<juce::String, numPrograms> fresh;
    const auto presets = PresetStore::scanPresets();

    for (int i = 0; i < numPrograms; ++i)
    {
        juce::String name;

        if (i < presets.size())
        {
            const auto& entry = presets.getReference (i);
            name = entry.name.trim().isNotEmpty() ? entry.name : entry.file.getFileNameWithoutExtension();
        }

        fresh[(size_t) i] = name.trim().isNotEmpty() ? name : juce::String (placeholderName);
    }

    const juce::ScopedLock sl (namesLock);
    names = std::move (fresh);
    namesRead = true;
}

void HostProgramList::deliverPending()
{
    const auto waiting = pending.exchange (-1);
    if (waiting < 0)
        return;

    const auto program = (int) (waiting & 0xff);
    const auto generation = (juce::uint32) (waiting >> 8);

    // Posted before the last state restore: the restored state holds the sound the user saved.
    if (generation != restoreGeneration.load())
        return;

    // The first request after a restore that only selects the restored program changes nothing.
    if (restoredProgram.exchange (-1) == program)
        return;

    if (load)
        load (program, generation);
}

void HostProgramList::timerCallback()
{
    deliverPending();

    if (--ticksToFolderCheck > 0)
        return;

    ticksToFolderCheck = ticksPerFolderCheck;

    const auto folder = PresetStore::getPresetsDirectory();
    if (folder == juce::File())
        return;

    // The folder's time changes with every preset written, renamed or deleted (the store writes
    // through a rename); a change within the last moments is read again, as two changes inside one
    // timestamp step look like one.
    const auto changed = folder.getLastModificationTime();
    const bool recent = juce::Time::getCurrentTime().toMilliseconds() - changed.toMilliseconds() < recentChangeMs;

    bool read = false;
    {
        const juce::ScopedLock sl (namesLock);
        read = namesRead;
    }

    if (! read || recent || changed != lastFolderChange)
    {
        lastFolderChange = changed;
        refreshNames();
    }
}
