#pragma once

// Runs one long job behind a modal progress window with a progress bar, a status line and a
// Cancel button, and gives the job one small interface for reporting progress and asking
// whether it should stop. The job never knows how it is run:
//
// - window mode: the job runs on the window's own thread while the calling (message) thread
//   keeps the user interface alive in the window's modal loop;
// - receiver mode: a caller's Receiver observes the job through hooks instead of a window;
// - silent mode: the process was started for a capture ("--capture", "--captureName") or a
//   self-test run (PluginCommandLine::isSelfTestRun), or the job was started off the message
//   thread, where no window can live, so no window is shown at all.
//
// In receiver and silent modes the job runs on the thread that calls setTask.
//
// Typical use: construct on the stack with a title and the caller's receiver (null outside
// self-tests), style getWindowComponent() when it is not null, call setTask once, use its result.

#include "util/PluginProgressReceiver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class PluginProgressWindow
{
public:
    // The hooks a caller watches a job through instead of a window.
    using Receiver = PluginProgressReceiver;

    // The job: returns true when it finished, false when it failed or was told to stop.
    using Task = std::function<bool()>;

    PluginProgressWindow (const juce::String& title, const Receiver* receiver);
    ~PluginProgressWindow();

    // Installs the job and runs it to the end; blocks the caller in every mode and returns the
    // job's own answer (a cancelled job answers false).
    bool setTask (Task newTask);

    // Called from the job.
    bool threadShouldExit() const;
    void setProgress (double fraction);
    void setStatusMessage (const juce::String& text);

    // The window's alert component in window mode, else null.
    juce::AlertWindow* getWindowComponent() const noexcept;

    // The hooks in receiver mode, else null.
    const Receiver* getReceiver() const noexcept { return receiver; }

    // True when the process's command line makes every progress window silent. Evaluated once
    // per process.
    static bool runsHeadless();

private:
    // The framework's own bar would read the fraction the job's thread writes while it draws; this
    // window's bar reads a copy that its timer takes on the message thread from an atomic.
    class Window : public juce::ThreadWithProgressWindow
    {
    public:
        Window (const juce::String& title, PluginProgressWindow& owner);

        void run() override;

        // From the job's thread.
        void report (double fraction) noexcept { reported.store (fraction, std::memory_order_relaxed); }

    private:
        PluginProgressWindow& owner;
        std::atomic<double> reported { 0.0 };
        double shown = 0.0;

        struct Copy : public juce::Timer
        {
            explicit Copy (Window& windowToCopyFor) : window (windowToCopyFor) {}
            void timerCallback() override { window.shown = window.reported.load (std::memory_order_relaxed); }
            Window& window;
        };

        // Last, so that it stops before what it copies goes.
        Copy copy { *this };

        JUCE_DECLARE_NON_COPYABLE (Window)
    };

    // In this order, so that destruction removes the job before the window.
    std::unique_ptr<Window> window;
    const Receiver* receiver = nullptr;
    Task task;
    bool result = false;

    JUCE_DECLARE_NON_COPYABLE (PluginProgressWindow)
};
