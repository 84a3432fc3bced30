/*
 * Drives one prepared engine through its data side: timeline, histograms, results, snapshots,
 * ranges and optimisation jobs. The tests put levels straight into the engine's containers, call
 * an engine method, and read the containers back. Analysis states are set by number, so a test
 * chooses how the engine reacts. The fixture's timeline and histogram helpers lock for themselves,
 * so a test must not hold the same mutex when it calls them. Where the order of state changes
 * matters, a recorder writes them to a log that is compared as a whole.
 */
#include "ScopedTempFolder.h"
#include "LoudnessTestEngine.h"
#include "../LoudnessTest/SuiteRecordings.h"

#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A prepared stereo engine at 48 kHz with helpers to fill its timeline and histograms.
class LoudnessEngineData : public testing::Test
{
protected:
    LoudnessEngineData() { engine.prepareStereo (48000.0); }

    // The flag is not part of the fixture's engine and would outlive it, so it is put back here,
    // even when a test ends early on a failed ASSERT.
    void TearDown() override { LoudnessGlobals::setLoadPresetRanges (false); }

    // Sets only values[0] of the entry. A write to a new block also raises the block count: after
    // block 0, timelineBlocks() is expected to be 1.
    void writeSource (int block, MeasurementType type, int channel, float level)
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        engine.getTimeline().blockAt (block, type, channel).values[0] = level;
    }

    int timelineBlocks()
    {
        // A lock_guard takes the shared mutex exclusively even for this read, so it also waits for
        // other readers.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        return engine.getTimeline().getBlockCount();
    }

    // Reads the same first index, 0, that addToHistogram writes, so the totals include what that
    // helper adds.
    std::int64_t histogramTotal (MeasurementType type, int valueIndex = 0)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        return engine.getHistory().getAnalysisSet().totalCount (0, type, valueIndex);
    }

    // Goes past the timeline: the count appears without a block behind it, so a test can set up
    // blocks and counts independently.
    void addToHistogram (MeasurementType type, float level)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        engine.getHistory().getAnalysisSet().addValue (0, type, 0, level);
    }

    // The qualified name calls the base's function directly, past virtual dispatch and past any
    // function of that name that hides it.
    void setState (int state) { engine.LoudnessOptimizationState::setOptimizationState (state); }

    SettledTestEngine engine;
    EngineLog log;
};

using LoudnessEngineDataInSelfTestRun = InSelfTestRun<LoudnessEngineData>;
} // namespace

// A reset from state 2 or 5 must pass through 3 on its way to 0, while states 0 and 1 report no
// change and keep block and count. The result levels go in every case.
TEST_F (LoudnessEngineData, MeterResetDropsTheAnalysisOfAnAnalysedEngineOnly)
{
    struct Case
    {
        int state;
        bool dropped;
        EngineLog events;
    };

    // clang-format off
    const Case cases[] = {
        { 0, false, {} },
        { 1, false, {} },
        { 2, true,  { "opt 2>3", "opt 3>0" } },
        { 5, true,  { "opt 5>3", "opt 3>0" } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // One block, one count and one result level are set, so each store can be seen to survive
        // or empty by itself.
        writeSource (0, LOUDNESS_TYPE_MOMENTARY, 0, -20.0f);
        addToHistogram (LOUDNESS_TYPE_MOMENTARY, -20.0f);
        engine.getResults().levels[0] = { -20.0f };
        setState (c.state);
        log.clear();

        {
            // Created after setState, so the change into the starting state is not logged and the
            // first entry comes from the reset.
            ScopedEngineRecorder recorder (engine, log);
            engine.resetMeters();
        }

        EXPECT_EQ (c.events, log) << c.state;
        EXPECT_EQ (c.dropped ? 0 : 1, timelineBlocks()) << c.state;
        EXPECT_EQ (c.dropped ? 0 : 1, histogramTotal (LOUDNESS_TYPE_MOMENTARY)) << c.state;
        EXPECT_TRUE (engine.getResults().levels[0].empty()) << c.state;

        engine.updateHistograms (true, true); // an empty start for the next case
    }
}

// Block processing grows the analysis only into the room the table has; a reset that gave the room
// up left the next analysis unrecorded until the engine was prepared again.
TEST_F (LoudnessEngineDataInSelfTestRun, AnAnalysisAfterAMeterResetRecordsEveryBlockAgain)
{
    // Both passes feed identical samples at identical positions, so any difference in the block
    // count comes from what the first pass and the reset left behind.
    const auto blockSize = engine.getBlockSizeSamples();
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<int> recorded;

    for (int pass = 0; pass < 2; ++pass)
    {
        // The reset comes before setState: from an analysed state it ends in 0, and would undo a 2
        // set earlier.
        engine.resetMeters();
        setState (2);

        for (int b = 0; b < 8; ++b)
        {
            // The sine runs on across block borders: block 2 starts at sample 2 * blockSize.
            // Refilling each time also keeps anything the last call left in the buffer out of the
            // next one.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (b * blockSize + i)));

            engine.process (2, 2, block, b * blockSize);
        }

        recorded.push_back (timelineBlocks());
    }

    ASSERT_EQ (recorded.size(), 2u);
    // Without this check, two passes that both recorded nothing would count as equal.
    EXPECT_GT (recorded[0], 0);
    EXPECT_EQ (recorded[1], recorded[0]);
}

// The blocks are moved, not copied: the engine ends with 3 and the source with 0. The engine must
// also count them into its histograms itself, since nothing else here adds to those.
TEST_F (LoudnessEngineData, AnAdoptedTimelineIsCountedAndSearched)
{
    LoudnessTimeline adopted;
    ASSERT_TRUE (adopted.initialize (2, 3));
    adopted.entryAt (0, LOUDNESS_TYPE_PEAK, 1).values[0] = -6.0f;
    adopted.entryAt (2, LOUDNESS_TYPE_PEAK, 0).values[0] = -3.0f;
    adopted.entryAt (1, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -23.0f;

    engine.copyTimelineBlocks (adopted, 3);

    EXPECT_EQ (3, timelineBlocks());
    EXPECT_EQ (0, adopted.getBlockCount());
    // The search spans blocks and channels: -6 sits in block 0 on channel 1, -3 in block 2 on
    // channel 0, and the louder one wins.
    EXPECT_EQ (-3.0f, engine.timelinePeak());
    EXPECT_EQ (-23.0f, engine.timelineMax (LOUDNESS_TYPE_MOMENTARY, 0));
    // A type with no level written gives negative infinity, not 0, which would be a real and very
    // loud level.
    EXPECT_EQ (-INFINITY, engine.timelineMax (LOUDNESS_TYPE_RMS, 0));
    EXPECT_EQ (1, histogramTotal (LOUDNESS_TYPE_MOMENTARY));
    // Two peaks were written, one on each channel; the total at index 0 counts one of them.
    EXPECT_EQ (1, histogramTotal (LOUDNESS_TYPE_PEAK));
}

TEST_F (LoudnessEngineData, ResultsComeFromTheTimelineAndCountOnceAnalysed)
{
    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, false);
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    // Percentiles 0 and 100 make low and high the plain minimum and maximum of the levels.
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, 100.0f);

    // Gives -30, -25, -20, -15 and -10, so the middle level is -20.
    for (int b = 0; b < 5; ++b)
        writeSource (b, LOUDNESS_TYPE_MOMENTARY, 0, -30.0f + 5.0f * static_cast<float> (b));

    ASSERT_TRUE (engine.collectResults (engine.getResults()));
    EXPECT_EQ (-30.0f, engine.getResults().low[LOUDNESS_TYPE_MOMENTARY]);
    EXPECT_EQ (-10.0f, engine.getResults().high[LOUDNESS_TYPE_MOMENTARY]);

    // The current type stands for 13.
    EXPECT_FLOAT_EQ (-20.0f, engine.levelAtPercentile (LOUDNESS_TYPE_AUTO, 0.5f, -30.0f, -10.0f));
    // Half way from -30 to -10 is -20. Two of the five levels, -30 and -25, lie below it, which
    // gives 0.4; counting the equal one too would give 0.6.
    EXPECT_FLOAT_EQ (0.4f, engine.fractionBelow (LOUDNESS_TYPE_AUTO, 0.5f));

    // The collected results are the same in both turns, so the state alone decides the answer.
    for (const int state : { 2, 3 })
    {
        setState (state);
        EXPECT_EQ (state == 3, engine.hasResults()) << state;
    }

    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, false);
    // The state is still 3 and the momentary results are still there, yet they no longer suffice
    // once analysing all types is on.
    EXPECT_FALSE (engine.hasResults());
}

// Restoring replaces the counts instead of adding to them: the second short-term entry goes, and
// the RMS type, empty when stored, is empty again.
TEST_F (LoudnessEngineData, StoredHistogramsComeBack)
{
    addToHistogram (LOUDNESS_TYPE_SHORT_TERM, -18.0f);
    engine.storeHistograms();
    addToHistogram (LOUDNESS_TYPE_SHORT_TERM, -12.0f);
    addToHistogram (LOUDNESS_TYPE_RMS, -12.0f);

    engine.restoreHistograms();

    EXPECT_EQ (1, histogramTotal (LOUDNESS_TYPE_SHORT_TERM));
    EXPECT_EQ (0, histogramTotal (LOUDNESS_TYPE_RMS));
}

// The last two rows differ only in the second argument of updateHistograms, which decides whether
// the timeline goes, and the counts with it. A refresh in state 0 keeps the block but empties the
// counts.
TEST_F (LoudnessEngineData, HistogramUpdatesKeepAnAnalysisUnlessTheTimelineGoes)
{
    struct Case
    {
        const char* name;
        int state;
        std::function<void (Loudness&)> update;
        int timelineBlocksAfter;
        std::int64_t countedAfter;
    };

    // clang-format off
    const Case cases[] = {
        { "refresh while idle",      0, [] (Loudness& e) { e.refreshHistograms(); },              1, 0 },
        { "refresh when analysed",   3, [] (Loudness& e) { e.refreshHistograms(); },              1, 1 },
        { "update keeping timeline", 3, [] (Loudness& e) { e.updateHistograms (false, false); }, 1, 1 },
        { "update dropping timeline", 3, [] (Loudness& e) { e.updateHistograms (false, true); },  0, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        engine.updateHistograms (true, true);
        writeSource (0, LOUDNESS_TYPE_MOMENTARY, 0, -20.0f);
        // The count matches the one block, so 1 is right whether an update keeps the counts or
        // takes them again from the timeline.
        addToHistogram (LOUDNESS_TYPE_MOMENTARY, -20.0f);
        setState (c.state);

        c.update (engine);

        EXPECT_EQ (c.timelineBlocksAfter, timelineBlocks()) << c.name;
        EXPECT_EQ (c.countedAfter, histogramTotal (LOUDNESS_TYPE_MOMENTARY)) << c.name;
    }
}

TEST_F (LoudnessEngineData, RefreshDropsEverySnapshot)
{
    const std::vector<std::int32_t> bins (9002, 1);
    {
        // The inner scope frees the mutex before the refresh, which has to reach the snapshots; a
        // std::mutex cannot be taken twice by one thread.
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        engine.getSnapshots().setChannelBuckets (2, 1, 9002, bins.data(), true);
    }

    engine.refreshHistograms();

    const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
    EXPECT_EQ (nullptr, engine.getSnapshots().getSnapshot (2, 1));
    // Only the contents go. The room for both channels stays.
    EXPECT_EQ (2, engine.getSnapshots().getChannelCount());
}

TEST_F (LoudnessEngineData, SnapshotFilesSwitchTheirKindOnOnlyWhenImported)
{
    const ScopedTempFolder scratch { "zel-snapshots" };
    const auto& folder = scratch.get();
    ASSERT_TRUE (folder.isDirectory());
    const auto missing = folder.getChildFile ("missing.xml");
    const auto exported = folder.getChildFile ("exported.xml");

    struct Case
    {
        int kind;
        int enableIndex; // -1: the kind has no switch
    };

    const Case cases[] = { { 0, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC }, { 1, -1 }, { 2, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG },
                           { 3, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT } };

    for (const auto& c : cases)
    {
        // Starts from off, so a failed import that switched the kind on would show.
        if (c.enableIndex >= 0)
            engine.setBool (c.enableIndex, false, false);

        // A file that cannot be read leaves the switch off; a good one switches it on.
        EXPECT_TRUE (engine.importSnapshotFile (c.kind, missing).failed()) << c.kind;

        if (c.enableIndex >= 0)
        {
            EXPECT_FALSE (engine.getBool (c.enableIndex)) << c.kind;
        }
    }

    // A kind without snapshots writes no file; one with a snapshot comes back into another kind.
    EXPECT_FALSE (engine.exportSnapshotFile (0, exported));
    EXPECT_FALSE (exported.exists());

    const std::vector<std::int32_t> bins (9002, 3);
    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        engine.getSnapshots().setChannelBuckets (0, 1, 9002, bins.data(), true);
    }
    ASSERT_TRUE (engine.exportSnapshotFile (0, exported));
    // Switched off first, so the true below can only come from the import.
    engine.setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, false, false);
    ASSERT_TRUE (engine.importSnapshotFile (3, exported).wasOk());
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT));
    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        // ASSERT, because the next line reads through this pointer. Bin 100 stands for the whole
        // table, which was filled with 3.
        ASSERT_NE (nullptr, engine.getSnapshots().getSnapshot (3, 1));
        EXPECT_EQ (3, engine.getSnapshots().getSnapshot (3, 1)[100]);
    }

    engine.resizeSnapshots (1);
    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        EXPECT_EQ (1, engine.getSnapshots().getChannelCount());
    }

}

TEST_F (LoudnessEngineData, TheGuardJudgesAtTheEngineBlockSize)
{
    // Two blocks at -0.5 under a ceiling of -1: the margin -0.51 over one block of the engine.
    const int b = engine.getBlockSizeSamples();
    // A timeline apart from the engine's own: the guard reads its levels here.
    LoudnessTimeline ring;
    ASSERT_TRUE (ring.initialize (1, 2));
    ring.entryAt (0, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -0.5f;
    ring.entryAt (1, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -0.5f;

    LookaheadGuard guard;
    guard.reset (4);
    guard.setCeiling (-1.0f);
    // Both ceilings are equal, so no move of the ceiling enters the slope.
    guard.setPreviousCeiling (-1.0f);
    float gain = 0.0f;

    EXPECT_TRUE (engine.evaluateGuard (guard, { &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain,
                                       static_cast<float> (b), static_cast<float> (b)));
    // Ceiling less level is -1 - (-0.5) = -0.5, and the guard's extra 0.01 makes it -0.51. Divided
    // by the block's samples, that is the slope per sample.
    EXPECT_FLOAT_EQ (-0.51f / static_cast<float> (b), guard.getMaximumSlope());
}

// Either flag alone is enough to stop the updates.
TEST_F (LoudnessEngineData, PresetsThatPinTheRangesStopTheRangeUpdates)
{
    struct Case
    {
        bool loadPresetRanges;
        bool presetForcedRanges;
        bool updatable;
    };

    // clang-format off
    const Case cases[] = {
        { false, false, true  },
        { true,  false, false },
        { false, true,  false },
    };
    // clang-format on

    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);

    for (const auto& c : cases)
    {
        // Both flags are written in every row, since each would otherwise carry over from the row
        // before.
        LoudnessGlobals::setLoadPresetRanges (c.loadPresetRanges);
        engine.LoudnessPresets<PRESET_TYPE_PRESET>::forceLoadPresetRanges = c.presetForcedRanges;
        setState (3);
        // The channels differ at both ends: the lower minimum, -30, is on row 0 and the higher
        // maximum, -5, on row 1. Reading one row only would get one end wrong.
        engine.getSourceRanges().setMinFrom (LOUDNESS_TYPE_MOMENTARY, 0, -30.0f);
        engine.getSourceRanges().setMaxFrom (LOUDNESS_TYPE_MOMENTARY, 0, -10.0f);
        engine.getSourceRanges().setMinFrom (LOUDNESS_TYPE_MOMENTARY, 1, -25.0f);
        engine.getSourceRanges().setMaxFrom (LOUDNESS_TYPE_MOMENTARY, 1, -5.0f);
        // A marker below both source minima: it must still be there when the updates are stopped.
        engine.getDistributionRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -70.0f);

        EXPECT_EQ (c.updatable, engine.rangesUpdatable());
        engine.updateRangesFromMeasurements (LOUDNESS_TYPE_MOMENTARY, -1);

        // Both source channels count.
        EXPECT_EQ (c.updatable ? -30.0f : -70.0f, engine.getDistributionCacheMin (LOUDNESS_TYPE_MOMENTARY));
        if (c.updatable)
        {
            EXPECT_EQ (-5.0f, engine.getRangeMax (LOUDNESS_TYPE_MOMENTARY, -1, 0));
        }
    }

    engine.LoudnessPresets<PRESET_TYPE_PRESET>::forceLoadPresetRanges = false;
}

TEST_F (LoudnessEngineData, OptimisationJobsStartFromTheEngine)
{
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0, false);
    for (int b = 0; b < 4; ++b)
        writeSource (b, LOUDNESS_TYPE_MOMENTARY, 0, -30.0f + static_cast<float> (b));
    setState (3);
    ScopedEngineRecorder recorder (engine, log);

    EXPECT_TRUE (engine.startOptimizing (true, false));
    // The finished state 5 is already logged when the call returns, so this form waits for its
    // job.
    EXPECT_EQ ((EngineLog { "opt 3>4", "opt 4>5" }), log);

    // The transition starts without waiting; undoing it joins the job first.
    log.clear();
    // The form without arguments is looked up in the base class, as a function of the same name in
    // a derived class hides it from a call on the engine.
    LoudnessOptimizationState& state = engine;
    state.startOptimizing();
    engine.discardOptimization();
    // A start from state 5 first goes back to 3. The entry 4>5 before the last 5>3 shows that the
    // job ended before it was undone.
    EXPECT_EQ ((EngineLog { "opt 5>3", "opt 3>4", "opt 4>5", "opt 5>3" }), log);
}

// The case above that the self-test mode runs, started in a child run in that mode.
TEST (LoudnessEngineDataSelfTestRun, RunsItsCaseInTheSelfTestMode)
{
    // The filter names the fixture alias as text, so renaming the alias means changing this string
    // too.
    EXPECT_EQ (runInSelfTestRun ("LoudnessEngineDataInSelfTestRun.*"), "ok");
}
