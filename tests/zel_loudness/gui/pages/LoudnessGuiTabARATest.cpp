// The settings tab's ARA target controls in a real editor on the in-process host: the selectors'
// items, choice and tooltips, the geometry of the target row and of the frozen-target page with
// its unfreeze click, the running task on the main action button with its modal hold, and what
// the 100 ms poll of the bound target catches up with or asks the editor to refresh. Then
// the header's rules for a frozen target and for tasks, the levels kept in line while the host
// moves a clip, the editor's binding and a preset loaded on the bound clip.
#include "TabARAFixture.h"

#include "../../ara/AraCommittedModification.h"
#include "../../ara/AraTaskHost.h"

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARADocument.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/presets/LoudnessPresetManager.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessHeldARATarget.h"

#include "MessageDispatch.h"
#include "ProgressWait.h"
#include "QuietProgress.h"
#include "ScopedPresetRules.h"
#include "ScopedReleaseQuarantine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>


namespace
{
juce::String itemsOf (juce::ComboBox& combo)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator items (*combo.getRootMenu()); items.next();)
    {
        const auto& item = items.getItem();
        texts.add (item.isSectionHeader ? "[" + item.text + "]" : item.text + "=" + juce::String (item.itemID));
    }
    return texts.joinIntoString (" ");
}
} // namespace

TEST_F (TabARAFixture, TheSelectorsListEachLevelAndAChoiceBindsTheEditor)
{
    ASSERT_NE (gui, nullptr);
    ASSERT_NE (gui->getARAStackChips(), nullptr);
    const auto track = juce::String (h.track->getARATargetName());
    EXPECT_EQ (itemsOf (*gui->getARATargetCombo (0)), track + "=1");
    EXPECT_EQ (itemsOf (*gui->getARATargetCombo (1)),
               "[" + track + "] " + juce::String (h.clip->getARATargetName()) + "=1 " + juce::String (second->getARATargetName()) + "=2");
    // Opening the editor gave every level the first of its list, and the editor shows it.
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), track + " :: " + juce::String (h.clip->getARATargetName()));
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
    EXPECT_EQ (editor->getInterfaces().engine, &h.clip->getLoudness());
    EXPECT_EQ (gui->getInterfaces().audioFile, &h.clip->getAudioFile());
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);

    // The clip level is chosen: its selector binds the second clip and names it under its track.
    ASSERT_EQ (h.processor.getARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
    EXPECT_EQ (h.processor.getLoudness(), &second->getLoudness());
    EXPECT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), track + " :: " + juce::String (second->getARATargetName()));
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), nullptr)
        << "a clip the host does not follow brings no other level along";
    EXPECT_TRUE (gui->getARAStackChips()->getChips()[1].available);

    // An entry outside the list changes nothing.
    gui->getARATargetCombo (1)->setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
}

TEST_F (TabARAFixture, TheTargetRowPlacesTheChipsTheSpacerAndTheChosenLevelsSelector)
{
    auto& chips = *gui->getARAStackChips();
    juce::FlexBox row;
    gui->addARATargetRow (row);
    ASSERT_EQ (row.items.size(), 3);
    row.performLayout (juce::Rectangle<int> (10, 40, 600, 22));

    const auto& margin = gui->getMargin (0);
    const auto chipsBounds = chips.getBounds();
    const auto comboBounds = gui->getARATargetCombo (1)->getBounds();
    EXPECT_EQ (chipsBounds.getX(), 10 + static_cast<int> (margin.left));
    EXPECT_NEAR (chipsBounds.getWidth(), chips.getPreferredWidth(), 1.0f);
    EXPECT_EQ (chipsBounds.getHeight(), 22);
    EXPECT_NEAR (comboBounds.getX(), chipsBounds.getRight() + margin.right + 8 + margin.left, 1);
    EXPECT_NEAR (comboBounds.getRight(), 610 - margin.right, 1) << "the selector takes the rest";
    EXPECT_TRUE (gui->getARATargetCombo (1)->isVisible());
    EXPECT_FALSE (gui->getARATargetCombo (0)->isVisible());
    EXPECT_FALSE (gui->getARATargetCombo (2)->isVisible());
}

TEST_F (TabARAFixture, AFrozenTargetShowsUnfreezeInThePlotAreaAndTheClickThawsIt)
{
    editor->setSize (1024, 576);
    h.processor.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
    gui->bindEditorToARATarget();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.source);
    h.source->commitParameters();
    ASSERT_TRUE (h.source->isShownFrozen());

    gui->updatePages();
    ASSERT_TRUE (gui->isBoundTargetFrozen());

    auto& visualizationGroup = gui->findOrCreateGroup ("Visualization", "");
    auto& dynamicsGroup = gui->findOrCreateGroup ("Dynamics", "");
    EXPECT_TRUE (visualizationGroup.isVisible() && dynamicsGroup.isVisible());
    EXPECT_GT (visualizationGroup.getHeight(), 100);
    EXPECT_EQ (dynamicsGroup.getY(), visualizationGroup.getBottom() + 2 + 8 + 2);

    // The chips and the selector sit on the title line of "Dynamics".
    auto& chips = *gui->getARAStackChips();
    EXPECT_EQ (chips.getY(), dynamicsGroup.getY() - 7 + 2);
    EXPECT_EQ (chips.getX(), dynamicsGroup.getX() + 8 + 2);
    EXPECT_EQ (gui->getARATargetCombo (2)->getY(), chips.getY());
    EXPECT_TRUE (gui->getARATargetCombo (2)->isVisible());

    // The plot area: the group's frame less its title and borders; the button above its bottom.
    const auto plot = visualizationGroup.getBounds().toFloat().withTrimmedLeft (12).withTrimmedRight (12).withTrimmedTop (19).withTrimmedBottom (5);
    EXPECT_EQ (gui->getVisualization()->getVisualRect(), plot);
    const auto axes = gui->getVisualization()->getAxisLayout().insetForAxisLabels (plot);
    auto& button = primary();
    EXPECT_EQ (button.getWidth(), 140);
    EXPECT_EQ (button.getHeight(), 22);
    EXPECT_NEAR (button.getBottom(), axes.getBottom() - 8.0f, 1.0f);
    EXPECT_TRUE (plot.contains (button.getBounds().toFloat()));

    // A frozen render still loading may not be unfrozen; once loaded, the click thaws it.
    ASSERT_TRUE (button.onClick != nullptr);
    button.onClick();
    EXPECT_TRUE (h.source->isShownFrozen());
    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.source->isFrozenResultReady());
    button.onClick();
    EXPECT_FALSE (h.source->isShownFrozen()) << "the unfreeze click thawed the source";
    gui->updatePages();
    EXPECT_FALSE (gui->isBoundTargetFrozen());
}

TEST_F (TabARAFixture, ARunningTaskTurnsTheMainButtonIntoAModalCancelUntilItEnds)
{
    juce::Component window;
    window.setSize (1024, 576);
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (AraTaskHost::waitForWork (*h.clip));

    auto& button = primary();
    gui->updateTaskProgress();
    EXPECT_TRUE (gui->isBoundTargetBusy());
    const auto status = h.clip->getTaskStatus();
    EXPECT_EQ (button.getButtonText(), "Cancel " + juce::String (juce::roundToInt (status.progress * 100.0)) + "%");
    EXPECT_EQ (button.getTooltip(), status.status.isEmpty() ? juce::String ("Cancel") : "Cancel: " + status.status);
    EXPECT_TRUE (button.isEnabled());
    EXPECT_TRUE (button.isCurrentlyModal (false)) << "the rest of the editor ignores input";
    gui->updateTaskProgress();
    EXPECT_TRUE (button.isCurrentlyModal (false));

    // The task ends: the next tick clears the flag and lets go of the input.
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));
    gui->updateTaskProgress();
    EXPECT_FALSE (gui->isBoundTargetBusy());
    EXPECT_FALSE (button.isCurrentlyModal (false));

    // Without a bound target and nothing running, a tick changes nothing.
    h.processor.bindARATarget (nullptr);
    gui->updateTaskProgress();
    EXPECT_FALSE (gui->isBoundTargetBusy());
    EXPECT_FALSE (button.isCurrentlyModal (false));

    window.removeChildComponent (editor.get());
}

TEST_F (TabARAFixture, TheEditorFollowsTheHostsSelectionAndAChoiceOnTheFollowedClipBringsItsLevels)
{
    h.select ({ secondRef });
    EXPECT_EQ (h.processor.getARATargetAttached(), second) << "the tab follows while the editor holds the binding";
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), h.track);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), h.source);
    EXPECT_EQ (gui->getARATargetCombo (1)->getSelectedId(), 2);
    EXPECT_EQ (gui->getARATargetCombo (0)->getSelectedId(), 1);

    // A selection without a clip of the plug-in changes nothing, nor does the same clip again.
    h.select ({});
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
    EXPECT_EQ (gui->getARATargetCombo (1)->getSelectedId(), 2);
    h.processor.setARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE, nullptr);
    h.select ({ secondRef });
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), nullptr);

    // Choosing the followed clip's source brings the clip and its track along.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    h.processor.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
    gui->syncARASelectors();
    gui->getARATargetCombo (2)->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.source);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), h.track) << "the clip's track came along";
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);
}

TEST_F (TabARAFixture, DocumentChangesRefillTheSelectorsAndALevelWhoseTargetWentFallsBack)
{
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (h.processor.getARATargetAttached(), second);

    const auto thirdRef = h.host.createClip (h.modificationRef, h.trackRef, "third", 0.75, 0.25);
    EXPECT_EQ (gui->getARATargetCombo (1)->getNumItems(), 3);
    EXPECT_EQ (h.processor.getARATargetAttached(), second) << "a listed target stays";
    EXPECT_EQ (gui->getARATargetCombo (1)->getSelectedId(), 2);

    // The bound clip goes: the clip level falls back to the list's first clip and rebinds.
    h.host.edit ([&] { h.host.destroyClip (secondRef); });
    EXPECT_EQ (gui->getARATargetCombo (1)->getNumItems(), 2);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), h.clip);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
    EXPECT_EQ (gui->getInterfaces().engine, &h.clip->getLoudness()) << "the editor left the clip that went";
    EXPECT_EQ (gui->getARATargetCombo (1)->getSelectedId(), 1);

    // Without clips nothing is left to select, and the editor shows the processor's own engine.
    h.host.edit ([&] { h.host.destroyClip (h.clipRef); h.host.destroyClip (thirdRef); });
    EXPECT_EQ (gui->getARATargetCombo (1)->getNumItems(), 0);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (gui->getInterfaces().engine, &h.processor.getLoudnessDefault());
    EXPECT_EQ (gui->getInterfaces().audioFile, &h.processor.getAudioFileDefault());
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), "Select target for ARA processing");
    EXPECT_FALSE (gui->getARAStackChips()->getChips()[1].available);
}

// The host's model thread tells the tab of a changed list: the selectors, components of the
// editor, change on the message thread, never on the host's.
TEST_F (TabARAFixture, AListTheHostChangesOnItsOwnThreadRefillsTheSelectorsOnTheMessageThread)
{
    ASSERT_EQ (gui->getARATargetCombo (1)->getNumItems(), 2);

    std::thread host ([this] { h.host.createClip (h.modificationRef, h.trackRef, "third", 0.75, 0.25); });
    host.join();
    EXPECT_EQ (gui->getARATargetCombo (1)->getNumItems(), 2) << "the host's thread refilled a selector";

    EXPECT_TRUE (dispatchUntil ([this] { return gui->getARATargetCombo (1)->getNumItems() == 3; }))
        << "the message thread never refilled the selectors";
}

// Clips of one track that share a name are listed as the track labels them: the name and the
// clip's start on the timeline; a clip with a name of its own keeps it bare.
TEST_F (TabARAFixture, ClipsThatShareANameAreToldApartByTheirStart)
{
    const auto sameName = h.host.createPlacedClip (h.modificationRef, h.trackRef, "clip", 0.0, 0.25, 62.0, 0.25);
    ASSERT_EQ (juce::String (h.clip->getARATargetName()), "clip");
    const auto track = juce::String (h.track->getARATargetName());
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    auto& clips = *gui->getARATargetCombo (1);
    EXPECT_EQ (itemsOf (clips), "[" + track + "] clip " + dot + " 00:00:00=1 " + juce::String (second->getARATargetName())
                                    + "=2 clip " + dot + " 00:01:02=3");

    clips.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetAttached(), AraTestHost::target<LoudnessARAPlaybackRegion> (sameName));
    EXPECT_EQ (clips.getTooltip(), track + " :: clip " + dot + " 00:01:02");
}

TEST_F (TabARAFixture, TheEditorGoesBackToTheProcessorsOwnEngineWhenTheDocumentGoes)
{
    ASSERT_EQ (gui->getInterfaces().engine, &h.clip->getLoudness());

    h.view.reset();
    h.host.destroyController();

    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (editor->getInterfaces().engine, &h.processor.getLoudnessDefault());
    EXPECT_EQ (gui->getInterfaces().engine, &h.processor.getLoudnessDefault());
    EXPECT_EQ (gui->getInterfaces().audioFile, &h.processor.getAudioFileDefault());
    gui->updateHeaderActions();
    EXPECT_EQ (primary().getButtonText(), "Start analysis");
}

//==================================================================================================
// The tab's 100 ms poll of the bound target, called as the message thread's timer would call it
// (the tab's own timer is stopped, so that only the test decides when it looks).

TEST_F (TabARAFixture, ThePollCatchesTheBoundClipUpWithItsModificationsResultOnceTheReleaseHoldHasPassed)
{
    gui->stopTimer();
    const auto now = std::make_shared<std::atomic<juce::uint32>> (100000u);
    h.clip->setMillisecondClock ([now] { return now->load(); });
    ASSERT_TRUE (loadCommittedModification (h));
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    h.clip->unloadTarget();
    ASSERT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);

    now->store (100499u);
    gui->timerCallback();
    EXPECT_FALSE (h.clip->isLoading()) << "the poll is throttled: not within 500 ms of the release";
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);

    now->store (100500u);
    gui->timerCallback();
    EXPECT_TRUE (h.clip->isLoading() || h.clip->getAudioFile().isOpen()) << "the bound clip loads what its modification holds";
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    EXPECT_TRUE (h.clip->getLoudness().isOptimized());
}

TEST_F (TabARAFixture, ThePollAsksForARefreshWhenTheFrozenTargetsRenderBecomesPlayableOrGoes)
{
    gui->stopTimer();
    h.processor.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
    gui->bindEditorToARATarget();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.source);
    h.source->commitParameters();
    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.source->isShownFrozen());
    ASSERT_TRUE (h.source->isFrozenResultReady());

    gui->timerCallback();
    runPostedRefreshes();
    ASSERT_TRUE (gui->isBoundTargetFrozen());
    EXPECT_TRUE (gui->isBoundTargetThawable());
    gui->timerCallback();
    EXPECT_FALSE (refreshPosted()) << "nothing changed since the last look";
    EXPECT_TRUE (primary().isEnabled());

    // The frozen render goes while the target stays frozen: Unfreeze has to wait for it again,
    // and nothing but the poll notices.
    h.source->unloadTarget();
    ASSERT_TRUE (h.source->isShownFrozen());
    ASSERT_FALSE (h.source->isFrozenResultReady());
    runPostedRefreshes();
    ASSERT_FALSE (refreshPosted());
    gui->timerCallback();
    EXPECT_TRUE (refreshPosted());
    EXPECT_FALSE (gui->isBoundTargetThawable());
    runPostedRefreshes();
    EXPECT_FALSE (primary().isEnabled());
    EXPECT_EQ (primary().getTooltip(), "Wait for the frozen render to load");
    gui->timerCallback();
    EXPECT_FALSE (refreshPosted()) << "one change asks once";

    // Loaded again, it may be unfrozen.
    ASSERT_TRUE (h.prepare (*h.source));
    runPostedRefreshes();
    gui->timerCallback();
    EXPECT_TRUE (refreshPosted());
    EXPECT_TRUE (gui->isBoundTargetThawable());
    runPostedRefreshes();
    EXPECT_TRUE (primary().isEnabled());
}

TEST_F (TabARAFixture, ThePollAsksForARefreshWhenTheBoundTargetsDescriptionChanges)
{
    gui->stopTimer();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    gui->timerCallback();
    runPostedRefreshes();
    EXPECT_EQ (gui->getBoundTargetDescription(), "Edit the clip level, which passes its input through");
    gui->timerCallback();
    EXPECT_FALSE (refreshPosted());

    h.clip->markARATargetStarted();
    runPostedRefreshes();
    ASSERT_FALSE (refreshPosted());
    gui->timerCallback();
    EXPECT_TRUE (refreshPosted());
    EXPECT_EQ (gui->getBoundTargetDescription(), "Edit the clip level, which plays its settings live. You hear this level.");
    runPostedRefreshes();
    gui->timerCallback();
    EXPECT_FALSE (refreshPosted()) << "one change asks once";

    // Without a bound target there is nothing to describe.
    h.processor.bindARATarget (nullptr);
    runPostedRefreshes();
    gui->timerCallback();
    EXPECT_TRUE (refreshPosted());
    EXPECT_EQ (gui->getBoundTargetDescription(), "");
}

//==================================================================================================
// The header refresh's ARA rules: a frozen target, a task on the bound target, a task elsewhere.

TEST_F (TabARAFixture, TheHeaderOffersUnfreezeOnceTheFrozenRenderHasLoadedEvenWhileAnotherTargetWorks)
{
    h.processor.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
    gui->bindEditorToARATarget();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.source);
    h.source->commitParameters();
    ASSERT_TRUE (h.source->isShownFrozen());

    // Still loading the frozen render: "Unfreeze" waits, with the hint saying why.
    if (! h.source->isFrozenResultReady())
    {
        gui->updateHeaderActions();
        EXPECT_EQ (primary().getButtonText(), "Unfreeze");
        EXPECT_EQ (primary().getTooltip(), "Wait for the frozen render to load");
        EXPECT_FALSE (primary().isEnabled());
    }

    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.source->isFrozenResultReady());
    ASSERT_TRUE (h.prepare (*second));
    ASSERT_TRUE (h.processor.beginARATargetTask (second, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (AraTaskHost::waitForWork (*second));
    ASSERT_TRUE (h.host.getDocument()->isAnyTargetTaskRunning());

    gui->updateHeaderActions();
    EXPECT_EQ (primary().getButtonText(), "Unfreeze");
    EXPECT_EQ (primary().getTooltip(), gui->freezeHint (true, true));
    EXPECT_TRUE (primary().getTooltip().startsWith ("Unfreeze the ARA target to resume live processing"));
    EXPECT_TRUE (primary().isEnabled()) << "another target's task does not hold back a thaw";

    ASSERT_TRUE (AraTaskHost::collect (*second));
}

TEST_F (TabARAFixture, ATaskOnTheBoundTargetOwnsTheHeaderAndATaskElsewhereHoldsTheStartBack)
{
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    // Started, the bound clip analyses and optimises what it loads.
    h.clip->markARATargetStarted();
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.prepare (*second));
    gui->updateHeaderActions();
    ASSERT_EQ (primary().getButtonText(), "Freeze") << "the bound clip is optimised";
    ASSERT_TRUE (primary().isEnabled());

    // Another clip analyses: the bound clip's freeze waits, its text stays.
    ASSERT_TRUE (h.processor.beginARATargetTask (second, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (AraTaskHost::waitForWork (*second));
    gui->updateHeaderActions();
    EXPECT_EQ (primary().getButtonText(), "Freeze");
    EXPECT_EQ (primary().getTooltip(), "Wait for the task running on another ARA target to finish");
    EXPECT_FALSE (primary().isEnabled());
    ASSERT_TRUE (AraTaskHost::collect (*second));

    // The bound clip's own task: the header shows its progress and nothing else acts.
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (AraTaskHost::waitForWork (*h.clip));
    gui->updateHeaderActions();
    const auto status = h.clip->getTaskStatus();
    EXPECT_EQ (primary().getButtonText(), "Cancel " + juce::String (juce::roundToInt (status.progress * 100.0)) + "%");
    EXPECT_EQ (primary().getTooltip(), status.status.isEmpty() ? juce::String ("Cancel") : "Cancel: " + status.status);
    EXPECT_TRUE (primary().isEnabled());
    EXPECT_EQ (secondary().getButtonText(), "");
    EXPECT_FALSE (secondary().isEnabled());
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));

    // Analysed and idle again: the state table holds.
    gui->updateHeaderActions();
    EXPECT_TRUE (primary().isEnabled());
    EXPECT_FALSE (primary().getButtonText().startsWith ("Cancel"));
}

//==================================================================================================
// Keeping the levels in line with the document while the host moves a clip between tracks.

TEST_F (TabARAFixture, AClipMovedToAnotherTrackIsChosenAgainWithTheTrackItNowLiesOn)
{
    const auto otherRef = h.host.createTrack ("other", 1);
    auto* other = AraTestHost::target<LoudnessARARegionSequence> (otherRef);
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (h.processor.getARATargetAttached(), second);
    ASSERT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), h.track);
    ASSERT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), h.source);

    // The host takes the clip off its track and puts it on the other one; in between the first
    // clip stands in.
    h.host.updateClip (secondRef, otherRef, "second", 0.5, 0.25);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);
    EXPECT_EQ (h.processor.getARATargetAttached(), second) << "the editor is back on the moved clip";
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), other)
        << "the track it gave came along to where it lies now";
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), h.source);
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), juce::String (other->getARATargetName()) + " :: " + juce::String (second->getARATargetName()));

    // A track chosen apart from the clip stays its own: the clip comes back alone.
    const auto thirdRef = h.host.createTrack ("third", 2);
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, h.track);
    gui->syncARASelectors();
    h.host.updateClip (secondRef, thirdRef, "second", 0.5, 0.25);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), h.track);

    // A clip that goes for good is not waited for.
    h.host.edit ([&] { h.host.destroyClip (secondRef); });
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), h.clip);
    h.host.createClip (h.modificationRef, otherRef, "later", 0.5, 0.25);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), h.clip);
}

TEST_F (TabARAFixture, TheFollowedClipAlignsTheLevelsWhenItsTargetIsChosen)
{
    h.select ({ secondRef });
    ASSERT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);

    // Levels that drifted apart come back to the followed clip when its target is chosen.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE, nullptr);
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    h.processor.getARASelection().alignLevelsToTarget (ARA_TARGET_MODE_PLAYBACK_REGION, gui);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE), h.track);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), h.source);

    // A target the followed clip does not give changes nothing.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, h.clip);
    h.processor.setARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE, nullptr);
    h.processor.getARASelection().alignLevelsToTarget (ARA_TARGET_MODE_PLAYBACK_REGION, gui);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), h.clip);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), nullptr);

    // Aligning to the source the followed clip plays moves the chosen clip level to that clip,
    // and the editor rebinds.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE, h.source);
    gui->bindEditorToARATarget();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    h.processor.getARASelection().alignLevelsToTarget (ARA_TARGET_MODE_AUDIO_SOURCE, gui);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
}

//==================================================================================================
// The editor's own binding.

TEST_F (TabARAFixture, BindingAClipLoadsItsPlaybackAndShowsItsPages)
{
    // The modification holds a committed render that both clips play.
    ASSERT_TRUE (loadCommittedModification (h));
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (h.processor.getARATargetAttached(), second);
    ASSERT_TRUE (waitWhileLoading (*second));
    h.clip->unloadTarget();
    ASSERT_FALSE (h.clip->getAudioFile().isOpen());

    const int pagesBefore = gui->getNumPageRefreshes();
    gui->getARATargetCombo (1)->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
    EXPECT_GT (gui->getNumPageRefreshes(), pagesBefore) << "the pages show the new target";
    EXPECT_TRUE (h.clip->isLoading() || h.clip->getAudioFile().isOpen()) << "the chosen clip loads what it plays";
    ASSERT_TRUE (waitWhileLoading (*h.clip));
    EXPECT_TRUE (h.clip->getLoudness().isOptimized());

    // No target at the chosen level: the editor shows the processor's own engine.
    h.processor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, nullptr);
    gui->bindEditorToARATarget();
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (h.processor.getLoudness(), &h.processor.getLoudnessDefault());
    EXPECT_EQ (gui->getInterfaces().engine, &h.processor.getLoudnessDefault()) << "and so does the editor";
}

TEST_F (TabARAFixture, TheTargetWhoseSettingsChangedStopsItsTaskAndTheHostStoresIt)
{
    struct Notices : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.nonParameterStateChanged ? 1 : 0;
        }
        int count = 0;
    } notices;
    h.processor.addListener (&notices);

    gui->onARATargetSelected (nullptr);
    EXPECT_EQ (notices.count, 0);

    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.beginARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    gui->onARATargetSelected (h.clip);
    EXPECT_TRUE (h.clip->isTaskWorkDone()) << "the task was stopped and its thread joined";
    EXPECT_EQ (notices.count, 1);
    ASSERT_TRUE (AraTaskHost::collect (*h.clip));

    h.processor.removeListener (&notices);
}

//==================================================================================================
// A preset the editor loads on the bound target.

TEST_F (TabARAFixture, APresetLoadThatResetsTheBoundClipLetsGoOfItsResultAndTheHostStoresIt)
{
    const ScopedPresetRules rules;
    LoudnessGlobals::setResetOnPresetLoad (true);
    struct Notices : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            nonParameter += details.nonParameterStateChanged ? 1 : 0;
            program += details.programChanged ? 1 : 0;
        }
        int nonParameter = 0;
        int program = 0;
    } notices;

    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    h.clip->markARATargetStarted();
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.clip->getLoudness().isOptimized());
    ASSERT_TRUE (h.clip->getAudioFile().isOpen());

    // Any factory preset but "Full Reset", which loads without the reset.
    auto& box = *gui->getHeaderCombo (LoudnessGuiStandard::presetCombo);
    int number = 0;
    for (int i = 0; i < box.getNumItems() && number == 0; ++i)
        if (box.getItemText (i) != "Full Reset")
            number = box.getItemId (i);
    ASSERT_GT (number, 0);

    h.processor.addListener (&notices);
    gui->selectPresetByNumber (juce::String (number));
    h.processor.removeListener (&notices);

    EXPECT_EQ (gui->getCurrentPresetId(), number);
    EXPECT_EQ (notices.program, 1);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip) << "the clip stays bound";
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "the reset let go of the clip's result";
    EXPECT_FALSE (h.clip->getLoudness().isOptimized());
    EXPECT_GE (notices.nonParameter, 1) << "the host stores the clip's new state";
    EXPECT_TRUE (parameterStatesMatch (h.modification->getArchiveEntry().states.current, h.clip->makeParameterTree()))
        << "the archive carries the preset's values";
}
