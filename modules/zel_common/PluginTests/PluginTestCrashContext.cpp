/*
 * Keeps one crash text per thread, which arm fills beforehand and the crash reporter reads on the
 * crashing thread.
 */
#include "PluginTests/PluginTestCrashContext.h"

#include "PluginTests/PluginTestCrashReporter.h"

#include <type_traits>

static_assert (std::is_trivial_v<PluginTestCrashContext>,
               "the crash context must need no construction: a signal handler touches it");

namespace
{
thread_local PluginTestCrashContext threadContext;
}

PluginTestCrashContext& PluginTestCrashContext::current() noexcept
{
    return threadContext;
}

void PluginTestCrashContext::arm (const std::string& crashLine, const std::string& crashJunit) noexcept
{
    lineLength = PluginTestCrashReporter::copyTruncated (line, lineSize, crashLine.c_str());
    junitLength = PluginTestCrashReporter::copyTruncated (junit, junitSize, crashJunit.c_str());
    // Set after the copies, because the reporter uses the texts only while this is true.
    active = true;
}

void PluginTestCrashContext::clear() noexcept
{
    // Lowered before the texts are emptied, for the same reason.
    active = false;
    line[0] = 0;
    lineLength = 0;
    junit[0] = 0;
    junitLength = 0;
}
