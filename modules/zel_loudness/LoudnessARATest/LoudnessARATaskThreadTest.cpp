// "Start and Freeze on threads of their own": Start, optimisation and Freeze run as tasks on the
// target's own thread and freeze as the synchronous path does; a running Start stops on request,
// survives a document store, ends with the processor that began it, and lets the host delete
// its clip or its track's only clip.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>
#include <sstream>

namespace
{
// Freezes each level once synchronously and once by tasks and compares the renders, then disturbs
// a Start that is still running. The disturbing cases share one pattern: host reads are slowed so
// that the Start is caught part way, something is done to it on the message thread, and the
// outcome is read from the task status, the audio file and the stage. Host reads have to return to
// full speed between cases, because the delay belongs to the clip's host and outlasts the Start it
// was set for.
bool taskRuns (const LoudnessARATarget& target)
{
    // An idle target reports ARA_TARGET_TASK_COUNT as its task, so any other value means one is
    // running.
    return target.getTaskStatus().task != ARA_TARGET_TASK_COUNT;
}

// Until the running task reports progress, or no task runs any more.
void waitForProgress (const LoudnessARATarget& target)
{
    // The second half ends the wait for a task that finished or failed before reporting progress.
    // Callers must therefore check taskRuns afterwards to tell the two outcomes apart.
    waitForARACondition ([&] { return target.getTaskStatus().progress > 0.0 || ! taskRuns (target); });
}

// A frozen target's file neither open nor holding samples.
bool holdsNoAudio (LoudnessARATarget& target)
{
    auto& file = target.getAudioFile();
    // The product is 0 when either count is, so a buffer that kept its channels but has no samples
    // also counts as empty.
    return file.isFileClosed() && file.samples.getNumChannels() * file.samples.getNumSamples() == 0 && file.parts.getMemoryUsage (false) == 0;
}

// Start, optimisation and Freeze, each begun as a task and waited for before the next.
bool freezeByTasks (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    // The list order is the order of work. The first task that cannot begin or does not end well
    // stops the chain, and a task that did not begin is not waited for.
    for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE, ARA_TARGET_TASK_COMMIT })
        if (! LoudnessARATest::beginARATargetTaskWhenReady (processor, target, task) || ! LoudnessARATest::waitForARATargetTask (target))
            return false;
    return true;
}

// A Start begun through processor while every host read stalls; partWay once it reported progress
// and still runs.
struct StalledStart
{
    bool begun = false;
    // Stays false when the Start never began, so a failure text shows which of the two went wrong.
    bool partWay = false;
};

StalledStart beginStalledStart (LoudnessARATest::ARAClipDocument& clip, LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    // Set before the task begins so that its first read is already slow. It is left in force on
    // return: the caller decides when reads speed up again.
    clip.audioSourceHost.readDelayMs.store (10);
    StalledStart start;
    start.begun = LoudnessARATest::beginARATargetTaskWhenReady (processor, target, ARA_TARGET_TASK_ANALYZE);
    if (start.begun)
    {
        waitForProgress (*target);
        // Asked after the wait, since a Start that has already ended would make whatever the
        // caller does next prove nothing.
        start.partWay = taskRuns (*target);
    }
    return start;
}
} // namespace

void LoudnessARATest::runARATaskThreadTest()
{
    // Static, so concurrent calls share it and run the body one after the other.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    juce::AudioBuffer<float> references[3];
    // The synchronous pass must come first: it fills the references that the threaded pass
    // compares against, level by level.
    for (const bool threaded : { false, true })
    {
        auto clip = threaded ? openARATestSession ("Task Thread", "task-thread")
                             : openARATestSession ("Task Thread Reference", "task-thread-reference");
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        for (int index = 0; index < 3; ++index)
        {
            auto* target = clip.targets[index];
            const std::string label = araTargetLabels[index];
            bool ok = true;
            if (threaded)
            {
                // Only this path reports failure through ok. The synchronous path is judged by
                // isFrozenResultReady alone.
                ok = freezeByTasks (clip.processor, target);
            }
            else
            {
                startARATargetWhenReady (clip.processor, target);
                commitARATargetWhenReady (clip.processor, target);
            }
            // A frozen clip's result is its modification's: the level's own answer to whether its
            // commit is current.
            ARA_TEST_EXPECT (ok && target->isFrozenResultReady(), label + " freezes with tasks on threads of their own");
            if (target == clip.playbackRegionTarget)
                ARA_TEST_EXPECT (holdsNoAudio (*target), label + (threaded ? " frozen by a task" : " frozen") + " holds no audio of its own");
            ARA_TEST_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                             "waitForARACondition([&] { return target->isReadyToLoad(); })");
            auto render = renderARAClipTarget (clip, target);
            if (threaded)
                expectRenderMatches (render, 0, references[index], clip.sampleCount, label + " frozen by tasks on threads of their own");
            else
                references[index] = std::move (render);
            // Stopped before the next level's turn, so that each level is rendered without the
            // previous one still started.
            stopARATargets (clip.processor, { target });
        }
    }

    {
        auto clip = openARATestSession ("Task Thread Cancel", "task-thread-cancel");
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        auto* target = clip.playbackRegionTarget;
        // Declared after clip, so it goes first at the end of the scope, while the host it writes
        // to still exists.
        const ARATestCleanup fullSpeed ([&] { clip.audioSourceHost.readDelayMs.store (0); });

        {
            const auto start = beginStalledStart (clip, clip.processor, target);
            runOnMessageThreadWithin ([target] { target->requestTaskCancel(); }, "stop request");
            // Reads are still slow during this wait, so the Start should end through the request
            // and not by quickly running to completion.
            const bool ended = waitForARATargetTask (target);
            clip.audioSourceHost.readDelayMs.store (0);
            const bool fileLoaded = target->getAudioFile().isFileLoaded();
            const auto stage = target->getARATargetStage();
            std::ostringstream text;
            text << "cancelled Start: begun=" << start.begun << ", partWay=" << start.partWay << ", ended=" << ended
                 << ", fileLoaded=" << fileLoaded << ", stage=" << static_cast<int> (stage);
            ARA_TEST_EXPECT (start.begun && start.partWay && ended && ! taskRuns (*target) && ! fileLoaded && stage == ARA_TARGET_STAGE_NONE,
                             text.str());
        }

        {
            const auto start = beginStalledStart (clip, clip.processor, target);
            // The first Start is still running, so this one has to be refused: the check below
            // expects false.
            const bool begunSecond = beginARATargetTaskWhenReady (clip.processor, target, ARA_TARGET_TASK_ANALYZE);
            bool saved = false;
            {
                LoudnessARATestArchive archive;
                runOnMessageThreadWithin ([&] { saved = clip.save (archive); }, "document store");
            }
            // Read before the delay is lifted, while the slow reads still hold the Start back, so
            // that it shows the store did not end the task.
            const bool runningAfterSave = taskRuns (*target);
            clip.audioSourceHost.readDelayMs.store (0);
            const bool ended = waitForARATargetTask (target);
            // Unlike the cancelled case, this Start is left to finish, so a loaded file is what is
            // expected.
            const bool started = target->getAudioFile().isFileLoaded();
            std::ostringstream text;
            text << "save during a Start: begun=" << start.begun << ", partWay=" << start.partWay << ", begunSecond=" << begunSecond
                 << ", saved=" << saved << ", runningAfterSave=" << runningAfterSave << ", ended=" << ended << ", started=" << started;
            ARA_TEST_EXPECT (start.begun && start.partWay && ! begunSecond && saved && runningAfterSave && ended && started, text.str());
            // The next case begins another Start on this same clip and expects it to leave nothing
            // behind, so this one's result has to go first.
            stopARATargets (clip.processor, { target });
        }

        {
            // A processor of its own, so that releasing it leaves the session's processor
            // attached. It gets the session's rate and block size before the Start.
            LoudnessAudioProcessor second ("ZELTest");
            second.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
            const auto start = beginStalledStart (clip, second, target);
            runOnMessageThreadWithin (
                [&]
                {
                    // Every level of the clip lets go of the processor, not just the one whose
                    // Start it began.
                    const std::initializer_list<LoudnessARATarget*> released { clip.audioModificationTarget, clip.audioSourceTarget,
                                                                                target, clip.regionSequenceTarget };
                    for (auto* each : released)
                        each->releaseProcessor (&second);
                },
                "processor release");
            clip.audioSourceHost.readDelayMs.store (0);
            // There is no wait for the task here, on purpose for the check: the Start must be over
            // by the time the release has returned.
            const bool running = taskRuns (*target);
            const bool fileLoaded = target->getAudioFile().isFileLoaded();
            const auto stage = target->getARATargetStage();
            std::ostringstream text;
            text << "processor released during a Start: begun=" << start.begun << ", partWay=" << start.partWay << ", running=" << running
                 << ", fileLoaded=" << fileLoaded << ", stage=" << static_cast<int> (stage);
            ARA_TEST_EXPECT (start.begun && start.partWay && ! running && ! fileLoaded && stage == ARA_TARGET_STAGE_NONE, text.str());
        }
    }

    // Each pass opens a session of its own, because deleting the clip uses it up.
    for (const bool trackPass : { false, true })
    {
        auto clip = trackPass ? openARATestSession ("Task Thread Track Delete", "task-thread-track-delete")
                              : openARATestSession ("Task Thread Clip Delete", "task-thread-clip-delete");
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        const ARATestCleanup fullSpeed ([&] { clip.audioSourceHost.readDelayMs.store (0); });
        // The cast gives both arms of the conditional the common base type; the two derived
        // pointers have none by themselves.
        LoudnessARATarget* target = trackPass ? static_cast<LoudnessARATarget*> (clip.regionSequenceTarget) : clip.playbackRegionTarget;

        const auto start = beginStalledStart (clip, clip.processor, target);
        runOnMessageThreadWithin ([&] { clip.deleteClip(); }, "clip deletion");
        clip.audioSourceHost.readDelayMs.store (0);
        // Stays true in the clip pass, where the target was the deleted clip and its pointer must
        // not be used any more. Only the track outlives the deletion and can be questioned.
        bool trackLeft = true;
        if (trackPass)
        {
            // With its only clip gone, the track's Start must end without a loaded file and return
            // to the empty stage.
            const bool ended = waitForARATargetTask (target);
            trackLeft = ended && ! taskRuns (*target) && ! target->getAudioFile().isFileLoaded()
                        && target->getARATargetStage() == ARA_TARGET_STAGE_NONE;
        }
        std::ostringstream text;
        // The live reader count is there to help explain a failure; the check itself does not
        // depend on it.
        text << "clip deleted during " << (trackPass ? "its track's" : "its own") << " Start: begun=" << start.begun
             << ", partWay=" << start.partWay << ", trackLeft=" << trackLeft << ", liveReaders=" << clip.audioSourceHost.liveReaderCount.load();
        ARA_TEST_EXPECT (start.begun && start.partWay && trackLeft, text.str());
        // An empty call that returns once the message thread has run it, which shows that the
        // thread still answers after the deletion, while the session is open.
        runOnMessageThreadWithin ([] {}, "after the deletion");
    }
}
