// "Optimization changed without Freeze save and reopen": an optimised target changed but never
// frozen stays live, and reopens optimised with the settings and the sound it was saved with.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"

#include <cmath>
#include <mutex>
#include <sstream>

// Takes the clip's three targets in turn through one round: optimise, shift the level, record
// level and render, save, disturb the live engine, reopen, compare with the record. The document
// is shared, so each round ends by stopping its target and waiting for the audio source before the
// next one starts. The engine reference taken at the start of a round is read again after the
// reopen, so the target and its engine must outlive it.
void LoudnessARATest::runARAOptimizedChangePersistenceTest()
{
    // Static, so calls from several threads run one after the other.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Optimized Change", "optimized-change");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;

    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto& engine = target->getLoudness();
        const std::string label = araTargetLabels[targetIndex];

        ARA_TEST_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                         "waitForARACondition([&] { return target->isReadyToLoad(); })");
        optimizeARATarget (clip.processor, target);
        runOnMessageThreadWithin ([&] { clip.processor.markARATargetStateChanged (target); }, "markARATargetStateChanged");
        adjustARATargetLevel (&engine, 6.0f);
        {
            // Stage 0 together with an optimised engine is the state wanted here; the text is
            // built beforehand so that a failure shows both values.
            const int stage = target->getARATargetStage();
            const bool started = engine.isOptimized() || stage != 0;
            std::ostringstream text;
            text << label << " optimized and changed without a Freeze: stage=" << stage << ", started=" << started;
            ARA_TEST_EXPECT (stage == 0 && engine.isOptimized(), text.str());
        }

        // Level and render are taken before the save and before the next level change, as both are
        // the reference for the reopened target.
        const float savedLevel = araOutputLevel (engine);
        const auto before = renderARAClipTarget (clip, target);
        LoudnessARATestArchive archive;
        ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");

        stopARATargets (clip.processor, { target });
        // Moves the live engine away from the saved level. Without this, a reopen that restored
        // nothing would still find the right level and pass.
        adjustARATargetLevel (&engine, -12.0f);

        ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        // Only the playback region gets this extra update, on the message thread, before its file
        // is awaited.
        if (target == clip.playbackRegionTarget)
            runOnMessageThreadWithin ([&] { clip.playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
        ARA_TEST_EXPECT (waitForARACondition ([&] { return target->isReady() && target->getAudioFile().isFileLoaded(); }),
                         "waitForARACondition([&] { return target->isReady() && target->getAudioFile()->isFileLoaded(); })");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");

        const float level = araOutputLevel (engine);
        std::ostringstream text;
        text << label << " reopens optimized with its change: optimized=" << engine.isOptimized() << ", level=" << level << " (saved "
             << savedLevel << ")";
        // The tolerance of 0.0001 absorbs float rounding only; a leftover of the level change made
        // after the save lies far outside it.
        ARA_TEST_EXPECT (engine.isOptimized() && std::abs (level - savedLevel) <= 0.0001f, text.str());

        expectRenderMatches (renderARAClipTarget (clip, target), 0, before, clip.sampleCount,
                             label + " playback after reopening versus before saving");
        stopARATargets (clip.processor, { target });
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    }
}
