// "Frozen source whose load fails, cannot start, or is stopped": a frozen source whose reload the
// host's failed reads break falls back to its live settings with no load left running; one whose
// load could not take its lock at first, or whose loaded state a withdrawal of samples access
// took, loads again by itself and renders as before.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetTestAccess.h"

#include <mutex>
#include <sstream>

void LoudnessARATest::runARAStalledLoadTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    {
        auto clip = openARATestSession ("Failed Frozen Load", "failed-frozen-load");
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        auto* source = clip.audioSourceTarget;
        startARATargetWhenReady (clip.processor, source);
        commitARATargetWhenReady (clip.processor, source);
        startARATargetWhenReady (clip.processor, clip.playbackRegionTarget);

        clip.audioSourceHost.failReads.store (true);
        const ARATestCleanup readsAgain ([&] { clip.audioSourceHost.failReads.store (false); });
        runOnMessageThreadWithin ([source] { source->inputChanged(); }, "the host's content change");
        const bool settled = waitForARACondition (
            [&]
            {
                return ! clip.audioModificationTarget->isLoading() && ! source->isLoading() && ! clip.playbackRegionTarget->isLoading()
                       && ! clip.regionSequenceTarget->isLoading();
            });
        clip.audioSourceHost.failReads.store (false);
        const auto stage = source->getARATargetStage();
        std::ostringstream text;
        text << "frozen source whose host fails its reads, under a started clip: settled=" << settled
             << ", sourceStage=" << static_cast<int> (stage);
        ARA_TEST_EXPECT (settled && stage == ARA_TARGET_STAGE_NONE, text.str());
    }

    auto clip = openARATestSession ("Stalled Frozen Load", "stalled-frozen-load");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    commitARATargetWhenReady (clip.processor, audioSourceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    const auto baseline = renderARAClipTarget (clip, audioSourceTarget);

    runOnMessageThreadWithin ([audioSourceTarget] { audioSourceTarget->unloadTarget(); }, "the source's content change");
    // The start must not wait for the lock it cannot have: bounded, so that one that does fails
    // here instead of holding up the message thread for every test.
    runWhileARATargetLoadingLocked (audioSourceTarget,
                                    [&] { runOnMessageThreadWithin ([audioSourceTarget] { audioSourceTarget->restartLoading(); },
                                                                    "start loading while the loading lock is held"); });
    {
        const bool loaded = waitUntilARATargetsReady ({ audioSourceTarget });
        std::ostringstream text;
        text << "frozen source whose load could not start: loaded=" << loaded << ", commitCurrent=" << audioSourceTarget->isCommitCurrent();
        ARA_TEST_EXPECT (loaded && audioSourceTarget->isCommitCurrent(), text.str());
        expectRenderMatches (renderARAClipTarget (clip, audioSourceTarget), 0, baseline, clip.sampleCount,
                             "AudioSource frozen render after a load that could not start at first");
    }

    clip.document.setSamplesAccess (false);
    LoudnessARATargetTestAccess::setLoaded (*audioSourceTarget, false);
    clip.document.setSamplesAccess (true);
    const bool resumed = waitUntilARATargetsReady ({ audioSourceTarget });
    std::ostringstream text;
    text << "frozen source whose render a withdrawal of sample access stopped: resumed=" << resumed
         << ", commitCurrent=" << audioSourceTarget->isCommitCurrent();
    ARA_TEST_EXPECT (resumed && audioSourceTarget->isCommitCurrent(), text.str());
    expectRenderMatches (renderARAClipTarget (clip, audioSourceTarget), 0, baseline, clip.sampleCount,
                         "AudioSource frozen render after sample access returned");
}
