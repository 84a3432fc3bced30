// "Undo optimization and Close analysis save and reopen": the two ways of taking an optimisation
// back leave the target playing its source, and a document saved after either reopens that way.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>

// Each step is judged by rendering: one source render is the reference, and each of the three
// targets is optimised, undone, closed and reopened against it. The archive saved after Close is
// reopened last, so the next target starts from a document saved with this one closed.
void LoudnessARATest::runARAUndoPersistenceTest()
{
    // One run of the body at a time in the process; a second caller waits. The lock is declared
    // before the clip, so it is released only after the clip has been destroyed.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Undo Persistence", "undo-persistence");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    // The source keeps its samples in memory and its engine idle.
    const auto expectSourceCached = [&] (const std::string& label)
    {
        juce::AudioBuffer<float> probe (clip.layoutChannelCount, 1024);
        const bool cached = audioSourceTarget->getAudioFile().readIntoBuffer (probe, 0, 1024);
        const int state = audioSourceTarget->getLoudness().getOptimizationState();
        std::ostringstream text;
        text << label << ": cached=" << cached << ", state=" << state;
        ARA_TEST_EXPECT (cached && state == 0, text.str());
    };

    expectSourceCached ("AudioSource caches its samples");
    // Taken before anything is optimised, since the later comparisons use it as the untouched
    // sound.
    const auto sourceRender = renderARAClipTarget (clip, audioSourceTarget);

    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto& engine = target->getLoudness();
        const std::string label = araTargetLabels[targetIndex];

        ARA_TEST_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                         "waitForARACondition([&] { return target->isReadyToLoad(); })");
        // The target goes through a commit and an unfreeze before the undo is tried, so the undo
        // has to clear a result that was once committed, not just a fresh optimisation.
        optimizeARATarget (clip.processor, target);
        runOnMessageThreadWithin ([&] { clip.processor.markARATargetStateChanged (target); }, "markARATargetStateChanged");
        commitARATarget (clip.processor, target);
        runOnMessageThreadWithin ([&] { clip.processor.unfreezeARATarget (target); }, "unfreezeARATarget");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        // The level change after the commit has to leave a new commit pending, so the undo below
        // also meets an edit that has not been committed.
        adjustARATargetLevel (&engine, 6.0f);
        ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");

        // Kept for the whole pass. It first proves that the optimisation is audible, without which
        // a later match with the source would show nothing, and it is compared again after each
        // reopening.
        const auto optimizedRender = renderARAClipTarget (clip, target);
        expectRenderDiffers (optimizedRender, 0, sourceRender, clip.sampleCount, label + " optimization versus source audio", 0.01f);

        undoARAOptimization (clip.processor, target);
        {
            // Undo is expected to stop at state 3, while Close further down has to go back to 0.
            // That difference is what tells the two ways apart, since both render like the source.
            const int state = engine.getOptimizationState();
            const int stage = target->getARATargetStage();
            std::ostringstream text;
            text << label << " Undo optimization keeps only the analysis: state=" << state << ", stage=" << stage
                 << ", committed=" << target->isCommitted();
            ARA_TEST_EXPECT (state == 3 && stage == 0 && ! target->isCommitted(), text.str());
        }
        // Checked before the save, so a result left on the modification shows up here and not
        // first as a wrong render after reopening.
        if (target == playbackRegionTarget)
            ARA_TEST_EXPECT (! clip.audioModificationTarget->hasPersistentResult(),
                             label + " Undo optimization leaves its modification without a result to save");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, sourceRender, clip.sampleCount,
                             label + " after Undo optimization versus source audio");

        // Read after the undo and just before the save, so it is the level that this archive is
        // compared with later.
        const float levelAfterUndo = araOutputLevel (engine);
        LoudnessARATestArchive undoneArchive;
        ARA_TEST_EXPECT (clip.save (undoneArchive), "clip.save(undoneArchive)");

        // The Close reports its state change with the target's own lock free: a thread of the
        // report can take it, and the report may tell the engine's listeners in turn.
        std::atomic<int> notifications { 0 };
        // Counts the reports during which the lock could not be taken. Both counters are atomic,
        // so they hold even if reports arrive on another thread.
        std::atomic<int> locked { 0 };
        ARAOptimizationStateListener listener ([&] (int, int)
                                               {
                                                   bool gotLock = false;
                                                   // The attempt needs a thread of its own, because
                                                   // trying a mutex from the thread that may already
                                                   // hold it gives no reliable answer. It uses try_lock
                                                   // because a blocking lock would hang: the reporting
                                                   // thread waits in join. The join also makes the
                                                   // plain bool readable afterwards.
                                                   std::thread probe ([&]
                                                                      {
                                                                          auto& mutex = target->getTargetMutex();
                                                                          gotLock = mutex.try_lock();
                                                                          if (gotLock)
                                                                              mutex.unlock();
                                                                      });
                                                   probe.join();
                                                   ++notifications;
                                                   // The engine's listeners are told from inside the
                                                   // report only when the lock was free. Otherwise the
                                                   // case is counted, and the expectation below fails.
                                                   if (gotLock)
                                                       engine.notifyParametersReloaded();
                                                   else
                                                       ++locked;
                                               });
        engine.addListener (&listener);
        {
            // The listener refers to locals of this pass, so it is taken off the engine as this
            // block ends, before the counters are read.
            const ARATestCleanup removeListener ([&] { engine.removeListener (&listener); });
            stopARATargets (clip.processor, { target });
        }
        {
            std::ostringstream text;
            text << label << " Close analysis reports its optimization state with the target's lock free: notifications="
                 << notifications.load() << ", locked=" << locked.load();
            // At least one report is required, because with none at all locked would be 0 and the
            // check would pass without testing anything.
            ARA_TEST_EXPECT (notifications.load() > 0 && locked.load() == 0, text.str());
        }
        {
            const int state = engine.getOptimizationState();
            const int stage = target->getARATargetStage();
            std::ostringstream text;
            text << label << " Close analysis leaves nothing analyzed: state=" << state << ", stage=" << stage;
            ARA_TEST_EXPECT (state == 0 && stage == 0, text.str());
        }
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        expectSourceCached (label + " Close analysis leaves the source holding its samples");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, sourceRender, clip.sampleCount,
                             label + " after Close analysis versus source audio");

        // Read again, since the closed document gets its own saved level to compare with.
        const float levelAfterClose = araOutputLevel (engine);
        LoudnessARATestArchive closedArchive;
        ARA_TEST_EXPECT (clip.save (closedArchive), "clip.save(closedArchive)");

        struct Reopen
        {
            // Points to an archive owned by the loop body, which outlives the reopenings below.
            LoudnessARATestArchive* archive;
            float savedLevel;
            const char* name;
        };
        for (const auto& reopen : { Reopen { &undoneArchive, levelAfterUndo, "Undo optimization" },
                                    Reopen { &closedArchive, levelAfterClose, "Close analysis" } })
        {
            const std::string reopened = label + " reopened after " + reopen.name;
            auto* archive = reopen.archive;
            // Moves the engine away from the saved level, so a match after reopening has to come
            // from the archive and not from a value that was still there.
            adjustARATargetLevel (&engine, -12.0f);
            // The target and engine obtained at the top of the pass are used again after this
            // call, so the test relies on reopen keeping those objects alive.
            ARA_TEST_EXPECT (clip.reopen (*archive), "clip.reopen(*archive)");
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
            if (target == playbackRegionTarget)
                runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
            ARA_TEST_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                             "waitForARACondition([&] { return target->isReadyToLoad(); })");

            const int state = engine.getOptimizationState();
            const int stage = target->getARATargetStage();
            std::ostringstream stageText;
            stageText << reopened << " is neither optimized nor frozen: state=" << state << ", stage=" << stage
                      << ", committed=" << (stage == 1);
            // One bound serves both archives, so it is wider than the exact 3 and 0 checked before
            // saving. The stage still has to be 0.
            ARA_TEST_EXPECT (state <= 4 && stage == 0, stageText.str());

            const float level = araOutputLevel (engine);
            // The region sequence is the exception: its level must not come back. The comparison
            // below works both ways. With a saved level of -20, a reading of -20 passes for the
            // other targets and fails for the sequence, while -32 does the opposite.
            const bool takesSettings = target != clip.regionSequenceTarget;
            std::ostringstream levelText;
            levelText << reopened << (takesSettings ? " restores its settings" : " takes no saved settings") << ": level=" << level
                      << " (saved " << reopen.savedLevel << ")";
            const bool restored = std::abs (level - reopen.savedLevel) <= 0.0001f;
            ARA_TEST_EXPECT (restored == takesSettings, levelText.str());

            const auto render = renderARAClipTarget (clip, target);
            expectRenderMatches (render, 0, sourceRender, clip.sampleCount, reopened + " versus source audio");
            // Matching the source is not the whole check; the render must also stay clear of the
            // optimised sound, so an archive that brought the optimisation back would fail twice.
            expectRenderDiffers (render, 0, optimizedRender, clip.sampleCount, reopened + " versus its undone optimization", 0.01f);
        }
    }

    // The source is optimised once more to test another way of closing, through the processor and
    // not through stopARATargets.
    optimizeARATarget (clip.processor, audioSourceTarget);
    runOnMessageThreadWithin (
        [&]
        {
            // closeCurrentAudioFile takes no target, so the source has to be bound first and
            // unbound afterwards. All three calls run in one message-thread task, so no other task
            // on that thread sees the binding.
            clip.processor.bindARATarget (audioSourceTarget);
            clip.processor.closeCurrentAudioFile();
            clip.processor.bindARATarget (nullptr);
        },
        "closeCurrentAudioFile");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    expectSourceCached ("AudioSource closed through the processor keeps its samples");
    expectRenderMatches (renderARAClipTarget (clip, audioSourceTarget), 0, sourceRender, clip.sampleCount,
                         "AudioSource closed through the processor versus source audio");
}
