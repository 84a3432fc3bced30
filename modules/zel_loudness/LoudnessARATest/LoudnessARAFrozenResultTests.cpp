// "Frozen clip result held once" and "Frozen clip playback during a save": a frozen clip's render
// is held once, by its modification, through a save and reopen, a new view and a second Freeze;
// and a frozen clip plays on while a save is held inside its modification's record. "Frozen clip
// whose load starts as its modification takes the result": the modification takes over the
// clip's samples only while no load of the clip can refill them; with the clip's loading lock
// held, as a load that starts holds it, the modification loads the result itself.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>

namespace
{
// One reading of what a target holds, in bytes. The tests check input and render; timeline is only
// printed, to help explain a failure.
struct MemoryFigures
{
    std::int64_t input = 0;
    std::int64_t render = 0;
    std::size_t timeline = 0;

    std::string text() const
    {
        std::ostringstream out;
        out << "input=" << input << " render=" << render << " timeline=" << timeline;
        return out.str();
    }
};

// Takes the figures from the target's file and engine. The file is read without a lock here, so
// callers first wait until the target is ready.
MemoryFigures memoryOf (LoudnessARATarget& target)
{
    MemoryFigures figures;
    auto& file = target.getAudioFile();
    // The cast comes first, so the product is worked out from left to right in signed 64 bits and
    // can't overflow an int. Two channels of 48000 samples give 4 * 2 * 48000 = 384000 bytes, to
    // which the parts are added.
    figures.input = static_cast<std::int64_t> (sizeof (float)) * file.samples.getNumChannels() * file.samples.getNumSamples()
                    + file.parts.getMemoryUsage (false);
    // Kept apart from input so that a test can require one to be zero while the other is not.
    figures.render = file.getMemoryUsage();
    auto& engine = target.getLoudness();
    // A lock_guard takes the shared_mutex exclusively, so no reader or writer that uses this mutex
    // is in the timeline while its size is read.
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    figures.timeline = engine.getTimeline().getStorageBytes();
    return figures;
}
} // namespace

// Follows one clip through Freeze, save and reopen, being shown, Unfreeze and a second Freeze. The
// live render is the reference for the first frozen one, which is then the reference for each
// later render, so a change in sound at any stage is caught along with a second copy in memory.
void LoudnessARATest::runARAFrozenResultMemoryTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Frozen Result Memory", "frozen-result-memory");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    // These pointers are used again after clip.reopen(), so the test relies on the reopened
    // document keeping the same target objects.
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;

    // The figures are taken once, so the message prints the same values that were checked. An
    // input of zero with a render above zero means that the modification keeps the result but not
    // the samples it was made from.
    const auto expectModificationHoldsRender = [&] (const std::string& moment)
    {
        const auto figures = memoryOf (*audioModificationTarget);
        ARA_TEST_EXPECT (figures.input == 0 && figures.render > 0 && audioModificationTarget->isCommitCurrent(),
                         "AudioModification " + moment + " holds only its render: " + figures.text());
    };
    // The region must hold neither samples nor a render, with its file closed, and yet be
    // analyzed: its view needs the analysis even when the audio belongs to the modification.
    const auto expectRegionShowsFrozen = [&] (const std::string& moment)
    {
        const auto figures = memoryOf (*playbackRegionTarget);
        ARA_TEST_EXPECT (playbackRegionTarget->isShownFrozen() && playbackRegionTarget->isFrozenResultReady()
                             && playbackRegionTarget->getAudioFile().isFileClosed() && figures.input == 0 && figures.render == 0
                             && playbackRegionTarget->getLoudness().isAnalyzed(),
                         "PlaybackRegion " + moment + " shows its frozen view without audio of its own: " + figures.text());
    };

    ARAStateChangeCounter stateChanges;
    clip.processor.addListener (&stateChanges);
    // Declared after the counter, so the listener is removed before the counter is destroyed.
    const ARATestCleanup stopCounting ([&] { clip.processor.removeListener (&stateChanges); });

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    const auto live = renderARAClipTarget (clip, playbackRegionTarget);
    // Read after the live start and render, so that their state changes don't count towards the
    // Freeze. The later check asks only for more than this, not for an exact number.
    const int stateChangesBeforeFreeze = stateChanges.count.load();
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    // A Freeze is over for this test only when both targets are ready, as the checks below look at
    // the region and the modification.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                     "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");
    ARA_TEST_EXPECT (stateChanges.count.load() > stateChangesBeforeFreeze, "stateChanges.count > stateChangesBeforeFreeze");

    expectModificationHoldsRender ("after Freeze");
    expectRegionShowsFrozen ("after Freeze");
    const auto frozen = renderARAClipTarget (clip, playbackRegionTarget);
    expectRenderMatches (frozen, 0, live, clip.sampleCount, "PlaybackRegion frozen versus live");

    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    // The region is left out of this wait because nothing has shown the clip yet. The render below
    // therefore tests that the frozen result plays from the reopened document before the region
    // has been updated.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, audioModificationTarget }),
                     "waitUntilARATargetsReady({ clip.audioSourceTarget, audioModificationTarget })");
    expectModificationHoldsRender ("after reopen");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, frozen, clip.sampleCount,
                         "PlaybackRegion after reopen versus before");

    // Shows the clip again after the reopen. The modification is checked once more afterwards,
    // since this is a point where a second copy of the render could appear.
    runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    expectRegionShowsFrozen ("shown after reopen");
    expectModificationHoldsRender ("with the clip shown after reopen");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, frozen, clip.sampleCount,
                         "PlaybackRegion shown after reopen versus before");

    runOnMessageThreadWithin ([&] { clip.processor.unfreezeARATarget (playbackRegionTarget); }, "unfreezeARATarget");
    // Checked before the wait: the frozen view must be gone as soon as the call returns, not only
    // when the live audio is ready.
    ARA_TEST_EXPECT (! playbackRegionTarget->isShownFrozen(), "!playbackRegionTarget->isShownFrozen()");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    // The states are compared by order, so any state past loading will do. The commit must no
    // longer be current, or the matching render below could still come from the frozen result.
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().getState() > AUDIO_FILE_STATE_LOADING && ! playbackRegionTarget->isCommitCurrent(),
                     "PlaybackRegion plays live after Unfreeze: " + memoryOf (*playbackRegionTarget).text());
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, frozen, clip.sampleCount,
                         "PlaybackRegion unfrozen versus frozen");

    // The second Freeze starts from a region that holds live audio again, so it has to give that
    // audio up once more.
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                     "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");
    expectModificationHoldsRender ("after Freeze again");
    expectRegionShowsFrozen ("after Freeze again");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, frozen, clip.sampleCount,
                         "PlaybackRegion frozen again versus before");
}

// Takes a reference render without a save, repeats it from inside the save through the archive's
// write observer, then reopens that same archive to show that the record written around the render
// is still complete.
void LoudnessARATest::runARASaveDuringPlaybackTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Save During Playback", "save-during-playback");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, clip.audioModificationTarget }),
                     "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");
    const auto reference = renderARAClipTarget (clip, playbackRegionTarget);

    // The save is held from its first write after the modification's ID (inside the
    // modification's record) until a render of the clip on another thread has ended. The render
    // thread is joined before the clip goes, whichever way the body ends.
    bool idSeen = false;
    bool heldResult = false;
    std::atomic<bool> rendered { false };
    // Filled by the render thread without a lock, so it is read only after finish() has joined
    // that thread. The atomic flag tells the saving thread that the render is done.
    juce::AudioBuffer<float> duringSave;
    std::unique_ptr<ARATestThread> renderThread;
    LoudnessARATestArchive archive;
    archive.writeObserver = [&] (const std::uint8_t* data, std::size_t length)
    {
        // The write that matches the ID only sets the flag; the next one starts the render. With
        // writes of 4 bytes, the ID and 8 bytes, the first fails on length, the second sets idSeen
        // and the third is held. Comparing lengths first keeps memcmp() within the data.
        if (! idSeen)
        {
            const auto& id = clip.modificationPersistentID;
            idSeen = length == id.size() && std::memcmp (data, id.data(), length) == 0;
            return;
        }
        // Once the render has been started, later writes pass straight through, so the save is
        // held only once.
        if (renderThread != nullptr)
            return;
        renderThread = std::make_unique<ARATestThread> ([&]
                                                        {
                                                            // The buffer is assigned before the flag is set, so
                                                            // a true flag means that the whole render is
                                                            // finished.
                                                            duringSave = renderARAClipTarget (clip, playbackRegionTarget);
                                                            rendered.exchange (true);
                                                        });
        // Blocks the thread that writes the archive. If playback had to wait for the save, the
        // condition would not come true in time, the save would go on, and heldResult would stay
        // false.
        heldResult = waitForARACondition ([&] { return rendered.load(); });
    };

    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    // Shows that the observer really caught a write after the ID; without this the test could not
    // claim that the render ran during the save.
    const bool saveHeld = renderThread != nullptr;
    ARA_TEST_EXPECT (saveHeld, "saveHeld");
    renderThread->finish();
    ARA_TEST_EXPECT (heldResult, "PlaybackRegion frozen playback renders while a save writes its modification's state");
    expectRenderMatches (duringSave, 0, reference, clip.sampleCount, "PlaybackRegion frozen playback during a save versus without one");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.audioModificationTarget }),
                     "waitUntilARATargetsReady({ clip.audioSourceTarget, clip.audioModificationTarget })");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, reference, clip.sampleCount,
                         "PlaybackRegion after reopening the save made during playback versus before");
}

// Freezes the clip while its loading lock is held, then lets go and waits for the modification to
// finish by its own load. Both halves matter: no takeover under the lock, and the same sound in
// the end.
void LoudnessARATest::runARAFreezeBesideClipLoadTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Freeze Beside Clip Load", "freeze-beside-clip-load");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    const auto live = renderARAClipTarget (clip, playbackRegionTarget);

    bool readyAtFreeze = false;
    // Minus one can't be a count, so it shows in the message if the locked callback never ran. The
    // number is reported but not checked.
    int loadedFromSourceAtFreeze = -1;
    // Restarted after the clip's own start, so that its source reads are not counted as the
    // Freeze's.
    clip.audioSourceHost.restartReaderCounts();
    runWhileARATargetLoadingLocked (playbackRegionTarget,
                                    [&]
                                    {
                                        commitARATargetWhenReady (clip.processor, playbackRegionTarget);
                                        // Read while the loading lock is still held. After its
                                        // release the modification could become ready through its
                                        // own load, and the answer would no longer tell the two
                                        // ways apart.
                                        readyAtFreeze = audioModificationTarget->hasReadyMark() && ! audioModificationTarget->isLoading();
                                        loadedFromSourceAtFreeze = clip.audioSourceHost.readPassCount.load();
                                    });
    std::ostringstream text;
    text << "the Freeze's end beside a clip load takes no copy of the clip's samples: modification ready at once=" << readyAtFreeze
         << ", source passes read so far=" << loadedFromSourceAtFreeze;
    ARA_TEST_EXPECT (! readyAtFreeze, text.str());

    // The lock is free again, so both targets can now finish.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                     "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");
    ARA_TEST_EXPECT (audioModificationTarget->isCommitCurrent(), "audioModificationTarget->isCommitCurrent()");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, live, clip.sampleCount,
                         "PlaybackRegion frozen by its modification's own load versus live");
}
