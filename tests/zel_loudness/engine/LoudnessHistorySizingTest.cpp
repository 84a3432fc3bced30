/*
 * Sizes a LoudnessHistory through update() and checks what the new shape does to everything the
 * history holds. The sizing in samples is first turned into whole blocks; those lengths then reach
 * the record rings, the histogram sets, the window set, the display queues and the companion set.
 * The two flags of update() decide what survives: the first resizes and empties the stored values,
 * the second rebuilds the histogram counts, and with neither set the contents are only fitted to
 * the new length. Several tests keep references across update(), so these parts must be changed in
 * place.
 */
#include "engine/LoudnessHistory.h"

#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int channels = 2;
constexpr int blockSize = 64;

// A history of blocks blocks of 64 samples at 48 kHz, for two channels.
LoudnessHistory::Sizing sizingFor (int blocks, bool histogramHold = false)
{
    LoudnessHistory::Sizing sizing;
    sizing.blockSize = blockSize;
    sizing.historyLengthSamples = blocks * blockSize;
    sizing.sampleRate = 48000.0f;
    // Three blocks of guard, whatever the history length, so the guard does not scale with the
    // number of blocks asked for.
    sizing.guardWindowSamples = 3 * blockSize;
    sizing.tracking.channelCount = channels;
    sizing.tracking.histogramHold = histogramHold;
    return sizing;
}

// Oldest value first. Fills of minus infinity are copied too, so the length of the result is the
// number of stored values and not of real ones.
std::vector<float> ringOf (const LoudnessHistoryRecord& record, int channel)
{
    const auto& values = record.getRing (channel)->values;
    return { values.begin(), values.end() };
}
} // namespace

//==================================================================================================
TEST (LoudnessHistorySizing, LengthsInWholeBlocks)
{
    const struct Case
    {
        const char* name;
        int blockSize;
        int historySamples;
        float sampleRate;
        int guardSamples;
        // Expected history, guard and step blocks. Samples are divided by the block size and
        // rounded down, but never below one block: 44100 / 512 = 86.1 gives 86, 55125 / 512 =
        // 107.7 gives 107, and 100 / 512 gives 1. The step may not exceed a quarter of the
        // history, so 10 blocks allow 10 / 4 = 2.
        LoudnessHistory::Lengths lengths;
    } cases[] = {
        { "512 at 44.1 kHz, a second of history, 1250 ms guard", 512, 44100, 44100.0f, 55125, { 86, 107, 1 } },
        { "64 at 48 kHz, ten seconds", 64, 480000, 48000.0f, 0, { 7500, 1, 9 } },
        { "history shorter than a block: the quarter limit 0 is raised to 1", 512, 100, 44100.0f, 0, { 1, 1, 1 } },
        { "step limited to a quarter of the history", 32, 320, 48000.0f, 100, { 10, 3, 2 } },
        { "guard shorter than a block", 512, 0, 96000.0f, 20, { 1, 1, 1 } },
        { "step at 192 kHz", 32, 192000, 192000.0f, 0, { 6000, 1, 67 } },
    };

    for (const auto& c : cases)
    {
        LoudnessHistory::Sizing sizing;
        sizing.blockSize = c.blockSize;
        sizing.historyLengthSamples = c.historySamples;
        sizing.sampleRate = c.sampleRate;
        sizing.guardWindowSamples = c.guardSamples;

        const auto lengths = LoudnessHistory::computeLengths (sizing);
        EXPECT_EQ (lengths.historyBlocks, c.lengths.historyBlocks) << c.name;
        EXPECT_EQ (lengths.guardBlocks, c.lengths.guardBlocks) << c.name;
        EXPECT_EQ (lengths.stepBlocks, c.lengths.stepBlocks) << c.name;

        // The same sizing goes through a real update(), so that the lengths the history stores
        // cannot drift from those computeLengths() returns.
        LoudnessHistory history;
        history.update (true, true, sizing);
        EXPECT_EQ (history.getHistoryBlocks(), c.lengths.historyBlocks) << c.name;
        EXPECT_EQ (history.getGuardBlocks(), c.lengths.guardBlocks) << c.name;
        EXPECT_EQ (history.getStepBlocks(), c.lengths.stepBlocks) << c.name;
    }

    // The engine's guard window of 1250 ms at 44.1 kHz is the 55125 samples used above.
    PluginParams store;
    store.setSampleRate (44100.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, false, 1250.0f);
    EXPECT_EQ (store.getGuardWindowSamples(), 55125);
}

TEST (LoudnessHistorySizing, UnsizedHistoryHasItsInitialShape)
{
    // Being const, the history is only read here: these are the values a caller sees before the
    // first update(). It is already enabled, but has no channels, no attached pair and no queue
    // spacing.
    const LoudnessHistory history;
    EXPECT_EQ (history.getHistoryBlocks(), 64);
    EXPECT_EQ (history.getGuardBlocks(), 64);
    EXPECT_EQ (history.getStepBlocks(), 1);
    EXPECT_EQ (history.getWindowChannels(), 0);
    EXPECT_TRUE (history.isEnabled());
    EXPECT_EQ (history.getAttachedPair(), nullptr);
    EXPECT_EQ (history.getAnalysisSet().getChannelCount(), 0);
    EXPECT_EQ (history.getEventQueue().size(), 0u);
    EXPECT_EQ (history.getDeltaQueue().getSpacing(), 0.0);
}

//==================================================================================================
// Ten values in the Momentary Source ring of channel 0, all counted, then the history shrinks
// from 10 to 4 blocks.
TEST (LoudnessHistorySizing, ShrinkingTrimsTheRingsAndUncountsWhatTheyDrop)
{
    const std::vector<float> fill (4, -inf);

    // The three flags go to the second update(), and counted is the histogram total after it.
    // Trimming leaves the three newest values behind one fill and a count of 3, so ring and
    // histogram agree. A held histogram keeps its count of 10 although the ring now has four
    // values.
    const struct Case
    {
        const char* name;
        bool resize;
        bool rebuild;
        bool hold;
        std::vector<float> ring;
        std::int64_t counted;
    } cases[] = {
        { "trim", false, false, false, { -inf, -13.0f, -12.0f, -11.0f }, 3 },
        { "trim with the histogram held", false, false, true, { -14.0f, -13.0f, -12.0f, -11.0f }, 10 },
        { "resize keeps the counts", true, false, false, fill, 10 },
        { "resize and rebuild", true, true, false, fill, 0 },
        { "rebuild alone: fresh counts, trimmed rings", false, true, false, { -inf, -13.0f, -12.0f, -11.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        history.update (true, true, sizingFor (10));
        // Both references are taken before the history shrinks and are read again afterwards, so
        // update() has to alter the set and the record where they are.
        auto& set = history.getAnalysisSet();
        auto& record = *history.getRecord (0, LOUDNESS_TYPE_MOMENTARY);

        for (int i = 0; i < 10; ++i)
        {
            const auto value = -20.0f + static_cast<float> (i);
            set.addValue (0, LOUDNESS_TYPE_MOMENTARY, 0, value);
            // Runs before the push, while the oldest value is still in the ring and can be taken
            // out of the histogram. Nothing real is uncounted in these ten rounds, as a history of
            // 10 blocks has room for all ten values.
            LoudnessHistory::evictOldest (record, set, 0, LOUDNESS_TYPE_MOMENTARY, 0, 10);
            record.push (0, value);
        }

        history.update (c.resize, c.rebuild, sizingFor (4, c.hold));

        EXPECT_EQ (ringOf (record, 0), c.ring) << c.name;
        EXPECT_EQ (set.totalCount (0, LOUDNESS_TYPE_MOMENTARY, 0), c.counted) << c.name;
        EXPECT_EQ (history.getHistoryBlocks(), 4) << c.name;

        // Every other ring, the alternate ones included, holds exactly the history length.
        for (auto type : measurementTypeOrder)
            for (int v = 0; v < LoudnessHistory::valueCount; ++v)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (history.recordRing (ch, type, v, false)->values.size(), 4u) << c.name;

        // Nothing was pushed into these records, so they hold only the fill, cut to the new length
        // of 4.
        for (int v = 2; v < LoudnessHistory::valueCount; ++v)
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ (ringOf (*history.getAlternateRecord (v), ch), fill) << c.name;
    }
}

TEST (LoudnessHistorySizing, RebuildConfiguresBothSetsForTheChannels)
{
    LoudnessHistory history;
    auto sizing = sizingFor (8);
    sizing.tracking.channelCount = 3;
    // Only the rebuild flag is set, which shows that the sets take their channel count from the
    // sizing without a resize.
    history.update (false, true, sizing);

    const auto& analysis = history.getAnalysisSet();
    const auto& alternate = history.getAlternateSet();
    EXPECT_EQ (analysis.getChannelCount(), 3);
    EXPECT_EQ (analysis.getFlags(), LoudnessHistogramFlags::all());
    EXPECT_EQ (analysis.getBinCount(), LoudnessHistograms::binCountFor (-70.0f, 20.0f, 0.01f));
    EXPECT_EQ (alternate.getChannelCount(), 3);
    EXPECT_EQ (alternate.getBinCount(), LoudnessHistograms::binCountFor (-70.0f, 70.0f, 0.01f));
    // One step of 0.01 above the top of the range, 70.
    EXPECT_EQ (alternate.getUpperLevel(), 70.01f);
}

//==================================================================================================
TEST (LoudnessHistorySizing, WindowSetFollowsTheChannelsAndTheHistoryLength)
{
    LoudnessHistory history;
    history.update (true, true, sizingFor (6));
    EXPECT_EQ (history.getWindowChannels(), channels);
    EXPECT_EQ (history.getWindowSet().getNumChannels(), channels);
    EXPECT_EQ (history.getWindowSet().getWindowLength(), 6u);

    // The window set is read by others; only its sizing is the history's. Values pushed into
    // it must be gone after a resize with the same channel count, and kept by a plain update.
    auto& window = history.getWindowSet();
    // Channel 1 is the last of the two, so the checks below also show that the second row is kept
    // or emptied with the first.
    window.push (1, -12.0f);
    window.push (1, -18.0f);

    history.update (false, false, sizingFor (6));
    EXPECT_EQ (window.getMaximum (1), -12.0f) << "without resize the entries stay";

    // Shortening alone drops only what no longer fits.
    history.update (false, false, sizingFor (3));
    EXPECT_EQ (history.getWindowSet().getWindowLength(), 3u);
    EXPECT_EQ (window.getMaximum (1), -12.0f) << "two pushes still fit a window of 3";

    // The channel count is the same as before, so it is the resize flag that empties the window,
    // not a change of shape.
    history.update (true, false, sizingFor (5));
    EXPECT_EQ (history.getWindowSet().getWindowLength(), 5u);
    EXPECT_EQ (window.getMaximum (1), -inf) << "resize empties it";
    EXPECT_EQ (window.getPushCount (1), 0u);

    auto mono = sizingFor (5);
    mono.tracking.channelCount = 1;
    history.update (true, false, mono);
    EXPECT_EQ (history.getWindowChannels(), 1);
    EXPECT_EQ (history.getWindowSet().getNumChannels(), 1);
}

TEST (LoudnessHistorySizing, UpdateEmptiesTheDisplayQueuesWhereTheyStand)
{
    LoudnessHistory history;
    history.update (true, true, sizingFor (4));
    auto& events = history.getEventQueue();
    auto& deltas = history.getDeltaQueue();
    // Generic, because the two queues hold entries of different types. Applied entries are of no
    // interest here, only sizes and stamps.
    const auto ignore = [] (const auto&) {};

    events.push ({}, 5000.0, false, ignore);
    deltas.push ({}, 6000.0, false, ignore);
    // Only 10 samples after the previous delta and within the spacing of 64, so it shares the
    // stamp 6000. The advance below therefore leads to 6064 and not to 6074.
    deltas.push ({}, 6010.0, false, ignore);
    history.advanceDisplayQueues();
    EXPECT_EQ (events.getLastStamp(), 5000.0 + blockSize);

    // The block size doubles while the history stays at 512 / 128 = 4 blocks, so it is the queue
    // spacing that changes and not the history length.
    auto sizing = sizingFor (4);
    sizing.blockSize = 128;
    sizing.historyLengthSamples = 512;
    history.update (false, false, sizing);

    EXPECT_EQ (events.size(), 0u);
    EXPECT_EQ (deltas.size(), 0u);
    EXPECT_EQ (events.getSpacing(), 128.0);
    EXPECT_EQ (deltas.getSpacing(), 128.0);
    EXPECT_EQ (events.getLastStamp(), 5000.0 + blockSize) << "the positions stay";
    // Still 6064: the new spacing applies from the next advance on and does not rescale positions
    // already reached.
    EXPECT_EQ (deltas.getLastStamp(), 6000.0 + blockSize);

    history.setEnabled (false);
    history.advanceDisplayQueues();
    EXPECT_EQ (events.getLastStamp(), 5000.0 + blockSize) << "a disabled history does not advance";

    // Advancing resumes from the old position with the new spacing, 5064 + 128 = 5192. The call
    // made while disabled is not made up for.
    history.setEnabled (true);
    history.advanceDisplayQueues();
    EXPECT_EQ (events.getLastStamp(), 5000.0 + blockSize + 128.0);
    EXPECT_EQ (deltas.getLastStamp(), 6000.0 + blockSize + 128.0);
}

// The companion set is rebuilt with every update and forced anew by a resize.
TEST (LoudnessHistorySizing, UpdateRebuildsTheCompanionSet)
{
    LoudnessHistory history;
    // The companion set exists only while companionSidechain is set, and here it tracks the Short
    // Term type.
    auto sizing = sizingFor (4);
    sizing.tracking.companionSidechain = true;
    sizing.tracking.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    history.update (true, true, sizing);
    ASSERT_TRUE (history.isTypeTracked (LOUDNESS_TYPE_SHORT_TERM));

    // The record is fetched for this one push and not kept, because the resize below creates the
    // companion set anew and a stored pointer would not outlive it.
    history.getTrackedRecord (LOUDNESS_TYPE_SHORT_TERM)->push (0, -12.0f);
    history.update (false, false, sizing);
    EXPECT_EQ (history.trackedPushCount (0, LOUDNESS_TYPE_SHORT_TERM), 1) << "kept";
    // The size is the full history length although only one value was pushed; the push count is
    // what tells real values from fills.
    EXPECT_EQ (history.trackedRing (0, LOUDNESS_TYPE_SHORT_TERM)->values.size(), 4u);

    history.update (true, false, sizing);
    EXPECT_EQ (history.trackedPushCount (0, LOUDNESS_TYPE_SHORT_TERM), 0) << "created anew";

    // Switching the option off removes the set even without a resize, so callers have to expect a
    // null pointer after any update().
    sizing.tracking.companionSidechain = false;
    history.update (false, false, sizing);
    EXPECT_EQ (history.getTrackedSet(), nullptr);
}
