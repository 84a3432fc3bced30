#include "gui/PluginProgressWindow.h"

#include "util/PluginHostKind.h"

#include "ChildTestRun.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
    int bars = 0;

    const bool result = progress.setTask ([&]
                                          {
                                              jobThread = std::this_thread::get_id();
                                              onMessageThread ([&]
                                                               {
                                                                   firstStatus = window->getDescription();
                                                                   visibleDuringJob = window->isVisible();
                                                                   for (auto* child : window->getChildren())
                                                                       bars += dynamic_cast<juce::ProgressBar*> (child) != nullptr ? 1 : 0;
                                                               });
                                              return runUnits (progress);
                                          });

    EXPECT_TRUE (result);
    EXPECT_NE (jobThread, std::this_thread::get_id());
    EXPECT_EQ (firstStatus.toStdString(), "analyzing loudness .... initializing ...");
    EXPECT_TRUE (visibleDuringJob);
    EXPECT_EQ (bars, 1) << "one bar, showing the job's reports";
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

TEST_F (PluginProgressWindowOnScreen, AJobStartedOffTheMessageThreadRunsThereWithoutAWindow)
{
    bool made = true, result = false;
    std::thread::id caller, jobThread;
    std::thread other ([&]
                       {
                           caller = std::this_thread::get_id();
                           PluginProgressWindow progress ("loading audio source ...", nullptr);
                           made = progress.getWindowComponent() != nullptr;
                           result = progress.setTask ([&]
                                                      {
                                                          jobThread = std::this_thread::get_id();
                                                          return runUnits (progress);
                                                      });
                       });
    other.join();

    EXPECT_FALSE (made);
    EXPECT_TRUE (result);
    EXPECT_EQ (jobThread, caller);
}

// Whether progress windows are silent depends on the process's own command line, which is read
// once per process, so each command line is tried in a child run of this program. The child
// reports through the file named in this variable.
namespace
{
constexpr const char* reportVariable = "ZEL_PROGRESS_WINDOW_REPORT";
constexpr const char* childTest = "PluginProgressWindowCommandLine.ChildReportsItsMode";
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
        EXPECT_EQ (runChildTest (childTest, c.arguments, reportVariable), c.mode);
    }
}

// Runs only as the child of the test above.
TEST (PluginProgressWindowCommandLine, ChildReportsItsMode)
{
    const auto* reportPath = childReportPath (reportVariable);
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
