#pragma once

// Every file the programs write or read on a user's behalf goes through here. The programs are
// often run as root by scripts, so a path must never let them replace what is not an ordinary
// file: a device node, a FIFO, a folder or the link a user made.
//
// Writing: a path that exists must be a regular file or a symbolic link to one; a link is
// written through (its target is replaced, the link stays). The bytes go to a new file in the
// target's folder, every write, the flush to disk and the close are checked, and only then is
// the new file moved over the target, so that a failure at any point leaves the old file as it
// was. A replaced file keeps its permission bits (and, for root, its owner).
//
// Reading: only a regular file (or a link to one), opened without waiting (a FIFO never
// blocks the caller), its size checked against a cap before anything is read, and read in one
// pass, so a file that is read once is also checked once.

#include <juce_core/juce_core.h>

#include <cstddef>

class PluginSafeFile
{
public:
    enum class ReadStatus
    {
        ok,
        missing,
        notRegular,
        tooLarge,
        failed,
    };

    // Replaces the content of file with size bytes at data. Fails, leaving the path as it was,
    // when the path is neither absent nor a regular file (or a link to one), when the folder
    // does not exist, or when any step of the write fails; the message says which.
    static juce::Result write (const juce::File& file, const void* data, std::size_t size);

    // Replaces destination, as write does, with the bytes of source, a regular file of any size,
    // read in blocks; fails, leaving destination as it was, when source is not a regular file
    // (or a link to one) or any step fails.
    static juce::Result copy (const juce::File& source, const juce::File& destination);

    // The text as UTF-8 without a byte-order mark; line feeds become lineEnding when given.
    static juce::Result writeText (const juce::File& file, const juce::String& text, const char* lineEnding = nullptr);

    // Fills block with the whole file when it is a regular file of at most maxBytes.
    static ReadStatus read (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& block);
};
