#pragma once

// The block state of one stream: the settings the stream was prepared with, the six sample-row
// tables that buffer its sidechain, source and output signals (float, and double for the
// double-precision path) between host calls and engine blocks, a one-block timeline with the
// current block's readings and the stream's look-ahead slope guard.
//
// Streams other than the engine's default one follow the default stream's block state: a new
// generation there makes them prepare again at their next block, a change of the shared
// settings words alone is just copied. Preparing the stream's meters and dynamics belongs to the
// engine, which passes it in as prepareStream, a callable taking the block state.
//
// Preparation allocates (the row capacities are reserved then, so that appending a host call's
// samples later does not); it runs under the stream's mutex like the block processing.

#include "engine/LookaheadGuard.h"
#include "engine/LoudnessProcessingRows.h"
#include "engine/LoudnessTimeline.h"

#include <array>
#include <cstdint>

class LoudnessBlockState
{
public:
    static constexpr int sharedSettingsWords = 4;

    struct Settings
    {
        int channels = 0;
        int outputChannels = 0;
        int sidechainExtent = 0; // extra capacity of the sidechain rows
        int outputDelay = 0; // samples of silence every output row starts with
        int latencyExtra = 0;
        std::int64_t generation = 0;
        std::array<std::uint64_t, sharedSettingsWords> sharedSettings {};
    };

    // What the row tables are sized by: the engine block size in samples (0: keep the source
    // rows' one) and the host's maximum block length stored when the engine was prepared (0 when
    // none is stored).
    struct RowSizing
    {
        int blockLength = 0;
        int hostMaximumBlockLength = 0;
    };

    //==============================================================================================
    // Configures the six tables for the settings and primes every output row with outputDelay
    // samples of silence; the block counters restart at 0.
    void sizeRowTables (const RowSizing& sizing);

    // Prepares this state from the default stream's: its settings, the row tables, the
    // current-block timeline (one block, none without channels), then prepareStream (*this),
    // and last the default stream's generation and shared settings words.
    template <typename PrepareStream>
    void copyBlockSettings (const LoudnessBlockState& defaultState, const RowSizing& sizing, PrepareStream&& prepareStream)
    {
        adoptLayout (defaultState.settings, sizing);
        prepareStream (*this);
        settings.generation = defaultState.settings.generation;
        settings.sharedSettings = defaultState.settings.sharedSettings;
    }

    // Brings this state up to the default stream's at the start of a block: nothing for the
    // default state itself; copyBlockSettings after a new generation; otherwise a change of the
    // shared settings words copies the words alone.
    template <typename PrepareStream>
    void syncBlockSettings (const LoudnessBlockState& defaultState, const RowSizing& sizing, PrepareStream&& prepareStream)
    {
        if (&defaultState == this)
            return;

        if (settings.generation != defaultState.settings.generation)
            copyBlockSettings (defaultState, sizing, prepareStream);
        else if (settings.sharedSettings != defaultState.settings.sharedSettings)
            settings.sharedSettings = defaultState.settings.sharedSettings;
    }

    // The default stream raises its generation whenever it is prepared again, so that every other
    // stream follows at its next block.
    void raiseGeneration() noexcept { ++settings.generation; }

    // The samples the delay line must hold before a block is output: one block plus the extra
    // latency, so that the stream's delay is outputDelay + latencyExtra. 0 before the rows are
    // configured.
    int lookaheadDelay() const noexcept;

    //==============================================================================================
    Settings settings;

    // Set by a reset: the first gain stage after it jumps the gain to its target.
    bool resetPending = false;

    // Current block index and ring position of the block processing.
    int blockIndex = 0;
    int ringPosition = 0;

    // Counters of the block processing: samples waiting in the first delay-line row after a
    // call's push; engine blocks output so far; the analysed block that matches the block being
    // output (-1: none); samples consumed by the block loop (the stream's time); the meter
    // configuration generation seen last; the offset at which the source meter reads the delay
    // line.
    int inputFill = 0;
    std::uint64_t outputBlockCount = 0;
    int segmentBlockIndex = -1;
    // The stream's own block index of the block being output (-1 for the latency's priming):
    // where a self-test run records a block that no analysis precedes.
    int recordedBlockIndex = -1;
    std::uint64_t samplesProcessed = 0;
    std::int64_t meterConfigGeneration = 0;
    int sourceMeterDelay = 0;

    LoudnessProcessingRows<float> sidechainRows;
    LoudnessProcessingRows<float> sourceRows;
    LoudnessProcessingRows<float> outputRows;
    LoudnessProcessingRows<double> sidechainRowsDouble;
    LoudnessProcessingRows<double> sourceRowsDouble;
    LoudnessProcessingRows<double> outputRowsDouble;

    LoudnessTimeline currentBlock;
    LookaheadGuard guard;

private:
    void adoptLayout (const Settings& source, const RowSizing& sizing);
};
