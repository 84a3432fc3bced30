#pragma once

// The common parameter store's checks: a reset with an interceptor skips exactly the writes it
// vetoes, and on the common processor every parameter with a host parameter mirrors the host's
// range in the store, is clamped at both ends, can be moved, and is written back (and announced)
// by one reset. Each check ends with a std::runtime_error naming the first fault it meets.

#include "params/PluginParams.h"

class PluginAudioProcessor;

class PluginTestParameters
{
public:
    // The interceptor of the exclusion check: vetoes the reset write of float "sourceR" only.
    static bool excludeSourceR (int kind, int index);

    // Moves "sourceR" and "sourceG" off their defaults and resets with the interceptor: the first
    // must stay moved and the second must return.
    static void checkResetExclusions (PluginParams::ResetInterceptor interceptor);

    // Walks every parameter of the processor that has a host parameter.
    static void checkResetCoverage (PluginAudioProcessor& processor);
};
