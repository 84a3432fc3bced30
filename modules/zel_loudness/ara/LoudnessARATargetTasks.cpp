// The editor-task thread of LoudnessARATarget: one task at a time, reported through the target's
// progress triple and collected on the message thread by the async update.

#include "ara/LoudnessARATarget.h"

#include <algorithm>
#include <utility>

// Returns false, without ever calling completion, while an earlier task is still uncollected or
// the thread cannot be created. m_progressMutex stays held to the end, so even a job that finishes
// at once cannot publish its result before m_editorTaskThread is assigned.
bool LoudnessARATarget::startEditorTaskThread (ARATargetTask task, LoudnessARATargetProcessor* processor,
                                               std::unique_ptr<juce::AudioFormatReader> reader,
                                               std::function<bool()> work, std::function<void (bool)> completion)
{
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    if (m_currentTask != ARA_TARGET_TASK_COUNT)
        return false;

    // The previous task's thread was joined when it was collected; one taken out by a stop was
    // joined there.
    if (m_editorTaskThread.joinable())
        return false;

    m_editorTaskCompletion = std::move (completion);
    m_taskProcessor = processor;
    m_taskStatusText = {};
    m_taskProgress = 0.0;
    m_currentTask = task;
    m_taskCancelRequested = false;
    m_taskDone = false;
    m_taskResult = false;

    // Takes m_taskMutex while m_progressMutex is held; nesting the two the other way round
    // elsewhere could deadlock.
    beginTaskCount();

    try
    {
        // The closure owns the reader so that it outlives the job; it is mutable because the
        // reader is released inside it.
        m_editorTaskThread = std::thread (
            [this, source = std::move (reader), job = std::move (work)]() mutable
            {
                const auto* lent = m_audioFile.progressReceiver;
                m_audioFile.progressReceiver = &m_taskReceiver;

                bool result = false;
                try
                {
                    result = job ? job() : false;
                }
                catch (...)
                {
                    // Nothing a task throws may end the host's process: the target is unloaded
                    // and the task still completes, with false.
                    try
                    {
                        unloadTarget();
                    }
                    catch (...)
                    {
                    }
                    result = false;
                }

                // The receiver goes back and the reader is closed before m_taskDone is set, so
                // whoever sees the task as done finds neither still in use by it.
                m_audioFile.progressReceiver = lent;
                source.reset();

                {
                    const std::lock_guard<std::mutex> resultLock (m_progressMutex);
                    m_taskResult = result;
                }
                {
                    const std::lock_guard<std::mutex> doneLock (m_progressMutex);
                    m_taskDone = true;
                }

                // Comes after m_taskDone, because a collection that runs earlier returns without
                // doing anything.
                triggerAsyncUpdate();
            });
    }
    catch (...)
    {
        // No thread, no task.
        m_editorTaskCompletion = {};
        m_taskProcessor = nullptr;
        m_currentTask = ARA_TARGET_TASK_COUNT;
        // Takes back the beginTaskCount above, and triggers the update if deferred work arrived in
        // the meantime.
        endTaskCount();
        return false;
    }

    return true;
}

// Ends a task whose work is done: takes its state under the lock, joins the thread, lowers the
// count, calls the completion and only then frees the slot. With no task, or one still working, it
// does nothing, so surplus async updates do no harm.
void LoudnessARATarget::collectFinishedEditorTask()
{
    std::thread finished;
    std::function<void (bool)> completion;
    bool result = false;
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        if (m_currentTask == ARA_TARGET_TASK_COUNT || ! m_taskDone)
            return;

        finished = std::move (m_editorTaskThread);
        completion = std::move (m_editorTaskCompletion);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        m_editorTaskCompletion = {};
        m_taskProcessor = nullptr;
        result = m_taskResult;
        // Cleared before the completion runs, so a nested call from there returns early instead of
        // collecting the same task twice.
        m_taskDone = false;
    }

    // Not joinable when a stop has already taken and joined the thread; the rest of the collection
    // still runs. The join happens outside m_progressMutex, which the task's progress reports may
    // need.
    if (finished.joinable())
        finished.join();

    // A job that succeeded still reports false when its input or modification state changed while
    // it ran.
    if (result && isTaskResultInvalidated())
        result = false;

    bool pending = false;
    {
        const std::lock_guard<std::mutex> lock (m_taskMutex);
        // Done here instead of through endTaskCount, so that the update for deferred work is
        // triggered only after m_currentTask is free. With a count of 1 and work waiting, pending
        // becomes true; with 2, the other task's end triggers it.
        m_runningTasks = std::max (0, m_runningTasks - 1);
        pending = m_runningTasks == 0 && m_deferredWork != 0;
    }

    if (completion)
        completion (result);

    {
        // The slot stays taken during the completion, so a startEditorTaskThread called from
        // inside it returns false.
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        m_currentTask = ARA_TARGET_TASK_COUNT;
    }

    if (pending)
        triggerAsyncUpdate();
}

ARATargetTaskStatus LoudnessARATarget::getTaskStatus() const
{
    // One lock for all three values, so text, progress and task belong to the same moment.
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    return { m_taskStatusText, m_taskProgress, m_currentTask };
}

ARATargetTask LoudnessARATarget::getCurrentTask() const
{
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    return m_currentTask;
}

// True only between the end of the work and its collection, which clears the flag again.
bool LoudnessARATarget::isTaskWorkDone() const
{
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    return m_taskDone;
}

LoudnessARATargetProcessor* LoudnessARATarget::getTaskProcessor() const
{
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    return m_taskProcessor;
}

void LoudnessARATarget::requestTaskCancel()
{
    const std::lock_guard<std::mutex> lock (m_progressMutex);
    m_taskCancelRequested = true;
}

// Requests a cancel and waits for the thread; a null owner matches whichever task runs. The task
// is not ended here: m_currentTask, the completion and the count remain until
// collectFinishedEditorTask.
void LoudnessARATarget::stopEditorTaskOf (LoudnessARATargetProcessor* owner)
{
    std::thread taken;
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        if (owner != nullptr && owner != m_taskProcessor)
            return;

        m_taskCancelRequested = true;
        // A thread cannot join itself, so a call from the task's own thread only sets the cancel
        // flag.
        if (m_editorTaskThread.joinable() && m_editorTaskThread.get_id() != std::this_thread::get_id())
            taken = std::move (m_editorTaskThread);
    }

    if (taken.joinable())
        taken.join();
}

void LoudnessARATarget::joinEditorTaskThread()
{
    std::thread taken;
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        m_taskCancelRequested = true;
        if (m_editorTaskThread.joinable() && m_editorTaskThread.get_id() != std::this_thread::get_id())
            taken = std::move (m_editorTaskThread);
    }

    // Joined after the lock is released, since the thread needs m_progressMutex to store its
    // result.
    if (taken.joinable())
        taken.join();
}

void LoudnessARATarget::forgetEditorTaskOf (LoudnessARATargetProcessor* owner)
{
    // Null is turned away here because stopEditorTaskOf would take it to mean any task.
    if (owner == nullptr || getTaskProcessor() != owner)
        return;

    stopEditorTaskOf (owner);

    // Declared outside the locked block, so that whatever the completion captured is destroyed
    // without m_progressMutex held.
    std::function<void (bool)> dropped;
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        // Asked again because the task may have been collected, and another started, since the
        // first look.
        if (m_taskProcessor == owner)
        {
            dropped = std::move (m_editorTaskCompletion);
            m_editorTaskCompletion = {};
            m_taskProcessor = nullptr;
        }
    }

    // Its thread is joined and nothing is left to call: on the message thread the task ends here,
    // so that the target is idle once the processor has let go of it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        collectFinishedEditorTask();
}

namespace
{
// A target builds on what its dependencies build on too: a clip on its modification's source.
// The levels are few (track, clip, modification, source) and their links never loop.
bool dependenciesHoldTheirResults (const LoudnessARATarget& target)
{
    // An uncommitted dependency need not be ready itself, but what it builds on is still checked.
    for (auto* dependency : target.getDependencies())
        if (dependency != nullptr
            && ((dependency->isCommitted() && ! dependency->isReady()) || ! dependenciesHoldTheirResults (*dependency)))
            return false;

    return true;
}
} // namespace

bool LoudnessARATarget::collectDependencies() const
{
    return isReady() && dependenciesHoldTheirResults (*this);
}

bool LoudnessARATarget::isTaskResultInvalidated() const
{
    const std::lock_guard<std::mutex> lock (m_taskMutex);
    // Other kinds of deferred work leave a finished result valid.
    return (m_deferredWork & (DEFERRED_REAPPLY_MODIFICATION_STATE | DEFERRED_INPUT_CHANGED)) != 0;
}

// Counts as running work without taking the editor-task slot, so several of these can overlap with
// each other and with an editor task.
LoudnessARATarget::ScopedTask::ScopedTask (LoudnessARATarget& owner) : target (owner)
{
    target.beginTaskCount();
}

LoudnessARATarget::ScopedTask::~ScopedTask()
{
    target.endTaskCount();
}

void LoudnessARATarget::beginTaskCount()
{
    const std::lock_guard<std::mutex> lock (m_taskMutex);
    ++m_runningTasks;
}

void LoudnessARATarget::endTaskCount()
{
    bool pending = false;
    {
        const std::lock_guard<std::mutex> lock (m_taskMutex);
        // Judged before the decrement: 1 means this is the last task. A surplus call at 0 triggers
        // nothing and leaves the count at 0.
        pending = m_runningTasks == 1 && m_deferredWork != 0;
        m_runningTasks = std::max (0, m_runningTasks - 1);
    }

    if (pending)
        triggerAsyncUpdate();
}
