// The engine's guard for work on a stream: the engine mutex is taken first and only once, so the
// engine's own stream (whose mutex the engine mutex is) processes under it without locking itself
// out, and any other stream follows the engine's block settings under both mutexes.
#include "LoudnessTestEngine.h"
#include "MutexHeldElsewhere.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Runs work on a thread of its own while the test holds the engine mutex: it must wait for it,
// and, once the mutex is released, finish. Work that locked the mutex twice would never finish;
// the program then ends at once with a failure instead of hanging.
template <typename Work>
void expectWaitsForTheEngineMutexOnce (Loudness& engine, Work&& work)
{
    std::promise<void> finished;
    auto done = finished.get_future();
    std::unique_lock<std::shared_mutex> held (engine.getDefaultStream().mutex);
    std::thread running ([&] { work(); finished.set_value(); });
    EXPECT_EQ (done.wait_for (100ms), std::future_status::timeout) << "ran without the engine mutex";
    held.unlock();

    if (done.wait_for (20s) != std::future_status::ready)
    {
        std::fprintf (stderr, "Deadlock: the work took the engine mutex twice\n");
        std::fflush (nullptr);
        std::_Exit (1);
    }

    running.join();
}
} // namespace

TEST (LoudnessEngineLock, OnlyAnotherStreamTakesTheEngineMutex)
{
    SettledTestEngine engine;
    LoudnessStreamContext other;

    {
        const auto own = engine.lockEngine (engine.getDefaultStream());
        EXPECT_FALSE (own.ownsEngineMutex());
        // The stream's own mutex is the engine mutex, free to take now.
        const std::unique_lock<std::shared_mutex> streamLock (engine.getDefaultStream().mutex, std::try_to_lock);
        EXPECT_TRUE (streamLock.owns_lock());
    }

    const auto guard = engine.lockEngine (other);
    EXPECT_TRUE (guard.ownsEngineMutex());
    const std::unique_lock<std::shared_mutex> again (engine.getDefaultStream().mutex, std::try_to_lock);
    EXPECT_FALSE (again.owns_lock());
}

TEST (LoudnessEngineLock, BlockProcessingAndPlaybackSyncTakeTheEngineMutexOnce)
{
    SettledTestEngine engine;
    engine.setSampleRate (512, 2, 2, 48000.0);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    {
        SCOPED_TRACE ("the engine's own block");
        expectWaitsForTheEngineMutexOnce (engine, [&] { engine.process (2, 2, buffer, 0); });
    }

    juce::AudioProcessorGraph owner;
    LoudnessAudioFilePlaybackState state (owner);
    {
        SCOPED_TRACE ("a playback state's stream follows the engine");
        expectWaitsForTheEngineMutexOnce (engine, [&] { engine.syncBlockSettings (state.streamContext); });
        EXPECT_EQ (state.streamContext.blockState.settings.generation,
                   engine.getDefaultStream().blockState.settings.generation);
    }

    {
        SCOPED_TRACE ("another stream's block");
        juce::AudioBuffer<float> output (2, 512);
        expectWaitsForTheEngineMutexOnce (engine, [&]
                                          { engine.process (state.streamContext, false, 2, 2, buffer, buffer, output, 0, false); });
    }
}

// A stream preparation resizes the range rows under a mutex of their own: publishing the
// distribution range (the poller's) reads them under it, and never holds the engine mutex a block
// needs. With that held elsewhere the publication is made all the same.
TEST (LoudnessEngineLock, PublishingTheDistributionRangeNeverTakesTheEngineMutex)
{
    SettledTestEngine engine;
    engine.setSampleRate (512, 2, 2, 48000.0);
    ASSERT_TRUE (engine.hasRangeCaches());
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine.getDistributionRanges().setMin (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), -31.0f);

    MutexHeldElsewhere<std::shared_mutex> block (engine.getDefaultStream().mutex);
    engine.applyDistributionSettings();
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -31.0f);
}
