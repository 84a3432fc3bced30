#pragma once

// The outcome of one finished self-test, as the harness keeps it for the final reports.

#include <cstdint>
#include <string>

struct PluginTestResult
{
    bool passed = false;
    int64_t elapsedMs = 0;
    std::string message; // empty for a pass
};
