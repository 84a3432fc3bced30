// "Pending change save and reopen": a frozen target with a change made after its Freeze comes back
// from a save and reopen frozen, with its change still pending and its two renders unchanged,
// whatever was done to the live targets in between.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <cmath>
#include <mutex>
#include <sstream>

// Works in three passes over the same targets: freeze each and change it, record its two renders,
// then save, wipe, reopen and compare. savedLevels, liveRenders and committedRenders all share the
// index of clip.targets, so a new target needs a slot in each.
void LoudnessARATest::runARAPendingChangePersistenceTest (int timingMode)
{
    // Both timing modes' runs share the one clip name.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Pending Change", "pending-change");
    if (! openARAClipDocument (clip, timingMode, 1024, false, false))
        return;
    auto* const* targets = clip.targets;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;

    // The clip's frozen render is its modification's.
    const auto committedRenderOf = [&] (int index)
    {
        // Index 1 is read through the modification and the other two through their own targets. So
        // committedRenders[1] comes from the modification, while liveRenders[1] is still rendered
        // through targets[1].
        auto* target = index == 1 ? static_cast<LoudnessARATarget*> (audioModificationTarget) : targets[index];
        return copyCommittedARARender (target, clip.layoutChannelCount, 0, clip.sampleCount);
    };

    float savedLevels[3] = { 0.0f, 0.0f, 0.0f };
    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = targets[targetIndex];
        const std::string label = araTargetLabels[targetIndex];
        startARATargetWhenReady (clip.processor, target);
        commitARATarget (clip.processor, target);
        ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        // With nothing changed since the commit, the snapshot's committed tree must be invalid. It
        // becomes valid only once the live settings move away from the frozen ones, which the next
        // step brings about.
        ARA_TEST_EXPECT (! target->snapshotParameterStates().committed.isValid(), label + " frozen state saves no pending change");

        // This change after the commit is what makes the commit pending. Made before it, the
        // change would simply be part of the frozen result.
        adjustARATargetLevel (&target->getLoudness(), 6.0f);
        if (target == playbackRegionTarget)
            runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        // The level is read back from the engine instead of being taken as 6.0f, so the check
        // after reopening compares with what the engine really held.
        savedLevels[targetIndex] = araOutputLevel (target->getLoudness());

        const auto snapshot = target->snapshotParameterStates();
        ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
        ARA_TEST_EXPECT (snapshot.stage == ARA_TARGET_STAGE_COMMITTED && snapshot.committed.isValid(),
                         label + " pending change saves the committed settings beside it");
    }

    juce::AudioBuffer<float> liveRenders[3];
    juce::AudioBuffer<float> committedRenders[3];
    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        // Both renders are taken before the save, while the live state is still intact. They must
        // differ clearly: if they were alike, a reopen that returned the frozen render for both
        // would pass the comparisons at the end.
        liveRenders[targetIndex] = renderARAClipTarget (clip, targets[targetIndex]);
        committedRenders[targetIndex] = committedRenderOf (targetIndex);
        expectRenderDiffers (liveRenders[targetIndex], 0, committedRenders[targetIndex], clip.sampleCount,
                             std::string (araTargetLabels[targetIndex]) + " pending change versus committed render", 0.01f);
    }

    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");

    // Every live target loses what the archive holds.
    stopARATargets (clip.processor, { regionSequenceTarget, playbackRegionTarget });
    // The source's engine released with its cached analysis, as a reload would find it.
    audioSourceTarget->unloadTarget();
    // With the cache emptied, a restored analysis cannot simply be one that stayed in memory.
    audioSourceTarget->getAnalysisCache().clear();
    audioSourceTarget->clearCommittedState();
    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        // All three targets must have lost their committed state here, or the committed flag after
        // reopening would prove nothing about the archive.
        ARA_TEST_EXPECT (! targets[targetIndex]->isCommitted(), "!targets[targetIndex]->hasCommittedARAState()");
        // Moves the live level away from the saved one. If the reopen left live settings alone,
        // the level check would see this value and miss its 0.0001 tolerance.
        adjustARATargetLevel (&targets[targetIndex]->getLoudness(), -12.0f);
    }

    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTarget, regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget, regionSequenceTarget })");
    // The clip is left out of the wait above and updated only once its modification is ready. Its
    // file must then be loaded as well, since it is rendered below.
    runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
    ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->isReady() && playbackRegionTarget->getAudioFile().isFileLoaded(); }),
                     "waitForARACondition([&] { return playbackRegionTarget->isReady() && playbackRegionTarget->getAudioFile()->isFileLoaded(); })");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");

    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = targets[targetIndex];
        const std::string label = araTargetLabels[targetIndex];
        const float level = araOutputLevel (target->getLoudness());
        const bool committed = target->isCommitted();
        const bool pending = target->isCommitPending();
        std::ostringstream text;
        text << label << " reopens unfrozen with its pending change: committed=" << committed << ", pending=" << pending
             << ", level=" << level << " (saved " << savedLevels[targetIndex] << ")";
        ARA_TEST_EXPECT (committed && pending && std::abs (level - savedLevels[targetIndex]) <= 0.0001f, text.str());

        // Both renders are checked, because the flags and the level could be right while the audio
        // is not: the frozen result against its copy from before the save, then the live playback
        // against its own.
        expectRenderMatches (committedRenderOf (targetIndex), 0, committedRenders[targetIndex], clip.sampleCount,
                             label + " committed render after reopening versus before saving");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, liveRenders[targetIndex], clip.sampleCount,
                             label + " live playback after reopening versus before saving");
    }
}
