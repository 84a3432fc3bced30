// The editor's tasks on ARA targets, on the in-process host: one task per document until it is
// collected, the checks that refuse a task, what an analysis reads, cancelling and unfreezing a
// running task, results that an input change made out of date, work that throws, the reference
// load's two state checks, the processor's synchronous dispatch and its "Undo optimization", and
// the tasks that stop when their processor or its renderer lets go.
#include "AraRenderRig.h"
#include "AraTaskHost.h"
#include "AraTestNames.h"

#include "ara/ARACommittedSourceReader.h"
#include "ara/ARARegionSequenceReader.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>

namespace
{
// A clip that has loaded and was started: analysed and optimised over its range.
struct OptimisedClip : AraTaskHost
{
    // The chain stops at the first step that fails, in the order the steps depend on each other:
    // load, analyse, optimise. A gtest ASSERT cannot be used in a constructor, so the outcome is
    // kept in loaded and each test asserts it first.
    OptimisedClip()
    {
        loaded = prepare (*clip) && processor.dispatchARATargetTask (clip, ARA_TARGET_TASK_ANALYZE)
                 && processor.dispatchARATargetTask (clip, ARA_TARGET_TASK_OPTIMIZE) && clip->getLoudness().isOptimized()
                 && clip->getAudioFile().getState() == AUDIO_FILE_STATE_LOADED;
    }

    bool loaded = false;
};

// Work that runs until the task is asked to stop, then answers what it was given.
std::function<bool()> untilCancelled (LoudnessARATarget& target, std::atomic<bool>& returned, bool answer = false)
{
    // The target and the flag are captured by reference and have to outlive the task, while the
    // answer is copied. An answer of true lets a test see whether a false completion came from the
    // work or from the task around it.
    return [&target, &returned, answer]
    {
        // Polls once per millisecond, so the work ends soon after a stop request without keeping a
        // core busy. It does not end by itself: a test that starts it has to cancel it or release
        // its processor.
        while (! target.getTaskReceiver()->threadShouldExit())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Set just before the return, so a test that finds the flag set right after a call knows
        // that this call waited for the work.
        returned = true;
        return answer;
    };
}
} // namespace

TEST (LoudnessARAEditorTask, OneTaskRunsPerDocumentUntilItIsCollected)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    auto& processor = h.processor;

    ASSERT_TRUE (processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE));
    EXPECT_TRUE (processor.isARATargetTaskRunning());
    EXPECT_EQ (h.clip->getTaskStatus().task, ARA_TARGET_TASK_OPTIMIZE);

    // Waits for the work alone and leaves the task uncollected. The task still occupies the
    // document in this state, so the three attempts below are refused although nothing is
    // computing any more.
    ASSERT_TRUE (AraTaskHost::waitForWork (*h.clip));
    EXPECT_TRUE (processor.isARATargetTaskRunning()) << "the work returned, the task is not collected yet";
    EXPECT_FALSE (processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE)) << "same target";
    EXPECT_FALSE (processor.beginARATargetTask (h.track, ARA_TARGET_TASK_ANALYZE)) << "another target";
    EXPECT_FALSE (processor.beginARATargetReferenceLoad (h.clip, "/nowhere.wav"));

    // Collecting runs the completion and frees the document for the next task.
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    EXPECT_FALSE (processor.isARATargetTaskRunning());
    EXPECT_EQ (h.clip->getTaskStatus().status, "optimizing loudness ...")
        << "the audio file's job reported into the target's status";
    EXPECT_TRUE (h.clip->getLoudness().isOptimized());

    // The same request was refused above while the clip's task was uncollected. That it starts now
    // shows that the refusal came from that task and not from the track.
    EXPECT_TRUE (processor.beginARATargetTask (h.track, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (AraTaskHost::collect (*h.track));
}

TEST (LoudnessARAEditorTask, RefusedTasksStartNothing)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    auto& processor = h.processor;

    EXPECT_FALSE (processor.beginARATargetTask (nullptr, ARA_TARGET_TASK_ANALYZE));
    EXPECT_FALSE (processor.beginARATargetTask (nullptr, ARA_TARGET_TASK_OPTIMIZE));

    // The track was never analysed, so it holds no result to freeze.
    EXPECT_FALSE (processor.beginARATargetTask (h.track, ARA_TARGET_TASK_COMMIT));

    // An optimised engine whose audio is gone has nothing to render.
    h.clip->getAudioFile().releaseAudio();
    ASSERT_TRUE (h.clip->getLoudness().isOptimized());
    EXPECT_FALSE (processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    EXPECT_FALSE (processor.isARATargetTaskRunning());
    // ARA_TARGET_TASK_COUNT stands for no task, so a refused request must not have left its kind
    // behind on the target.
    EXPECT_EQ (h.clip->getCurrentTask(), ARA_TARGET_TASK_COUNT);
}

TEST (LoudnessARAEditorTask, AFreezeCommitsTheClipAndTellsTheHost)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);

    // A Freeze is the commit task. It needs an optimised result with its audio loaded, which the
    // fixture has prepared.
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));

    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_EQ (h.clip->getTaskStatus().status, "rendering frozen audio ...");
    EXPECT_EQ (h.modification->getPersistentState().stage, ARA_TARGET_STAGE_COMMITTED)
        << "the changed state reached the modification the archive writes";
}

// A track plays live without a stored result; its Commit stores one, and the result it was
// taken from stays in place, so the frozen track is ready at once and plays it.
TEST (LoudnessARAEditorTask, ACommittedTrackIsReadyWithTheResultItWasCommittedFrom)
{
    // The plain host is used because the track needs an analysis and an optimisation of its own; a
    // result of the clip would not serve it.
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.track));
    ASSERT_FALSE (h.track->hasPersistentResult());

    // Each dispatch runs its task to the end before it returns, so the three steps can follow each
    // other without collecting anything. The order matters: each step works on the result of the
    // one before.
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.track, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.track, ARA_TARGET_TASK_OPTIMIZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.track, ARA_TARGET_TASK_COMMIT));

    EXPECT_EQ (h.track->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_TRUE (h.track->hasPersistentResult());
    EXPECT_TRUE (h.track->isReady());
    EXPECT_EQ (h.track->getAudioFile().getState(), AUDIO_FILE_STATE_LOADED);
    EXPECT_TRUE (h.track->isFrozenResultReady());
}

// The clip plays the source's first half: its Freeze gives the modification that half, not the
// whole source, so the stored result covers what the clip plays.
TEST (LoudnessARAEditorTask, AFrozenClipGivesItsModificationTheRangeItLoaded)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    // Half of the source is 24000 samples, so the whole would end at 48000. The loaded range is
    // checked first, since the stored range below has to equal it.
    ASSERT_EQ (h.clip->getLoadedRange(), LoudnessARATarget::SourceRange (0, 24000));

    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));

    EXPECT_EQ (h.modification->getPersistentSourceRange(), LoudnessARATarget::SourceRange (0, 24000));
    EXPECT_TRUE (h.modification->hasPersistentResult());
}

// An unfrozen clip plays its settings live again, though nothing changed since its Freeze: it is
// no longer shown frozen and loads its samples to play them.
TEST (LoudnessARAEditorTask, AnUnfrozenClipLoadsLiveThoughNothingChanged)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    // The stage change may start a load, and the clip is asked whether it is shown frozen only
    // after that has ended.
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    ASSERT_TRUE (h.clip->isShownFrozen());

    // Unfreezing changes what the clip reports at once, but its samples arrive through a load, so
    // the file is checked only after the second wait. The optimisation is kept, so the clip does
    // not have to be started again.
    h.processor.unfreezeARATarget (h.clip);
    EXPECT_FALSE (h.clip->isShownFrozen());
    EXPECT_FALSE (h.clip->isCommittedWithoutChange());
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    EXPECT_TRUE (h.clip->getAudioFile().isFileLoaded()) << "the clip holds its samples to play them live";
    EXPECT_TRUE (h.clip->getLoudness().isOptimized());
}

TEST (LoudnessARAEditorTask, ATrackWithoutClipsHasNoAudioToRead)
{
    AraTaskHost h;
    auto* empty = AraTestHost::target<LoudnessARARegionSequence> (h.host.createTrack ("empty", 1));

    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Having no audio is not a refusal: the call returns true and reports it through noAudio, with
    // both reader pointers null. A caller therefore has to look at that flag before it uses a
    // reader.
    ASSERT_TRUE (h.processor.canBeginARATargetTask (empty, true, source, reader));
    EXPECT_TRUE (source.noAudio);
    EXPECT_EQ (reader, nullptr);
    EXPECT_EQ (source.reader, nullptr);

    // The synchronous start goes on with the track's own file when there is nothing to read. That
    // file is closed, so the analysis fails and leaves both file and engine untouched.
    EXPECT_FALSE (h.processor.beginARATargetTaskNow (empty, true)) << "the track's own file holds no audio";
    EXPECT_EQ (empty->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_FALSE (empty->getLoudness().isAnalyzed());
}

// sourceRange says which of two ways the audio is read: straight from a range of the source, or
// through a track reader when the clip lies outside it.
struct ClipSourceCase
{
    const char* what;
    double start;
    double duration;
    bool sourceRange;
};

class LoudnessARATaskSource : public testing::TestWithParam<ClipSourceCase>
{
};

TEST_P (LoudnessARATaskSource, AClipBeyondItsSourceReadsThroughASingleClipTrackReader)
{
    const auto& c = GetParam();
    AraTaskHost h;
    auto* clip = AraTestHost::target<LoudnessARAPlaybackRegion> (
        h.host.createClip (h.modificationRef, h.host.createTrack ("other", 1), "other", c.start, c.duration));
    // Only this clip covers a range of the source.
    h.host.edit ([&] { h.host.destroyClip (h.clipRef); });

    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    ASSERT_TRUE (h.processor.canBeginARATargetTask (clip, true, source, reader));
    ASSERT_NE (reader, nullptr);
    // source.reader is a plain pointer to the object that reader owns, so reader has to live as
    // long as source is used.
    EXPECT_EQ (source.reader, reader.get());
    EXPECT_TRUE (source.storeSourceRange);
    EXPECT_TRUE (source.analyse);

    if (c.sourceRange)
    {
        EXPECT_NE (dynamic_cast<ARACommittedSourceReader*> (reader.get()), nullptr);
        // Seconds are turned into samples with the host's rate. At 48000 Hz a start of 0.25 s and
        // a length of 0.5 s give 12000 to 36000. The region is the same range here, since the clip
        // lies within its source.
        EXPECT_EQ (source.start, static_cast<juce::int64> (c.start * AraTaskHost::rate));
        EXPECT_EQ (source.end, static_cast<juce::int64> ((c.start + c.duration) * AraTaskHost::rate));
        EXPECT_EQ (source.regionStart, source.start);
        EXPECT_EQ (source.regionEnd, source.end);
    }
    else
    {
        // A clip that starts at 2.0 s has no samples in its source, so there is no source range to
        // name. The reader's own length is used from 0, and a region of 0 to 0 says that none
        // applies.
        EXPECT_NE (dynamic_cast<ARARegionSequenceReader*> (reader.get()), nullptr);
        EXPECT_EQ (source.start, 0);
        EXPECT_EQ (source.end, reader->lengthInSamples);
        EXPECT_EQ (source.regionStart, 0);
        EXPECT_EQ (source.regionEnd, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Ranges, LoudnessARATaskSource,
                          testing::Values (ClipSourceCase { "inside the source", 0.25, 0.5, true },
                                           ClipSourceCase { "beyond the source", 2.0, 0.5, false }),
                          NameFromDescription());

TEST (LoudnessARAEditorTask, CancellingARunningTaskCompletesItWithFalse)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);

    // The real analysis reads slowly, so that the cancel lands while it reads.
    h.host.setReadHook ([] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); });
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    // While a task runs, the Freeze toggle acts as its cancel button and does not begin a Freeze.
    h.processor.toggleARATargetFreeze (h.clip);
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    // The hook is taken out before the second half of the test, so later reads are not slowed
    // down.
    h.host.setReadHook ({});

    // A cancelled analysis leaves nothing half done: the engine does not count as analysed and the
    // file does not count as loaded.
    EXPECT_FALSE (h.clip->getLoudness().isAnalyzed());
    EXPECT_NE (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_LOADED);

    // The completion hears the false that the cancelled work answers.
    std::atomic<bool> returned { false };
    // The optional tells a completion that was not called from one that was called with false.
    std::optional<bool> completed;
    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &h.processor, nullptr,
                                                untilCancelled (*h.clip, returned),
                                                [&] (bool result) { completed = result; }));
    h.processor.toggleARATargetFreeze (h.clip);
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    EXPECT_TRUE (returned.load());
    ASSERT_TRUE (completed.has_value());
    EXPECT_FALSE (*completed);
}

// The work answers true even though it was stopped, and the completion receives true. A stop
// request alone does not turn the answer into false; that is left to the work itself.
TEST (LoudnessARAEditorTask, UnfreezeStopsJoinsAndCollectsTheRunningTask)
{
    AraTaskHost h;
    std::atomic<bool> returned { false };
    std::optional<bool> completed;

    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_COMMIT, &h.processor, nullptr,
                                                untilCancelled (*h.clip, returned, true),
                                                [&] (bool result) { completed = result; }));
    // Unlike the toggle, this call does not return before the thread has ended and the completion
    // has run, so everything below is checked without collecting.
    h.processor.unfreezeARATarget (h.clip);

    EXPECT_TRUE (returned.load()) << "the thread was joined";
    EXPECT_EQ (h.clip->getCurrentTask(), ARA_TARGET_TASK_COUNT) << "and the task collected";
    ASSERT_TRUE (completed.has_value());
    EXPECT_TRUE (*completed);
    EXPECT_FALSE (h.processor.isARATargetTaskRunning());
}

// inWork chooses when the change arrives: while the work runs, or after the work has returned but
// before the task is collected. The result must be dropped in both cases.
struct InvalidationCase
{
    const char* what;
    int bit;
    bool inWork;
};

class LoudnessARATaskInvalidation : public testing::TestWithParam<InvalidationCase>
{
};

TEST_P (LoudnessARATaskInvalidation, AResultMadeWhileTheInputChangedCountsAsFalse)
{
    const auto& c = GetParam();
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);

    std::optional<bool> worked;
    std::optional<bool> completed;
    auto work = [&]
    {
        ARATargetTaskSource none;
        if (c.inWork)
            h.clip->deferIfTaskRunning (c.bit);
        worked = h.processor.runARATargetTaskOfKind (h.clip, ARA_TARGET_TASK_OPTIMIZE, none);
        // In the late case the work reports success whatever happened, so a false completion can
        // come only from the change noticed at collection.
        return c.inWork ? *worked : true;
    };

    // The work and the completion refer to locals of this test, so the task has to be collected
    // before the test leaves its scope.
    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &h.processor, nullptr, work,
                                                [&] (bool result) { completed = result; }));
    ASSERT_TRUE (AraTaskHost::waitForWork (*h.clip));
    if (! c.inWork)
        EXPECT_TRUE (h.clip->deferIfTaskRunning (c.bit)) << "the uncollected task still counts as running";

    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    ASSERT_TRUE (worked.has_value());
    // A change noted before the optimisation makes the work itself answer false. One that arrives
    // afterwards leaves its answer true, and only the completion turns it down.
    EXPECT_EQ (*worked, ! c.inWork) << "the work's own answer";
    ASSERT_TRUE (completed.has_value());
    EXPECT_FALSE (*completed);
}

INSTANTIATE_TEST_SUITE_P (Bits, LoudnessARATaskInvalidation,
                          testing::Values (InvalidationCase { "modification state in the work", 1, true },
                                           InvalidationCase { "input change in the work", 4, true },
                                           InvalidationCase { "modification state at collection", 1, false },
                                           InvalidationCase { "input change at collection", 4, false }),
                          NameFromDescription());

TEST (LoudnessARAEditorTask, AnInputChangeDuringATaskWaitsForItAndSpoilsItsResult)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    std::atomic<bool> returned { false };
    std::optional<bool> completed;

    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &h.processor, nullptr,
                                                untilCancelled (*h.clip, returned, true),
                                                [&] (bool result) { completed = result; }));
    // The input change arrives during the task and must not close the file under the running work.
    // It is noted, and the file stays loaded until the task is over.
    h.clip->inputChanged();
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_LOADED) << "deferred while the task runs";

    h.clip->requestTaskCancel();
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    ASSERT_TRUE (completed.has_value());
    // The work answered true, so this false comes from the input change alone. A cancelled task
    // without such a change would pass its true on.
    EXPECT_FALSE (*completed);

    // The deferred change runs once the task is collected.
    h.clip->handleUpdateNowIfNeeded();
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
}

struct ThrownCase
{
    const char* what;
    // The work runs on the task's thread, where an exception that got out would end the whole
    // process. The task therefore has to catch it and turn it into a false completion.
    std::function<bool()> work;
};

class LoudnessARATaskThrow : public testing::TestWithParam<ThrownCase>
{
};

TEST_P (LoudnessARATaskThrow, WorkThatThrowsUnloadsTheTargetAndCompletesWithFalse)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    std::optional<bool> completed;

    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &h.processor, nullptr, GetParam().work,
                                                [&] (bool result) { completed = result; }));
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));

    ASSERT_TRUE (completed.has_value());
    EXPECT_FALSE (*completed);
    // The target is unloaded after a throw, so nothing that the interrupted work may have left
    // behind in its file is played.
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_FALSE (h.processor.isARATargetTaskRunning());
}

// The int is not derived from std::exception, so only a handler for everything catches it. The
// lambdas state their return type because a body that just throws would be deduced as void and
// would not fit a function returning bool.
INSTANTIATE_TEST_SUITE_P (Exceptions, LoudnessARATaskThrow,
                          testing::Values (ThrownCase { "bad alloc", []() -> bool { throw std::bad_alloc(); } },
                                           ThrownCase { "runtime error", []() -> bool { throw std::runtime_error ("x"); } },
                                           ThrownCase { "not an exception class", []() -> bool { throw 42; } }),
                          NameFromDescription());

TEST (LoudnessARAEditorTask, TheReferenceLoadChecksTheEngineStateAtItsStartAndInItsWork)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    const ScopedTempFolder folder ("ara-reference");
    const auto reference = folder.file ("reference.wav");
    ASSERT_TRUE (TestWavFiles::write (reference, TestWavFiles::sineFile (2, 48000, 48000, 0.25, 440.0, 16, false)));
    auto& engine = h.source->getLoudness();

    // The first check happens at the start: without an analysis no task is begun, so there is
    // nothing to collect here.
    EXPECT_FALSE (h.processor.beginARATargetReferenceLoad (h.source, reference.getFullPathName()))
        << "a source that was never analysed";

    ASSERT_TRUE (h.processor.beginARATargetTaskNow (h.source, true));
    ASSERT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    {
        // The work waits for the engine lock; meanwhile the engine leaves the analysed states.
        const std::shared_lock<std::shared_mutex> rendering (h.source->getEngineLock());
        ASSERT_TRUE (h.processor.beginARATargetReferenceLoad (h.source, reference.getFullPathName()));
        engine.setIdle();
    }
    // Collected only after the scope has released the lock, because the work could not finish
    // while it was held.
    ASSERT_TRUE (AraTaskHost::collect (*h.source));
    EXPECT_TRUE (engine.getReference().referenceName.isEmpty());

    // setIdle() discarded the analysed state, so the source has to be analysed again before a
    // reference load is accepted.
    ASSERT_TRUE (h.processor.beginARATargetTaskNow (h.source, true));
    ASSERT_TRUE (h.processor.beginARATargetReferenceLoad (h.source, reference.getFullPathName()));
    ASSERT_TRUE (AraTaskHost::collect (*h.source));
    EXPECT_FALSE (engine.getReference().referenceName.isEmpty()) << "installed on completion";
}

TEST (LoudnessARAEditorTask, TheSynchronousAnalysisOffTheMessageThreadReportsIntoTheTarget)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));

    bool analysed = false;
    // The analysis runs on a thread that is not the message thread. The plain bool needs no
    // atomic, as it is read only after the join.
    std::thread worker ([&] { analysed = h.processor.beginARATargetTaskNow (h.source, true); });
    worker.join();

    EXPECT_TRUE (analysed);
    EXPECT_EQ (h.source->getTaskStatus().status, "analyzing loudness ...");
    EXPECT_EQ (h.source->getCurrentTask(), ARA_TARGET_TASK_COUNT) << "no task of the thread";
    // The receiver is lent to the file for the length of the call. Left in place, it would point
    // at something that no longer belongs to a running job.
    EXPECT_EQ (h.source->getAudioFile().progressReceiver, nullptr) << "the triple is given back";
}

//==================================================================================================
// The processor's synchronous dispatch

TEST (LoudnessARAEditorTask, DispatchRunsTheFirstThreeKindsAndRefusesTheOthers)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);

    // One value below the valid kinds and two above them. Each has to be refused before anything
    // on the target changes, so the stage is checked as well.
    for (const int kind : { -1, 3, 4 })
    {
        EXPECT_FALSE (h.processor.dispatchARATargetTask (h.clip, kind)) << kind;
        EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_NONE) << kind;
    }
    EXPECT_FALSE (h.processor.dispatchARATargetTask (nullptr, 0));

    // Its jobs report through the file's receiver, in order.
    juce::StringArray statuses;
    // The four callbacks answer that nothing is cancelled, ignore the progress, collect each
    // status text once and leave the last one empty. Repeated texts are dropped, so an index marks
    // the first time a status was seen.
    const PluginProgressWindow::Receiver recording { [] { return false; }, [] (double) {},
                                                     [&] (const juce::String& status) { statuses.addIfNotAlreadyThere (status); },
                                                     {} };
    // The file keeps a plain pointer to the local receiver, so it is reset below before the
    // receiver goes out of scope.
    h.clip->getAudioFile().progressReceiver = &recording;

    EXPECT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    EXPECT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE));
    EXPECT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    h.clip->getAudioFile().progressReceiver = nullptr;

    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    const juce::StringArray expected { "reading audio samples ...", "analyzing loudness ...", "optimizing loudness ...",
                                       "rendering frozen audio ..." };
    // Starting at -1 lets the first status stand at index 0. A status that was not reported gives
    // -1 from indexOf, which is not greater than the previous position, so this one comparison
    // covers both absence and wrong order. Other texts may lie in between.
    int at = -1;
    for (const auto& status : expected)
    {
        const int found = statuses.indexOf (status);
        EXPECT_GT (found, at) << status << " in " << statuses.joinIntoString (" | ");
        at = found;
    }
}

TEST (LoudnessARAEditorTask, SettingsThatDiscardAResultStopTheTaskAndUnloadTheClip)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    std::atomic<bool> returned { false };
    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &h.processor, nullptr,
                                                untilCancelled (*h.clip, returned), [] (bool) {}));

    bool unloadedWhenApplied = false;
    // The action has to run after the task was stopped and the file closed, so that the new
    // settings do not meet a result made with the old ones. The state is taken inside the action
    // because it is what holds at that moment that counts.
    h.processor.applySettingsToARATarget (h.clip, [&]
                                          { unloadedWhenApplied = h.clip->getAudioFile().getState() == AUDIO_FILE_STATE_CLOSED; });

    EXPECT_TRUE (returned.load());
    EXPECT_EQ (h.clip->getCurrentTask(), ARA_TARGET_TASK_COUNT);
    EXPECT_TRUE (unloadedWhenApplied);
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "with its new settings it plays its source until a Start";
    EXPECT_FALSE (h.clip->getLoudness().isOptimized());

    // Without a target the action must not run at all; if it did, the FAIL inside it would report
    // it.
    h.processor.applySettingsToARATarget (nullptr, [] { FAIL() << "no target, no action"; });
}

TEST (LoudnessARAEditorTask, AStopWithoutSettingsClosesTheTargetsAnalysisBeforeItLoadsAgain)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);

    // The stop closes what the clip loaded; the reload that follows may run at once.
    struct ClosedSeen : LoudnessListener
    {
        // The listener looks at the file at the moment the engine reports a change. Checking after
        // the call would not be enough, since the reload may already have opened the file again.
        explicit ClosedSeen (LoudnessARATarget& t) : target (t) {}
        void analysisChanged() override
        {
            if (target.getAudioFile().getState() == AUDIO_FILE_STATE_CLOSED)
                seen = true;
        }
        LoudnessARATarget& target;
        std::atomic<bool> seen { false };
    } closed (*h.clip);
    h.clip->getLoudness().addListener (&closed);

    h.processor.applySettingsToARATarget (h.clip);

    EXPECT_TRUE (closed.seen.load());
    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    // The load is waited for before the listener is removed, so no report from it is under way
    // when the local object is destroyed.
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    h.clip->getLoudness().removeListener (&closed);
}

TEST (LoudnessARAEditorTask, UndoOptimizationKeepsTheAnalysisAndLeavesTheFreeze)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    ASSERT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    ASSERT_TRUE (h.modification->hasPersistentResult());

    // The undo goes back one stage only: the engine returns to analysed, so a new optimisation
    // needs no new analysis. The Freeze and the result stored in the modification are dropped with
    // it, as both were made from the optimisation.
    h.processor.undoARAOptimization (h.clip);

    EXPECT_EQ (h.clip->getLoudness().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    EXPECT_FALSE (h.clip->isARATargetStarted()) << "it plays its input";
    EXPECT_FALSE (h.modification->hasPersistentResult()) << "nothing of the undone result is kept for the archive";

    h.processor.undoARAOptimization (nullptr);
}

TEST (LoudnessARAEditorTask, AProcessorThatGoesTakesItsTaskAndItsCompletionWithIt)
{
    AraTaskHost h;
    // A second processor serves as the owner of the task, so it can let go of the clip while the
    // host's own processor stays as it is.
    LoudnessAudioProcessor other ("ZELTest");
    std::atomic<bool> returned { false };
    bool completed = false;

    ASSERT_TRUE (h.clip->startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &other, nullptr,
                                                untilCancelled (*h.clip, returned), [&] (bool) { completed = true; }));
    // The release has to stop the thread and wait for it, because the work may use the processor
    // until it ends.
    h.clip->releaseProcessor (&other);
    EXPECT_TRUE (returned.load()) << "its task was stopped and joined";
    EXPECT_EQ (h.clip->getCurrentTask(), ARA_TARGET_TASK_COUNT) << "no task runs once its processor let go";

    // There is still something to collect after the release, but the completion has been dropped.
    // completed stays false because the callback was not called, not because it received false.
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    EXPECT_FALSE (completed) << "a completion would call into the processor that went";
    EXPECT_EQ (h.clip->getTaskProcessor(), nullptr);
}

// A reference chosen for the engine of the target the processor is bound to is read by the
// target's reference task (under its task scope, so after the renders let go of the engine
// lock), can be cancelled like any task, and is installed when the task completes: nothing is
// read on the chooser's own thread.
TEST (LoudnessARAEditorTask, AReferenceChosenForTheBoundTargetIsLoadedByItsTask)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    auto& engine = h.clip->getLoudness();
    ASSERT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    const ScopedTempFolder folder ("ara-chosen-reference");
    const auto reference = folder.file ("reference.wav");
    ASSERT_TRUE (TestWavFiles::write (reference, TestWavFiles::sineFile (2, 48000, 48000, 0.25, 440.0, 16, false)));

    // The cancelled round comes first, since a completed one installs the reference and the engine
    // would no longer be without one at the start of the next round.
    for (const bool cancel : { true, false })
    {
        SCOPED_TRACE (cancel ? "cancelled" : "completed");
        {
            // Holding the engine lock keeps the task waiting, so the checks below see it running
            // for certain, and the cancel arrives before it has read anything.
            const std::shared_lock<std::shared_mutex> rendering (h.clip->getEngineLock());
            EXPECT_TRUE (engine.referenceFileChosen (reference));
            EXPECT_TRUE (h.processor.isARATargetTaskRunning());
            EXPECT_EQ (h.clip->getTaskStatus().task, ARA_TARGET_TASK_LOAD_REFERENCE);
            EXPECT_TRUE (engine.getReference().referenceName.isEmpty()) << "read by the task only";

            if (cancel)
                h.clip->requestTaskCancel();
        }

        // The lock was released with the inner scope. Collecting while it was held would wait for
        // work that could not go on.
        ASSERT_TRUE (AraTaskHost::collect (*h.clip));
        EXPECT_EQ (engine.getReference().referenceName, cancel ? juce::String() : juce::String ("reference.wav"));
    }
}

// Bound to a document, the processor reads a reference only for its bound target: a reference
// chosen for the engine of a target it is not bound to is read by nothing, neither there nor by a
// task.
TEST (LoudnessARAEditorTask, AReferenceChosenForATargetThatIsNotTheBoundOneReadsNothing)
{
    AraTaskHost h;
    // Confirms the starting point: nothing was selected, so the processor has no bound target,
    // although it belongs to the document.
    ASSERT_EQ (h.processor.getARATargetAttached(), nullptr);
    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.processor.beginARATargetTaskNow (h.source, true));
    auto& engine = h.source->getLoudness();
    ASSERT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    const ScopedTempFolder folder ("ara-unbound-reference");
    const auto reference = folder.file ("reference.wav");
    ASSERT_TRUE (TestWavFiles::write (reference, TestWavFiles::sineFile (2, 48000, 48000, 0.25, 440.0, 16, false)));

    // A read, were there one, would report here rather than open a window.
    const PluginProgressWindow::Receiver quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {}, {} };
    // The engine is in the analysed state, in which the bound target's engine accepts a reference,
    // so the refusal is due to the binding alone.
    EXPECT_FALSE (engine.referenceFileChosen (reference, &quiet));
    EXPECT_FALSE (h.processor.isARATargetTaskRunning());
    EXPECT_TRUE (engine.getReference().referenceName.isEmpty());
}

// A host that releases the processor's playback resources while a task the processor began
// still runs: the task works through the renderer's playback state, so it stops with it.
TEST (LoudnessARAEditorTask, ReleasingTheProcessorsRendererStopsTheTaskItBegan)
{
    AraRenderRig rig;
    rig.addClip (0.0, 1.0, 0.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());

    auto& clip = *rig.clip (0);
    std::atomic<bool> returned { false };
    std::optional<bool> completed;
    ASSERT_TRUE (clip.startEditorTaskThread (ARA_TARGET_TASK_OPTIMIZE, &rig.processor, nullptr,
                                             untilCancelled (clip, returned),
                                             [&] (bool result) { completed = result; }));

    // Releases the renderer's resources while the task is running. The call has to wait for the
    // work to end before the playback state it uses is given up.
    rig.processor.releaseResources();
    EXPECT_TRUE (returned.load()) << "the release stopped and joined the task before it returned";

    ASSERT_TRUE (AraTaskHost::collect (clip));
    ASSERT_TRUE (completed.has_value());
    // The completion is still called here, with false, because the processor lives on. It is
    // dropped only when the processor itself lets go of the target.
    EXPECT_FALSE (*completed) << "the stopped task completes as cancelled";
    EXPECT_FALSE (rig.processor.isARATargetTaskRunning());
}

// Closing the file of the frozen clip the processor shows lets go of the loaded result only: the
// Freeze holds, the next render loads the frozen result again and plays it, and the archive still
// stores the clip frozen.
TEST (LoudnessARAEditorTask, ClosingAFrozenClipsFileKeepsItsFreeze)
{
    AraRenderRig rig;
    auto* clip = rig.freezeOneClip();
    ASSERT_NE (clip, nullptr);

    const juce::int64 start = 12000;
    juce::AudioBuffer<float> frozen (2, AraRenderRig::blockSize);
    ASSERT_TRUE (rig.render (frozen, start, false));
    // Makes sure that the frozen block is not silent; otherwise the comparison at the end would
    // hold for two empty blocks.
    ASSERT_GT (frozen.getMagnitude (0, frozen.getNumSamples()), 0.0f);

    // Closing acts on the target the processor is bound to, so the clip is bound for the call and
    // unbound again before the next render.
    rig.processor.bindARATarget (clip);
    rig.processor.closeCurrentAudioFile();
    rig.processor.bindARATarget (nullptr);
    EXPECT_EQ (clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    // The archive entry is checked apart from the clip's stage, because it is what gets stored
    // with the document and could lose the Freeze by itself.
    EXPECT_EQ (rig.modification()->getArchiveEntry().states.stage, ARA_TARGET_STAGE_COMMITTED);

    juce::AudioBuffer<float> reloaded (2, AraRenderRig::blockSize);
    ASSERT_TRUE (rig.render (reloaded, start, false));
    EXPECT_TRUE (clip->isShownFrozen());
    // The samples are compared for exact equality, since the same stored result is played from the
    // same position. The ASSERT stops at the first difference instead of reporting every sample.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reloaded.getNumSamples(); ++i)
            ASSERT_EQ (reloaded.getSample (c, i), frozen.getSample (c, i)) << "channel " << c << ", sample " << i;
}

// A Freeze whose work ended before the close completes at the close: the clip is frozen and no
// task is left behind for a later update to finish.
TEST (LoudnessARAEditorTask, TheCloseCompletesAFreezeWhoseWorkEnded)
{
    OptimisedClip h;
    ASSERT_TRUE (h.loaded);
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    // The work has ended but its task is not collected, so the clip is not yet rid of the task
    // when the close begins.
    ASSERT_TRUE (AraTaskHost::waitForWork (*h.clip));

    h.processor.bindARATarget (h.clip);
    // The close finishes the task before it closes the file. In the other order the Freeze would
    // complete on a target whose result had already been unloaded.
    h.processor.closeCurrentAudioFile();

    EXPECT_EQ (h.clip->getCurrentTask(), ARA_TARGET_TASK_COUNT);
    EXPECT_FALSE (h.processor.isARATargetTaskRunning());
    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_EQ (h.modification->getPersistentState().stage, ARA_TARGET_STAGE_COMMITTED);
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    // Unbinds the clip before the fixture is destroyed, so the processor does not hold it as its
    // target during the teardown.
    h.processor.bindARATarget (nullptr);
}
