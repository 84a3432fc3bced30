#include "audiofile/LoudnessStreamEndNotices.h"

#include "engine/Loudness.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <mutex>

namespace
{
constexpr int pollMs = 50;

// More than the processors of a process that end a stream in the same 50 ms.
std::array<std::atomic<Loudness*>, 16> endedStreams {};

// Held while the timer tells an engine's listeners, so that forget waits for it; recursive, since
// a listener may close a file (and so forget) on the message thread itself.
std::recursive_mutex deliveryMutex;

// One for the process, made on the message thread and gone with the framework's shutdown.
class DeliveryTimer : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void start()
    {
        if (instance == nullptr)
        {
            instance = new DeliveryTimer();
            instance->startTimer (pollMs);
        }
    }

private:
    ~DeliveryTimer() override
    {
        stopTimer();
        instance = nullptr;
    }

    static inline DeliveryTimer* instance = nullptr;

    void timerCallback() override
    {
        const std::lock_guard<std::recursive_mutex> lock (deliveryMutex);

        for (auto& slot : endedStreams)
            if (auto* engine = slot.exchange (nullptr))
                engine->notifyAnalysisChanged();
    }
};
} // namespace

void LoudnessStreamEndNotices::note (Loudness& engine) noexcept
{
    for (auto& slot : endedStreams)
    {
        Loudness* empty = nullptr;
        if (slot.load() == &engine || slot.compare_exchange_strong (empty, &engine))
            return;
    }
}

void LoudnessStreamEndNotices::watch()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        DeliveryTimer::start();
}

void LoudnessStreamEndNotices::forget (Loudness& engine)
{
    const std::lock_guard<std::recursive_mutex> lock (deliveryMutex);

    for (auto& slot : endedStreams)
    {
        auto* expected = &engine;
        slot.compare_exchange_strong (expected, nullptr);
    }
}
