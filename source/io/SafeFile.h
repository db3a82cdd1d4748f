#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    The one way the plug-in reads a file that lives in the user's folders or that the user chose:
    presets, imported files, the factory presets' marker and the account file. Whatever the path
    turns out to name, the read neither waits nor grows without end: what the path names is looked
    at before it is opened, it is opened without waiting (a FIFO with no writer, a device), what was
    opened must be a regular file (a link to one is followed), and never more than the cap plus one
    byte is read. Any thread.
*/
namespace SafeFile
{
enum class ReadStatus
{
    ok,               // bytes holds the whole file
    missing,          // nothing at the path, an empty path, or a folder
    notRegularFile,   // a FIFO, a device or a socket, directly or through a link
    tooLarge,         // more than the cap
    failed            // could not be opened or read (no permission, an input error)
};

/** Reads the whole file into bytes (emptied first) when it is a regular file of at most maxBytes;
    otherwise bytes stays empty and the status says why. */
ReadStatus readWholeFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes);
} // namespace SafeFile
