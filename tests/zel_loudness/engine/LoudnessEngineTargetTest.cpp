/*
 * Checks the engine's target mapping, lookahead and reference installation against the separate
 * classes that do the same sums, then runs them beside an analysis and block processing on other
 * threads. The fixture supplies a filled timeline and fixed ranges, and the expected values are
 * built from the same constants. A reference is first filled in the loading record; installing
 * moves it to the installed record, from which the mapping reads it. Block targets are taken with
 * the timeline mutex already held by the caller.
 */
#include "LoudnessTestEngine.h"
#include "ReferenceAudioFiles.h"

#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessInstalledReference.h"
#include "gui/PluginProgressWindow.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr auto type = LOUDNESS_TYPE_MOMENTARY;
// The level of silence or of nothing measured; it has to pass through the mapping without becoming
// a finite number.
constexpr float noLevel = -std::numeric_limits<float>::infinity();

// The ranges the fixture gives the momentary type on both channels.
constexpr float sourceMin = -50.0f;
constexpr float sourceMax = -20.0f;
// All four bounds differ, so mixing up any two of them changes the result.
constexpr float targetMin = -30.0f;
constexpr float targetMax = -10.0f;

// 10 ms at 48 kHz are 480 samples, seven whole blocks of 64.
constexpr float lookaheadMs = 10.0f;
constexpr int lookaheadBlocks = 7;
constexpr int blockCount = 40;

// The values the forwards must agree with, built from the fixture's numbers rather than read
// from the engine, so that a forward that reads the wrong parameter or range shows.
LoudnessTargetLevel::Settings mappingSettings (int distributionType, const LoudnessResults* reference)
{
    LoudnessTargetLevel::Settings settings;
    settings.distributionType = distributionType;
    settings.loudnessType = type;
    settings.targetMin = targetMin;
    settings.targetMax = targetMax;
    settings.sourceMin = sourceMin;
    settings.sourceMax = sourceMax;
    // Only the pointer is handed on, so the record must live as long as the mapping built from
    // these settings. Null stands for no reference.
    settings.reference = reference;
    return settings;
}

LoudnessBlockTarget::Ranges blockRanges()
{
    // The order is source before target and minimum before maximum. All four are floats, so a swap
    // would still compile.
    return { sourceMin, sourceMax, targetMin, targetMax };
}

// A reference whose momentary levels but one sit at the top of its range: its positions are all
// 1 except a single 0.
void fillTopHeavyReference (LoudnessResults& record, const juce::String& name)
{
    // Emptied first, because the tests fill the same record again and again.
    record.clear();
    auto& levels = record.levels[static_cast<std::size_t> (type)];
    // Nineteen levels at -20 and one at -30: over that range they become nineteen positions of 1
    // and one of 0.
    levels.assign (20, -20.0f);
    levels.front() = -30.0f;
    // A failed ASSERT leaves only this helper, not the calling test. As the name is set last, a
    // record whose build failed does not carry the new name.
    ASSERT_TRUE (record.buildDistributions (false, type, 0.0f, 1.0f));
    record.referenceName = name;
}

// A prepared stereo engine at 48 kHz with blocks of 64 samples, an analysed timeline whose
// momentary levels run in a saw from below to above the source range, and the ranges above; the
// target range is the "Min/Max" distribution range.
class LoudnessEngineTarget : public testing::Test
{
protected:
    LoudnessEngineTarget()
    {
        // The block size is set before the preparation, so that the engine is prepared with blocks
        // of 64 samples; the lookahead of seven blocks rests on it.
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
        engine.prepareStereo (48000.0);

        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
        engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, lookaheadMs);

        // Both channels get the same source range, so the expected values need no channel of their
        // own.
        for (int row = 0; row < 2; ++row)
        {
            engine.getSourceRanges().setMinFrom (type, row, sourceMin);
            engine.getSourceRanges().setMaxFrom (type, row, sourceMax);
        }
        engine.getDistributionRanges().setMin (type, targetMin);
        engine.getDistributionRanges().setMax (type, targetMax);

        // Held to the end of the constructor, over the whole fill.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        for (int block = 0; block < blockCount; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto& entry = engine.getTimeline().blockAt (block, type, channel);
                // Block 0 gives -60 on channel 0 and -57 on channel 1, block 1 gives -53, and
                // block 8 wraps round to -54. As 7 and 50 share no factor, the 40 blocks of a
                // channel all differ, and a read from the wrong block shows.
                entry.values[0] = -60.0f + static_cast<float> ((block * 7 + channel * 3) % 50);
                // Climbs from 0 to 1 over ten blocks: block 3 holds 3/9, block 9 holds 1, and
                // block 10 starts again at 0.
                entry.values[1] = static_cast<float> (block % 10) / 9.0f;
                // Cycles through -25, -26, -27 and -28, all inside the target range.
                entry.values[2] = -25.0f - static_cast<float> (block % 4);
            }
        }
    }

    void setState (int state) { engine.LoudnessOptimizationState::setOptimizationState (state); }

    // The window points into the engine's own timeline, so the caller must hold the timeline mutex
    // for as long as it uses the window. A null targets pointer is what the tests pass when the
    // engine is not optimised.
    LoudnessLookaheadWindow windowAt (int first, int channel, const LoudnessTargetLevel* targets)
    {
        LoudnessLookaheadWindow window;
        window.timeline = &engine.getTimeline();
        window.first = first;
        window.type = type;
        window.channel = channel;
        window.targets = targets;
        return window;
    }

    // Measured entries of the analysis histograms and what their momentary targets hold.
    void addMeasured (float level, int count)
    {
        // Taken once for the whole run of entries, not once for each.
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        for (int i = 0; i < count; ++i)
            engine.getHistory().getAnalysisSet().addValue (0, type, 0, level);
    }

    // Sums the bins from that of the lower level up to, but not including, that of the upper one.
    // Two calls that share a bound therefore never count a bin twice.
    std::int64_t targetEntries (float from, float to)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        const auto& set = engine.getHistory().getAnalysisSet();
        std::int64_t sum = 0;
        for (int bin = set.binOf (true, from); bin < set.binOf (true, to); ++bin)
            sum += set.binCountAt (0, type, 2, bin);
        return sum;
    }

    SettledTestEngine engine;
    // Working memory for the lookahead calls. The threaded tests use it from the test's own thread
    // only, as two threads must not share it.
    std::vector<float> scratch;
};
} // namespace

// The engine's mapping must equal one built by hand for each distribution type, including the
// reference type with no reference installed.
TEST_F (LoudnessEngineTarget, TargetLevelsMapByTheEngineSettingsAndReference)
{
    struct Case
    {
        const char* name;
        int distributionType;
        bool installed;
    };

    static constexpr Case cases[] = {
        { "uniform", LOUDNESS_DISTRIBUTION_UNIFORM, false },
        { "normal", LOUDNESS_DISTRIBUTION_NORMAL, false },
        { "reference, none installed", LOUDNESS_DISTRIBUTION_REFERENCE, false },
        { "reference, installed", LOUDNESS_DISTRIBUTION_REFERENCE, true },
        { "source", LOUDNESS_DISTRIBUTION_SOURCE, false },
    };

    // Below the source range, in its middle, near its top, above it, and no level at all.
    static constexpr float points[][2] = { { -60.0f, 0.0f }, { -35.0f, 0.5f }, { -22.0f, 0.8f },
                                           { -5.0f, 1.0f },  { noLevel, 0.3f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, c.distributionType, false);
        if (c.installed)
            fillTopHeavyReference (engine.getReference(), "top");
        else
            engine.getReference().clear();

        // Built after the record is filled, since the mapping is given a pointer to that very
        // record.
        const LoudnessTargetLevel expected (engine.getDistribution(),
                                            mappingSettings (c.distributionType, c.installed ? &engine.getReference() : nullptr));

        for (const auto& p : points)
        {
            SCOPED_TRACE (testing::Message() << "level " << p[0] << " at " << p[1]);
            const auto want = expected.targetLevelFor (p[0], p[1]);
            const auto got = engine.targetLevelFor (p[0], p[1]);
            // EXPECT_FLOAT_EQ allows a few steps between neighbouring floats and would accept the
            // largest finite value for an infinity, so infinities are compared exactly.
            if (std::isfinite (want))
                EXPECT_FLOAT_EQ (got, want);
            else
                EXPECT_EQ (got, want);
        }
    }

    // The installed reference is used, not just the even spread: half way gives its top.
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);
    // Filled again, because the last row of the loop emptied the record.
    fillTopHeavyReference (engine.getReference(), "top");
    // An even spread would give (-30 + -10) / 2 = -20 at 0.5. With nineteen of twenty positions at
    // 1, the reference gives -10.
    EXPECT_FLOAT_EQ (engine.targetLevelFor (-35.0f, 0.5f), targetMax);
}

// The engine reads mode, low level type and lookahead from its parameters, while the expected side
// is given them directly. A forward that reads another parameter therefore differs.
TEST_F (LoudnessEngineTarget, BlockTargetsLookAheadByTheLookaheadParameters)
{
    struct Case
    {
        int lookaheadMode;
        int lowLevelType;
        int first;
        int channel;
    };

    // The last two rows start so late that seven blocks reach past the end: from block 36 only
    // four are left, from block 39 only one.
    static constexpr Case cases[] = {
        { LoudnessLookaheadStatistics::off, LoudnessBlockTarget::lowLevelMakeup, 0, 0 },
        { LoudnessLookaheadStatistics::average, LoudnessBlockTarget::lowLevelMakeup, 3, 1 },
        { LoudnessLookaheadStatistics::peak, LoudnessBlockTarget::lowLevelHold, 10, 0 },
        { LoudnessLookaheadStatistics::floor, LoudnessBlockTarget::lowLevelHold, 12, 1 },
        { LoudnessLookaheadStatistics::percentile, LoudnessBlockTarget::lowLevelBypass, 20, 0 },
        { LoudnessLookaheadStatistics::trimmedMean, LoudnessBlockTarget::lowLevelGate, 25, 1 },
        { LoudnessLookaheadStatistics::trend, LoudnessBlockTarget::lowLevelMakeup, 36, 0 },
        { LoudnessLookaheadStatistics::offset, LoudnessBlockTarget::lowLevelMakeup, blockCount - 1, 1 },
    };

    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
    // 480 / 64 is 7.5, and the half block is dropped.
    EXPECT_EQ (engine.lookaheadBlockCount(), lookaheadBlocks);
    // Not 0, so that a forward that lost the current gain can show.
    constexpr float currentGain = 1.5f;

    for (const bool optimised : { true, false })
    {
        // The state decides whether the engine maps its targets: the expected window gets the
        // mapping when optimised and a null pointer when only analysed.
        setState (optimised ? Loudness::OPTIMIZATION_STATE_OPTIMIZED : Loudness::OPTIMIZATION_STATE_ANALYZED);
        const LoudnessTargetLevel mapping (engine.getDistribution(), mappingSettings (LOUDNESS_DISTRIBUTION_SOURCE, nullptr));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.lookaheadMode << ", low level " << c.lowLevelType
                                             << ", block " << c.first << ", optimised " << optimised);
            engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, c.lookaheadMode, false);
            engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, c.lowLevelType, false);

            // Taken as the block processing holds it: a forward that locked again would hang.
            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            const auto window = windowAt (c.first, c.channel, optimised ? &mapping : nullptr);

            float wantLevel = 0.0f;
            const auto want = LoudnessBlockTarget::blockTargetLevel (window, c.lookaheadMode, lookaheadBlocks,
                                                                     c.lowLevelType, blockRanges(), currentGain,
                                                                     wantLevel, scratch);
            float gotLevel = 0.0f;
            const auto got = engine.blockTargetLevel (c.channel, type, c.first, currentGain, gotLevel, scratch);
            EXPECT_FLOAT_EQ (got, want);
            EXPECT_FLOAT_EQ (gotLevel, wantLevel);

            const auto wantBoth = LoudnessLookaheadStatistics::evaluateLookahead (c.lookaheadMode, lookaheadBlocks,
                                                                                  window, scratch);
            // This form takes no mode, so it has to find the one set as a parameter above.
            const auto gotBoth = engine.evaluateLookahead (window, lookaheadBlocks, scratch);
            EXPECT_FLOAT_EQ (gotBoth.level.first, wantBoth.level.first);
            EXPECT_FLOAT_EQ (gotBoth.level.second, wantBoth.level.second);
            EXPECT_FLOAT_EQ (gotBoth.target.first, wantBoth.target.first);
            EXPECT_FLOAT_EQ (gotBoth.target.second, wantBoth.target.second);
        }
    }
}

// The loaded record must replace the installed one, be left empty itself, and have the target
// histogram counted anew through the new reference.
TEST_F (LoudnessEngineTarget, InstallMovesTheLoadedReferenceInAndRebuildsTheTargets)
{
    EngineLog log;
    ScopedEngineRecorder recorder (engine, log);
    // Optimised, the ranges stay where the fixture put them.
    setState (Loudness::OPTIMIZATION_STATE_OPTIMIZED);
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);
    addMeasured (-35.0f, 400);
    // Brings the histogram targets up to date with the 400 entries, as a starting point to compare
    // the install against.
    engine.refreshHistory();

    // Without a reference the entries spread evenly over the target range.
    EXPECT_EQ (targetEntries (targetMin, targetMax), 400);
    // The lower half, -30 to -20, would hold about 200 of the 400 in an even spread; 150 leaves
    // room for rounding into bins.
    EXPECT_GT (targetEntries (targetMin, targetMin + 10.0f), 150);

    // Both records are full before the install, so the empty loading record below also shows that
    // the two were not merely swapped.
    fillTopHeavyReference (engine.getReference(), "old");
    fillTopHeavyReference (engine.getLoadingReference(), "new");
    // Drops the events of the set-up, so the state event found at the end belongs to the install.
    log.clear();
    engine.installReferenceDistribution();

    EXPECT_EQ (engine.getReference().referenceName, "new");
    EXPECT_EQ (engine.getReference().ready[type], 1);
    EXPECT_TRUE (engine.getLoadingReference().referenceName.isEmpty());
    EXPECT_TRUE (engine.getLoadingReference().levels[type].empty());
    EXPECT_EQ (engine.getLoadingReference().ready[type], 0);

    // The reference puts nearly everything at the top of the target range.
    EXPECT_EQ (targetEntries (targetMin, targetMax), 400);
    // One reference level in twenty is low, so 400 / 20 = 20 entries may lie below -12; one more
    // is allowed for rounding.
    EXPECT_LE (targetEntries (targetMin, targetMax - 2.0f), 400 / 20 + 1);
    EXPECT_NE (std::find (log.begin(), log.end(), "state"), log.end());
}

// The new reference is installed in both rows; only the reference distribution also moves the
// range, from -30 to the source minimum of -50.
TEST_F (LoudnessEngineTarget, RangesFollowAnInstalledReferenceOnlyWhenItIsTheDistribution)
{
    struct Case
    {
        int distributionType;
        float distributionMinAfter;
    };

    // Analysed without results, the distribution range follows the source range.
    static constexpr Case cases[] = {
        { LOUDNESS_DISTRIBUTION_REFERENCE, sourceMin },
        { LOUDNESS_DISTRIBUTION_NORMAL, targetMin },
    };

    setState (Loudness::OPTIMIZATION_STATE_ANALYZED);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.distributionType);
        // The cached minimum and the parameter are both put back, since the first row moved both.
        engine.getDistributionRanges().setMin (type, targetMin);
        engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, targetMin);
        engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, c.distributionType, false);
        fillTopHeavyReference (engine.getLoadingReference(), "new");

        engine.installReferenceDistribution();

        // The cached range and the published parameter must move together.
        EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (type), c.distributionMinAfter);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), c.distributionMinAfter);
        EXPECT_EQ (engine.getReference().referenceName, "new");
    }
}

// Each failing way leaves the earlier reference installed and ready, and the loading record empty.
TEST_F (LoudnessEngineTarget, OnlyASuccessfulReadReplacesTheInstalledReference)
{
    ReferenceAudioFolder folder;
    const auto tone = folder.writeTone ("tone.wav", 8000.0, 2, 8000);
    // This file exists and has an audio file's ending, so it fails on its contents, unlike the
    // missing one.
    folder.file ("notes.wav").replaceWithText ("not audio at all");

    // Stand in for the window: one asks the read to stop at once.
    const auto receiver = [] (bool stop)
    {
        PluginProgressWindow::Receiver hooks;
        // The flag is captured by value, because the hook is called after this function has
        // returned.
        hooks.threadShouldExit = [stop] { return stop; };
        hooks.setProgress = [] (double) {};
        hooks.setStatusMessage = [] (const juce::String&) {};
        return hooks;
    };
    const auto cancelling = receiver (true);
    const auto quiet = receiver (false);

    struct Case
    {
        const char* name;
        juce::File file;
        // Points to one of the two receivers above, which outlive the table.
        const PluginProgressWindow::Receiver* receiver;
        bool installs;
    };

    const Case cases[] = {
        { "cancelled choice", juce::File(), &quiet, false },
        { "missing file", folder.file ("missing.wav"), &quiet, false },
        { "not audio", folder.file ("notes.wav"), &quiet, false },
        { "cancelled read", tone, &cancelling, false },
        { "tone", tone, &quiet, true },
    };

    setState (Loudness::OPTIMIZATION_STATE_ANALYZED);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Installed anew for every row, so that each row starts from the same name.
        fillTopHeavyReference (engine.getReference(), "earlier");

        EXPECT_EQ (engine.referenceFileChosen (c.file, c.receiver), c.installs);
        EXPECT_EQ (engine.getReference().referenceName, c.installs ? "tone.wav" : "earlier");
        EXPECT_EQ (engine.getReference().ready[type], 1);
        EXPECT_TRUE (engine.getLoadingReference().referenceName.isEmpty());
    }

    // Outside the analysed states nothing is read and the installed reference stays.
    fillTopHeavyReference (engine.getReference(), "earlier");
    setState (Loudness::OPTIMIZATION_STATE_ANALYZING);
    // The same file and receiver have just succeeded above, so only the state can make this call
    // fail.
    EXPECT_FALSE (engine.referenceFileChosen (tone, &quiet));
    EXPECT_EQ (engine.getReference().referenceName, "earlier");
}

TEST_F (LoudnessEngineTarget, InstallsAndBlockTargetsRunBesideAFastAnalysis)
{
    const int samples = 48000 * 4;
    juce::AudioBuffer<float> buffer (2, samples);
    // The fixed seed gives the same noise in every run.
    juce::Random random (99);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_UNIFORM, false);
    setState (Loudness::OPTIMIZATION_STATE_ANALYZING);

    std::atomic<bool> analysing { true };
    // A plain bool will do: the analysis thread alone writes it while running, and the test reads
    // it only after the join.
    bool analysed = true;
    std::thread analysis ([&]
                          {
                              // fastAnalyze stands left of the &&, so all three runs take place
                              // even after one has failed.
                              for (int run = 0; run < 3; ++run)
                                  analysed = engine.fastAnalyze (buffer) && analysed;
                              analysing = false;
                          });

    // Installs, rebuilds and block targets as the message thread and the audio thread take them,
    // until the analysis has finished, and at least a few times.
    int installs = 0;
    // The minimum of five keeps the body running even if the analysis ends before the loop starts.
    while (analysing.load() || installs < 5)
    {
        fillTopHeavyReference (engine.getLoadingReference(), juce::String (installs));
        engine.installReferenceDistribution();
        ++installs;

        // The mutexes are taken in the order stream, timeline, histogram, and let go at the end of
        // each turn, so the next install starts with none of them held by this thread.
        const std::lock_guard<std::shared_mutex> streamLock (engine.getDefaultStream().mutex);
        const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
        float level = 0.0f;
        engine.blockTargetLevel (0, type, installs % blockCount, 0.0f, level, scratch);
        engine.targetLevelFor (-30.0f, 0.5f);
    }

    analysis.join();
    EXPECT_TRUE (analysed);
    // The counter goes up after each install, so the last name is one less: five installs end with
    // "4".
    EXPECT_EQ (engine.getReference().referenceName, juce::String (installs - 1));
}

// One thread processes blocks while another installs and clears the record 1000 times. Apart from
// the names, the test relies on the run completing.
TEST_F (LoudnessEngineTarget, ClearingTheReferenceNeverTearsItUnderARunningBlockProcessing)
{
    // Optimised towards the reference, every block maps its targets through the installed record.
    setState (Loudness::OPTIMIZATION_STATE_OPTIMIZED);
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 64);
                           std::int64_t position = 0;
                           while (running.load())
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, 64);
                               engine.process (2, 2, buffer, position);
                               // Wraps at 64 * 40 = 2560 samples, so the position stays within the
                               // blocks the fixture filled.
                               position = (position + 64) % (64 * blockCount);
                               ++blocks;
                           }
                       });

    for (int clear = 0; clear < 1000; ++clear)
    {
        fillTopHeavyReference (engine.getLoadingReference(), juce::String (clear));
        engine.installReferenceDistribution();
        // Nothing else installs here, so the name must be the one from this turn, even with a
        // block being processed.
        EXPECT_EQ (LoudnessInstalledReference::name (engine), juce::String (clear));
        LoudnessInstalledReference::clear (engine);
    }

    // Cleared before the join, as the audio loop ends only on this flag.
    running = false;
    audio.join();

    // Shows that the audio thread did process blocks; with none, the loop above would have run
    // against nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (LoudnessInstalledReference::name (engine).isEmpty());
    EXPECT_TRUE (engine.getReference().levels[type].empty());
    EXPECT_EQ (engine.getReference().ready[type], 0);
}
