#include "LoudnessTestEngine.h"

#include "engine/LoudnessOptimizationJob.h"
#include "params/PluginParameterIndex.h"

#include "PluginTests/PluginTestInstrumentation.h"
#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using State = LoudnessOptimizationState;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int referenceDistribution = 2;

// What values 1 to 3 of the analysed blocks hold before an optimisation, counted in the
// histograms, so that every replacement shows.
constexpr float staleNormal = -5.0f;
constexpr float staleTarget = -14.0f;
constexpr float staleOutput = -12.0f;

// A stereo engine that optimises through the job with its own job handle, as the engine's
// startOptimizing does. onJoin runs as a join begins, before it waits: a job held back until
// then is still running when it is joined, whichever thread gets there first.
class OptimisingEngine : public SettledTestEngine
{
public:
    OptimisingEngine()
    {
        prepareStereo (48000.0);
        setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0, true);
        setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, true);
        setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, true);
    }

    bool optimise (bool wait, bool parallel, LoudnessOptimizationJob::ProgressCallback callback = {})
    {
        return LoudnessOptimizationJob::start (*this, optimizationJob, wait, parallel, std::move (callback));
    }

    // Channel 0 of the momentary type measured the given levels; channel 1 measured silence
    // over a stale Normal value. Every finite value is counted in the analysis histograms.
    void analyse (const std::vector<float>& levels)
    {
        const std::lock_guard<std::shared_mutex> timelineLock (getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (getHistogramMutex());
        auto& table = getTimeline();
        ASSERT_TRUE (table.initialize (2, static_cast<int> (levels.size())));

        for (int block = 0; block < static_cast<int> (levels.size()); ++block)
        {
            const float measured[] = { levels[static_cast<std::size_t> (block)], staleNormal, staleTarget, staleOutput };
            const float silent[] = { -inf, staleNormal, -inf, -inf };
            table.storeAllValues (getHistory().getAnalysisSet(), block, LOUDNESS_TYPE_MOMENTARY, 0, measured);
            table.storeAllValues (getHistory().getAnalysisSet(), block, LOUDNESS_TYPE_MOMENTARY, 1, silent);
        }
    }

    LoudnessTimeline timelineCopy()
    {
        const std::lock_guard<std::shared_mutex> lock (getTimelineMutex());
        return getTimeline();
    }

    LoudnessTimelineEntry entry (int block, int channel)
    {
        const std::lock_guard<std::shared_mutex> lock (getTimelineMutex());
        return getTimeline().entryAt (block, LOUDNESS_TYPE_MOMENTARY, channel);
    }

    // How many momentary values of value index valueIndex on channel the analysis set counts at
    // level, and in all.
    int counted (int channel, int valueIndex, float level)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (getHistogramMutex());
        const auto& set = getHistory().getAnalysisSet();
        return set.binCountAt (channel, LOUDNESS_TYPE_MOMENTARY, valueIndex, set.binOf (false, level));
    }

    std::int64_t countedInAll (int channel, int valueIndex)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (getHistogramMutex());
        return getHistory().getAnalysisSet().totalCount (channel, LOUDNESS_TYPE_MOMENTARY, valueIndex);
    }

    std::function<void()> onJoin;

protected:
    void joinOptimization() override
    {
        if (onJoin)
            onJoin();
        Loudness::joinOptimization();
    }
};

// A progress callback that holds its job back until released (or, only so that a broken join
// cannot hang the run, a long while has passed).
class JobGate
{
public:
    LoudnessOptimizationJob::ProgressCallback callback()
    {
        return [opened = released.get_future().share()] (float)
        {
            opened.wait_for (ProgressWait::stallLimit);
            return true;
        };
    }

    void release()
    {
        if (! isReleased)
            released.set_value();
        isReleased = true;
    }

private:
    std::promise<void> released;
    bool isReleased = false;
};
} // namespace

//==================================================================================================
TEST (LoudnessOptimizationJob, RanksEveryBlockWithinTheSourceRangeAndRecountsTheHistograms)
{
    struct Case
    {
        const char* name;
        std::vector<float> levels;
        float low, high; // source range of channel 0's momentary type
        std::vector<float> ranks;
    };

    const Case cases[] = {
        { "lowest, highest, middle", { -30.0f, -10.0f, -20.0f }, -70.0f, 0.0f, { 0.0f, 1.0f, 0.5f } },
        { "levels outside the source range", { -40.0f, -20.0f, -15.0f, -5.0f }, -30.0f, -10.0f, { 0.0f, 0.0f, 1.0f, 2.0f } },
    };

    for (const auto& c : cases)
    {
        for (const bool parallel : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.name << (parallel ? ", parallel" : ", serial"));
            OptimisingEngine engine;
            engine.analyse (c.levels);
            engine.getSourceRanges().setMin (LOUDNESS_TYPE_MOMENTARY, c.low);
            engine.getSourceRanges().setMax (LOUDNESS_TYPE_MOMENTARY, c.high);
            // The distribution range is not the one ranked against.
            engine.getDistributionRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -20.0f);
            engine.getDistributionRanges().setMax (LOUDNESS_TYPE_MOMENTARY, -19.0f);

            EngineLog log;
            ScopedEngineRecorder recorder (engine, log);
            int progressCalls = 0;

            // Told of the result with no engine mutex held, a listener can read it.
            auto rankSeenByListener = inf;
            recorder.get().onEvent = [&engine, &rankSeenByListener] (const std::string& event)
            {
                if (event == "opt 4>5")
                    rankSeenByListener = engine.entry (1, 0).values[1];
            };

            EXPECT_TRUE (engine.optimise (true, parallel, [&progressCalls] (float) { return ++progressCalls > 0; }));

            EXPECT_EQ (log, (EngineLog { "opt 0>3", "opt 3>4", "opt 4>5" }));
            EXPECT_TRUE (engine.isOptimized());
            EXPECT_EQ (parallel, progressCalls > 0) << "only a parallel run reports progress";
            EXPECT_FLOAT_EQ (rankSeenByListener, c.ranks[1]);

            std::map<float, int> rankCounts;
            for (int block = 0; block < static_cast<int> (c.levels.size()); ++block)
            {
                SCOPED_TRACE (testing::Message() << "block " << block);
                const auto rank = c.ranks[static_cast<std::size_t> (block)];
                const auto ranked = engine.entry (block, 0).values;
                EXPECT_EQ (ranked[0], c.levels[static_cast<std::size_t> (block)]);
                EXPECT_FLOAT_EQ (ranked[1], rank);
                EXPECT_EQ (ranked[2], staleTarget);
                EXPECT_EQ (ranked[3], -inf);
                ++rankCounts[rank];

                // Silence gets no rank; the stale value it replaces stays counted.
                EXPECT_EQ (engine.entry (block, 1).values[1], -inf);
            }

            const auto blocks = static_cast<std::int64_t> (c.levels.size());
            EXPECT_EQ (engine.countedInAll (0, 1), blocks) << "the stale Normal values are no longer counted";
            for (const auto& [rank, count] : rankCounts)
                EXPECT_EQ (engine.counted (0, 1, rank), count) << "rank " << rank;
            EXPECT_EQ (engine.countedInAll (0, 0), blocks);
            EXPECT_EQ (engine.countedInAll (1, 1), blocks);
        }
    }
}

TEST (LoudnessOptimizationJob, AReferenceDistributionNeedsAnAnalysedEngineAndReadyReferenceResults)
{
    struct Case
    {
        const char* name;
        int distributionType;
        int state;
        bool analyzeAll;
        std::vector<int> readyTypes; // of the reference results
        bool accepted;
    };

    const Case cases[] = {
        { "idle engine", referenceDistribution, State::OPTIMIZATION_STATE_IDLE, false, { 0 }, false },
        { "analysing engine", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZING, false, { 0 }, false },
        { "no reference results", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZED, false, {}, false },
        { "results of another type", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZED, false, { 1 }, false },
        { "results of the loudness type", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZED, false, { 0 }, true },
        { "optimised engine", referenceDistribution, State::OPTIMIZATION_STATE_OPTIMIZED, false, { 0 }, true },
        { "analyse all, one type ready", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZED, true, { 0 }, false },
        { "analyse all, every type ready", referenceDistribution, State::OPTIMIZATION_STATE_ANALYZED, true,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, true },
        { "no gate for another distribution", 0, State::OPTIMIZATION_STATE_IDLE, false, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OptimisingEngine engine;
        engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, c.distributionType, true);
        engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, c.analyzeAll, true);
        engine.analyse ({ -30.0f, -10.0f });
        for (const auto type : c.readyTypes)
        {
            engine.getReference().levels[static_cast<std::size_t> (type)] = { -30.0f, -20.0f };
            ASSERT_TRUE (engine.getReference().buildDistributions (false, static_cast<MeasurementType> (type), 0.0f, 1.0f));
        }
        engine.LoudnessOptimizationState::setOptimizationState (c.state);
        const auto before = engine.timelineCopy();

        EngineLog log;
        ScopedEngineRecorder recorder (engine, log);

        EXPECT_EQ (engine.optimise (true, false), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (engine.getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
            EXPECT_FLOAT_EQ (engine.entry (1, 0).values[1], 1.0f);
        }
        else
        {
            EXPECT_TRUE (log.empty());
            EXPECT_EQ (engine.getOptimizationState(), c.state);
            EXPECT_TRUE (engine.timelineCopy() == before);
        }
    }
}

TEST (LoudnessOptimizationJob, AnEmptyTimelineIsOptimisedWithoutWritingAnything)
{
    OptimisingEngine engine;
    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, true);

    for (const bool parallel : { false, true })
    {
        EXPECT_TRUE (engine.optimise (true, parallel));
        EXPECT_EQ (engine.getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
        EXPECT_EQ (engine.timelineCopy().getBlockCount(), 0);
    }
}

TEST (LoudnessOptimizationJob, ACancelledFailedOrOverriddenJobWritesNothingAndReportsFailure)
{
    struct Case
    {
        const char* name;
        std::function<bool (OptimisingEngine&)> callback; // its first call
        int stateAfterJob;
        EngineLog events;
    };

    const Case cases[] = {
        { "cancelled", [] (OptimisingEngine&) { return false; }, State::OPTIMIZATION_STATE_OPTIMIZING,
          { "opt 0>3", "opt 3>4" } },
        { "callback throws", [] (OptimisingEngine&) -> bool { throw std::runtime_error ("progress window gone"); },
          State::OPTIMIZATION_STATE_OPTIMIZING, { "opt 0>3", "opt 3>4" } },
        { "state changed meanwhile",
          [] (OptimisingEngine& engine)
          {
              engine.setOptimizationState (State::OPTIMIZATION_STATE_ANALYZED);
              return true;
          },
          State::OPTIMIZATION_STATE_ANALYZED, { "opt 0>3", "opt 3>4", "opt 4>3" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OptimisingEngine engine;
        engine.analyse ({ -30.0f, -10.0f, -20.0f });
        const auto before = engine.timelineCopy();

        EngineLog log;
        ScopedEngineRecorder recorder (engine, log);
        bool called = false;

        const auto callback = [&c, &engine, &called] (float fraction)
        {
            if (called)
                return true;
            called = true;
            EXPECT_EQ (fraction, 0.0f) << "before any block is ranked";
            return c.callback (engine);
        };

        EXPECT_FALSE (engine.optimise (true, true, callback));

        EXPECT_TRUE (called);
        EXPECT_EQ (log, c.events);
        EXPECT_EQ (engine.getOptimizationState(), c.stateAfterJob);
        EXPECT_TRUE (engine.timelineCopy() == before);
        EXPECT_EQ (engine.counted (0, 1, staleNormal), 3);
        EXPECT_EQ (engine.counted (0, 3, staleOutput), 3);

        // Joining the ended job neither rethrows its failure nor makes it optimised.
        EXPECT_NO_THROW (EXPECT_EQ (engine.waitForOptimization(), State::OPTIMIZATION_STATE_ANALYZED));
        EXPECT_FALSE (engine.isOptimized());
    }
}

TEST (LoudnessOptimizationJob, AJoinWaitsForTheRunningJobToFinish)
{
    struct Case
    {
        const char* name;
        std::function<void (OptimisingEngine&)> join;
        EngineLog eventsAfterStart;
    };

    const Case cases[] = {
        { "waitForOptimization", [] (OptimisingEngine& engine)
          { EXPECT_EQ (engine.waitForOptimization(), State::OPTIMIZATION_STATE_ANALYZED); },
          { "opt 4>5", "opt 5>3" } },
        { "another start", [] (OptimisingEngine& engine) { EXPECT_TRUE (engine.optimise (true, false)); },
          { "opt 4>5", "opt 5>3", "opt 3>4", "opt 4>5" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OptimisingEngine engine;
        engine.analyse ({ -30.0f, -10.0f, -20.0f });
        JobGate gate;
        engine.onJoin = [&gate] { gate.release(); };

        EngineLog log;
        ScopedEngineRecorder recorder (engine, log);

        ASSERT_TRUE (engine.optimise (false, true, gate.callback()));
        ASSERT_EQ (log, (EngineLog { "opt 0>3", "opt 3>4" }));
        log.clear();

        c.join (engine);

        // The held job wrote its ranks before the join let go.
        EXPECT_EQ (log, c.eventsAfterStart);
        EXPECT_FLOAT_EQ (engine.entry (1, 0).values[1], 1.0f);
        EXPECT_FLOAT_EQ (engine.entry (2, 0).values[1], 0.5f);
    }
}

//==================================================================================================
// The engine's optimisation pass around a change of its audio: an optimised or optimising engine
// is ranked again by the current settings, every other engine is left as it is.
TEST (LoudnessOptimizationPass, RanksOptimisedAndOptimisingEnginesAgainByTheCurrentSettings)
{
    using Ranks = std::vector<float>;
    const std::vector<float> levels { -40.0f, -20.0f, -15.0f, -5.0f };
    const Ranks rankedInRange { 0.0f, 0.0f, 1.0f, 2.0f }; // against the source range -30 .. -10
    const Ranks unranked (levels.size(), staleNormal);

    struct Case
    {
        const char* name;
        // Brings the analysed engine into the state the pass meets; may leave a held job.
        std::function<void (OptimisingEngine&, JobGate&)> before;
        bool ranked;
        int stateAfter;
        EngineLog events;
        Ranks ranks;
    };

    const auto optimised = [] (OptimisingEngine& engine, JobGate&) { ASSERT_TRUE (engine.optimise (true, true)); };

    const Case cases[] = {
        { "idle", [] (OptimisingEngine&, JobGate&) {}, false, State::OPTIMIZATION_STATE_IDLE, {}, unranked },
        { "analysed", [] (OptimisingEngine& engine, JobGate&) { engine.setOptimizationState (State::OPTIMIZATION_STATE_ANALYZED); },
          false, State::OPTIMIZATION_STATE_ANALYZED, {}, unranked },
        { "optimised", optimised, true, State::OPTIMIZATION_STATE_OPTIMIZED, { "opt 5>3", "opt 3>4", "opt 4>5" },
          rankedInRange },
        { "optimising: the running job ends first",
          [] (OptimisingEngine& engine, JobGate& gate)
          {
              engine.onJoin = [&gate] { gate.release(); };
              ASSERT_TRUE (engine.optimise (false, true, gate.callback()));
          },
          true, State::OPTIMIZATION_STATE_OPTIMIZED, { "opt 4>5", "opt 5>3", "opt 3>4", "opt 4>5" }, rankedInRange },
        { "optimising without a job",
          [] (OptimisingEngine& engine, JobGate&) { engine.setOptimizationState (State::OPTIMIZATION_STATE_OPTIMIZING); },
          false, State::OPTIMIZATION_STATE_OPTIMIZING, {}, unranked },
        { "optimised towards a reference that is not ready",
          [optimised] (OptimisingEngine& engine, JobGate& gate)
          {
              optimised (engine, gate);
              engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, referenceDistribution, true);
          },
          false, State::OPTIMIZATION_STATE_OPTIMIZED, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OptimisingEngine engine;
        engine.analyse (levels);
        JobGate gate;
        c.before (engine, gate);
        // Settings changed since the engine was ranked, if it was; a job that runs meanwhile
        // copies them under the timeline mutex.
        {
            const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
            engine.getSourceRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -30.0f);
            engine.getSourceRanges().setMax (LOUDNESS_TYPE_MOMENTARY, -10.0f);
        }
        const auto before = engine.timelineCopy();

        EngineLog log;
        bool ranked = false;
        {
            ScopedEngineRecorder recorder (engine, log);
            EXPECT_NO_THROW (ranked = engine.runOptimizationPass());
        }
        gate.release();

        EXPECT_EQ (ranked, c.ranked);
        EXPECT_EQ (engine.getOptimizationState(), c.stateAfter);
        EXPECT_EQ (log, c.events);

        if (! c.ranked)
            EXPECT_TRUE (engine.timelineCopy() == before) << "nothing ranked anew";
        for (std::size_t block = 0; block < c.ranks.size(); ++block)
            EXPECT_FLOAT_EQ (engine.entry (static_cast<int> (block), 0).values[1], c.ranks[block]) << "block " << block;
    }
}

//==================================================================================================
// An hour of blocks: the copy and the write-back hold the engine's mutexes only in slices

namespace
{
bool sameValues (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b)
{
    return std::memcmp (a.values.data(), b.values.data(), sizeof (float) * a.values.size()) == 0;
}
} // namespace

// Runs alone (its ctest entry is serial): its two engines hold an hour's timeline each, over a
// gigabyte apiece. An hour of 1 ms blocks is optimised while another thread processes blocks on
// the same engine: the job copies and writes back under the mutexes only in slices, a block that
// finds a slice running sits out that one slice and no other unless it was passed over, and the
// result equals, bit for bit and count for count, that of a copy and write-back held in one piece
// each. The sliced run ranks in parallel, whose first report comes between copy and write-back.
// All of it is counted, not timed, so that a loaded machine judges it as an idle one does; how
// long a slice takes is the optimisation-slice benchmark's to measure.
//
// The thread sanitizer keeps several bytes of shadow for every byte the program touches: the two
// timelines and the job's copy of an hour grew the process past 18 GB, and the system's
// out-of-memory killer ended it. Built with it, the test optimises a quarter of an hour, which
// its slower slices still cut into far more slices than the test asks for.
TEST (LoudnessOptimizationJobAlone, AnHourIsWrittenBackInSlicesThatBlockProcessingWaitsOutBriefly)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int blocks = 900 * 1000;
#else
    constexpr int blocks = 3600 * 1000;
#endif
    std::vector<float> levels (static_cast<std::size_t> (blocks));
    juce::Random random (2024);

    for (auto& level : levels)
        level = -50.0f + 40.0f * random.nextFloat();

    // The hang guard counts the steps below, the processing thread's calls and the job's slices;
    // a single step (an hour analysed) is the longest it waits for, scaled where instrumented.
    std::atomic<std::int64_t> steps { 0 }, calls { 0 };
    OptimisingEngine whole, sliced;
    const ProgressWait::StallWatchdog watchdog (
        "an hour optimised twice",
        [&] { return steps.load() + calls.load() + whole.getAnalysisLockSlices() + sliced.getAnalysisLockSlices(); },
        ProgressWait::stallLimit * instrumentedSlowdown);

    whole.analyse (levels);
    ++steps;
    whole.setAnalysisLockSlice (std::chrono::hours (1));
    ASSERT_TRUE (whole.optimise (true, false));
    ++steps;
    EXPECT_EQ (whole.getAnalysisLockSlices(), 2) << "the copy and the write-back, each in one piece";

    sliced.analyse (levels);
    ++steps;

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 48);
        std::int64_t position = 0;

        // A callback's pace: 1 ms of audio, then the rest of the period elsewhere.
        while (! stop.load())
        {
            buffer.clear();
            sliced.process (2, 2, buffer, position);
            position += buffer.getNumSamples();
            ++calls;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    while (calls.load() < 100)
        std::this_thread::yield();

    sliced.resetMostAnalysisSlicesWaited();
    const auto passedOverBefore = sliced.getWaitingBlocksPassedOver();
    std::atomic<std::int64_t> copySlices { -1 };
    const bool optimised = sliced.optimise (true, true, [&] (float)
    {
        auto unseen = std::int64_t { -1 };
        copySlices.compare_exchange_strong (unseen, sliced.getAnalysisLockSlices());
        return true;
    });
    const auto mostWaited = sliced.getMostAnalysisSlicesWaited();
    const auto passedOver = sliced.getWaitingBlocksPassedOver() - passedOverBefore;

    stop.store (true);
    audio.join();

    ASSERT_TRUE (optimised);
    // An hour's copy (a gigabyte) and write-back (seven million entries), each at a quarter of a
    // millisecond a slice; a phase not cut where a slice's length ends is one slice.
    EXPECT_GT (copySlices.load(), 50) << "the copy";
    EXPECT_GT (sliced.getAnalysisLockSlices() - copySlices.load(), 50) << "the write-back";
    // Between two slices the job lets a waiting block through before it takes the mutexes again;
    // only a block that has not run for milliseconds after it could is passed over, and each
    // pass-over lets it sit out one more slice. A loaded machine passes over one now and then.
    EXPECT_GE (mostWaited, 1) << "the processing thread met the job's slices";
    EXPECT_LE (mostWaited, 1 + passedOver);
    RecordProperty ("copySlices", static_cast<int> (copySlices.load()));
    RecordProperty ("slices", static_cast<int> (sliced.getAnalysisLockSlices()));
    RecordProperty ("mostSlicesWaited", static_cast<int> (mostWaited));
    RecordProperty ("waitingBlocksPassedOver", static_cast<int> (passedOver));

    const std::lock_guard<std::shared_mutex> wholeTimelineLock (whole.getTimelineMutex());
    const std::lock_guard<std::shared_mutex> slicedTimelineLock (sliced.getTimelineMutex());
    const auto& expected = whole.getTimeline();
    const auto& actual = sliced.getTimeline();
    ASSERT_EQ (expected.getBlockCount(), actual.getBlockCount());

    for (int block = 0; block < blocks; ++block)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_TRUE (sameValues (expected.entryAt (block, LOUDNESS_TYPE_MOMENTARY, channel),
                                     actual.entryAt (block, LOUDNESS_TYPE_MOMENTARY, channel)))
                << "block " << block << ", channel " << channel;

    const std::lock_guard<LoudnessHistogramMutex> wholeLock (whole.getHistogramMutex());
    const std::lock_guard<LoudnessHistogramMutex> slicedLock (sliced.getHistogramMutex());
    const auto& a = whole.getHistory().getAnalysisSet();
    const auto& b = sliced.getHistory().getAnalysisSet();

    for (int channel = 0; channel < 2; ++channel)
        for (int value = 0; value < LoudnessTimelineEntry::valueCount; ++value)
        {
            ASSERT_EQ (a.totalCount (channel, LOUDNESS_TYPE_MOMENTARY, value),
                       b.totalCount (channel, LOUDNESS_TYPE_MOMENTARY, value));

            for (int bin = 0; bin < a.getBinCount(); ++bin)
                ASSERT_EQ (a.binCountAt (channel, LOUDNESS_TYPE_MOMENTARY, value, bin),
                           b.binCountAt (channel, LOUDNESS_TYPE_MOMENTARY, value, bin))
                    << "channel " << channel << ", value " << value << ", bin " << bin;
        }
}
