#include "util/PluginListenerLockDeferral.h"

#include <algorithm>
#include <vector>

namespace
{
thread_local int depth = 0;
thread_local std::vector<PluginListenerLockDeferral::Work*> queued;
} // namespace

PluginListenerLockDeferral::Scope::Scope() noexcept
{
    ++depth;
}

PluginListenerLockDeferral::Scope::~Scope()
{
    if (depth > 1)
    {
        --depth;
        return;
    }

    // Still open while the queue runs, so that what a queued run changes queues behind it rather
    // than running inside the framework's lock of another parameter.
    while (! queued.empty())
    {
        auto* work = queued.front();
        queued.erase (queued.begin());
        work->runDeferred();
    }

    --depth;
}

bool PluginListenerLockDeferral::isOpenOnThisThread() noexcept
{
    return depth > 0;
}

bool PluginListenerLockDeferral::defer (Work& work)
{
    if (depth == 0)
        return false;

    if (std::find (queued.begin(), queued.end(), &work) == queued.end())
        queued.push_back (&work);

    return true;
}

void PluginListenerLockDeferral::forget (Work& work) noexcept
{
    queued.erase (std::remove (queued.begin(), queued.end(), &work), queued.end());
}
