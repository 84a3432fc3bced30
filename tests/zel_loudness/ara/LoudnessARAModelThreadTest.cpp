// What other threads read of the host's model on the in-process host: the clip placements and
// clip lists the model thread records as the host edits, which must stay what the SDK holds, and
// a target the host destroys on its thread while a reader elsewhere still walks its copy, or a
// restore still reads the bound one, also where the host's thread holds the targets itself; and
// the document the host closes while a reader still holds it through the processor.
#include "AraRenderRig.h"
#include "AraTaskHost.h"
#include "AudioThreadGuard.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARATargetHold.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessHeldARATarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
void expectSamePlacement (const ARAClipPlacement& recorded, const ARAClipPlacement& live, const char* edit)
{
    EXPECT_EQ (recorded.clip, live.clip) << edit;
    EXPECT_EQ (recorded.track, live.track) << edit;
    EXPECT_EQ (recorded.startInModificationTime, live.startInModificationTime) << edit;
    EXPECT_EQ (recorded.durationInModificationTime, live.durationInModificationTime) << edit;
    EXPECT_EQ (recorded.startInModificationSamples, live.startInModificationSamples) << edit;
    EXPECT_EQ (recorded.endInModificationSamples, live.endInModificationSamples) << edit;
    EXPECT_EQ (recorded.startInPlaybackTime, live.startInPlaybackTime) << edit;
    EXPECT_EQ (recorded.durationInPlaybackTime, live.durationInPlaybackTime) << edit;
    EXPECT_EQ (recorded.endInPlaybackTime, live.endInPlaybackTime) << edit;
    EXPECT_EQ (recorded.transformationFlags, live.transformationFlags) << edit;
}

// On the test's thread, which is the host's model thread: every track's recorded clips against
// the SDK's list of them and their properties, each clip's own placement, and the modification's
// recorded clips against the SDK's list of its clips.
void expectRecordsMatchTheModel (AraTaskHost& h, const std::vector<ARA::ARARegionSequenceRef>& tracks, const char* edit)
{
    for (const auto ref : tracks)
    {
        auto* track = AraTestHost::target<LoudnessARARegionSequence> (ref);
        const auto recorded = track->getClipPlacements();
        const auto& live = track->getPlaybackRegions();
        ASSERT_EQ (recorded.size(), live.size()) << edit << ", track " << track->getName();
        for (std::size_t i = 0; i < live.size(); ++i)
        {
            auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (live[i]);
            ASSERT_NE (clip, nullptr);
            expectSamePlacement (recorded[i], ARAClipPlacement::of (*clip), edit);
            expectSamePlacement (clip->getPlacement(), ARAClipPlacement::of (*clip), edit);
        }

        // The layout the loads compare: the track's name and order and its clips' modifications.
        const auto layout = track->buildLayout();
        ASSERT_EQ (layout.entries.size(), live.size()) << edit;
        if (! live.empty())
        {
            EXPECT_EQ (layout.name, std::string (track->getName())) << edit;
            EXPECT_EQ (layout.orderIndex, track->getOrderIndex()) << edit;
        }
        for (const auto& entry : layout.entries)
            EXPECT_EQ (entry.modificationID, h.modification->getPersistentID()) << edit;
    }

    std::vector<LoudnessARAPlaybackRegion*> live;
    for (auto* region : h.modification->getPlaybackRegions())
        live.push_back (dynamic_cast<LoudnessARAPlaybackRegion*> (region));
    EXPECT_EQ (h.modification->getClips(), live) << edit;
}
bool isListed (const std::vector<LoudnessARAPlaybackRegion*>& clips, const LoudnessARAPlaybackRegion* clip)
{
    return std::find (clips.begin(), clips.end(), clip) != clips.end();
}

// Whether done holds within a short while: for a wait that must not end, which a missing wait
// ends at once.
bool endsMeanwhile (const std::atomic<bool>& done)
{
    for (int i = 0; i < 200 && ! done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return done.load();
}
} // namespace

TEST (LoudnessARAModelThread, TheRecordedClipsAndPlacementsFollowEveryHostEdit)
{
    AraTaskHost h;
    const auto secondTrack = h.host.createTrack ("second", 1);
    const auto tracks = std::vector<ARA::ARARegionSequenceRef> { h.trackRef, secondTrack };
    ARA::ARAPlaybackRegionRef added {};

    struct Edit
    {
        const char* what;
        std::function<void()> make;
    };
    const Edit edits[] = {
        { "a second clip joins", [&] { added = h.host.createPlacedClip (h.modificationRef, h.trackRef, "added", 0.5, 0.25, 2.0, 0.25); } },
        { "it moves on the timeline", [&] { h.host.updatePlacedClip (added, h.trackRef, "added", 0.5, 0.25, 3.0, 0.25); } },
        { "it is trimmed in its source", [&] { h.host.updatePlacedClip (added, h.trackRef, "added", 0.25, 0.5, 3.0, 0.5); } },
        { "it moves to the second track", [&] { h.host.updatePlacedClip (added, secondTrack, "added", 0.25, 0.5, 1.0, 0.5); } },
        { "the first clip moves there too", [&] { h.host.updateClip (h.clipRef, secondTrack, "clip", 0.0, 0.5); } },
        { "the second track is renamed and reordered", [&] { h.host.renameTrack (secondTrack, "renamed", 2); } },
        { "the added clip goes", [&] { h.host.edit ([&] { h.host.destroyClip (added); }); } },
    };

    expectRecordsMatchTheModel (h, tracks, "before any edit");
    for (const auto& edit : edits)
    {
        edit.make();
        expectRecordsMatchTheModel (h, tracks, edit.what);
    }

    EXPECT_TRUE (h.track->getClipPlacements().empty());
    EXPECT_EQ (h.track->getDependencies().size(), 0u) << "the first track depends on no clip it lost";
    EXPECT_TRUE (AraTestHost::target<LoudnessARARegionSequence> (secondTrack)->playsModification (h.modification));
    EXPECT_FALSE (h.track->playsModification (h.modification));
}

TEST (LoudnessARAModelThread, AModificationTheHostDestroysWhileASourceChangeWalksItsCopyStaysUntilTheWalkEnds)
{
    // The source's change copies its modifications, then tells each, their clips and the tracks
    // that play them. The first modification's reload is parked in a host read, so the walk
    // waits there with the second one still to tell, while the host's model thread destroys that
    // one; the walk goes on once the modification is out of the document's list, and waits again
    // at the end, at the track whose loading lock is held elsewhere.
    AraTaskHost h;
    const auto otherRef = h.host.createModification (h.sourceRef, "other");
    auto* other = AraTestHost::target<LoudnessARAAudioModification> (otherRef);
    auto* document = h.source->getLoudnessDocument();
    ASSERT_TRUE (h.processor.beginARATargetTaskNow (h.track, true));
    ASSERT_TRUE (h.track->getAudioFile().isOpen());
    ASSERT_FALSE (h.track->isLoadCancelled());

    LoudnessARAAudioModification::PersistentState record;
    record.currentParameters = h.modification->makeParameterTree();
    record.stage = ARA_TARGET_STAGE_COMMITTED;
    h.modification->setPersistentState (record);
    h.modification->applyStoredState();

    std::atomic<bool> parked { false }, released { false }, destroyed { false };
    h.host.setReadHook ([&]
                        {
                            if (! parked.exchange (true))
                                ProgressWait::polling ([&] { return released.load(); });
                        });
    h.modification->prepareRenderer (&h.processor, nullptr, AraTaskHost::rate);
    ASSERT_TRUE (ProgressWait::polling ([&] { return parked.load(); }));
    LoadingLockHeldElsewhere trackLoad (*h.track);

    std::thread destroyer;
    bool destroyedWhileWalking = true;
    std::thread observer ([&]
                          {
                              // In the first modification's reload once it cancelled its load.
                              ProgressWait::polling ([&] { return h.modification->isLoadCancelled(); });
                              destroyer = std::thread ([&]
                                                       {
                                                           h.host.edit ([&] { h.host.destroyModification (otherRef); });
                                                           destroyed = true;
                                                       });
                              ProgressWait::polling ([&]
                                                     {
                                                         const auto all = document->getAudioModificationTargets();
                                                         return std::find (all.begin(), all.end(), other) == all.end();
                                                     });
                              // A destruction that does not wait for the walk ends meanwhile.
                              for (int i = 0; i < 200 && ! destroyed.load(); ++i)
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
                              released = true;

                              // At the track: every use of the modification is behind the walk.
                              ProgressWait::polling ([&] { return h.track->isLoadCancelled(); });
                              destroyedWhileWalking = destroyed.load();
                              trackLoad.release();
                          });

    h.source->notifyDependents();

    observer.join();
    destroyer.join();
    h.host.setReadHook ({});
    EXPECT_FALSE (destroyedWhileWalking) << "the modification went while the walk still held it";
    EXPECT_TRUE (destroyed.load());
    ASSERT_TRUE (waitWhileLoading (*h.modification));
}

TEST (LoudnessARAModelThread, AClipTheHostDestroysWhileAPageHoldsTheTargetsStaysUntilTheHoldEnds)
{
    // An editor page's reader: the hold first, then its copy of the clips; the host's model
    // thread destroys one of them meanwhile, which takes it out of the list at once but waits for
    // the hold before anything of the clip goes.
    AraTaskHost h;
    const auto otherRef = h.host.createClip (h.modificationRef, h.trackRef, "other", 0.5, 0.25);
    auto* other = AraTestHost::target<LoudnessARAPlaybackRegion> (otherRef);
    auto* document = h.source->getLoudnessDocument();

    auto hold = holdARATargets (h.processor);
    ASSERT_NE (hold, nullptr);
    const auto clips = h.processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION);
    ASSERT_NE (std::find (clips.begin(), clips.end(), static_cast<LoudnessARATarget*> (other)), clips.end());

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&]
                           {
                               h.host.edit ([&] { h.host.destroyClip (otherRef); });
                               destroyed = true;
                           });
    ASSERT_TRUE (ProgressWait::polling ([&]
                                        {
                                            const auto listed = document->getPlaybackRegionTargets();
                                            return std::find (listed.begin(), listed.end(), other) == listed.end();
                                        }));
    // A destruction that does not wait for the hold ends meanwhile.
    for (int i = 0; i < 200 && ! destroyed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_FALSE (destroyed.load()) << "the clip went while a page held the targets";
    EXPECT_EQ (other->getARATargetName(), "other");

    hold.reset();
    destroyer.join();
    EXPECT_TRUE (destroyed.load());
}

TEST (LoudnessARAModelThread, AHoldTakenAgainInsideTheThreadsOwnHoldOfTheDocumentTakesNoLock)
{
    // A page's step under the editor's hold takes the held target again through the processor.
    // The outer hold keeps the document, so the inner one takes neither the processor's pointer
    // lock nor the targets' lock: the pointer lock, taken there, would come after the targets'
    // lock, the other way round from every first hold. The guard counts every lock the inner
    // hold takes as the audio thread's offence.
    AraTaskHost h;
    h.select ({ h.clipRef });
    const LoudnessHeldARATarget outer (h.processor);
    ASSERT_NE (outer.getDocument(), nullptr);

    const LoudnessARADocument* innerDocument = nullptr;
    const LoudnessARATarget* innerTarget = nullptr;
    {
        AudioThreadGuard guard;
        const AudioThreadGuard::Scope scope (guard);
        const LoudnessHeldARATarget inner (h.processor);
        innerDocument = inner.getDocument();
        innerTarget = inner.get();
    }
    EXPECT_EQ (innerDocument, outer.getDocument());
    EXPECT_EQ (innerTarget, outer.get());
    EXPECT_EQ (innerTarget, h.clip);
}

TEST (LoudnessARAModelThread, ABoundClipTheHostDestroysWhileARestoreRunsStaysUntilTheRestoreEnds)
{
    // The host restores the processor's state on one thread while its model thread destroys the
    // bound clip: the restore writes the processor's own engine and reads the clip's, which stays
    // bound, and so alive, until the restore ends.
    AraTaskHost h;
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    h.clip->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -3.0f);
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);

    // Parks the restore at its first write of the processor's own engine, the clip's engine read.
    struct Parking : PluginParamsListener
    {
        void floatParameterChanged (int, bool, float, float) override
        {
            if (std::this_thread::get_id() == restoring)
                if (auto parked = std::exchange (park, nullptr))
                    parked();
        }
        std::thread::id restoring = std::this_thread::get_id();
        std::function<void()> park;
    } parking;

    std::atomic<bool> destroyed { false };
    bool destroyedWhileRestoring = true;
    std::thread host;
    parking.park = [&]
    {
        host = std::thread ([&]
                            {
                                h.host.edit ([&] { h.host.destroyClip (h.clipRef); });
                                destroyed = true;
                            });
        EXPECT_TRUE (ProgressWait::polling ([&] { return h.processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION).empty(); }));
        // A destruction that does not wait for the restore ends meanwhile.
        for (int i = 0; i < 200 && ! destroyed.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        destroyedWhileRestoring = destroyed.load();
    };
    auto& own = h.processor.getLoudnessDefault();
    own.addListener (parking);
    h.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    own.removeListener (parking);
    const bool parked = host.joinable();
    if (parked)
        host.join();

    ASSERT_TRUE (parked) << "the restore wrote nothing into the processor's own engine";
    EXPECT_FALSE (destroyedWhileRestoring) << "the clip went while the restore still read it";
    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (h.processor.getLoudness(), &own);
    EXPECT_EQ (own.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), -3.0f) << "the restore wrote the state into the processor's engine";
}

TEST (LoudnessARAModelThread, ADestructionOnAThreadThatHoldsTheTargetsWaitsForEveryOtherThreadsHoldButNotItsOwn)
{
    // The host's model thread may destroy a target inside a call in which it holds the targets
    // itself. Its own hold must not hold the destruction up (it would wait for itself); another
    // thread's hold must, or that thread's copy names a freed clip.
    AraTaskHost h;
    const auto firstRef = h.host.createClip (h.modificationRef, h.trackRef, "first", 0.5, 0.25);
    const auto otherRef = h.host.createClip (h.modificationRef, h.trackRef, "other", 0.75, 0.25);
    auto* other = AraTestHost::target<LoudnessARAPlaybackRegion> (otherRef);
    auto* document = h.source->getLoudnessDocument();
    const ProgressWait::StallWatchdog watchdog ("a destruction under its own thread's hold");

    std::atomic<bool> firstDestroyed { false }, otherDestroyed { false };
    std::atomic<bool> pageHolds { false };
    std::thread host ([&]
                      {
                          const auto own = holdARATargets (h.processor);
                          h.host.edit ([&] { h.host.destroyClip (firstRef); });
                          firstDestroyed = true;
                          ProgressWait::polling ([&] { return pageHolds.load(); });
                          h.host.edit ([&] { h.host.destroyClip (otherRef); });
                          otherDestroyed = true;
                      });

    ASSERT_TRUE (ProgressWait::polling ([&] { return firstDestroyed.load(); })) << "the destruction waited for its own thread's hold";

    auto page = holdARATargets (h.processor);
    ASSERT_NE (page, nullptr);
    const auto clips = document->getPlaybackRegionTargets();
    ASSERT_TRUE (isListed (clips, other));
    pageHolds = true;
    ASSERT_TRUE (ProgressWait::polling ([&] { return ! isListed (document->getPlaybackRegionTargets(), other); }));
    EXPECT_FALSE (endsMeanwhile (otherDestroyed)) << "the clip went while another thread held the targets";
    EXPECT_EQ (other->getARATargetName(), "other");

    page.reset();
    host.join();
    EXPECT_TRUE (otherDestroyed.load());
    // The host's thread took its own share back and let go of it once: a destruction here finds
    // no reader left.
    h.host.edit ([&] { h.host.destroyClip (h.clipRef); });
    EXPECT_TRUE (document->getPlaybackRegionTargets().empty());
}

TEST (LoudnessARAModelThread, TheDocumentTheHostClosesStaysUntilAReaderThatHoldsItThroughTheProcessorLetsGo)
{
    // The processor forgets its document as the host closes it; a reader that took the
    // document's hold through the processor before uses the document until it lets go.
    AraTaskHost h;
    auto* clipEngine = &h.clip->getLoudness();
    h.view.reset();
    h.host.edit ([&]
                 {
                     h.host.destroyClip (h.clipRef);
                     h.host.destroyTrack (h.trackRef);
                     h.host.destroyModification (h.modificationRef);
                     h.host.destroySource (h.sourceRef);
                 });

    std::optional<LoudnessHeldARATarget> reader;
    reader.emplace (h.processor);
    ASSERT_NE (h.processor.getARADocument(), nullptr);

    std::atomic<bool> closed { false };
    std::thread host ([&]
                      {
                          h.host.destroyController();
                          closed = true;
                      });
    ASSERT_TRUE (ProgressWait::polling ([&] { return h.processor.getARADocument() == nullptr; }));
    EXPECT_FALSE (endsMeanwhile (closed)) << "the document went while a reader held it";
    // The reader asks the document it holds.
    EXPECT_FALSE (reader->hasGone (clipEngine)) << "no editor kept the clip's engine";

    reader.reset();
    host.join();
    EXPECT_TRUE (closed.load());
    const LoudnessHeldARATarget after (h.processor);
    EXPECT_TRUE (after.hasGone (clipEngine)) << "without the document, every target's engine went";
}
