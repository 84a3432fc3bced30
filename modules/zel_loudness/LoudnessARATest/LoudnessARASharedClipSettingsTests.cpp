// "Clip joining a started clip's modification" and "Clip changed beside others sharing its
// modification": clips of one audio modification share their settings, stage and pending change,
// with clips that join later too, before and after a Freeze, and across a save and reopen.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"

#include <array>
#include <cmath>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{
// Checks that clips of one audio modification agree on output level, stage and pending change,
// whichever of them was changed and whenever the others joined. Both tests open a document, add
// clips through JoinedClips, change the level of one clip and compare the others with it, first on
// a started clip and then on a committed one. The first test also covers a clip on a cloned
// modification, the second a save and reopen. JoinedClips keeps the added clips until the test
// ends and then releases them from the processor. Levels are floats, so they are compared within
// this tolerance.
constexpr float levelTolerance = 1.0e-4f;

// A change over the committed state: committed, with a committed tree the live one left.
bool hasPendingChange (const LoudnessARATarget& target)
{
    // One snapshot supplies the stage and both trees, so the three values are read together and
    // not by separate calls.
    const auto states = target.snapshotParameterStates();
    // The validity test comes before the comparison, so a target without a committed tree counts
    // as having no pending change.
    return states.stage == ARA_TARGET_STAGE_COMMITTED && states.committed.isValid() && ! states.current.isEquivalentTo (states.committed);
}

// The joined clips of a test, let go of by the processor in the order they joined, on every way
// out of the test.
struct JoinedClips
{
    // Keeps only a reference, and the destructor uses the document's processor. An instance must
    // therefore be declared after its document, so that it is destroyed first.
    explicit JoinedClips (LoudnessARATest::ARAClipDocument& document) : clip (document) {}
    ~JoinedClips()
    {
        // Null entries stand for joins that returned nothing or threw, and are skipped.
        for (auto* joined : clips)
            if (joined != nullptr)
                joined->releaseRenderer (&clip.processor, nullptr);
    }

    LoudnessARAPlaybackRegion* join (ARA::ARAAudioModificationRef modification)
    {
        // The token index equals the clip index, so the first join uses tokens[0]. A fifth join
        // throws here, before the list has grown.
        auto& token = tokens.at (clips.size());
        // The slot is made before the clip exists. If push_back throws, no clip is lost, and if
        // the join throws, the null left behind is skipped at release.
        clips.push_back (nullptr);
        clips.back() = LoudnessARATest::joinARAClip (clip, modification, token);
        return clips.back();
    }

    LoudnessARATest::ARAClipDocument& clip;
    // A fixed array, so the tokens keep their addresses while the vector of clips grows.
    std::array<LoudnessARATestDocument::HostToken, 4> tokens {};
    std::vector<LoudnessARAPlaybackRegion*> clips;
};
} // namespace

void LoudnessARATest::runARAJoinedClipSettingsTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Joined Clip", "joined-clip");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* first = &playbackRegionTarget->getLoudness();
    auto& document = clip.document;
    JoinedClips joined (clip);

    // Reads the first clip anew on every call, so the same check serves before and after the
    // commit.
    const auto compare = [&] (LoudnessARATarget* joinedClip, const std::string& context)
    {
        if (joinedClip == nullptr)
            return;
        const float level = araOutputLevel (joinedClip->getLoudness());
        const float firstLevel = araOutputLevel (*first);
        const auto stage = joinedClip->getARATargetStage();
        const auto firstStage = playbackRegionTarget->getARATargetStage();
        const bool pending = hasPendingChange (*joinedClip);
        const bool firstPending = hasPendingChange (*playbackRegionTarget);
        std::ostringstream text;
        text << context << " takes the first clip's settings and stage: level=" << static_cast<double> (level) << " (first "
             << static_cast<double> (firstLevel) << "), stage=" << static_cast<int> (stage) << " (first " << static_cast<int> (firstStage)
             << "), pending=" << pending << " (first " << firstPending << ")";
        ARA_TEST_EXPECT (std::abs (level - firstLevel) <= levelTolerance && stage == firstStage && pending == firstPending, text.str());
    };

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    runOnMessageThreadWithin ([&] { clip.processor.markARATargetStateChanged (playbackRegionTarget); }, "markARATargetStateChanged");
    // Moves the first clip 6 away from its starting level, so a joining clip that came up with the
    // starting level would fail the comparison.
    adjustARATargetLevel (first, 6.0f);
    compare (joined.join (document.audioModificationRef), "clip joining a started and changed clip");

    LoudnessARATestDocument::HostToken cloneToken;
    // This name and the ID below are named variables because the properties are built from their
    // c_str() pointers and are used later, inside the edit.
    const auto cloneName = clip.name + " Cloned Modification";
    const auto clonePersistentID = clip.modificationPersistentID + "-clone";
    const auto cloneProperties = LoudnessARATestDocument::makeModificationProperties (cloneName.c_str(), clonePersistentID.c_str());
    // ARA allows changes to the document's objects only within an edit cycle, so the clone is made
    // inside one.
    document.edit (
        [&]
        {
            document.clonedAudioModificationRef = document.interfaceStruct->cloneAudioModification (
                document.documentControllerRef, document.audioModificationRef,
                reinterpret_cast<ARA::ARAAudioModificationHostRef> (&cloneToken), &cloneProperties);
        });
    ARA_TEST_EXPECT (document.clonedAudioModificationRef != nullptr, "document.clonedAudioModificationRef != nullptr");
    compare (joined.join (document.clonedAudioModificationRef), "clip on a clone of a started and changed clip's modification");

    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    runOnMessageThreadWithin ([&] { clip.processor.unfreezeARATarget (playbackRegionTarget); }, "unbindARATarget");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    // The earlier raise is part of the committed state, while this one is only in the live state.
    // The joining clip must therefore show the full level and a pending change, not the committed
    // level.
    adjustARATargetLevel (first, 6.0f);
    ARA_TEST_EXPECT (playbackRegionTarget->isCommitPending(), "playbackRegionTarget->isCommitPending()");
    compare (joined.join (document.audioModificationRef), "clip joining a frozen clip with a change");
}

void LoudnessARATest::runARASharedClipChangeTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Shared Clip", "shared-clip");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* firstTarget = clip.playbackRegionTarget;
    auto& document = clip.document;
    JoinedClips joined (clip);

    auto* changedTarget = joined.join (document.audioModificationRef);
    if (changedTarget == nullptr)
        return;
    auto* changed = &changedTarget->getLoudness();
    // compare captures this by reference. It has to be read again after each change and before the
    // next compare, or the clips are measured against an outdated level.
    float changedLevel = 0.0f;

    const auto compare = [&] (LoudnessARATarget* target, const std::string& context)
    {
        if (target == nullptr)
            return;
        const float level = araOutputLevel (target->getLoudness());
        std::ostringstream text;
        text << context << " plays the sibling's change: level=" << static_cast<double> (level) << " (changed "
             << static_cast<double> (changedLevel) << ")";
        ARA_TEST_EXPECT (std::abs (level - changedLevel) <= levelTolerance, text.str());
    };

    startARATargetWhenReady (clip.processor, changedTarget);
    runOnMessageThreadWithin ([&] { clip.processor.markARATargetStateChanged (changedTarget); }, "markARATargetStateChanged");
    adjustARATargetLevel (changed, 6.0f);
    // The empty job queues behind whatever the change posted to the message thread, so that work
    // has run by the time this returns.
    runOnMessageThreadWithin ([] {}, "after the change");
    changedLevel = araOutputLevel (*changed);
    compare (firstTarget, "first clip beside a started clip's change");

    // Kept out of JoinedClips because this clip is released straight away, before the commit. The
    // token is declared outside the block so that it outlives the clip.
    LoudnessARATestDocument::HostToken thirdToken;
    {
        auto* third = joinARAClip (clip, document.audioModificationRef, thirdToken);
        compare (third, "clip joining after a sibling's change");
        if (third != nullptr)
            third->releaseRenderer (&clip.processor, nullptr);
    }

    commitARATargetWhenReady (clip.processor, changedTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget, firstTarget, changedTarget }),
                     "waitUntilARATargetsReady({ clip.audioModificationTarget, firstTarget, changedTarget })");
    // Lowers the level that was just committed, so the live state differs from the committed one
    // and a change is pending.
    adjustARATargetLevel (changed, -6.0f);
    runOnMessageThreadWithin ([] {}, "after the change");
    changedLevel = araOutputLevel (*changed);
    compare (firstTarget, "first clip beside a frozen clip's change");
    // The change was made on the sibling, yet the first clip must also report it as pending and no
    // longer show as frozen.
    ARA_TEST_EXPECT (firstTarget->isCommitPending() && ! firstTarget->isShownFrozen(),
                     "firstTarget->isCommitPending() && !firstTarget->isShownFrozen()");

    {
        LoudnessARATestArchive archive;
        ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
        // Nothing is altered between save and reopen, so changedLevel is still the right value for
        // the check that follows.
        ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    }
    compare (firstTarget, "reopened first clip");
}
