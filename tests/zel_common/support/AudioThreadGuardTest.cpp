#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "ProgressWait.h"
#include "ScopedTempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <stdexcept>
#include <string>
#include <shared_mutex>
#include <thread>

namespace
{
using Offence = AudioThreadGuard::Offence;

// Keeps the compiler from proving a block unused and removing its allocation and release.
void escape (void* p)
{
    asm volatile ("" : : "g"(p) : "memory");
}

// Runs work inside a scope of a fresh guard and returns the guard's report, taken so that the
// guard itself does not fail the test.
struct Guarded
{
    Offence offence;
    std::size_t offences;
    std::string report;
};

[[gnu::noinline]] Guarded runGuarded (const std::function<void()>& work,
                                      AudioThreadGuard::Render render = AudioThreadGuard::Render::realtime)
{
    AudioThreadGuard guard;
    {
        const AudioThreadGuard::Scope scope (guard, render);
        work();
    }
    const auto offence = guard.firstOffence();
    const auto offences = guard.offenceCount();
    return { offence, offences, guard.takeOffence() };
}

struct Updater : juce::AsyncUpdater
{
    void handleAsyncUpdate() override {}
};

struct Listener : juce::AudioProcessorParameter::Listener
{
    std::function<void()> onChange;
    void parameterValueChanged (int, float) override { onChange(); }
    void parameterGestureChanged (int, bool) override {}
};

// Sets counted once the guard has counted an offence (it notes one before the blocking call it
// lets through), or, for a guard that never counts it, once a hang guard gives up: a thread that
// holds a lock until then lets the guarded thread's wait for it end.
std::thread releaseOnceCounted (const AudioThreadGuard& guard, std::atomic<bool>& counted)
{
    return std::thread ([&guard, &counted]
                        {
                            ProgressWait::polling ([&] { return guard.offenceCount() > 0; });
                            counted.store (true);
                        });
}

[[gnu::noinline]] void allocateHere()
{
    auto* p = new int (1);
    escape (p);
    delete p;
}
} // namespace

TEST (AudioThreadGuard, CatchesEachKindOfOffenceOnTheGuardedThread)
{
    std::mutex mutex;
    std::condition_variable condition;
    std::timed_mutex timedMutex;
    sem_t semaphore;
    sem_init (&semaphore, 0, 1);
    auto* heldElsewhere = new int (0);
    Updater updater;
    std::shared_mutex sharedMutex;
    const ScopedTempFolder folder ("zel-guard");
    const auto file = folder.file ("probe.txt");
    file.replaceWithText ("probe");
    auto input = std::make_unique<juce::FileInputStream> (file);
    auto output = std::make_unique<juce::FileOutputStream> (folder.file ("written.txt"));

    const struct
    {
        const char* what;
        Offence expected;
        std::function<void()> work;
    } cases[] = {
        { "new", Offence::allocation, [] { auto* p = new int (1); escape (p); delete p; } },
        { "malloc", Offence::allocation, [] { auto* p = std::malloc (8); escape (p); std::free (p); } },
        { "a buffer growing", Offence::allocation, [] { juce::AudioBuffer<float> b (2, 512); escape (&b); } },
        { "delete of an earlier block", Offence::release, [&] { delete heldElsewhere; heldElsewhere = nullptr; } },
        { "std::mutex lock", Offence::blockingWait, [&] { const std::lock_guard<std::mutex> lock (mutex); } },
        { "juce::CriticalSection", Offence::blockingWait, [] { juce::CriticalSection c; const juce::ScopedLock lock (c); } },
        { "std::shared_mutex read", Offence::blockingWait, [&] { const std::shared_lock<std::shared_mutex> lock (sharedMutex); } },
        { "condition wait",
          Offence::blockingWait,
          [&]
          {
              std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
              condition.wait_for (lock, std::chrono::milliseconds (1));
          } },
        { "semaphore wait", Offence::blockingWait, [&] { sem_wait (&semaphore); } },
        { "sleep", Offence::blockingWait, [] { juce::Thread::sleep (1); } },
        { "callAsync", Offence::messagePost, [] { juce::MessageManager::callAsync ([] {}); } },
        { "triggerAsyncUpdate", Offence::messagePost, [&] { updater.triggerAsyncUpdate(); } },
        { "file write", Offence::fileAccess, [&] { output->write ("x", 1); output->flush(); } },
        { "file read", Offence::fileAccess, [&] { char c; escape (reinterpret_cast<void*> (input->read (&c, 1))); } },
        { "file exists", Offence::fileAccess, [&] { escape (reinterpret_cast<void*> (file.existsAsFile())); } },
    };

    for (const auto& c : cases)
    {
        const auto result = runGuarded (c.work);
        EXPECT_EQ (result.offence, c.expected) << c.what << "\n" << result.report;
        EXPECT_NE (result.report.find (AudioThreadGuard::describe (c.expected)), std::string::npos) << c.what;
    }

    updater.cancelPendingUpdate();
    dispatch();
    input.reset();
    output.reset();
    sem_destroy (&semaphore);
}

// The calls are caught wherever they are made, not only in the test program: here inside the C++
// runtime's shared library, whose frame the stack names.
TEST (AudioThreadGuard, CatchesWhatASharedLibraryDoesOnTheGuardedThread)
{
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> waiting { false };
    std::thread idle;

    const struct
    {
        const char* what;
        Offence expected;
        // Whether the stack names the runtime's library: sleep_for is inline, and the library's
        // condition_variable::wait passes on to the system's wait as a tail call, leaving no frame.
        bool inLibrary;
        std::function<void()> work;
    } cases[] = {
        { "a std::string growing", Offence::allocation, true, [] { std::string s; s.reserve (4096); escape (s.data()); } },
        { "an exception thrown", Offence::allocation, true,
          []
          {
              try { throw std::runtime_error ("thrown"); }
              catch (const std::exception& e) { escape (const_cast<char*> (e.what())); }
          } },
        { "condition_variable::wait_for", Offence::blockingWait, false,
          [&]
          {
              std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
              condition.wait_for (lock, std::chrono::milliseconds (1));
          } },
        { "condition_variable::wait", Offence::blockingWait, false,
          [&]
          {
              std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
              waiting.store (true);
              condition.wait (lock);
          } },
        { "this_thread::sleep_for", Offence::blockingWait, false, [] { std::this_thread::sleep_for (std::chrono::microseconds (10)); } },
        { "std::thread::join", Offence::blockingWait, true, [&] { idle.join(); } },
    };

    for (const auto& c : cases)
    {
        idle = std::thread ([] {});
        // Wakes the plain wait once it has begun (a spurious wake-up ends it as well).
        std::thread waker ([&]
                           {
                               while (! waiting.load())
                                   std::this_thread::yield();
                               const std::lock_guard<std::mutex> lock (mutex);
                               condition.notify_all();
                           });

        const auto result = runGuarded (c.work);
        waiting.store (true);
        waker.join();
        waiting.store (false);
        if (idle.joinable())
            idle.join();

        EXPECT_EQ (result.offence, c.expected) << c.what << "\n" << result.report;
        EXPECT_EQ (result.report.find ("libstdc++") != std::string::npos, c.inLibrary) << c.what << "\n" << result.report;
    }
}

TEST (AudioThreadGuard, AllowsWhatTheAudioThreadMayDo)
{
    std::mutex mutex;
    juce::SpinLock spin;
    std::vector<float> prepared (512);
    std::atomic<int> flag { 0 };

    const auto result = runGuarded ([&]
                                    {
                                        if (mutex.try_lock())
                                            mutex.unlock();

                                        const juce::SpinLock::ScopedTryLockType tryLock (spin);
                                        std::fill (prepared.begin(), prepared.end(), 0.5f);
                                        flag.store (1);
                                        delete static_cast<int*> (nullptr);
                                    });

    EXPECT_EQ (result.offence, Offence::none) << result.report;
}

// Only the guarded thread is held to the contract: a worker allocating and locking meanwhile is
// not its offence, and nor is the guarded thread's own work outside its scope.
TEST (AudioThreadGuard, HoldsOnlyTheGuardedThreadInsideItsScope)
{
    AudioThreadGuard guard;
    std::mutex mutex;
    std::atomic<bool> go { false }, done { false };
    std::thread worker ([&]
                        {
                            while (! go.load())
                                std::this_thread::yield();

                            const std::lock_guard<std::mutex> lock (mutex);
                            allocateHere();
                            done.store (true);
                        });

    allocateHere();
    {
        const AudioThreadGuard::Scope scope (guard);
        go.store (true);

        while (! done.load())
            std::this_thread::yield();
    }
    worker.join();

    EXPECT_EQ (guard.firstOffence(), Offence::none) << guard.takeOffence();
}

TEST (AudioThreadGuard, ReportsTheFirstOffenceWithItsStack)
{
    const auto result = runGuarded ([] { allocateHere(); juce::MessageManager::callAsync ([] {}); });
    dispatch();

    EXPECT_EQ (result.offence, Offence::allocation);
    EXPECT_GE (result.offences, 2u);
    // The stack names the function that allocated and the test's own frames below it.
    const auto at = result.report.find ("allocateHere");
    ASSERT_NE (at, std::string::npos) << result.report;
    EXPECT_NE (result.report.find ("runGuarded", at), std::string::npos) << result.report;
}

TEST (AudioThreadGuard, FailsTheTestWithAnOffenceNobodyTook)
{
    EXPECT_NONFATAL_FAILURE (
        {
            AudioThreadGuard guard;
            const AudioThreadGuard::Scope scope (guard);
            allocateHere();
        },
        "a heap allocation");
}

// A host's automation reaches the parameter's listeners through the framework, which takes its own
// listener lock first: that lock is allowed while it is free, what a listener does is not.
TEST (AudioThreadGuard, AllowsOnlyTheFrameworksParameterListenerLock)
{
    juce::AudioParameterFloat parameter (juce::ParameterID { "p", 1 }, "p", 0.0f, 1.0f, 0.0f);
    Listener listener;
    parameter.addListener (&listener);
    std::mutex mutex;

    listener.onChange = [] {};
    auto result = runGuarded ([&] { parameter.sendValueChangedMessageToListeners (0.5f); });
    EXPECT_EQ (result.offence, Offence::none) << result.report;

    listener.onChange = [&] { const std::lock_guard<std::mutex> lock (mutex); };
    result = runGuarded ([&] { parameter.sendValueChangedMessageToListeners (0.25f); });
    EXPECT_EQ (result.offence, Offence::blockingWait) << result.report;

    // Held by another thread's delivery, the listener lock makes the guarded thread wait.
    std::atomic<bool> held { false }, counted { false };
    // The other thread records its own id: reading the std::thread it runs in would race its
    // assignment.
    std::atomic<std::thread::id> otherId {};
    listener.onChange = [&]
    {
        if (std::this_thread::get_id() != otherId.load())
            return;
        held.store (true);
        while (! counted.load())
            std::this_thread::yield();
    };
    std::thread other ([&]
                       {
                           otherId.store (std::this_thread::get_id());
                           parameter.sendValueChangedMessageToListeners (0.75f);
                       });
    while (! held.load())
        std::this_thread::yield();
    {
        AudioThreadGuard guard;
        auto release = releaseOnceCounted (guard, counted);
        {
            const AudioThreadGuard::Scope scope (guard);
            parameter.sendValueChangedMessageToListeners (0.5f);
        }
        release.join();
        other.join();
        EXPECT_EQ (guard.firstOffence(), Offence::blockingWait);
        EXPECT_NE (guard.takeOffence().find ("sendValueChangedMessageToListeners"), std::string::npos);
    }

    // The same framework lock taken anywhere else is no exemption.
    result = runGuarded ([] { juce::CriticalSection c; c.enter(); c.exit(); });
    EXPECT_EQ (result.offence, Offence::blockingWait) << result.report;

    parameter.removeListener (&listener);
}

// An offline render may take a lock nobody holds, but waiting for one another thread holds is still
// an offence, and so is everything that is one in real time.
TEST (AudioThreadGuard, LetsAnOfflineRenderTakeOnlyAFreeLock)
{
    std::mutex mutex;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;

    // Holds mutex on another thread until the guarded thread's wait for it has been counted.
    const auto waitForHeld = [&]
    {
        std::atomic<bool> held { false }, counted { false };
        std::thread holder ([&]
                            {
                                const std::lock_guard<std::mutex> lock (mutex);
                                held.store (true);
                                while (! counted.load())
                                    std::this_thread::yield();
                            });
        while (! held.load())
            std::this_thread::yield();

        AudioThreadGuard guard;
        auto release = releaseOnceCounted (guard, counted);
        {
            const AudioThreadGuard::Scope scope (guard, AudioThreadGuard::Render::offline);
            const std::lock_guard<std::mutex> lock (mutex);
        }
        release.join();
        holder.join();
        return Guarded { guard.firstOffence(), guard.offenceCount(), guard.takeOffence() };
    };

    const struct
    {
        const char* what;
        Offence expected;
        std::function<Guarded()> run;
    } cases[] = {
        { "a free std::mutex", Offence::none,
          [&] { return runGuarded ([&] { const std::lock_guard<std::mutex> lock (mutex); }, AudioThreadGuard::Render::offline); } },
        { "a free shared_mutex, read and written", Offence::none,
          [&]
          {
              return runGuarded ([&]
                                 {
                                     { const std::shared_lock<std::shared_mutex> lock (sharedMutex); }
                                     { const std::unique_lock<std::shared_mutex> lock (sharedMutex); }
                                 },
                                 AudioThreadGuard::Render::offline);
          } },
        { "a free juce::CriticalSection", Offence::none,
          [] { return runGuarded ([] { juce::CriticalSection c; const juce::ScopedLock lock (c); }, AudioThreadGuard::Render::offline); } },
        { "a mutex another thread holds", Offence::blockingWait, waitForHeld },
        { "a condition wait", Offence::blockingWait,
          [&]
          {
              return runGuarded ([&]
                                 {
                                     std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
                                     condition.wait_for (lock, std::chrono::milliseconds (1));
                                 },
                                 AudioThreadGuard::Render::offline);
          } },
        { "new", Offence::allocation,
          [] { return runGuarded ([] { allocateHere(); }, AudioThreadGuard::Render::offline); } },
        { "callAsync", Offence::messagePost,
          [] { return runGuarded ([] { juce::MessageManager::callAsync ([] {}); }, AudioThreadGuard::Render::offline); } },
    };

    for (const auto& c : cases)
    {
        const auto result = c.run();
        EXPECT_EQ (result.offence, c.expected) << c.what << "\n" << result.report;
    }

    dispatch();

    // The same free lock in real time is an offence, and a nested real-time scope inside an
    // offline one holds its calls to real time.
    EXPECT_EQ (runGuarded ([&] { const std::lock_guard<std::mutex> lock (mutex); }).offence, Offence::blockingWait);

    AudioThreadGuard guard;
    {
        const AudioThreadGuard::Scope offline (guard, AudioThreadGuard::Render::offline);
        {
            const AudioThreadGuard::Scope realtime (guard);
            const std::lock_guard<std::mutex> lock (mutex);
        }
        EXPECT_EQ (guard.offenceCount(), 1u);
        const std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (guard.offenceCount(), 1u) << "the offline scope holds again once the nested one ends";
    guard.takeOffence();
}
