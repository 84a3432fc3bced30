/*
 * Keeps the message thread's id in one atomic, so that once it has been seen a query costs one
 * load and a comparison.
 */
#include "util/PluginMessageThread.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
std::atomic<juce::Thread::ThreadID> known { nullptr };
} // namespace

bool PluginMessageThread::isCurrent() noexcept
{
    const auto self = juce::Thread::getCurrentThreadId();

    if (const auto seen = known.load (std::memory_order_acquire); seen != nullptr)
        return seen == self;

    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Nothing is stored on this path, so a later call asks the framework again.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return false;

    known.store (self, std::memory_order_release);
    return true;
}

void PluginMessageThread::remember() noexcept
{
    known.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
}
