#include "engine/LoudnessStreamState.h"

#include <algorithm>
#include <limits>

LoudnessMeterSet& LoudnessStreamState::ensureMeterSet (MeterSlot slot)
{
    if (meters[slot] == nullptr)
        meters[slot] = std::make_unique<LoudnessMeterSet>();

    return *meters[slot];
}

void LoudnessStreamState::installMeterSet (MeterSlot slot, std::unique_ptr<LoudnessMeterSet> replacement) noexcept
{
    meters[slot] = std::move (replacement);
}

void LoudnessStreamState::resetChannelRecords (int channels)
{
    channelRecords.clear();
    channelRecords.resize (static_cast<std::size_t> (std::max (0, channels)));
}

void LoudnessStreamState::resetLookahead (int lookaheadBlocks)
{
    preparedLookaheadBlocks = lookaheadBlocks;

    // In 64 bits: nothing bounds the budget the blocks come from.
    const auto blocks = std::max<std::int64_t> (0, lookaheadBlocks);

    blockState.guard.reset (static_cast<int> (std::min<std::int64_t> (2 * blocks + 3, std::numeric_limits<int>::max() - 1)));
    // The block processing fills the ring on the audio thread, where it must not grow.
    const auto ringBlocks = std::max<std::int64_t> (1, 2 * blocks + 2);
    ringTimeline.resizeBlocks (getChannels());
    ringTimeline.reserveBlocks (static_cast<int> (std::min<std::int64_t> (ringBlocks, std::numeric_limits<int>::max())));
    blockValues.clear();
    blockValues.reserve (static_cast<std::size_t> (ringBlocks));
}
