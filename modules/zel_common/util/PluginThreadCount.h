#pragma once

// How many threads the work pools may usefully run at once: the processors the calling thread
// may run on. The machine's thread count overstates that for a process confined to fewer
// processors (a container's quota, taskset); workers beyond them only take turns.

namespace PluginThreadCount
{
// At least 1; the machine's hardware thread count where the allowed set cannot be read.
int available() noexcept;
} // namespace PluginThreadCount
