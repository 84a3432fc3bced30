// The processor's ARA target selection without an editor: which clip of the host's view
// selection it takes and when it keeps what it has, the levels brought back in line after the
// host moves, deletes or adds clips, an editor choice that outlives the editor, and a bound
// target the host's model thread destroys while a binding step still has it in hand.
#include "../ara/AraTaskHost.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARADocument.h"
#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "processor/LoudnessARATargetPages.h"
#include "processor/LoudnessARATargetSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int trackLevel = ARA_TARGET_MODE_REGION_SEQUENCE;
constexpr int clipLevel = ARA_TARGET_MODE_PLAYBACK_REGION;
constexpr int sourceLevel = ARA_TARGET_MODE_AUDIO_SOURCE;

// Three clips of the source on two tracks, under an editor as the product's editor opens one:
// the editor view marked open, then the binding held.
struct SelectionFixture : testing::Test
{
    SelectionFixture()
    {
        otherTrackRef = h.host.createTrack ("other", 1);
        otherTrack = AraTestHost::target<LoudnessARARegionSequence> (otherTrackRef);
        secondRef = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
        thirdRef = h.host.createClip (h.modificationRef, otherTrackRef, "third", 0.75, 0.25);
        second = AraTestHost::target<LoudnessARAPlaybackRegion> (secondRef);
        third = AraTestHost::target<LoudnessARAPlaybackRegion> (thirdRef);
        openEditor();
    }

    ~SelectionFixture() override
    {
        for (auto ref : played)
            h.extension->playbackRendererInterface->removePlaybackRegion (h.extension->playbackRendererRef, ref);
        closeEditor();
    }

    void openEditor()
    {
        if (auto* view = h.processor.getEditorView())
            view->setEditorOpen (true);
        h.processor.suspendARABinding();
    }

    void closeEditor()
    {
        h.processor.resumeARABinding();
        if (auto* view = h.processor.getEditorView())
            view->setEditorOpen (false);
    }

    void play (ARA::ARAPlaybackRegionRef ref)
    {
        h.extension->playbackRendererInterface->addPlaybackRegion (h.extension->playbackRendererRef, ref);
        played.push_back (ref);
    }

    // The host selects the clips, then the selection step runs on what the view now holds.
    bool follow (std::vector<ARA::ARAPlaybackRegionRef> refs)
    {
        h.select (refs);
        return selection().followViewSelection (h.processor.getEditorView()->getViewSelection(), nullptr);
    }

    LoudnessARATargetSelection& selection() { return h.processor.getARASelection(); }

    // A spare target of each level, unbound and on nothing the fixture selects, with how the
    // host destroys it.
    struct SpareTarget
    {
        int level;
        LoudnessARATarget* target;
        std::function<void()> destroy;
    };
    std::vector<SpareTarget> makeSpareTargets()
    {
        const auto clipRef = h.host.createClip (h.modificationRef, h.trackRef, "spare clip", 0.25, 0.25);
        const auto trackRef = h.host.createTrack ("spare track", 2);
        const auto sourceRef = h.host.createSource ("spare source", 48000, 48000.0, 2, "spare");
        return {
            { clipLevel, AraTestHost::target<LoudnessARAPlaybackRegion> (clipRef), [this, clipRef] { h.host.destroyClip (clipRef); } },
            { trackLevel, AraTestHost::target<LoudnessARARegionSequence> (trackRef), [this, trackRef] { h.host.destroyTrack (trackRef); } },
            { sourceLevel, AraTestHost::target<LoudnessARAAudioSource> (sourceRef), [this, sourceRef] { h.host.destroySource (sourceRef); } },
        };
    }
    LoudnessARATarget* selected (int level) const { return h.processor.getARATargetSelection (level); }

    AraTaskHost h;
    ARA::ARARegionSequenceRef otherTrackRef {};
    ARA::ARAPlaybackRegionRef secondRef {}, thirdRef {};
    LoudnessARARegionSequence* otherTrack = nullptr;
    LoudnessARAPlaybackRegion* second = nullptr;
    LoudnessARAPlaybackRegion* third = nullptr;
    std::vector<ARA::ARAPlaybackRegionRef> played;
};

// Slow pages: the first time the selection tells them of a binding, they run what the test
// parked there, with the selection's step still holding the target it took.
struct ParkingPages : LoudnessARATargetPages
{
    void updatePages() override
    {
        if (auto parked = std::exchange (park, nullptr))
            parked();
    }

    std::function<void()> park;
};

// The same, in the binding itself: the first reload of the engine it listens to, which a binding
// asks for as it attaches the target's engine, before the target counts as bound.
struct ParkingEngineListener : LoudnessListener
{
    void parametersReloaded() override
    {
        if (auto parked = std::exchange (park, nullptr))
            parked();
    }

    std::function<void()> park;
};

// Told of every change of the document's lists after the processor, which registered first.
struct ListsChangedMark : LoudnessARADocumentListener
{
    void araTargetsChanged() override { ++changes; }
    std::atomic<int> changes { 0 };
};
} // namespace

TEST_F (SelectionFixture, AHostSelectionGivesItsFirstUsableClipUnlessThatClipWasTakenLast)
{
    ASSERT_NE (h.extension, nullptr);

    // Without a renderer's clips: the first in the selection's order, not on the timeline.
    EXPECT_TRUE (follow ({ thirdRef, h.clipRef }));
    EXPECT_EQ (selected (clipLevel), third);
    EXPECT_EQ (selected (trackLevel), otherTrack);
    EXPECT_EQ (selected (sourceLevel), h.source);
    EXPECT_EQ (h.processor.getARATargetAttached(), third) << "the chosen level rebinds";

    EXPECT_FALSE (follow ({}));
    EXPECT_EQ (selected (clipLevel), third);

    // The editor chooses another clip: the clip taken last, selected again, leaves that choice.
    h.processor.setARATargetSelection (clipLevel, h.clip);
    EXPECT_FALSE (follow ({ thirdRef }));
    EXPECT_EQ (selected (clipLevel), h.clip);
    EXPECT_TRUE (follow ({ secondRef }));
    EXPECT_EQ (selected (clipLevel), second);

    // A renderer of two clips follows only those; one of exactly one clip follows none.
    play (h.clipRef);
    play (secondRef);
    EXPECT_TRUE (follow ({ thirdRef, h.clipRef }));
    EXPECT_EQ (selected (clipLevel), h.clip);
    EXPECT_FALSE (follow ({ thirdRef }));
    EXPECT_EQ (selected (clipLevel), h.clip);

    h.extension->playbackRendererInterface->removePlaybackRegion (h.extension->playbackRendererRef, secondRef);
    played.pop_back();
    EXPECT_FALSE (follow ({ secondRef }));
    EXPECT_FALSE (follow ({ h.clipRef, thirdRef }));
    EXPECT_EQ (selected (clipLevel), h.clip);
}

TEST_F (SelectionFixture, TheLevelsFollowAClipTheHostMovesAndFallBackWhenItGoes)
{
    ASSERT_NE (h.extension, nullptr);
    // Refreshed after every change to the document, as an open editor's listener refreshes it.
    struct Refresh : LoudnessARADocumentListener
    {
        explicit Refresh (LoudnessARATargetSelection& s) : selection (s) {}
        void araTargetsChanged() override { LoudnessARAStackChipComponent::rebuildChips (selection, nullptr); }
        LoudnessARATargetSelection& selection;
    } refresh { selection() };

    // Nothing selected yet: the clip the renderer plays, with its track.
    play (secondRef);
    LoudnessARAStackChipComponent::rebuildChips (selection(), nullptr);
    EXPECT_EQ (selected (clipLevel), second);
    EXPECT_EQ (selected (trackLevel), h.track);
    h.processor.getARADocument()->addDocumentListener (&refresh);

    // The host moves the clip: it stays, with the track it now lies on.
    h.host.updateClip (secondRef, otherTrackRef, "second", 0.5, 0.25);
    EXPECT_EQ (selected (clipLevel), second);
    EXPECT_EQ (selected (trackLevel), otherTrack);
    EXPECT_EQ (selected (sourceLevel), h.source);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);

    // At the track level the attachment follows the clip's move.
    h.processor.setARATargetMode (trackLevel);
    selection().bindChosenTarget (nullptr);
    h.host.updateClip (secondRef, h.trackRef, "second", 0.5, 0.25);
    EXPECT_EQ (selected (trackLevel), h.track);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.track);

    // A track chosen apart from the clip stays when the clip moves.
    h.processor.setARATargetSelection (trackLevel, otherTrack);
    LoudnessARAStackChipComponent::chipClicked (selection(), trackLevel, nullptr);
    EXPECT_EQ (h.processor.getARATargetAttached(), otherTrack);
    const auto lastTrackRef = h.host.createTrack ("last", 2);
    h.host.updateClip (secondRef, lastTrackRef, "second", 0.5, 0.25);
    EXPECT_EQ (selected (trackLevel), otherTrack);
    EXPECT_EQ (selected (clipLevel), second);

    // A clip chosen at the clip level brings its own track along.
    h.processor.setARATargetMode (clipLevel);
    h.processor.setARATargetSelection (clipLevel, third);
    LoudnessARAStackChipComponent::chipClicked (selection(), clipLevel, nullptr);
    EXPECT_EQ (selected (trackLevel), otherTrack);
    EXPECT_EQ (h.processor.getARATargetAttached(), third);

    // The selected clip goes: the document's first clip; one added later takes nothing over.
    h.host.edit ([&] { h.host.destroyClip (thirdRef); });
    const auto* firstClip = h.processor.getARATargets (clipLevel).front();
    EXPECT_EQ (selected (clipLevel), firstClip);
    h.host.createClip (h.modificationRef, otherTrackRef, "later", 0.75, 0.25);
    EXPECT_EQ (selected (clipLevel), firstClip);

    h.processor.getARADocument()->removeDocumentListener (&refresh);
}

TEST_F (SelectionFixture, TheEditorsChoiceOutlivesTheEditorWhileTheHostSelectsNoSingleClip)
{
    ASSERT_NE (h.extension, nullptr);
    EXPECT_TRUE (follow ({ thirdRef, h.clipRef }));
    h.processor.setARATargetSelection (clipLevel, h.clip);
    selection().bindChosenTarget (nullptr);

    // The editor closes: the processor drives its own engine, the choice waits for the next one.
    closeEditor();
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (selected (clipLevel), h.clip);
    openEditor();
    EXPECT_FALSE (follow ({ thirdRef }));
    EXPECT_EQ (selected (clipLevel), h.clip);

    // A single clip the host selects under an open editor view while the binding is free takes
    // the levels over.
    h.processor.resumeARABinding();
    h.select ({ secondRef });
    EXPECT_EQ (selected (clipLevel), second);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
    h.processor.suspendARABinding();
}

TEST_F (SelectionFixture, ABoundTargetTheHostDestroysWhileABindingStepHasItIsUnboundAtOnceAndFreedOnlyAfterTheStep)
{
    // The step takes the bound target, binds the chosen one (the same) and tells the pages, which
    // are slow; meanwhile the host's model thread destroys the target the step took. No reader
    // may find it from then on, and none that has it may see it go.
    const auto kinds = makeSpareTargets();

    auto* document = h.processor.getARADocument();
    for (const auto& kind : kinds)
    {
        const auto name = kind.target->getARATargetName();
        SCOPED_TRACE (name);
        h.processor.setARATargetMode (kind.level);
        h.processor.setARATargetSelection (kind.level, kind.target);
        selection().bindChosenTarget (nullptr);
        ASSERT_EQ (h.processor.getARATargetAttached(), kind.target);

        std::atomic<bool> destroyed { false };
        bool destroyedWhileHeld = true, unboundWhileHeld = false;
        std::string nameWhileHeld;
        std::thread destroyer;
        ParkingPages pages;
        pages.park = [&]
        {
            destroyer = std::thread ([&]
                                     {
                                         h.host.edit (kind.destroy);
                                         destroyed = true;
                                     });
            EXPECT_TRUE (ProgressWait::polling ([&]
                                                {
                                                    const auto listed = document->getTargets (static_cast<ARATargetMode> (kind.level));
                                                    return std::find (listed.begin(), listed.end(), kind.target) == listed.end();
                                                }));
            // A destruction that does not wait for the step ends meanwhile.
            for (int i = 0; i < 200 && ! destroyed.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            destroyedWhileHeld = destroyed.load();
            unboundWhileHeld = h.processor.getARATargetAttached() == nullptr;
            if (! destroyedWhileHeld)
                nameWhileHeld = kind.target->getARATargetName();
        };

        selection().bindChosenTarget (&pages);
        destroyer.join();
        EXPECT_FALSE (destroyedWhileHeld) << "the target went while the step still had it";
        EXPECT_EQ (nameWhileHeld, name);
        EXPECT_TRUE (unboundWhileHeld) << "a reader could still find the target it waits for";
        EXPECT_TRUE (destroyed.load());
        EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    }
}

TEST_F (SelectionFixture, ATargetTheHostTakesOutOfTheDocumentAfterABindingStepReadItIsNeverLeftBound)
{
    // The step read the chosen target and is attaching its engine when the host's model thread
    // takes the target out of the document and, finding another target bound, leaves the binding
    // alone; the destruction then waits for the step. Once the step is done nothing may be bound
    // to the target, whose storage goes right after.
    const auto kinds = makeSpareTargets();

    // A prepared engine: the target's engine is prepared (and reloads) as it is attached.
    h.processor.prepareEngine (512, AraTaskHost::rate);
    auto* document = h.processor.getARADocument();
    ListsChangedMark told;
    document->addDocumentListener (&told);
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.target->getARATargetName());
        ASSERT_EQ (h.processor.getARATargetAttached(), nullptr);
        h.processor.setARATargetMode (kind.level);
        h.processor.setARATargetSelection (kind.level, kind.target);
        const auto* targetEngine = &kind.target->getLoudness();

        std::thread destroyer;
        ParkingEngineListener parked;
        parked.park = [&]
        {
            const int before = told.changes.load();
            destroyer = std::thread ([&] { h.host.edit (kind.destroy); });
            // The processor heard of the change before the mark did.
            EXPECT_TRUE (ProgressWait::polling ([&] { return told.changes.load() > before; }));
        };
        kind.target->getLoudness().addListener (&parked);

        selection().bindChosenTarget (nullptr);
        if (! destroyer.joinable())
        {
            kind.target->getLoudness().removeListener (&parked);
            FAIL() << "the binding never reached the target's engine";
        }
        destroyer.join();
        EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
        EXPECT_NE (h.processor.getLoudness(), targetEngine);
        EXPECT_EQ (h.processor.getLoudness(), &h.processor.getLoudnessDefault());
    }
    document->removeDocumentListener (&told);
}
