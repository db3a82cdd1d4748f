#pragma once

#include "PatchSnapshot.h"

#include <deque>

/**
    The bounded history of whole patches. `cursor` is the index of the entry that describes the
    current state (-1 while empty); entries after it are the redo tail, which the next push drops.
    Lives on the message thread; the editor reads `cursor` and `entries.size()` directly.
*/
struct UndoHistory
{
    static constexpr int maxEntries = 32;

    std::deque<PatchSnapshot> entries;   // oldest first
    int cursor = -1;

    /** Drops the redo tail, appends a copy of the snapshot, keeps the newest 32 and puts the cursor on the new entry. */
    void push (const PatchSnapshot& snapshot);

    bool canUndo() const noexcept { return cursor > 0; }
    bool canRedo() const noexcept { return cursor >= 0 && cursor < (int) entries.size() - 1; }
};
