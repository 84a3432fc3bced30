#pragma once

// The stand-alone program's own options, as its application reads them from the command line.
// An option given without "=" and a value leaves its text empty, which counts as absent.

#include <juce_core/juce_core.h>

struct StandaloneCommandLineOptions
{
    bool help = false;        // "--help"
    juce::String loadPreset;  // "--loadPreset=<path>"
    juce::String savePreset;  // "--savePreset=<path>"
};
