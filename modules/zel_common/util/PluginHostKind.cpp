/*
 * Holds one process-wide flag; relaxed order suffices because no other data is published through
 * it.
 */
#include "util/PluginHostKind.h"

#include <atomic>

namespace
{
std::atomic<bool> runsStandalone { false };
} // namespace

bool pluginRunsStandalone() noexcept
{
    return runsStandalone.load (std::memory_order_relaxed);
}

void setPluginRunsStandalone (bool standalone) noexcept
{
    runsStandalone.store (standalone, std::memory_order_relaxed);
}
