// "Start and Freeze with a failed host read" and "Task and load that run out of memory": a target
// whose host reads fail, or whose load or editor task runs out of memory, ends unloaded and
// closed, and starts again once the host reads again.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>
#include <new>
#include <sstream>

// Performs a start's two steps in one message-thread call and returns the outcome directly, so a
// caller can check a failed start at once instead of waiting for a target that never gets ready.
// The result stays false when canBeginARATargetTask() refuses. The lambda writes to a local by
// reference, so it must have ended before the helper returns.
bool LoudnessARATest::startARATargetNow (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    bool loaded = false;
    runOnMessageThreadWithin (
        [&]
        {
            ARATargetTaskSource source;
            // Declared outside the condition so that whatever it holds lives until
            // runARATargetTask() has returned.
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (processor.canBeginARATargetTask (target, true, source, reader))
                loaded = processor.runARATargetTask (target, source);
        },
        "startARATargetNow");
    return loaded;
}

void LoudnessARATest::runARAFailedReadTest()
{
    // Keeps two runs of this body from overlapping. Each test body has its own mutex, so different
    // tests don't wait for each other here.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Failed Read", "failed-read");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    const std::pair<LoudnessARATarget*, const char*> targets[] = { { clip.playbackRegionTarget, "clip" },
                                                                    { clip.regionSequenceTarget, "track" } };

    clip.audioSourceHost.failReads.store (true);
    // Clears the flag on every way out of the body. It is declared after clip and so destroyed
    // before it, while the host it refers to still exists.
    const ARATestCleanup readsAgain ([&] { clip.audioSourceHost.failReads.store (false); });
    for (const auto& [target, name] : targets)
    {
        const bool loaded = startARATargetNow (clip.processor, target);
        const bool fileLoaded = target->getAudioFile().isFileLoaded();
        const auto stage = target->getARATargetStage();
        std::ostringstream text;
        text << name << " with a failed host read: loaded=" << loaded << ", fileLoaded=" << fileLoaded
             << ", stage=" << static_cast<int> (stage);
        // The return value, the file and the stage are checked together, because a start that
        // reports failure could still leave a file loaded or a stage set.
        ARA_TEST_EXPECT (! loaded && ! fileLoaded && stage == ARA_TARGET_STAGE_NONE, text.str());
    }

    // The second loop needs working reads, so the flag is cleared here and not left to the
    // cleanup, which merely stores false again. The same targets start again in the same document,
    // so anything left behind by the failed start would show.
    clip.audioSourceHost.failReads.store (false);
    for (const auto& [target, name] : targets)
    {
        const bool loaded = startARATargetNow (clip.processor, target);
        ARA_TEST_EXPECT (loaded && target->getAudioFile().isFileLoaded(), std::string (name) + " loads once the host's reads succeed");
    }
}

void LoudnessARATest::runARAOutOfMemoryTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Out Of Memory", "out-of-memory");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    // The track has to be open before the failing load; otherwise finding it closed afterwards
    // would prove nothing.
    startARATargetWhenReady (clip.processor, regionSequenceTarget);
    ARA_TEST_EXPECT (! regionSequenceTarget->getAudioFile().isFileClosed(), "!regionSequenceTarget->getAudioFile()->isFileClosed()");

    // The callback throws std::bad_alloc itself, so the failure comes every time and no memory has
    // to be used up.
    startARATargetLoadingThread (clip.processor, regionSequenceTarget, [] { throw std::bad_alloc(); });
    ARA_TEST_EXPECT (waitForARACondition ([&] { return ! regionSequenceTarget->isLoading(); }),
                     "waitForARACondition([&] { return !regionSequenceTarget->isLoading(); })");
    {
        const bool closed = regionSequenceTarget->getAudioFile().isFileClosed();
        const bool loaded = regionSequenceTarget->hasReadyMark();
        std::ostringstream text;
        text << "load out of memory leaves its track closed and not loaded: closed=" << closed << ", loaded=" << loaded;
        ARA_TEST_EXPECT (closed && ! loaded, text.str());
    }

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARA_TEST_EXPECT (! playbackRegionTarget->getAudioFile().isFileClosed(), "!playbackRegionTarget->getAudioFile()->isFileClosed()");

    // Both flags begin at the opposite of what is expected, so a completion callback that never
    // runs fails the check at the end.
    bool started = false;
    bool finished = false;
    bool succeeded = true;
    runOnMessageThreadWithin (
        [&]
        {
            // The task needs its explicit bool return type: a lambda that only throws would
            // otherwise be deduced as returning void. The completion callback writes to locals of
            // this body, which therefore has to outlast the task.
            started = playbackRegionTarget->startEditorTaskThread (
                ARA_TARGET_TASK_COMMIT, &clip.processor, nullptr, []() -> bool { throw std::bad_alloc(); },
                [&] (bool result)
                {
                    succeeded = result;
                    finished = true;
                });
        },
        "start the editor task");
    ARA_TEST_EXPECT (started, "started");
    // The flags are read straight after this wait, so the target is also held to having delivered
    // its result by the time the task no longer counts as running.
    ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->isTaskRunning(); }),
                     "waitForARACondition([&] { return !playbackRegionTarget->isEditorTaskThreadRunning(); })");
    const bool closed = playbackRegionTarget->getAudioFile().isFileClosed();
    std::ostringstream text;
    text << "task out of memory fails and leaves its clip closed: finished=" << finished << ", succeeded=" << succeeded
         << ", closed=" << closed;
    ARA_TEST_EXPECT (finished && ! succeeded && closed, text.str());
}
