#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

/**
    The plug-in's program list as a host sees it: a fixed list of 128 programs (a host turns a MIDI
    program change into a change of this list's parameter, and the VST3 wrapper builds that
    parameter once, so its size cannot follow the preset folder). Program n is the preset at
    position n of the sorted preset list.

    - Names come from a cache that the message thread refreshes when the presets folder changes
      (and that the first name request fills); a program past the end of the list has a non-empty
      placeholder name.
    - A host's program request (which may arrive on its audio thread) is only recorded, in one
      atomic slot: no allocation, no lock. The message thread picks it up and loads the preset;
      a newer request replaces one that has not been picked up yet.
    - A restored host state names the program that was current when it was saved. A request
      posted before the last restore, or one that only re-selects the restored program, loads
      nothing, so a session reload keeps the saved (possibly edited) sound whichever order the
      host restores the state and selects the program in.
*/
class HostProgramList : private juce::Timer
{
public:
    static constexpr int numPrograms = 128;
    static constexpr const char* placeholderName = "(empty)";

    /** loadProgram is called on the message thread with each program to load and the restore count
        at the time of the request (see isCurrentRestore). */
    explicit HostProgramList (std::function<void (int, juce::uint32)> loadProgram);
    ~HostProgramList() override;

    /** The name of a program (never empty). Any thread but the audio thread (hosts ask from their
        user-interface thread); a list that was never read is read first. */
    juce::String getName (int program);

    /** The program last asked for (or restored). Any thread, lock-free. */
    int getCurrent() const noexcept { return current.load(); }

    /** Records a host's program request. Any thread, the audio thread included: lock-free, no allocation. */
    void request (int program) noexcept;

    /** A host state was restored: program is the one it saved, or -1 when it saved none. Requests
        still waiting are dropped. Any thread. */
    void stateRestored (int program) noexcept;

    /** Reads the preset list into the name cache (the message thread's timer, or the first getName). */
    void refreshNames();

    /** False once a state was restored after the request that carried this restore count: the loader
        checks it again just before applying, as reading the preset takes a while and a host may
        restore its state from another thread meanwhile. */
    bool isCurrentRestore (juce::uint32 restoreCount) const noexcept { return restoreCount == restoreGeneration.load(); }

    /** Message thread: loads the waiting request, if any (the timer calls this). */
    void deliverPending();

private:
    void timerCallback() override;

    std::function<void (int, juce::uint32)> load;

    juce::CriticalSection namesLock;
    std::array<juce::String, numPrograms> names;
    bool namesRead = false;

    std::atomic<int> current { 0 };
    std::atomic<juce::int64> pending { -1 };        // (restore generation << 8) | program, -1 when none
    std::atomic<juce::uint32> restoreGeneration { 0 };
    std::atomic<int> restoredProgram { -1 };

    juce::Time lastFolderChange;
    int ticksToFolderCheck = 0;

    JUCE_DECLARE_NON_COPYABLE (HostProgramList)
};
