/*
 * Records patch snapshots in the bounded undo history, discarding any redo tail and the oldest
 * entries.
 */
#include "UndoHistory.h"

void UndoHistory::push (const PatchSnapshot& snapshot)
{
    while (cursor + 1 < (int) entries.size())
        entries.pop_back();

    entries.push_back (snapshot);

    while ((int) entries.size() > maxEntries)
        entries.pop_front();

    cursor = (int) entries.size() - 1;
}
