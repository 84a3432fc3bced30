#pragma once

// Everything one processing stream keeps between its blocks: the block state (settings, counters
// and the six sample-row tables), the per-channel dynamics records, room for the look-ahead's
// block values, the three meter sets the stream measures its source, sidechain and output signals
// with, the stream's ramp processor, the ring of recent block readings the look-ahead looks into
// and the gain stage's scratch. A stream context is its mutex plus this state.
//
// Constructing a state allocates nothing: the row tables start without rows, the meter sets are
// null until the stream is first prepared and the timelines are empty. The members are declared
// in the order in which the state is built, so that they are released in the reverse one. Not
// synchronised: the stream's mutex guards the state, or its owner while constructing or
// destroying it, when no block is processed.

#include "dsp/LoudnessMeterSet.h"
#include "engine/GainRampMemo.h"
#include "engine/LoudnessBlockState.h"
#include "engine/LoudnessChannelState.h"
#include "engine/LoudnessRampProcessor.h"
#include "engine/LoudnessTimeline.h"

#include <cstdint>
#include <memory>
#include <vector>

class LoudnessStreamState
{
public:
    enum MeterSlot
    {
        sourceSlot = 0,
        sidechainSlot = 1,
        outputSlot = 2,
        meterSlotCount = 3
    };

    LoudnessStreamState() = default;
    LoudnessStreamState (const LoudnessStreamState&) = delete;
    LoudnessStreamState& operator= (const LoudnessStreamState&) = delete;

    //==============================================================================================
    // The meter set of a slot, or null before the stream was first prepared.
    LoudnessMeterSet* getMeterSet (MeterSlot slot) const noexcept { return meters[slot].get(); }

    // The set in the slot, created when the slot is empty.
    LoudnessMeterSet& ensureMeterSet (MeterSlot slot);

    // Takes over replacement; the set it replaces is destroyed.
    void installMeterSet (MeterSlot slot, std::unique_ptr<LoudnessMeterSet> replacement) noexcept;

    // One fresh record per channel (not ready, at 0 dB, gate closed, counters 0); a negative
    // count gives none.
    void resetChannelRecords (int channels);

    // The look-ahead of lookaheadBlocks blocks: the slope guard sized for a window of 2L + 3
    // values, the ring emptied for the stream's channel count with room for its 2L + 2 blocks,
    // and room for 2L + 2 block values (at least one).
    void resetLookahead (int lookaheadBlocks);

    // resetLookahead for the blocks it was last sized for, whatever the budget became since.
    void restartLookahead() { resetLookahead (preparedLookaheadBlocks); }

    int getChannels() const noexcept { return blockState.settings.channels; }
    int getOutputChannels() const noexcept { return blockState.settings.outputChannels; }

    //==============================================================================================
    LoudnessBlockState blockState;

    // The engine's answer whether it processes at all, taken at preparation.
    bool processingEnabled = true;
    std::int64_t blockPosition = 0;
    std::vector<LoudnessChannelState> channelRecords;
    std::vector<float> blockValues;

private:
    std::unique_ptr<LoudnessMeterSet> meters[meterSlotCount];
    int preparedLookaheadBlocks = 0;

public:
    LoudnessRampProcessor rampProcessor;
    LoudnessTimeline ringTimeline;
    // The gain stage's look-ahead scratch and ramp memo, sized when the stream is prepared: the
    // streams of one engine process side by side, each in storage of its own.
    std::vector<float> gainStageScratch;
    GainRampMemo gainRampMemo;
};
