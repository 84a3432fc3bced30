#pragma once

// A path as the user gives it (a command-line option, an environment variable, a list of
// inputs): an absolute one ("/..." or "~/...", the framework expanding "~" to the home folder)
// stands as it is, any other lies in the process's working folder.

#include <juce_core/juce_core.h>

juce::File resolveUserPath (const juce::String& path);

// Whether two paths name the same file once symbolic links and relative parts are resolved, so
// that nothing is written over a file through another of its names.
bool isSameFile (const juce::File& a, const juce::File& b);
