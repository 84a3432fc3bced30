#pragma once

// The framework's settings file format (a PROPERTIES element holding one VALUE per key, a value
// that is XML stored as XML), read and written the safe way, for every settings file the
// programs keep. The framework's own reader takes whatever stands at the path (a FIFO blocks
// it, a device node or a huge file exhausts it, a deeply nested file crashes its parser); this
// one reads only a regular file within maxBytes, nested no deeper than PluginNestingLimit
// allows, and in time proportional to its size.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <map>

class PluginSettingsDocument
{
public:
    static constexpr std::size_t maxBytes = 16 * 1024 * 1024;

    enum class Status
    {
        ok,
        missing,
        // Not read at all: not a regular file, or failing to read.
        unreadable,
        // Not read: larger than maxBytes.
        tooLarge,
        // Read, but no settings document.
        notSettings,
    };

    struct Outcome
    {
        Status status = Status::ok;
        // Why the file cannot be used, as the end of "Settings file ...": empty when it can.
        juce::String problem;
    };

    // The file's values; empty when the outcome is not ok.
    static Outcome read (const juce::File& file, std::map<juce::String, juce::String>& values);

    static juce::String toXmlText (const juce::StringPairArray& values);

    // Before a file that read as notSettings or tooLarge is written over: its bytes, as they
    // stand and however many, go to "<name>.damaged-<date and time>" beside it (another free
    // name when that one is taken), so that the user's settings are never lost to a write.
    // Fails, writing nothing over the file then, when the copy cannot be made (the message says
    // why).
    static juce::Result keepDamagedCopy (const juce::File& file, juce::File& copy);
};
