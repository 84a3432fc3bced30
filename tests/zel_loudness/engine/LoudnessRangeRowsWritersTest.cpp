// Every writer of an engine's range rows holds the timeline mutex, under which the block
// processing reads the rows, and the rows' own mutex, under which every other reader (a range
// query, the distribution settings' read, the optimisation job's copy) does: a writer that finds
// either held elsewhere waits until it is let go, and then writes. The target histograms' builds
// read the rows on a load's thread or the message thread while a writer may run on the other:
// they wait for the rows' mutex too.
#include "LoudnessTestEngine.h"
#include "MutexHeldElsewhere.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>

namespace
{
struct Writer
{
    const char* what;
    // round gives the writers that take a value a new one each time, so that each reacts.
    std::function<void (Loudness&, int round)> write;
};

const Writer writers[] = {
    { "the refresh of the ranges", [] (Loudness& e, int) { e.refreshRanges(); } },
    { "the ranges from the measurements", [] (Loudness& e, int) { e.updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, -1); } },
    { "the ranges from the results", [] (Loudness& e, int) { e.updateRangesFromResults (LOUDNESS_TYPE_AUTO); } },
    { "the distribution parameters", [] (Loudness& e, int) { e.applyDistributionParameters(); } },
    { "a source percentile's reaction",
      [] (Loudness& e, int round) { e.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 10.0f + round); } },
    { "a distribution bound's reaction",
      [] (Loudness& e, int round) { e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -30.0f - round); } },
    { "the range type's reaction",
      [] (Loudness& e, int)
      { e.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, (e.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE) + 1) % 3, false); } },
    { "a range preset's percentiles", [] (Loudness& e, int round) { e.setSourcePercentiles (LOUDNESS_TYPE_AUTO, 0.01f * round, 0.9f); } },
};

// Runs the writer on a thread of its own while another holds mutex; whether it wrote meanwhile.
template <typename Mutex>
bool writesWhileHeldElsewhere (Mutex& mutex, Loudness& engine, const Writer& writer, int round)
{
    std::future<void> writing;
    bool wroteMeanwhile = false;
    {
        MutexHeldElsewhere<Mutex> held (mutex);
        writing = std::async (std::launch::async, [&] { writer.write (engine, round); });
        // A writer that does not wait ends meanwhile.
        for (int i = 0; i < 200 && ! wroteMeanwhile; ++i)
            wroteMeanwhile = writing.wait_for (std::chrono::milliseconds (1)) == std::future_status::ready;
    }
    writing.get();
    return wroteMeanwhile;
}
} // namespace

TEST (EngineRangeRows, EveryWriterWaitsForTheTimelineAndTheRowsMutex)
{
    SettledTestEngine engine;
    engine.prepareStereo (48000.0);
    int round = 0;

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.what);
        EXPECT_FALSE (writesWhileHeldElsewhere (engine.getTimelineMutex(), engine, writer, ++round))
            << "wrote while a block read the rows";
        EXPECT_FALSE (writesWhileHeldElsewhere (engine.getRangeRowsMutex(), engine, writer, ++round))
            << "wrote while a reader held the rows";
    }
}

TEST (EngineRangeRows, TheTargetHistogramsBuildsWaitForTheRowsMutex)
{
    SettledTestEngine engine;
    engine.prepareStereo (48000.0);
    const Writer builds[] = {
        { "the history's refresh", [] (Loudness& e, int) { e.refreshHistory(); } },
        { "the distribution skew's reaction",
          [] (Loudness& e, int round) { e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, false, nullptr, 0.1f * round); } },
    };
    int round = 0;

    for (const auto& build : builds)
    {
        SCOPED_TRACE (build.what);
        EXPECT_FALSE (writesWhileHeldElsewhere (engine.getRangeRowsMutex(), engine, build, ++round))
            << "built from the rows while a writer held them";
    }
}
