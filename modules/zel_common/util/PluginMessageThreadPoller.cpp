#include "util/PluginMessageThreadPoller.h"

#include "util/PluginMessageThread.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

struct PluginMessageThreadPoller::Registration::Entry
{
    int intervalMs = 0;
    std::atomic<std::uint32_t> lastRunMs { 0 };
    std::function<void()> check;

    // Held while the check runs, so that ending the registration waits for it.
    std::mutex runMutex;
};

namespace
{
using Entry = PluginMessageThreadPoller::Registration::Entry;

class Ticker final : public juce::Timer
{
public:
    ~Ticker() override { stopTimer(); }

    void timerCallback() override
    {
        PluginMessageThread::remember();
        PluginMessageThreadPoller::runDueChecks();
    }
};

struct Registry
{
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;

    // Made on first use and kept for the process: the timer inside is stopped whenever no
    // registration is left, so nothing deletes a running timer at shutdown.
    Ticker ticker;
};

Registry& registry()
{
    static auto* instance = new Registry();
    return *instance;
}

void startTickingIfPossible (Registry& r)
{
    // Without a message manager there is no message thread to run the checks on.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! r.ticker.isTimerRunning())
        r.ticker.startTimer (PluginMessageThreadPoller::tickIntervalMs);
}
} // namespace

//==================================================================================================
PluginMessageThreadPoller::Registration::Registration (int intervalMs, std::function<void()> check)
    : entry (std::make_shared<Entry>())
{
    entry->intervalMs = std::max (intervalMs, 0);
    entry->lastRunMs.store (juce::Time::getMillisecondCounter());
    entry->check = std::move (check);

    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.mutex);
    r.entries.push_back (entry);
    startTickingIfPossible (r);
}

PluginMessageThreadPoller::Registration::~Registration()
{
    reset();
}

PluginMessageThreadPoller::Registration::Registration (Registration&& other) noexcept
    : entry (std::move (other.entry))
{
}

PluginMessageThreadPoller::Registration& PluginMessageThreadPoller::Registration::operator= (Registration&& other) noexcept
{
    if (this != &other)
    {
        reset();
        entry = std::move (other.entry);
    }

    return *this;
}

void PluginMessageThreadPoller::Registration::reset()
{
    if (entry == nullptr)
        return;

    auto& r = registry();
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.entries.erase (std::remove (r.entries.begin(), r.entries.end(), entry), r.entries.end());

        if (r.entries.empty())
            r.ticker.stopTimer();
    }

    {
        const std::lock_guard<std::mutex> running (entry->runMutex);
        entry->check = nullptr;
    }

    entry.reset();
}

//==================================================================================================
int PluginMessageThreadPoller::getNumRegistrations()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.mutex);
    return static_cast<int> (r.entries.size());
}

bool PluginMessageThreadPoller::isTicking()
{
    return registry().ticker.isTimerRunning();
}

void PluginMessageThreadPoller::runDueChecks()
{
    auto& r = registry();
    std::vector<std::shared_ptr<Entry>> due;
    const auto now = juce::Time::getMillisecondCounter();
    {
        const std::lock_guard<std::mutex> lock (r.mutex);

        for (const auto& entry : r.entries)
            if (now - entry->lastRunMs.load() >= static_cast<std::uint32_t> (entry->intervalMs))
                due.push_back (entry);
    }

    // The registry's lock is not held while the checks run: a check may make or end other
    // registrations, and an object ending its own waits only for its own check.
    for (const auto& entry : due)
    {
        const std::lock_guard<std::mutex> running (entry->runMutex);

        if (entry->check != nullptr)
        {
            entry->lastRunMs.store (now);
            entry->check();
        }
    }
}
