#pragma once

#include <juce_core/juce_core.h>

// A folder of its own under the temporary directory, removed with the object. ctest runs many
// test processes at once: a name chosen by looking for one that does not exist yet can be
// chosen by two of them, and the first to finish deletes the other's files.
class ScopedTempFolder
{
public:
    explicit ScopedTempFolder (const juce::String& prefix);
    ~ScopedTempFolder();

    ScopedTempFolder (const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator= (const ScopedTempFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
