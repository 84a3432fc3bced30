#pragma once

// The reader the emulated host hands the plug-in for one of its audio sources. previousEnd is the
// position just after the last read (-1 before the first); it lives under the source's read mutex.

#include <cstdint>

class ARATestAudioSourceHost;

struct ARATestAudioReader
{
    ARATestAudioSourceHost* source = nullptr;
    bool use64BitSamples = false;
    std::int64_t previousEnd = -1;
};
