#include "gui/PluginProgressWindow.h"

#include "util/PluginCaptureMode.h"
#include "util/PluginCommandLine.h"

namespace
{
constexpr int cancelTimeOutMs = 10000;

// As often as the bar itself looks.
constexpr int progressCopyIntervalMs = 50;

bool isTestProcess()
{
    static const bool test = PluginCommandLine::isSelfTestRun();
    return test;
}
} // namespace

PluginProgressWindow::Window::Window (const juce::String& title, PluginProgressWindow& ownerToUse)
    : juce::ThreadWithProgressWindow (title, false, true, cancelTimeOutMs, {}, nullptr),
      owner (ownerToUse)
{
    getAlertWindow()->addProgressBarComponent (shown);
    copy.startTimer (progressCopyIntervalMs);
}

void PluginProgressWindow::Window::run()
{
    owner.result = owner.task();
}

PluginProgressWindow::PluginProgressWindow (const juce::String& title, const Receiver* receiverToUse)
    : receiver (receiverToUse)
{
    // A window lives on the message thread, and only there can it run its modal loop: a job
    // started anywhere else runs silently on its caller's thread.
    if (receiver != nullptr || runsHeadless() || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    window = std::make_unique<Window> (title, *this);
    window->setStatusMessage ("initializing ...");
}

PluginProgressWindow::~PluginProgressWindow() = default;

bool PluginProgressWindow::setTask (Task newTask)
{
    task = std::move (newTask);

    if (window != nullptr)
    {
        // Whether the user cancelled is already in the job's own answer.
        window->runThread (juce::Thread::Priority::normal);
        return result;
    }

    result = task();
    return result;
}

bool PluginProgressWindow::threadShouldExit() const
{
    if (receiver != nullptr)
        return receiver->threadShouldExit();

    if (window != nullptr)
        return window->threadShouldExit();

    return false;
}

void PluginProgressWindow::setProgress (double fraction)
{
    if (receiver != nullptr)
        receiver->setProgress (fraction);
    else if (window != nullptr)
        window->report (fraction);
}

void PluginProgressWindow::setStatusMessage (const juce::String& text)
{
    if (receiver != nullptr)
        receiver->setStatusMessage (text);
    else if (window != nullptr)
        window->setStatusMessage (text);
}

juce::AlertWindow* PluginProgressWindow::getWindowComponent() const noexcept
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

bool PluginProgressWindow::runsHeadless()
{
    // The test switch is only consulted when the process is not capturing.
    return PluginCaptureMode::isCaptureMode() || isTestProcess();
}
