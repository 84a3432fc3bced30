// Real-time blocks that find the engine's histogram mutex held: by a reader of the history (a
// frame of the visualisation) or a parameter's reaction that reshapes the history alone they go
// on and keep their history writes, which reach the history with the next block that gets the
// mutex; by anything else they pass through, counted.

#include "MutexHeldElsewhere.h"

#include "dsp/LoudnessRealtimeThread.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 16000.0;
constexpr int callSize = 256;
constexpr auto type = LOUDNESS_TYPE_MOMENTARY;

std::unique_ptr<Loudness> makeEngine()
{
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
    engine->prepareToPlay (1, 1, true, rate);
    engine->setPlaybackState (3);
    return engine;
}

// Calls of a rising tone in real time; those from heldFrom to heldTo find the mutex held by hold.
template <typename Hold>
std::vector<float> play (Loudness& engine, int calls, int heldFrom, int heldTo, Hold&& hold)
{
    std::vector<float> played;
    const LoudnessRealtimeThread::Scope audioThread (true);

    for (int call = 0; call < calls; ++call)
    {
        juce::AudioBuffer<float> buffer (1, callSize);

        for (int i = 0; i < callSize; ++i)
        {
            const auto n = call * callSize + i;
            buffer.setSample (0, i, 0.001f * static_cast<float> (call + 1)
                                        * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * n / rate)));
        }

        if (call == heldFrom)
            hold (true);

        engine.process (1, 1, buffer, static_cast<std::int64_t> (call) * callSize);

        if (call == heldTo)
            hold (false);

        played.insert (played.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + callSize);
    }

    return played;
}

// What the history shows once every queued write is made: the source values counted and the
// newest block peak.
std::vector<double> shown (Loudness& engine)
{
    const std::lock_guard<std::mutex> lock (engine.getHistogramMutex().historyOnly());
    auto& history = engine.getHistory();
    history.flushAll (engine.elapsedTime() + 1.0e12);
    const auto* ring = history.recordRing (0, type, 0, false);
    return { static_cast<double> (ring != nullptr ? ring->pushCount : -1),
             static_cast<double> (history.getAnalysisSet().slot (0, type, 0).getTotal()),
             static_cast<double> (history.getWindowSet().getMaximum (0)) };
}
} // namespace

TEST (LoudnessHistoryBacklog, BlocksFindingTheHistoryReadGoOnAndItsWritesFollow)
{
    auto unread = makeEngine();
    const auto reference = play (*unread, 60, -1, -1, [] (bool) {});

    auto engine = makeEngine();
    std::unique_ptr<MutexHeldElsewhere<std::mutex>> reader;
    const auto played = play (*engine, 60, 20, 40, [&] (bool hold)
                              {
                                  if (hold)
                                      reader = std::make_unique<MutexHeldElsewhere<std::mutex>> (
                                          engine->getHistogramMutex().historyOnly());
                                  else
                                      reader.reset();
                              });

    EXPECT_EQ (engine->getBusyBlocksPassedThrough(), 0);
    EXPECT_EQ (played, reference);
    EXPECT_EQ (shown (*engine), shown (*unread));
}

TEST (LoudnessHistoryBacklog, BlocksFindingTheMutexHeldToChangeWhatTheyReadPassThrough)
{
    auto engine = makeEngine();
    std::unique_ptr<MutexHeldElsewhere<LoudnessHistogramMutex>> preparation;
    play (*engine, 30, 10, 19, [&] (bool hold)
          {
              if (hold)
                  preparation = std::make_unique<MutexHeldElsewhere<LoudnessHistogramMutex>> (engine->getHistogramMutex());
              else
                  preparation.reset();
          });

    EXPECT_EQ (engine->getBusyBlocksPassedThrough(), 10);
}

// A parameter's reaction that reshapes the history on another thread, caught waiting for the
// history behind a frame being drawn: the blocks meanwhile go on and play what they play when the
// same change is made between two blocks.
TEST (LoudnessHistoryBacklog, BlocksMeetingAReactionThatReshapesTheHistoryGoOn)
{
    struct Reshape
    {
        const char* name;
        std::function<void (Loudness&)> change;
    };
    const Reshape reshapes[] = {
        { "history length", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, false, 30.0f); } },
        { "histogram hold", [] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, ! e.getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD), false); } },
        { "companion view", [] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, ! e.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION), false); } },
        { "FFT window size", [] (Loudness& e) { e.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, e.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE) + 1, false); } },
        { "Kaiser beta", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, false, e.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA) + 1.0f); } },
        { "distribution skew", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, false, 0.5f); } },
    };

    for (const auto& reshape : reshapes)
    {
        SCOPED_TRACE (reshape.name);

        auto between = makeEngine();
        const auto reference = play (*between, 60, 20, -1, [&] (bool)
                                     { std::thread ([&] { reshape.change (*between); }).join(); });

        auto engine = makeEngine();
        std::unique_ptr<MutexHeldElsewhere<std::mutex>> frame;
        std::future<void> reaction;
        const auto played = play (*engine, 60, 20, 40, [&] (bool hold)
                                  {
                                      if (! hold)
                                      {
                                          frame.reset();
                                          reaction.wait();
                                          return;
                                      }

                                      frame = std::make_unique<MutexHeldElsewhere<std::mutex>> (engine->getHistogramMutex().historyOnly());
                                      std::atomic<bool> started { false };
                                      reaction = std::async (std::launch::async, [&]
                                                             {
                                                                 started = true;
                                                                 reshape.change (*engine);
                                                             });
                                      while (! started)
                                          std::this_thread::yield();
                                  });

        EXPECT_EQ (engine->getBusyBlocksPassedThrough(), 0);
        EXPECT_EQ (played, reference);
    }
}
