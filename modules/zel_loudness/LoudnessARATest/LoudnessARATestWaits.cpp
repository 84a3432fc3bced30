#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "PluginTests/PluginTests.h"
#include "ara/LoudnessARATarget.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace
{
constexpr int pollMs = 10;

std::string pastBound (const char* what, std::uint32_t limitMs)
{
    return std::string (what) + " after " + std::to_string (limitMs) + " ms";
}

// The loading lock within the bound, polled so that a loader stuck on it never blocks the test;
// the returned lock owns nothing when the bound ran out.
LoudnessARATarget::LoadingLock holdLoadingLockWithin (LoudnessARATarget& target, std::uint32_t limitMs)
{
    auto lock = target.tryHoldLoadingResources();
    if (! lock.owns())
        waitForARACondition ([&]
                             {
                                 if (! lock.owns())
                                     lock = target.tryHoldLoadingResources();
                                 return lock.owns();
                             },
                             limitMs);
    return lock;
}

// A message-thread job's hand-over: once the job has started it is waited for to its end, since
// it may reach into the caller's frame; one that has not started by the bound never will.
struct MessageThreadJob
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr thrown;
};
} // namespace

bool waitForARACondition (const std::function<bool()>& condition, std::uint32_t limitMs)
{
    // The steady clock, not the millisecond counter: a whole count of the counter can pass in
    // less than its millisecond, so a wait by it could give up before its bound.
    const auto start = std::chrono::steady_clock::now();
    while (! condition())
    {
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds (limitMs))
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
    return condition();
}

void runOnMessageThreadWithin (const std::function<void()>& work, const char* label, std::uint32_t limitMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    if (messageManager->isThisTheMessageThread())
    {
        work();
        return;
    }

    auto job = std::make_shared<MessageThreadJob>();
    juce::MessageManager::callAsync ([job, &work]
                                     {
                                         {
                                             const std::lock_guard<std::mutex> lock (job->mutex);
                                             if (job->abandoned)
                                                 return;
                                             job->started = true;
                                         }
                                         try
                                         {
                                             work();
                                         }
                                         catch (...)
                                         {
                                             job->thrown = std::current_exception();
                                         }
                                         const std::lock_guard<std::mutex> lock (job->mutex);
                                         job->done = true;
                                         job->changed.notify_all();
                                     });

    std::unique_lock<std::mutex> lock (job->mutex);
    if (! job->changed.wait_for (lock, std::chrono::milliseconds (limitMs), [&] { return job->started; }))
    {
        job->abandoned = true;
        lock.unlock();
        PluginTest::expect (false, pastBound ((std::string (label) + ": the message thread did not take the step").c_str(), limitMs),
                            __FILE__, __LINE__, __func__);
    }
    job->changed.wait (lock, [&] { return job->done; });
    if (job->thrown)
        std::rethrow_exception (job->thrown);
}

//==================================================================================================
bool LoudnessARATest::waitUntilARATargetsReady (std::initializer_list<LoudnessARATarget*> targets, std::uint32_t limitMs)
{
    const bool ready = waitForARACondition ([&]
                                            {
                                                for (auto* target : targets)
                                                    if (! target->isReady())
                                                        return false;
                                                return true;
                                            },
                                            limitMs);

    // A loader that set the ready mark inside its locked section has left it once its lock can
    // be had. After a timed-out wait a stuck loader is not waited for again.
    bool released = true;
    for (auto* target : targets)
    {
        auto lock = ready ? holdLoadingLockWithin (*target, limitMs) : target->tryHoldLoadingResources();
        released = released && lock.owns();
    }
    if (ready && ! released)
        PluginTest::expect (false, pastBound ("waitUntilARATargetsReady: a loader still held its lock", limitMs), __FILE__, __LINE__,
                            __func__);
    return ready;
}

void LoudnessARATest::optimizeARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    bool optimized = false;
    runOnMessageThreadWithin (
        [&]
        {
            ARATargetTaskSource source;
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (! processor.canBeginARATargetTask (target, true, source, reader))
                return;
            if (! processor.runARATargetTask (target, source))
                return;
            reader.reset();
            if (auto* state = target->createPlaybackState (&processor, nullptr))
                optimized = target->getAudioFile().optimize (*state);
        },
        "optimizeARATarget");
    ARA_FIXTURE_EXPECT (optimized, "optimized");
}

void LoudnessARATest::commitARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    bool committed = false;
    runOnMessageThreadWithin ([&] { committed = processor.dispatchARATargetTask (target, ARA_TARGET_TASK_COMMIT); },
                              "commitARATarget");
    ARA_FIXTURE_EXPECT (committed, "committed");
}

void LoudnessARATest::startARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    ARA_FIXTURE_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                        "waitForARACondition([&] { return target->isReadyToLoad(); })");
    optimizeARATarget (processor, target);
}

void LoudnessARATest::commitARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    ARA_FIXTURE_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                        "waitForARACondition([&] { return target->isReadyToLoad(); })");
    commitARATarget (processor, target);
}

void LoudnessARATest::undoARAOptimization (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    runOnMessageThreadWithin ([&] { processor.undoARAOptimization (target); }, "undoARAOptimization");
}

void LoudnessARATest::stopARATargets (LoudnessAudioProcessor& processor, std::initializer_list<LoudnessARATarget*> targets)
{
    if (targets.size() == 0 || ARATestFaults::isActive (ARATestFaults::INERT_TARGET_STOP))
        return;
    runOnMessageThreadWithin (
        [&]
        {
            for (auto* target : targets)
                if (target != nullptr)
                    processor.applySettingsToARATarget (target, {});
        },
        "stopARATargets");
}

bool LoudnessARATest::beginARATargetTaskWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target, ARATargetTask task)
{
    // The processor decides whether the task may start; the wait only gives a loading target time.
    if (task != ARA_TARGET_TASK_OPTIMIZE && target != nullptr)
        waitForARACondition ([&] { return target->collectDependencies(); });

    bool began = false;
    runOnMessageThreadWithin ([&] { began = processor.beginARATargetTask (target, task); }, "beginARATargetTaskWhenReady");
    return began;
}

bool LoudnessARATest::waitForARATargetTask (LoudnessARATarget* target, std::uint32_t limitMs)
{
    const bool finished = waitForARACondition ([&] { return target->getTaskStatus().task == ARA_TARGET_TASK_COUNT; }, limitMs);
    // Messages are handled in order: what the task posted has been delivered once this has run.
    runOnMessageThreadWithin ([] {}, "waitForARATargetTask", limitMs);
    return finished;
}

void LoudnessARATest::adjustARATargetLevel (Loudness* engine, float deltaDb)
{
    if (ARATestFaults::isActive (ARATestFaults::ZERO_LEVEL_ADJUSTMENT))
        deltaDb = 0.0f;
    engine->setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr,
                              engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2) + deltaDb);
    runOnMessageThreadWithin ([engine] { engine->notifyParametersReloaded(); }, "adjustARATargetLevel");
}

void LoudnessARATest::runWhileARATargetLoadingLocked (LoudnessARATarget* target, const std::function<void()>& body,
                                                      std::uint32_t limitMs)
{
    if (! body)
        throw std::bad_function_call();

    std::promise<bool> locked;
    std::promise<void> release;
    auto released = release.get_future();
    // The hold ends at the release or at the bound, whichever comes first, so that a body that
    // waits for the loader it holds off still gets to its end. The release comes only after the
    // body, so a hold that reached its bound saw the body still running: the holder's own clock
    // decides, not a second one started later on a thread the machine may keep waiting.
    bool heldToTheBound = false;
    std::thread holder ([&, lockTaken = &locked]
                        {
                            auto lock = holdLoadingLockWithin (*target, limitMs);
                            lockTaken->set_value (lock.owns());
                            if (lock.owns())
                                heldToTheBound = released.wait_for (std::chrono::milliseconds (limitMs))
                                                 == std::future_status::timeout;
                        });

    struct Joiner
    {
        std::promise<void>& release;
        std::thread& holder;
        ~Joiner()
        {
            release.set_value();
            holder.join();
        }
    };

    {
        const Joiner joiner { release, holder };
        if (! locked.get_future().get())
            PluginTest::expect (false, pastBound ("runWhileARATargetLoadingLocked: the loading lock was not free", limitMs), __FILE__,
                                __LINE__, __func__);
        body();
    }
    if (heldToTheBound)
        PluginTest::expect (false, pastBound ("runWhileARATargetLoadingLocked: the body was still running", limitMs), __FILE__,
                            __LINE__, __func__);
}

void LoudnessARATest::startARATargetLoadingThread (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                                   std::function<void()> job)
{
    auto lock = holdLoadingLockWithin (*target, araWaitLimitMs);
    if (! lock.owns())
        PluginTest::expect (false, pastBound ("startARATargetLoadingThread: the loading lock was not free", araWaitLimitMs), __FILE__,
                            __LINE__, __func__);
    // The job stands in for a load that never delivered: one that returns counts as failed.
    target->startLoadingThread (lock, &processor, {}, [job = std::move (job)]
                                {
                                    job();
                                    return false;
                                });
}
