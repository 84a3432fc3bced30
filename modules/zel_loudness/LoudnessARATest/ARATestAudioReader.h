#pragma once

// The reader the emulated host hands the plug-in for one of its audio sources. previousEnd is the
// position just after the last read (-1 before the first); countedRound is the source's reader
// count round in which it last read. Both live under the source's read mutex.

#include <cstdint>

class ARATestAudioSourceHost;

struct ARATestAudioReader
{
    ARATestAudioSourceHost* source = nullptr;
    bool use64BitSamples = false;
    std::int64_t previousEnd = -1;
    std::int32_t countedRound = -1;
};
