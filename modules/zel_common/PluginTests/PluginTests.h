#pragma once

// The self-test harness: suite functions hand it named tests, which it runs as jobs on a worker
// pool, times, reports (console or log file, JUnit XML) and attributes crashes to. A display
// derives from it and overrides the slots to show every test as a row. One harness serves one
// run; the run is finished once queueing is complete and no queued test is still pending.
//
// Options, read from the process arguments (or from the arguments given to the constructor):
// "--test-substr=<text>" runs only tests whose name contains the text, "--test-thread-count=<n>"
// sizes the pool, "--test-auto-close" quits the application after the final reports, and
// "--test-junit-path=<path>" writes the JUnit XML there and the report lines to <path>.log.

#include "PluginTests/PluginTestResultTable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace boost
{
namespace asio
{
class thread_pool;
}
} // namespace boost

class PluginTestCrashReporter;

class PluginTests
{
public:
    // The harness's settings as the command line gives them.
    struct Options
    {
        std::string testSubstr;
        int threadCount = 1;
        bool autoClose = false;
        std::string junitPath;

        // The arguments are the process arguments without the program name. A thread count
        // below 1 becomes 1: a pool without threads would never run a test. Above four threads
        // per hardware thread it is held there: more only contend, and enough of them exhaust
        // the process's threads before the first test runs.
        static Options parse (const juce::StringArray& arguments, int physicalCpuCount, int hardwareThreadCount);
    };

    // Reads the options from the process's own arguments.
    PluginTests();
    explicit PluginTests (const juce::StringArray& arguments);
    virtual ~PluginTests();

    PluginTests (const PluginTests&) = delete;
    PluginTests& operator= (const PluginTests&) = delete;

    // Display slots. The base addTest gives every test the id -1; a display gives row numbers.
    virtual int addTest (const std::string& suite, const std::string& name);
    virtual void testStarted (const std::string& suite, const std::string& name, int id);
    virtual void testFinished (const std::string& suite, const std::string& name, int id, bool passed,
                               int64_t elapsedMs, const std::string& message);
    // Called once per run, with the harness mutex held.
    virtual void allTestsFinished();

    // Queues a test (a callable without arguments or result). With async set it runs on the pool,
    // and only when its name contains the test-name filter; with async clear it ignores the filter
    // and runs to its end on the calling thread before this returns.
    template <typename Test>
    void queueTest (std::string suite, std::string name, Test test, bool async)
    {
        queueJob (std::move (suite), std::move (name), std::function<void()> (std::move (test)), async);
    }

    // Called once after every suite has queued its tests; finishes the run at once when nothing
    // is pending.
    void setTestsQueued();

    // Runs the function on the message thread: directly when called there, otherwise posted
    // while the caller waits until it has run.
    static void runOnMessageThread (std::function<void()> function);

    // "[thread=0x<hash of this thread's id>]".
    static std::string threadLabel();
    // "<suite> :: <name>".
    static std::string displayName (const std::string& suite, const std::string& name);
    static std::string escapeXml (const std::string& text);
    // Milliseconds as seconds with three decimals: 1234 gives "1.234".
    static std::string secondsText (int64_t milliseconds);
    // "ZEL Vantorin v6.1.6".
    static const std::string& productLabel();

    const std::string& getTestSubstr() const noexcept { return testSubstr; }
    int getThreadCount() const noexcept { return threadCount; }
    bool getAutoClose() const noexcept { return autoClose; }
    const std::string& getJunitPath() const noexcept { return junitPath; }
    const std::string& getLogPath() const noexcept { return logPath; }
    // The run's exit code once its final reports are out: 1 when a test failed or the JUnit
    // report could not be written, else 0; -1 before. Where no application takes it (the
    // plug-in module), the one who started the run hands it on.
    int getRunResult() const noexcept { return runResult.load(); }

protected:
    // The harness mutex; a display keeps its own data under it. Never held across the base slots.
    std::mutex& getMutex() noexcept { return mutex; }

    // Blocks until the pool has run every queued job to its end; for a display's destructor.
    void waitForAllQueuedTests();

private:
    void queueJob (std::string suite, std::string name, std::function<void()> test, bool async);
    void runJob (const std::string& suite, const std::string& name, int id, const std::function<void()>& test);
    void finishJob (int id);
    // Once queueing is complete and nothing is pending: the final reports, then the quit when
    // asked for (with the lock let go first). Called with the lock held.
    void finishRunIfDone (std::unique_lock<std::mutex>& lock);
    void requestQuit();

    std::unique_ptr<PluginTestCrashReporter> crashReporter;
    std::mutex mutex;
    std::unique_ptr<boost::asio::thread_pool> pool;
    // A multiset, so that tests sharing an id (the base addTest) are each waited for.
    std::multiset<int> pendingTests;
    bool testsQueued = false;
    PluginTestResultTable results;
    std::string testSubstr;
    int threadCount = 1;
    bool autoClose = false;
    std::string junitPath;
    std::string logPath;
    std::atomic<int> runResult { -1 };
};
