// The editor's ARA texts and the processor's queries behind them, from real targets on the
// in-process host: the hint under the main action button, the stack chip's level texts and
// tooltip segments, the settings confirmation, the rendered clip, and the binding rules of the
// processor (the host's selection waits while an editor is open; a destroyed clip is forgotten),
// and a source whose load stalled under a bounce.
#include "AraRenderRig.h"
#include "AraTaskHost.h"

#include "LoudnessARATest/LoudnessARATest.h"
#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessGuiTab.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Puts a tab and a stack chip on the processor of AraTaskHost without opening an editor. The base
// comes first, so the processor exists before tab and chip are built on it. The chip asks its
// owner for the processor, and the binding callback can stay empty because no editor follows the
// choice. The width of 90 pixels gives three equal segments of 30.
struct TextsHost : AraTaskHost, LoudnessARAStackChipComponent::Owner
{
    TextsHost() : tab (processor), chip (*this) { chip.setSize (90, 20); }

    LoudnessAudioProcessor& getARAStackProcessor() override { return processor; }
    void bindEditorToARATarget() override {}

    LoudnessGuiTab tab;
    LoudnessARAStackChipComponent chip;
};

// Shared openings of the texts for a level that plays live; the tests append the part about what
// the listener hears.
const juce::String trackLive = "Edit the track level, which plays its settings live";
const juce::String clipLive = "Edit the clip level, which plays its settings live";
} // namespace

TEST (LoudnessARATargetTexts, TheHintSaysWhyNothingCanStart)
{
    TextsHost h;
    auto* empty = AraTestHost::target<LoudnessARARegionSequence> (h.host.createTrack ("empty", 1));
    // Only the clip is made ready. Its source stays unloaded through this, and the second case
    // below relies on that.
    ASSERT_TRUE (h.prepare (*h.clip));

    struct Case
    {
        const char* what;
        LoudnessARATarget* target;
        juce::String hint;
    };
    const Case cases[] {
        { "a track without clips", empty,
          "This track has no clips to optimize. ARA processes the clips on a track, not audio routed into it" },
        { "a source that has not loaded", h.source, "Wait for the selected ARA target to finish loading" },
        { "a loaded clip", h.clip, "" },
        { "no target", nullptr, "Select an ARA target first" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (h.tab.araTargetHint (c.target), c.hint) << c.what;

    // A processor bound to no document lists no targets at all.
    LoudnessAudioProcessor unbound ("ZELTest");
    // A null target gets a different answer here than in the last case above: with no document
    // there is nothing to select, so the text does not ask for a selection.
    EXPECT_EQ (LoudnessGuiTab (unbound).araTargetHint (nullptr),
               "Nothing to optimize here: the track has no clips. ARA processes the clips on a track, not audio routed into it");
}

TEST (LoudnessARATargetTexts, EachLevelSaysWhatItPlaysAndWhatTheListenerHears)
{
    TextsHost h;
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_AUDIO_SOURCE), "There is no source to edit");

    h.select ({ h.clipRef });
    ASSERT_TRUE (h.processor.isARATargetSelectionCurrent());
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_REGION_SEQUENCE), "Edit the track level, which passes its input through");

    h.clip->markARATargetStarted();
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_PLAYBACK_REGION), clipLive + ". You hear this level.");

    // With both levels started, the upper one is heard. The track takes over from the clip, and
    // the clip's text changes from claiming to be heard to naming the track above it.
    h.track->markARATargetStarted();
    EXPECT_EQ (h.processor.getSelectedClipPlayingMode(), ARA_TARGET_MODE_REGION_SEQUENCE);
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_PLAYBACK_REGION),
               "Edit the " + juce::String ("clip") + " level, which " + "plays its settings live" + ". You hear the "
                   + "track" + " level above, which " + "hears this level only once you freeze it.");
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_REGION_SEQUENCE), trackLive + ". You hear this level.");

    // The clip has now been committed once but is not shown as frozen, so the track above builds
    // on the clip's last frozen render. The assertion keeps this wording apart from that of a clip
    // that is shown frozen.
    h.clip->restoreStage (ARA_TARGET_STAGE_COMMITTED, {});
    ASSERT_FALSE (h.clip->isShownFrozen());
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_PLAYBACK_REGION),
               clipLive + ". You hear the track level above, which builds on this level's last frozen render until you freeze it again.");

    // Another clip selected by the editor alone: the selection is no longer the clip's levels.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    EXPECT_FALSE (h.processor.isARATargetSelectionCurrent());
    // ARA_TARGET_MODE_COUNT stands for no playing level. describeLevel then leaves out the
    // sentence about what the listener hears and gives only the level's own part.
    EXPECT_EQ (h.processor.getSelectedClipPlayingMode(), ARA_TARGET_MODE_COUNT);
    EXPECT_EQ (h.chip.describeLevel (ARA_TARGET_MODE_PLAYBACK_REGION), clipLive);
}

TEST (LoudnessARATargetTexts, TheTooltipMapsSegmentsToLevelsInsideTheChipOnly)
{
    TextsHost h;
    h.select ({ h.clipRef });
    // The expected texts come from describeLevel itself, so this test checks only which segment a
    // point falls into.
    const auto source = h.chip.describeLevel (ARA_TARGET_MODE_AUDIO_SOURCE);
    const auto clip = h.chip.describeLevel (ARA_TARGET_MODE_PLAYBACK_REGION);
    const auto track = h.chip.describeLevel (ARA_TARGET_MODE_REGION_SEQUENCE);

    // Three chips share the 90 pixels, and a segment owns its left edge: x = 0 is the source, 30
    // is already the clip and 89 is the last pixel of the track. The area is half-open, so x = 90
    // and y = 20 lie outside.
    EXPECT_EQ (h.chip.getTooltipAt ({ 0, 10 }), source);
    EXPECT_EQ (h.chip.getTooltipAt ({ 30, 10 }), clip);
    EXPECT_EQ (h.chip.getTooltipAt ({ 89, 10 }), track);
    EXPECT_EQ (h.chip.getTooltipAt ({ 90, 10 }), "") << "the right edge lies outside";
    EXPECT_EQ (h.chip.getTooltipAt ({ 10, 20 }), "");

    auto sourceAndClip = h.chip.buildChipEntries();
    // Dropping the last entry, the track, leaves two segments of 45 pixels. The border moves to x
    // = 45, and 89 now belongs to the clip.
    sourceAndClip.pop_back();
    ASSERT_TRUE (h.chip.replaceChips (sourceAndClip));
    EXPECT_EQ (h.chip.getTooltipAt ({ 44, 10 }), source);
    EXPECT_EQ (h.chip.getTooltipAt ({ 45, 10 }), clip);
    EXPECT_EQ (h.chip.getTooltipAt ({ 89, 10 }), clip);
}

TEST (LoudnessARATargetTexts, TheSettingsQuestionAppearsOnlyWhenSomethingWouldBeLost)
{
    TextsHost h;
    EXPECT_EQ (h.processor.applyARASettingsPrompt(), "") << "unbound, outside the stand-alone program";

    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    EXPECT_EQ (h.processor.applyARASettingsPrompt(), "") << "a clip that never analysed";

    // A started clip analyses and optimises what it loads.
    h.clip->markARATargetStarted();
    ASSERT_TRUE (h.prepare (*h.clip));
    EXPECT_EQ (h.processor.applyARASettingsPrompt(),
               "Applying these settings discards its analysis, its optimization, and any frozen render. This clip will "
               "pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.");
}

TEST (LoudnessARATargetTexts, TheRenderedClipIsTheOneClipTheRendererHoldsOnceBound)
{
    TextsHost h;
    const auto second = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
    ARA::Host::PlugInExtensionInstance instance (h.extension);
    auto* renderer = instance.getPlaybackRenderer();
    renderer->addPlaybackRegion (h.clipRef);

    // Adding the region to the renderer does not bind the processor, so there is no rendered clip
    // yet. The two queries that follow already go by the renderer's region: one finds its track,
    // the other refuses a clip the renderer does not hold.
    EXPECT_EQ (h.processor.findRenderedARAClip(), nullptr) << "never bound";
    EXPECT_EQ (h.processor.getRenderedClipTarget (ARA_TARGET_MODE_REGION_SEQUENCE), h.track);
    EXPECT_EQ (h.processor.findSelectableARAClip ({ AraTestHost::target<LoudnessARAPlaybackRegion> (second) }), nullptr)
        << "a renderer of one clip shows that clip";

    ASSERT_TRUE (h.prepare (*h.clip));
    EXPECT_EQ (h.processor.findRenderedARAClip(), h.clip);

    // With two regions there is no single rendered clip, so the query gives null. The restriction
    // to one clip falls away with it, and the first candidate offered, secondClip, is accepted.
    renderer->addPlaybackRegion (second);
    EXPECT_EQ (h.processor.findRenderedARAClip(), nullptr) << "two clips";
    auto* secondClip = AraTestHost::target<LoudnessARAPlaybackRegion> (second);
    EXPECT_EQ (h.processor.findSelectableARAClip ({ secondClip, h.clip }), secondClip);

    renderer->removePlaybackRegion (second);
    renderer->removePlaybackRegion (h.clipRef);
}

TEST (LoudnessARATargetTexts, FindingTheClipOfALevelPrefersTheSelectedClip)
{
    TextsHost h;
    const auto second = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
    auto* secondClip = AraTestHost::target<LoudnessARAPlaybackRegion> (second);

    EXPECT_EQ (h.processor.findARAClipForTarget (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr), nullptr);
    EXPECT_EQ (h.processor.findARAClipForTarget (ARA_TARGET_MODE_REGION_SEQUENCE, h.track), h.clip) << "the first listed";

    h.select ({ second });
    // Both clips lie on this track and are made from the same modification, so they share track
    // and source, and the selection decides between them. A clip asked for as its own level is
    // returned whatever is selected.
    EXPECT_EQ (h.processor.findARAClipForTarget (ARA_TARGET_MODE_REGION_SEQUENCE, h.track), secondClip);
    EXPECT_EQ (h.processor.findARAClipForTarget (ARA_TARGET_MODE_AUDIO_SOURCE, h.source), secondClip);
    EXPECT_EQ (h.processor.findARAClipForTarget (ARA_TARGET_MODE_PLAYBACK_REGION, h.clip), h.clip);
}

//==================================================================================================
// The processor's binding

TEST (LoudnessARAProcessorTasks, WhileAnEditorIsOpenTheHostsSelectionWaitsUntilTheLastOneCloses)
{
    AraTaskHost h;
    auto* secondClip = AraTestHost::target<LoudnessARAPlaybackRegion> (
        h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25));
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);

    {
        std::unique_ptr<juce::AudioProcessorEditor> first (h.processor.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> second (h.processor.createEditor());
        // The host's reference is formed from the target pointer through its ARA base class. This
        // selection is also the one that waits later: the combo choice below overrides it only
        // while an editor is open, and it binds again at the closing brace.
        h.select ({ ARA::PlugIn::toRef (static_cast<ARA::PlugIn::PlaybackRegion*> (secondClip)) });
        EXPECT_EQ (h.processor.getARATargetAttached(), secondClip) << "the editor follows the host's selection";

        // The editor drives the binding: its choice holds against the host's selection.
        auto& gui = static_cast<LoudnessAudioProcessorEditor*> (second.get())->getGui()->getStandard();
        // sendNotificationSync runs the combo's change handler inside this call, so the new
        // binding can be checked on the next line. Item 1 is the first clip, not the one the host
        // has selected.
        gui.getARATargetCombo (ARA_TARGET_MODE_PLAYBACK_REGION)->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
        EXPECT_EQ (h.processor.getLoudness(), &h.clip->getLoudness());

        // Closing one of two editors must not release the host's waiting selection; only the last
        // one may.
        first.reset();
        EXPECT_EQ (h.processor.getARATargetAttached(), h.clip) << "one editor is still open";
    }

    EXPECT_EQ (h.processor.getARATargetAttached(), secondClip) << "the last editor closed: the selection binds";
    EXPECT_EQ (h.processor.getLoudness(), &secondClip->getLoudness());
}

TEST (LoudnessARAProcessorTasks, ADestroyedClipLeavesNoReferenceBehind)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    // Both references are checked to be set first, since the nulls after the destruction would
    // otherwise prove nothing.
    ASSERT_EQ (h.processor.getARAClipSelected(), h.clip);
    ASSERT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), h.clip);

    h.host.edit ([&] { h.host.destroyClip (h.clipRef); });

    EXPECT_EQ (h.processor.getARAClipSelected(), nullptr);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_FALSE (h.processor.isARATargetSelectionCurrent());
}

namespace
{
// Keeps the notifications by name in their order of arrival, because the parameter tree test
// depends on the sequence and not just on the number.
struct CountingListener : LoudnessListener
{
    void parametersReloaded() override { events.push_back ("parametersReloaded"); }
    void analysisChanged() override { events.push_back ("analysisChanged"); }
    void stateChanged() override { events.push_back ("stateChanged"); }
    std::vector<std::string> events;
};
} // namespace

TEST (LoudnessARAProcessorTasks, ClosingWithoutAFileNotifiesNobody)
{
    LoudnessAudioProcessor processor ("ZELTest");
    CountingListener listener;
    processor.getLoudnessDefault().addListener (&listener);
    processor.closeCurrentAudioFile();
    processor.getLoudnessDefault().removeListener (&listener);
    EXPECT_TRUE (listener.events.empty());
}

TEST (LoudnessARAProcessorTasks, TheParameterTreeJobLeavesACommittedTargetLiveAndTellsItsListeners)
{
    AraTaskHost h;
    auto& engine = h.track->getLoudness();
    h.track->commitParameters();
    ASSERT_EQ (h.track->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);

    // The tree captures -3, and the engine is then put back to 0, so a reading of -3 after the job
    // can only come from the tree.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, -3.0f);
    const auto tree = h.track->makeParameterTree();
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, 0.0f);

    CountingListener listener;
    engine.addListener (&listener);
    auto job = LoudnessARATest::makeParameterTreeJob (*h.track, tree);
    // callFunctionOnMessageThread takes a plain function pointer and one void pointer, so the
    // lambda captures nothing and the job travels by its address. The call returns only after the
    // function has run, which keeps the local job valid for as long as it is used.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* run) -> void*
        {
            (*static_cast<std::function<void()>*> (run)) ();
            return nullptr;
        },
        &job);
    engine.removeListener (&listener);

    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), -3.0f);
    // The job takes the commit back: the stage falls to none and the committed state is no longer
    // valid, while a new commit is left pending.
    EXPECT_EQ (h.track->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    EXPECT_FALSE (h.track->snapshotParameterStates().committed.isValid());
    EXPECT_TRUE (h.track->isCommitPending());
    ASSERT_GE (listener.events.size(), 2u);
    // The second search starts at the reload, so an analysisChanged that came only before it does
    // not count. Further events are allowed, hence the check for at least two.
    const auto reloaded = std::find (listener.events.begin(), listener.events.end(), "parametersReloaded");
    ASSERT_NE (reloaded, listener.events.end());
    EXPECT_NE (std::find (reloaded, listener.events.end(), "analysisChanged"), listener.events.end())
        << "analysisChanged after parametersReloaded";
}

// A bounce gives up on a source whose load never starts (its loading lock stays busy): the
// source is shown failed in the hint and on its chip until its load moves again.
TEST (LoudnessARATargetTexts, ASourceWhoseLoadStalledIsShownFailedUntilItLoads)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    auto* source = rig.source();
    // The optional lets the test release the lock halfway through with reset. It is taken before
    // bind, so that no load of the source can get in first.
    std::optional<LoadingLockHeldElsewhere> sourceLoad (std::in_place, *source);
    rig.bind();
    rig.renderer().setOfflineStallLimit (std::chrono::milliseconds (50));
    rig.prepare();

    struct ChipOwner : LoudnessARAStackChipComponent::Owner
    {
        explicit ChipOwner (LoudnessAudioProcessor& p) : processor (p) {}
        LoudnessAudioProcessor& getARAStackProcessor() override { return processor; }
        void bindEditorToARATarget() override {}
        LoudnessAudioProcessor& processor;
    } owner (rig.processor);
    rig.processor.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
    rig.processor.setARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE, source);
    LoudnessARAStackChipComponent chips (owner);
    LoudnessGuiTab tab (rig.processor);
    // These two bytes are the UTF-8 form of the middle dot. CharPointer_UTF8 is needed because a
    // JUCE string built from a plain char pointer expects ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    const juce::int64 intoTheClip = 48000;
    // The render reports failure once the source has made no progress for the 50 ms set above. It
    // leaves the source marked as stalled, and the hint, the chip label and the level text below
    // all show that.
    EXPECT_FALSE (rig.render (block, intoTheClip, false));
    ASSERT_TRUE (source->isLoadStalled());
    EXPECT_EQ (tab.araTargetHint (source), "Loading the selected ARA target stopped making progress, so the offline render failed");
    EXPECT_EQ (chips.buildChipEntries()[0].label, "Source " + dot + " Failed");
    EXPECT_EQ (chips.describeLevel (ARA_TARGET_MODE_AUDIO_SOURCE),
               "Edit the source level, whose load stopped making progress: the offline render failed");

    // Once the lock is free the next block starts the load, waits for it and renders. The load
    // prepares the engine before its first progress note, which takes longer than the short
    // limit above on a loaded machine: the resumed load gets the product's own limit.
    sourceLoad.reset();
    rig.renderer().setOfflineStallLimit (std::chrono::minutes (1));
    // The same position is rendered again, so only the free lock and the longer limit differ. A
    // successful load clears the stalled mark, and the hint and the label return to normal without
    // any further call.
    EXPECT_TRUE (rig.render (block, intoTheClip, false));
    EXPECT_FALSE (source->isLoadStalled());
    EXPECT_TRUE (source->isReady());
    EXPECT_EQ (tab.araTargetHint (source), "");
    EXPECT_EQ (chips.buildChipEntries()[0].label, "Source");
}
