#pragma once

// What the block processing's files share: the state one call reads once and every block of it
// shares, and the history of one output block. Internal to the engine's audio path.

#include "engine/Loudness.h"

#include <limits>

namespace LoudnessProcessingLevels
{
constexpr float noLevel = -std::numeric_limits<float>::infinity();
} // namespace LoudnessProcessingLevels

//==================================================================================================
// What one call reads once and every block of it shares.

struct Loudness::BlockCall
{
    explicit BlockCall (LoudnessStreamContext& s) : stream (s), state (s.blockState) {}

    LoudnessStreamContext& stream;
    LoudnessBlockState& state;
    bool live = false;
    // Whether the call holds the timeline mutex alone, which writing source levels into the
    // analysis takes.
    bool writesAnalysis = true;
    bool advanceClock = false;
    bool bypass = false;
    bool sidechain = false;
    bool deltaRaster = false;
    bool playing = false;
    bool measureDetector = false;
    bool optimized = false;
    int blockSize = 0;
    int lookaheadDelay = 0;
    int ringLength = 1;
    // The rows the call pushes, measures and delays (its input channels that the stream has
    // rows for), and the output channels it produces.
    int rows = 0;
    int outChannels = 0;
    float outputGain = 1.0f;
    LoudnessMeterSet* sourceMeter = nullptr;
    LoudnessMeterSet* detectorMeter = nullptr;
    LoudnessMeterSet* outputMeter = nullptr;
    LoudnessGainStage::Settings gainSettings;
    BlockTargetSettings targetSettings;
    bool historyMarked = false;
    // Where the blocks' history writes are queued while an export renders; null makes them at once.
    LoudnessBlockHistoryWriter* historyWriter = nullptr;
    // Where an export keeps or reads back the detector readings; null measures them.
    LoudnessDetectorReplay* detectorReplay = nullptr;
    // Where the call's detector blocks are measured ahead of it, and the next block it reads.
    LoudnessDetectorMetering* detectorAhead = nullptr;
    int aheadBlock = 0;
};

// The history of one output block: what writeBlockHistory writes (and then moves the display
// queues on), from the block's current entries and each channel's levels (the stream's channel
// records, or a copy of their levels).
struct Loudness::BlockHistory
{
    const LoudnessTimeline& current;
    const std::vector<LoudnessChannelState>* records = nullptr;
    const std::vector<std::array<float, LOUDNESS_TYPE_COUNT>>* levels = nullptr;
    int segment = -1;
    int mode = 0;
    double stamp = 0.0;
};
