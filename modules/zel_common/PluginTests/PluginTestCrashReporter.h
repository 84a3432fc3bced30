#pragma once

// Crash attribution and the report sink of a self-test run. The reporter serialises the report
// lines into the log file (or standard output), and its signal handlers write the crashing
// thread's pre-rendered crash line and JUnit document with nothing but open, write and close,
// then let the signal take its default course. The newest reporter is the process-wide current
// one until it is released.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class PluginTestCrashReporter
{
public:
    static constexpr std::size_t pathSize = 4096;

    // Becomes the current reporter.
    PluginTestCrashReporter() noexcept;
    // Withdraws itself as the current reporter.
    ~PluginTestCrashReporter();

    PluginTestCrashReporter (const PluginTestCrashReporter&) = delete;
    PluginTestCrashReporter& operator= (const PluginTestCrashReporter&) = delete;

    void setPaths (const std::string& junit, const std::string& log) noexcept;
    // Installs the handlers for SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGSEGV, once per reporter.
    void install() noexcept;

    // Appends one complete line to the log file; to standard output when there is no log path
    // or the file does not open.
    void appendLogLine (const std::string& line);

    static PluginTestCrashReporter* current() noexcept;
    static void release (PluginTestCrashReporter* reporter) noexcept;

    static void onSignal (int signalNumber) noexcept;
    void writeCrashReport() noexcept;

    static void writeStandardOutput (const char* data, std::size_t length) noexcept;
    static void appendFile (const char* path, const char* data, std::size_t length) noexcept;
    static void writeFileTruncated (const char* path, const char* data, std::size_t length) noexcept;
    // Formats the text into the buffer as "%s" would; returns the stored length (at most size - 1).
    static std::size_t copyTruncated (char* buffer, std::size_t size, const char* text) noexcept;

    const char* getJunitPath() const noexcept { return junitPath; }
    const char* getLogPath() const noexcept { return logPath; }

private:
    char junitPath[pathSize] = {};
    char logPath[pathSize] = {};
    std::atomic<uint8_t> installed { 0 };
    std::mutex logMutex;
    // Atomic so that two threads faulting together give one report.
    std::atomic<int> crashed { 0 };
};
