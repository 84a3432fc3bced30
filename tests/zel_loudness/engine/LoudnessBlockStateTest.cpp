/*
 * Drives a LoudnessBlockState through sizing, copying and syncing, and reads back its rows,
 * counters and settings. Sizing takes the channel counts and delays already stored in the settings
 * plus a block length and host maximum, so settings must be filled in before sizeRowTables runs.
 * copyBlockSettings does that work for a stream from a default state, calls back while the stream
 * still has its old generation, then adopts the new one. syncBlockSettings compares generations to
 * choose between that full path and copying the shared words alone.
 */
#include "engine/LoudnessBlockState.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Generation 3 and the nonzero latency and shared words differ from the generation 0 a fresh state
// starts with, so a test can tell adopted settings from untouched ones.
LoudnessBlockState::Settings makeSettings (int channels, int outputChannels, int sidechainExtent, int outputDelay)
{
    LoudnessBlockState::Settings s;
    s.channels = channels;
    s.outputChannels = outputChannels;
    s.sidechainExtent = sidechainExtent;
    s.outputDelay = outputDelay;
    s.latencyExtra = 7;
    s.generation = 3;
    s.sharedSettings = { 1, 2, 3, 4 };
    return s;
}

// A primed row holds outputDelay zeros, covered by one segment at position -1 and counted in
// appended. A delay of 0 still leaves one segment, of length 0. The ASSERT guards the segments[0]
// reads after it.
template <typename Sample>
void expectPrimedOutput (const LoudnessProcessingRows<Sample>& rows, int outputDelay, const char* name)
{
    for (int r = 0; r < rows.getNumRows(); ++r)
    {
        const auto& row = rows.getRow (r);
        EXPECT_EQ (row.samples, std::vector<Sample> (static_cast<std::size_t> (outputDelay), Sample (0))) << name;
        ASSERT_EQ (row.segments.size(), 1u) << name;
        EXPECT_EQ (row.segments[0].position, -1) << name;
        EXPECT_EQ (row.segments[0].length, outputDelay) << name;
        EXPECT_EQ (row.appended, Sample (outputDelay)) << name;
    }
}

// Capacity is compared for equality, so reserving too much fails just as reserving too little
// does.
template <typename Sample>
void expectEmptyRows (const LoudnessProcessingRows<Sample>& rows, std::size_t capacity, const char* name)
{
    for (int r = 0; r < rows.getNumRows(); ++r)
    {
        EXPECT_TRUE (rows.getRow (r).samples.empty()) << name;
        EXPECT_TRUE (rows.getRow (r).segments.empty()) << name;
        EXPECT_EQ (rows.getRow (r).samples.capacity(), capacity) << name;
    }
}
} // namespace

TEST (LoudnessBlockStateTest, SizeRowTablesReservesAndPrimesTheOutputDelay)
{
    // Source capacity is block length plus host maximum, with the block length standing in for a
    // maximum of 0: 512 + 512 = 1024. The sidechain replaces the block length by its extent if
    // that is larger: 2000 + 256 = 2256. Output adds the delay to the source capacity: 512 + 1024
    // + 300 = 1836.
    struct Case
    {
        const char* name;
        int channels, outputChannels, sidechainExtent, outputDelay;
        int blockLength, hostMaximum;
        int expectedBlockLength;
        std::size_t sidechainCapacity, sourceCapacity, outputCapacity;
    };

    // clang-format off
    const Case cases[] = {
        { "host maximum stored",          2, 2,    0, 300, 512, 1024, 512, 1536, 1536, 1836 },
        { "no host maximum: one block",   2, 1,    0, 300, 512,    0, 512, 1024, 1024, 1324 },
        { "sidechain extent beyond block", 1, 3, 2000,   0, 512,  256, 512, 2256,  768,  768 },
        { "no output delay",              1, 1,    0,   0,  64,  100,  64,  164,  164,  164 },
        { "block length 0 keeps the old", 1, 1,    0,  10,   0,  100, 128,  228,  228,  238 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        LoudnessBlockState state;
        // Only the source rows get the old length of 128, yet the last case expects 128 in
        // outputRowsDouble as well: a block length of 0 carries the source rows' length over to
        // the other tables.
        state.sourceRows.configure (1, 128, 0);
        state.settings = makeSettings (c.channels, c.outputChannels, c.sidechainExtent, c.outputDelay);
        // Nonzero start values make the reset to 0 visible.
        state.blockIndex = 5;
        state.ringPosition = 9;

        state.sizeRowTables ({ c.blockLength, c.hostMaximum });

        EXPECT_EQ (state.blockIndex, 0) << c.name;
        EXPECT_EQ (state.ringPosition, 0) << c.name;

        EXPECT_EQ (state.sidechainRows.getNumRows(), c.channels) << c.name;
        EXPECT_EQ (state.sourceRows.getNumRows(), c.channels) << c.name;
        EXPECT_EQ (state.outputRows.getNumRows(), c.outputChannels) << c.name;
        EXPECT_EQ (state.sidechainRowsDouble.getNumRows(), c.channels) << c.name;
        EXPECT_EQ (state.sourceRowsDouble.getNumRows(), c.channels) << c.name;
        EXPECT_EQ (state.outputRowsDouble.getNumRows(), c.outputChannels) << c.name;
        EXPECT_EQ (state.outputRowsDouble.getBlockLength(), c.expectedBlockLength) << c.name;

        expectEmptyRows (state.sidechainRows, c.sidechainCapacity, c.name);
        expectEmptyRows (state.sidechainRowsDouble, c.sidechainCapacity, c.name);
        expectEmptyRows (state.sourceRows, c.sourceCapacity, c.name);
        expectEmptyRows (state.sourceRowsDouble, c.sourceCapacity, c.name);

        // Output rows already contain the delay's zeros, so expectEmptyRows does not fit them and
        // their capacity is checked here.
        for (int r = 0; r < c.outputChannels; ++r)
            EXPECT_EQ (state.outputRows.getRow (r).samples.capacity(), c.outputCapacity) << c.name;

        expectPrimedOutput (state.outputRows, c.outputDelay, c.name);
        expectPrimedOutput (state.outputRowsDouble, c.outputDelay, c.name);
    }
}

TEST (LoudnessBlockStateTest, CopyBlockSettingsPreparesBeforeAdoptingTheGeneration)
{
    LoudnessBlockState defaults;
    defaults.settings = makeSettings (2, 2, 0, 100);

    LoudnessBlockState stream;
    stream.blockIndex = 4;
    int prepared = 0;

    stream.copyBlockSettings (defaults, { 256, 512 }, [&] (LoudnessBlockState& s)
    {
        ++prepared;
        EXPECT_EQ (&s, &stream);
        // The layout and the rows are in place, the generation is not yet adopted.
        EXPECT_EQ (s.settings.channels, 2);
        // The 100 unread samples are the primed output delay of the second output row.
        EXPECT_EQ (s.outputRows.getUnreadCount (1), 100);
        EXPECT_EQ (s.settings.generation, 0);
    });

    EXPECT_EQ (prepared, 1);
    EXPECT_EQ (stream.settings.outputChannels, 2);
    EXPECT_EQ (stream.settings.latencyExtra, 7);
    EXPECT_EQ (stream.settings.generation, 3);
    EXPECT_EQ (stream.settings.sharedSettings, defaults.settings.sharedSettings);
    EXPECT_EQ (stream.blockIndex, 0);
    EXPECT_EQ (stream.sourceRows.getBlockLength(), 256);
    EXPECT_EQ (stream.currentBlock.getBlockCount(), 1);
    EXPECT_EQ (stream.currentBlock.getChannelCount (LOUDNESS_TYPE_MOMENTARY), 2);

    // A stream without channels has a current block without blocks.
    defaults.settings.channels = 0;
    // Both states are at generation 3 by now, so the copy itself applies the new channel count,
    // without needing a generation difference.
    stream.copyBlockSettings (defaults, { 256, 512 }, [] (LoudnessBlockState&) {});
    EXPECT_EQ (stream.currentBlock.getBlockCount(), 0);
    EXPECT_EQ (stream.currentBlock.getMeasurementCount(), 0);
}

TEST (LoudnessBlockStateTest, SyncFollowsGenerationsAndCopiesChangedWords)
{
    struct Case
    {
        const char* name;
        std::int64_t defaultGeneration;
        std::uint64_t defaultWord;
        bool expectPrepared;
        std::uint64_t expectedWord;
    };

    // The stream was prepared at generation 3 with word 0 = 1 and one pending input block.
    // clang-format off
    const Case cases[] = {
        { "nothing changed",              3, 1, false, 1 },
        { "words alone are copied",       3, 9, false, 9 },
        { "a new generation re-prepares", 4, 1, true,  1 },
        { "generation and words",         4, 9, true,  9 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        LoudnessBlockState defaults;
        defaults.settings = makeSettings (1, 1, 0, 10);

        LoudnessBlockState stream;
        stream.copyBlockSettings (defaults, { 64, 64 }, [] (LoudnessBlockState&) {});
        // Leaves 64 unread samples in the source row, which survive a plain sync and vanish when
        // the rows are sized again.
        stream.sourceRows.processRow (0, nullptr, 0, 64, 1.0f);

        defaults.settings.generation = c.defaultGeneration;
        defaults.settings.sharedSettings[0] = c.defaultWord;
        // The delay changes in each case, including those that keep generation 3. There the stream
        // stays at 10: a setting outside the shared words reaches a stream only once the
        // generation differs.
        defaults.settings.outputDelay = 20;

        int prepared = 0;
        stream.syncBlockSettings (defaults, { 64, 64 }, [&] (LoudnessBlockState&) { ++prepared; });

        EXPECT_EQ (prepared, c.expectPrepared ? 1 : 0) << c.name;
        EXPECT_EQ (stream.settings.sharedSettings[0], c.expectedWord) << c.name;
        EXPECT_EQ (stream.settings.generation, c.defaultGeneration) << c.name;
        // Only a re-preparation takes the other settings and empties the pipeline.
        EXPECT_EQ (stream.settings.outputDelay, c.expectPrepared ? 20 : 10) << c.name;
        EXPECT_EQ (stream.sourceRows.getUnreadCount (0), c.expectPrepared ? 0 : 64) << c.name;
    }
}

// Here the state is synced with itself, so its generation necessarily matches. No callback may run
// and the 30 pending samples must stay.
TEST (LoudnessBlockStateTest, SyncLeavesTheDefaultStateAlone)
{
    LoudnessBlockState defaults;
    defaults.settings = makeSettings (1, 1, 0, 10);
    defaults.sizeRowTables ({ 64, 64 });
    // Moves the generation from 3 to 4, the value the sync has to leave in place.
    defaults.raiseGeneration();
    defaults.sourceRows.processRow (0, nullptr, 0, 30, 1.0f);

    int prepared = 0;
    defaults.syncBlockSettings (defaults, { 64, 64 }, [&] (LoudnessBlockState&) { ++prepared; });

    EXPECT_EQ (prepared, 0);
    EXPECT_EQ (defaults.settings.generation, 4);
    EXPECT_EQ (defaults.sourceRows.getUnreadCount (0), 30);
}
