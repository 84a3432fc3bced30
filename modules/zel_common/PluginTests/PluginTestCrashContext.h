#pragma once

// What a crash handler writes when the calling thread's test crashes: a report line and a
// one-test JUnit document, rendered before the test runs. One per thread, plain fixed-size data
// that needs no construction, so a signal handler can read it without allocating.

#include <cstddef>
#include <string>

class PluginTestCrashContext
{
public:
    static constexpr std::size_t lineSize = 1024;
    static constexpr std::size_t junitSize = 8192;

    // The calling thread's context; all zero on a new thread.
    static PluginTestCrashContext& current() noexcept;

    // Copies the texts (cut to their buffers) and marks the context active.
    void arm (const std::string& crashLine, const std::string& crashJunit) noexcept;
    void clear() noexcept;

    bool active;
    char line[lineSize];
    std::size_t lineLength;
    char junit[junitSize];
    std::size_t junitLength;
};
