/*
 * Runs queued self-tests, either at once on the queueing thread or on a pool of worker threads,
 * and reports their outcome as a log, a JUnit document and the process's return value. A job
 * passes from queueJob through runJob, which times the test and turns exceptions into failures, to
 * finishJob, which removes its id from the pending ones. The run ends once setTestsQueued has been
 * called and no id is pending; the thread that brings this about writes the reports. One mutex
 * guards the pending ids, the results and the queued flag.
 */
#include "PluginTests/PluginTests.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTestCrashContext.h"
#include "PluginTests/PluginTestCrashReporter.h"
#include "processor/PluginProductInfo.h"
#include "util/PluginCommandLine.h"
#include "util/PluginSafeFile.h"
#include "util/PluginThreadCount.h"

#include <juce_events/juce_events.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// Optional sign and digits from the start of the text; nothing readable gives 0.
int leadingInteger (const std::string& text)
{
    // strtoll stops at the first character that is not a digit, so 3x gives 3, and it saturates on
    // overflow; the clamp then keeps the cast to int within range.
    const auto value = std::strtoll (text.c_str(), nullptr, 10);
    return static_cast<int> (std::clamp<long long> (value, INT_MIN, INT_MAX));
}

// The value goes in as it is, so text that may hold quotes or ampersands has to pass through
// escapeXml first.
std::string attribute (const char* name, const std::string& value)
{
    return std::string (" ") + name + "=\"" + value + "\"";
}

// The stand-alone program's own arguments, or those a test host handed the plug-in module.
juce::StringArray processArguments()
{
    juce::StringArray arguments;
    for (const auto& argument : PluginCommandLine::getArguments())
        arguments.add (juce::String::fromUTF8 (argument.c_str()));
    return arguments;
}
} // namespace

//==================================================================================================
PluginTests::Options PluginTests::Options::parse (const juce::StringArray& arguments, int physicalCpuCount,
                                                  int hardwareThreadCount)
{
    Options options;
    // Half the cores by default, but at least one thread: 8 cores give 4, and a single core gives
    // 1 instead of 0.
    options.threadCount = std::max (1, physicalCpuCount / 2);

    std::string value;
    bool substrSeen = false, threadsSeen = false, junitSeen = false;

    for (const auto& text : arguments)
    {
        const auto argument = text.toStdString();

        // The first argument that names an option gives its value.
        if (! substrSeen && PluginCommandLine::matchOption (argument, "--test-substr", value))
        {
            options.testSubstr = value;
            substrSeen = true;
        }
        else if (! threadsSeen && PluginCommandLine::matchOption (argument, "--test-thread-count", value))
        {
            // At most four threads per hardware thread: with 8 of them, 100 becomes 32, while 0 or
            // unreadable text becomes 1.
            options.threadCount = std::clamp (leadingInteger (value), 1, 4 * std::max (1, hardwareThreadCount));
            threadsSeen = true;
        }
        else if (! junitSeen && PluginCommandLine::matchOption (argument, "--test-junit-path", value))
        {
            options.junitPath = value;
            junitSeen = true;
        }
        else if (PluginCommandLine::matchOption (argument, "--test-auto-close", value))
        {
            options.autoClose = true;
        }
    }

    return options;
}

//==================================================================================================
PluginTests::PluginTests() : PluginTests (processArguments())
{
}

PluginTests::PluginTests (const juce::StringArray& arguments)
{
    // A process confined to fewer processors than the machine has (taskset, a container's quota)
    // counts only those: half the machine's cores would run many more tests at once than it can.
    const auto allowed = PluginThreadCount::available();
    // On 16 cores with 4 processors allowed, the default is 2 threads and an explicit request is
    // capped at 16.
    const auto options = Options::parse (arguments, std::min (juce::SystemStats::getNumPhysicalCpus(), allowed), allowed);
    testSubstr = options.testSubstr;
    threadCount = options.threadCount;
    autoClose = options.autoClose;
    junitPath = options.junitPath;

    // The log exists only alongside a JUnit path: report.xml gets report.xml.log.
    if (! junitPath.empty())
        logPath = junitPath + ".log";

    crashReporter = std::make_unique<PluginTestCrashReporter>();
    pool = std::make_unique<boost::asio::thread_pool> (static_cast<std::size_t> (threadCount));
    crashReporter->setPaths (junitPath, logPath);
    PluginTestCrashContext::current().clear();

    if (! logPath.empty())
        std::ofstream (logPath, std::ios::out | std::ios::trunc);

    crashReporter->install();
}

PluginTests::~PluginTests()
{
    // Jobs that have not started are dropped; a running one ends before anything is released.
    pool->stop();
    pool->join();
}

void PluginTests::waitForAllQueuedTests()
{
    // A program that is quitting runs no further test: the ones that have not started are
    // dropped, and only the running ones are waited for.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->hasStopMessageBeenSent())
        pool->stop();

    // Once joined, the pool has no threads left, so an asynchronous test queued after this would
    // not run.
    pool->join();
}

//==================================================================================================
int PluginTests::addTest (const std::string&, const std::string&)
{
    return -1;
}

void PluginTests::testStarted (const std::string& suite, const std::string& name, int)
{
    const auto label = threadLabel();
    const auto display = displayName (suite, name);

    // Written before the test runs, so after a crash a START line without a PASS or FAIL line
    // points to a test that was under way.
    crashReporter->appendLogLine ("TEST START   " + label + " " + display + "\n");

    std::string crashJunit;
    // The whole crash report is put together beforehand, since allocating memory or formatting
    // text cannot be relied on inside a crash handler. It describes this one test as a single
    // failure; without a JUnit path it stays empty.
    if (! junitPath.empty())
    {
        const auto product = escapeXml (productLabel());
        const auto suiteText = escapeXml (productLabel() + " :: " + suite);

        crashJunit = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                     "<testsuites" + attribute ("id", product) + attribute ("name", product)
                     + attribute ("tests", "1") + attribute ("failures", "1") + attribute ("time", "0.000") + ">\n"
                     "  <testsuite" + attribute ("id", "0") + attribute ("name", suiteText) + attribute ("tests", "1")
                     + attribute ("failures", "1") + attribute ("time", "0.000") + ">\n"
                     "    <testcase" + attribute ("id", "0") + attribute ("classname", suiteText)
                     + attribute ("name", escapeXml (name)) + attribute ("time", "0.000") + ">\n"
                     "      <failure" + attribute ("message", "Crash") + attribute ("type", "CRASH") + ">"
                     + escapeXml ("Crash while running " + display) + "</failure>\n"
                     "    </testcase>\n"
                     "  </testsuite>\n"
                     "</testsuites>\n";
    }

    // Armed last, once both texts are complete; runJob clears it after the result is recorded.
    PluginTestCrashContext::current().arm ("TEST CRASH   " + label + " " + display + "\n", crashJunit);
}

void PluginTests::testFinished (const std::string& suite, const std::string& name, int, bool passed,
                                int64_t elapsedMs, const std::string& message)
{
    const std::lock_guard<std::mutex> lock (mutex);

    results.store (suite, name, { passed, elapsedMs, message });

    crashReporter->appendLogLine (std::string ("TEST ") + (passed ? "PASS    " : "FAIL    ") + threadLabel() + " "
                                  + displayName (suite, name) + " (" + secondsText (elapsedMs) + "s)\n");
}

// Entered with the mutex already held by finishRunIfDone, so nothing called from here may lock it
// again.
void PluginTests::allTestsFinished()
{
    const auto product = escapeXml (productLabel());

    // Added up first, because the opening testsuites element has to state the totals before the
    // suites follow.
    int total = 0, failed = 0;
    int64_t totalMs = 0;

    for (const auto& suite : results.getSuites())
        for (const auto& test : suite.tests)
            if (test.result.has_value())
            {
                ++total;
                failed += test.result->passed ? 0 : 1;
                // This is the sum of the tests' own times, not the length of the run: two tests of
                // 3 seconds side by side add 6.
                totalMs += test.result->elapsedMs;
            }

    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    document += "<testsuites" + attribute ("id", product) + attribute ("name", product)
                + attribute ("tests", std::to_string (total)) + attribute ("failures", std::to_string (failed))
                + attribute ("time", secondsText (totalMs)) + ">\n";

    // Case ids run on across suites: two tests in the first suite and one in the second get 0, 1
    // and 2.
    int suiteId = 0, caseId = 0;

    // Queue order; a test that was queued but never finished has no result to report.
    for (const auto& suite : results.getSuites())
    {
        int suiteTests = 0, suiteFailed = 0;
        int64_t suiteMs = 0;

        for (const auto& test : suite.tests)
            if (test.result.has_value())
            {
                ++suiteTests;
                suiteFailed += test.result->passed ? 0 : 1;
                suiteMs += test.result->elapsedMs;
            }

        // Left out before suiteId advances, so the ids in the report stay consecutive.
        if (suiteTests == 0)
            continue;

        const auto suiteText = escapeXml (productLabel() + " :: " + suite.name);

        document += "  <testsuite" + attribute ("id", std::to_string (suiteId++)) + attribute ("name", suiteText)
                    + attribute ("tests", std::to_string (suiteTests))
                    + attribute ("failures", std::to_string (suiteFailed)) + attribute ("time", secondsText (suiteMs))
                    + ">\n";

        for (const auto& test : suite.tests)
        {
            if (! test.result.has_value())
                continue;

            const auto& name = test.name;
            const auto& result = *test.result;

            document += "    <testcase" + attribute ("id", std::to_string (caseId++))
                        + attribute ("classname", suiteText) + attribute ("name", escapeXml (name))
                        + attribute ("time", secondsText (result.elapsedMs)) + ">\n";

            if (! result.passed)
                document += "      <failure" + attribute ("message", "Test Failed") + attribute ("type", "ERROR") + ">"
                            + escapeXml (result.message) + "</failure>\n";

            document += "    </testcase>\n";
        }

        document += "  </testsuite>\n";
    }

    document += "</testsuites>\n";

    bool written = true;

    if (! junitPath.empty())
    {
        // A CI job reads this file: never a device or a FIFO replaced by it, never a truncated
        // report in place of a whole one, and a report that could not be written fails the run.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (junitPath.c_str()));
        written = PluginSafeFile::write (file, document.data(), document.size()).wasOk();

        if (written)
        {
            crashReporter->appendLogLine ("TEST JUNIT   " + junitPath + "\n");
        }
        else
        {
            std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s\n", junitPath.c_str());
            std::fflush (stderr);
            std::fwrite (document.data(), 1, document.size(), stdout);
            std::fflush (stdout);
        }
    }
    else
    {
        std::fwrite (document.data(), 1, document.size(), stdout);
        std::fflush (stdout);
    }

    crashReporter->appendLogLine ("TEST SUMMARY tests=" + std::to_string (total) + " failures="
                                  + std::to_string (failed) + " time=" + secondsText (totalMs) + "s\n");

    // Kept in runResult as well, because a plug-in module in a test host may have no JUCE
    // application to take the value.
    runResult.store (failed > 0 || ! written ? 1 : 0);
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (runResult.load());
}

//==================================================================================================
void PluginTests::queueJob (std::string suite, std::string name, std::function<void()> test, bool async)
{
    // Only asynchronous tests are filtered, by a case-sensitive search in the name without the
    // suite; a synchronous test runs whatever the filter says.
    if (async && name.find (testSubstr) == std::string::npos)
        return;

    const auto id = addTest (suite, name);

    if (! async)
    {
        {
            // The lock ends with this block, since runJob takes the same mutex on this thread and
            // would otherwise deadlock.
            const std::lock_guard<std::mutex> lock (mutex);
            pendingTests.insert (id);
            results.reserve (suite, name);
        }

        runJob (suite, name, id, test);
        return;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    // Entered before the job is posted: a quick job could otherwise finish first and leave its id
    // pending for good, and the run would not end.
    pendingTests.insert (id);
    results.reserve (suite, name);
    // Boost's posting machinery uses a literal 0 as a null pointer; that is not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
    boost::asio::post (*pool, [this, suite = std::move (suite), name = std::move (name), id, test = std::move (test)]
                       { runJob (suite, name, id, test); });
#pragma GCC diagnostic pop
}

void PluginTests::runJob (const std::string& suite, const std::string& name, int id,
                          const std::function<void()>& test)
{
    // A pool thread runs many tests: an earlier test's failure text must not be taken for this one's.
    PluginTest::failureText().clear();

    testStarted (suite, name, id);

    const auto start = static_cast<int64_t> (juce::Time::getMillisecondCounter());
    const auto elapsed = [start] { return static_cast<int64_t> (juce::Time::getMillisecondCounter()) - start; };
    const auto messageFor = [] (const char* what)
    {
        // A text recorded by PluginTest takes precedence over the exception's own; where none was
        // recorded, the words passed in are used.
        const auto& text = PluginTest::failureText();
        return text.empty() ? std::string (what) : text;
    };

    try
    {
        test();
        testFinished (suite, name, id, true, elapsed(), {});
    }
    catch (const std::exception& error)
    {
        testFinished (suite, name, id, false, elapsed(), messageFor (error.what()));
    }
    catch (...)
    {
        // Anything else would end the pool thread and the process, and the run would never finish.
        testFinished (suite, name, id, false, elapsed(), messageFor ("unknown exception"));
    }

    // Cleared before finishJob, which may write the final reports and quit; a crash there is not
    // to be blamed on this test.
    PluginTestCrashContext::current().clear();
    finishJob (id);
}

void PluginTests::finishJob (int id)
{
    std::unique_lock<std::mutex> lock (mutex);

    const auto found = pendingTests.find (id);
    if (found != pendingTests.end())
        pendingTests.erase (found);

    finishRunIfDone (lock);
}

void PluginTests::setTestsQueued()
{
    std::unique_lock<std::mutex> lock (mutex);
    // Until this is set, having no pending test means nothing: a synchronous test has finished
    // before the next one is queued. Calling finishRunIfDone here covers a run whose tests are all
    // done already, or that had none.
    testsQueued = true;
    finishRunIfDone (lock);
}

void PluginTests::finishRunIfDone (std::unique_lock<std::mutex>& lock)
{
    // Checked with the lock held after each job and at the end of queueing, so the run ends on
    // whichever of these comes last.
    if (! testsQueued || ! pendingTests.empty())
        return;

    allTestsFinished();

    if (autoClose)
    {
        // The quit is not made under the mutex. The caller's lock is released from here on, so it
        // must not touch guarded members afterwards.
        lock.unlock();
        requestQuit();
    }
}

void PluginTests::requestQuit()
{
    // On a pool thread the quit is posted, not waited for: the message thread may at this moment
    // be waiting for the pool to run out of work (a display's destructor), and would never run it.
    const auto quit = [] { juce::JUCEApplicationBase::quit(); };

    if (juce::MessageManager::existsAndIsCurrentThread())
        quit();
    else
        juce::MessageManager::callAsync (quit);
}

void PluginTests::runOnMessageThread (std::function<void()> function)
{
    // JUCE takes a plain function pointer and one void pointer, so the lambda captures nothing and
    // reaches the function through its argument. The call waits until the function has run, which
    // keeps the copy alive long enough.
    auto copy = std::make_shared<std::function<void()>> (std::move (function));

    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* data) -> void*
        {
            (*static_cast<std::function<void()>*> (data))();
            return nullptr;
        },
        copy.get());
}

//==================================================================================================
std::string PluginTests::threadLabel()
{
    char digits[32];
    // A hash of the thread id, not the system's number; it serves to match the lines of one thread
    // within a log.
    std::snprintf (digits, sizeof (digits), "%zx", std::hash<std::thread::id>() (std::this_thread::get_id()));
    return std::string ("[thread=0x") + digits + "]";
}

std::string PluginTests::displayName (const std::string& suite, const std::string& name)
{
    return suite + " :: " + name;
}

// Goes through the input once, so the ampersand of an entity just written is not escaped again.
// Bytes of multi-byte UTF-8 characters pass unchanged.
std::string PluginTests::escapeXml (const std::string& text)
{
    std::string escaped;
    escaped.reserve (text.size());

    for (const auto c : text)
    {
        switch (c)
        {
            case '"':  escaped += "&quot;"; break;
            case '&':  escaped += "&amp;"; break;
            case '\'': escaped += "&apos;"; break;
            case '<':  escaped += "&lt;"; break;
            case '>':  escaped += "&gt;"; break;
            default:   escaped += c; break;
        }
    }

    return escaped;
}

std::string PluginTests::secondsText (int64_t milliseconds)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.3f", static_cast<double> (milliseconds) / 1000.0);
    return text;
}

const std::string& PluginTests::productLabel()
{
    // Built on first use. Initialising a local static is thread-safe, which matters because pool
    // threads call this through testStarted.
    static const std::string label = PluginProductInfo::nameAndVersion().toStdString();
    return label;
}
