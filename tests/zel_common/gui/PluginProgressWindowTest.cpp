#include "gui/PluginProgressWindow.h"

#include "params/PluginHostKind.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
// A receiver that records what reaches each hook and on which thread, and asks the job to stop
// once it has seen stopAfterProgressCalls progress values.
struct RecordingReceiver
{
    RecordingReceiver()
    {
        receiver.threadShouldExit = [this]
        {
            threads.push_back (std::this_thread::get_id());
            ++exitQueries;
            return progress.size() >= stopAfterProgressCalls;
        };
        receiver.setProgress = [this] (double fraction)
        {
            threads.push_back (std::this_thread::get_id());
            progress.push_back (fraction);
        };
        receiver.setStatusMessage = [this] (const juce::String& text)
        {
            threads.push_back (std::this_thread::get_id());
            statuses.add (text);
        };
    }

    PluginProgressWindow::Receiver receiver;
    size_t stopAfterProgressCalls = 1000;
    int exitQueries = 0;
    std::vector<double> progress;
    juce::StringArray statuses;
    std::vector<std::thread::id> threads;
};

// A job of ten units that reports and polls as every long job does.
bool runUnits (PluginProgressWindow& progress)
{
    progress.setStatusMessage ("working ...");
    for (int unit = 0; unit < 10; ++unit)
    {
        if (progress.threadShouldExit())
            return false;
        progress.setProgress ((unit + 1) / 10.0);
    }
    return true;
}

bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace

TEST (PluginProgressWindow, ReceiverSeesEveryReportOnTheCallingThread)
{
    RecordingReceiver recording;
    PluginProgressWindow progress ("analyzing loudness ...", &recording.receiver);
    EXPECT_EQ (progress.getWindowComponent(), nullptr);

    std::thread::id jobThread;
    const bool result = progress.setTask ([&]
                                          {
                                              jobThread = std::this_thread::get_id();
                                              return runUnits (progress);
                                          });

    EXPECT_TRUE (result);
    EXPECT_EQ (jobThread, std::this_thread::get_id());
    EXPECT_EQ (recording.statuses, juce::StringArray ("working ..."));
    EXPECT_EQ (recording.progress, (std::vector<double> { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 }));
    EXPECT_EQ (recording.exitQueries, 10);
    for (const auto& thread : recording.threads)
        EXPECT_EQ (thread, jobThread);
}

TEST (PluginProgressWindow, JobToldToStopMakesSetTaskFail)
{
    RecordingReceiver recording;
    recording.stopAfterProgressCalls = 3;
    PluginProgressWindow progress ("loading reference distribution ...", &recording.receiver);

    EXPECT_FALSE (progress.setTask ([&] { return runUnits (progress); }));
    EXPECT_EQ (recording.progress.size(), 3u);
    EXPECT_TRUE (progress.threadShouldExit());
}

TEST (PluginProgressWindow, SetTaskReturnsWhatTheJobReturns)
{
    for (bool answer : { true, false })
    {
        RecordingReceiver recording;
        PluginProgressWindow progress ("saving audio samples ...", &recording.receiver);
        EXPECT_EQ (progress.setTask ([answer] { return answer; }), answer);
    }
}

// A test process has no command line of its own, so without a receiver a real window is made.
class PluginProgressWindowOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
    }

    // Runs fn on the message thread while the job waits on its own thread.
    static void onMessageThread (std::function<void()> fn)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&]
                                         {
                                             fn();
                                             done.signal();
                                         });
        done.wait (60000);
    }
};

TEST_F (PluginProgressWindowOnScreen, JobRunsOnTheWindowThreadBehindInitializingStatus)
{
    PluginProgressWindow progress ("analyzing loudness ...", nullptr);
    auto* window = progress.getWindowComponent();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->isVisible());

    std::thread::id jobThread;
    juce::String firstStatus;
    bool visibleDuringJob = false;

    const bool result = progress.setTask ([&]
                                          {
                                              jobThread = std::this_thread::get_id();
                                              onMessageThread ([&]
                                                               {
                                                                   firstStatus = window->getDescription();
                                                                   visibleDuringJob = window->isVisible();
                                                               });
                                              return runUnits (progress);
                                          });

    EXPECT_TRUE (result);
    EXPECT_NE (jobThread, std::this_thread::get_id());
    EXPECT_EQ (firstStatus.toStdString(), "analyzing loudness .... initializing ...");
    EXPECT_TRUE (visibleDuringJob);
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (progress.threadShouldExit());
}

TEST_F (PluginProgressWindowOnScreen, CancelMakesTheJobStopAndSetTaskFail)
{
    PluginProgressWindow progress ("rendering frozen audio ...", nullptr);
    bool sawStop = false;

    const bool result = progress.setTask ([&]
                                          {
                                              onMessageThread ([&] { progress.getWindowComponent()->triggerButtonClick ("Cancel"); });

                                              // Bounded, so that a missing stop fails instead of hanging.
                                              for (int poll = 0; poll < 20000; ++poll)
                                              {
                                                  if (progress.threadShouldExit())
                                                  {
                                                      sawStop = true;
                                                      return false;
                                                  }
                                                  juce::Thread::sleep (1);
                                              }
                                              return true;
                                          });

    EXPECT_TRUE (sawStop);
    EXPECT_FALSE (result);
}

TEST_F (PluginProgressWindowOnScreen, WindowNeverShownWhenNoJobRuns)
{
    auto progress = std::make_unique<PluginProgressWindow> ("exporting ...", nullptr);
    ASSERT_NE (progress->getWindowComponent(), nullptr);
    EXPECT_FALSE (progress->getWindowComponent()->isVisible());
    EXPECT_FALSE (progress->threadShouldExit());
    progress.reset();
}

// Whether progress windows are silent depends on the process's own command line, which is read
// once per process, so each command line is tried in a child run of this program. The child
// reports through the file named in this variable.
namespace
{
constexpr const char* reportVariable = "ZEL_PROGRESS_WINDOW_REPORT";
constexpr const char* childTest = "PluginProgressWindowCommandLine.ChildReportsItsMode";

// Runs this test program with only the child test and the given extra arguments; returns the
// child's report, or a text that says why there is none.
std::string runChild (const std::vector<std::string>& extraArguments)
{
    juce::TemporaryFile report;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    std::vector<std::string> arguments { executable.toStdString(), std::string ("--gtest_filter=") + childTest };
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());

    // The child must not take over this run's own test settings or reports.
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp (*entry, "GTEST_", 6) != 0 && std::strncmp (*entry, "XML_OUTPUT_FILE=", 16) != 0)
            environment.emplace_back (*entry);
    environment.push_back (std::string (reportVariable) + "=" + report.getFile().getFullPathName().toStdString());

    const auto pointers = [] (std::vector<std::string>& texts)
    {
        std::vector<char*> result;
        for (auto& text : texts)
            result.push_back (text.data());
        result.push_back (nullptr);
        return result;
    };
    auto argv = pointers (arguments);
    auto envp = pointers (environment);

    // The child's own test output goes to a log that is shown only when the child fails.
    juce::TemporaryFile log;
    const auto logPath = log.getFile().getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return "could not start the child";

    int status = 0;
    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child failed:\n" + log.getFile().loadFileAsString().toStdString();

    return report.getFile().loadFileAsString().toStdString();
}
} // namespace

TEST (PluginProgressWindowCommandLine, CaptureAndTestSwitchesMakeWindowsSilent)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* mode;
    };

    const Case cases[] = {
        { { "--test" }, "silent" },
        { { "--capture" }, "silent" },
        { { "--captureName=demo" }, "silent" },
        { { "--captureName", "demo" }, "silent" },
        { { "--test", "--capture" }, "silent" },
        { {}, "window" },
        { { "--testing", "--captured", "--capture-name", "test" }, "window" },
    };

    for (const auto& c : cases)
    {
        std::string commandLine;
        for (const auto& argument : c.arguments)
            commandLine += argument + " ";
        SCOPED_TRACE (commandLine);
        EXPECT_EQ (runChild (c.arguments), c.mode);
    }
}

// Runs only as the child of the test above.
TEST (PluginProgressWindowCommandLine, ChildReportsItsMode)
{
    const auto* reportPath = std::getenv (reportVariable);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of CaptureAndTestSwitchesMakeWindowsSilent";

    // Only the program has a command line; a child run plays the program.
    setPluginRunsStandalone (true);
    const bool silent = PluginProgressWindow::runsHeadless();

    if (silent)
    {
        for (bool answer : { true, false })
        {
            PluginProgressWindow progress ("analyzing loudness ...", nullptr);
            EXPECT_EQ (progress.getWindowComponent(), nullptr);

            std::thread::id jobThread;
            bool stopAsked = true;
            const bool result = progress.setTask ([&]
                                                  {
                                                      jobThread = std::this_thread::get_id();
                                                      progress.setStatusMessage ("working ...");
                                                      progress.setProgress (0.5);
                                                      stopAsked = progress.threadShouldExit();
                                                      return answer;
                                                  });

            EXPECT_EQ (result, answer);
            EXPECT_EQ (jobThread, std::this_thread::get_id());
            EXPECT_FALSE (stopAsked);
        }
    }

    EXPECT_TRUE (juce::File (reportPath).replaceWithText (silent ? "silent" : "window"));
}
