#pragma once

// Where a batch export writes one input: the export directory's file named by the export
// pattern, with every "%filename%" replaced by the input's name (without extension), plus
// ".wav". The pattern may name sub-folders, but neither it nor the input's name may lead out of
// the export directory: an absolute pattern, a ".." component or a relative export directory is
// refused with a message that says why, and nothing is written.

#include <juce_core/juce_core.h>

class LoudnessExportTarget
{
public:
    static constexpr const char* placeholder = "%filename%";

    // On success target is the file to write; on failure it is left as it was.
    static juce::Result resolve (const juce::String& directory, const juce::String& pattern,
                                 const juce::String& inputName, juce::File& target);
};
