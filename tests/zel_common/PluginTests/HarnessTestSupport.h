#pragma once

// Shared pieces of the harness tests: a harness that records how often the run finished and lets
// a test wait for it, and argument lists that keep every report inside a temporary folder.

#include "PluginTests/PluginTests.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

inline juce::StringArray harnessArguments (const std::vector<std::string>& arguments)
{
    juce::StringArray result;
    for (const auto& argument : arguments)
        result.add (argument);
    return result;
}

template <typename Harness>
class RecordingHarness : public Harness
{
public:
    using Harness::Harness;

    void allTestsFinished() override
    {
        Harness::allTestsFinished();

        // Notified under the lock, so a waiter that wakes finds this call done with the object.
        const std::lock_guard<std::mutex> lock (finishedMutex);
        ++finishedCount;
        finished.notify_all();
    }

    // Waits for the run to finish; the limit only keeps a broken harness from hanging the test
    // program.
    bool waitUntilFinished()
    {
        std::unique_lock<std::mutex> lock (finishedMutex);
        return finished.wait_for (lock, std::chrono::minutes (2), [this] { return finishedCount > 0; });
    }

    int getFinishedCount()
    {
        const std::lock_guard<std::mutex> lock (finishedMutex);
        return finishedCount;
    }

private:
    std::mutex finishedMutex;
    std::condition_variable finished;
    int finishedCount = 0;
};

// A latch that a test body waits on until the test releases it.
class TestGate
{
public:
    void open()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        isOpen = true;
        changed.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::minutes (2), [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};
