#include "util/PluginThreadCount.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
    #include <sched.h>
#endif

namespace PluginThreadCount
{
int available() noexcept
{
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        if (const auto count = CPU_COUNT (&allowed); count > 0)
            return count;
#endif

    return std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
}
} // namespace PluginThreadCount
