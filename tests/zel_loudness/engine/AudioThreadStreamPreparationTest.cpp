// A renderer's stream that lags the default stream's preparation is brought up to it by its next
// block, on the audio thread, and that resizes the engine's range rows and limiter readings. While
// another thread holds their mutexes (the editor reading a range, the optimisation job copying the
// rows, a writer of the timeline) the block passes its audio through, counted, and waits for
// nothing; the first block after they are free prepares the stream.

#include "AudioThreadGuard.h"
#include "MutexHeldElsewhere.h"

#include "dsp/LoudnessRealtimeThread.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginMessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int callSize = 256;

struct Call
{
    std::size_t offences = 0;
    std::string offence;
};

// One real-time call of stream inside the guard, on a thread of its own. A holder given lets go
// once the call ended or the guard caught it waiting (so that a call that waits ends too).
template <typename Mutex>
Call playOneCall (Loudness& engine, LoudnessStreamContext& stream, Mutex* held, const juce::AudioBuffer<float>& input,
                  juce::AudioBuffer<float>& output)
{
    std::optional<MutexHeldElsewhere<Mutex>> holder;
    if (held != nullptr)
        holder.emplace (*held);

    AudioThreadGuard guard;
    std::atomic<bool> ended { false };
    std::thread audio ([&]
                       {
                           const LoudnessRealtimeThread::Scope realtime (true);
                           const AudioThreadGuard::Scope scope (guard);
                           engine.process (stream, false, 2, 2, input, input, output, 0, false);
                           ended.store (true);
                       });

    while (! ended.load() && guard.offenceCount() == 0)
        std::this_thread::yield();

    holder.reset();
    audio.join();
    Call call;
    call.offences = guard.offenceCount();
    call.offence = guard.takeOffence();
    return call;
}
} // namespace

TEST (AudioThreadStreamPreparation, ABlockBringingItsStreamUpPassesThroughWhileTheRowsOrTheTimelineAreHeld)
{
    // Known as the message thread, as the framework's is, before any block asks.
    ASSERT_TRUE (PluginMessageThread::isCurrent());
    Loudness engine;
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    // As a host prepares it: the longest call it will make, then the format.
    engine.setSampleRate (callSize, 2, 2, rate);

    juce::AudioBuffer<float> input (2, callSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < callSize; ++i)
            input.setSample (c, i, 0.25f * static_cast<float> (std::sin (0.05 * (i + 7 * c))));
    juce::AudioBuffer<float> output (2, callSize);

    struct Case
    {
        const char* holder;
        std::mutex* rows;
        std::shared_mutex* timeline;
    };
    const Case cases[] = { { "the range rows", &engine.getRangeRowsMutex(), nullptr },
                           { "the timeline", nullptr, &engine.getTimelineMutex() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.holder);

        // Prepared once off the audio thread, then left a generation behind the default stream.
        LoudnessStreamContext stream;
        engine.syncBlockSettings (stream);
        engine.reprepareDefaultStream();
        const auto& generation = stream.blockState.settings.generation;
        const auto current = engine.getDefaultStream().blockState.settings.generation;
        ASSERT_NE (generation, current);

        const auto busy = engine.getBusyBlocksPassedThrough();
        output.clear();
        const auto held = c.rows != nullptr ? playOneCall (engine, stream, c.rows, input, output)
                                            : playOneCall (engine, stream, c.timeline, input, output);
        EXPECT_EQ (held.offences, 0u) << held.offence;
        EXPECT_EQ (engine.getBusyBlocksPassedThrough() - busy, 1);
        EXPECT_NE (generation, current);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < callSize; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << ", sample " << i;

        // Free again: the next block prepares the stream, in the storage its first preparation made.
        const auto freed = playOneCall<std::mutex> (engine, stream, nullptr, input, output);
        EXPECT_EQ (freed.offences, 0u) << freed.offence;
        EXPECT_EQ (engine.getBusyBlocksPassedThrough() - busy, 1);
        EXPECT_EQ (generation, current);
    }
}
