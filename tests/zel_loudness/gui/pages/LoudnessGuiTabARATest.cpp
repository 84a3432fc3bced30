// The settings tab's ARA target controls in a real editor on the in-process host: the selectors'
// items, choice and tooltips, the geometry of the target row and of the frozen-target page with
// its unfreeze click, and the running task on the main action button with its modal hold.
#include "../../ara/AraTaskHost.h"

#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct TabARAFixture : testing::Test
{
    TabARAFixture()
    {
        secondRef = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
        second = AraTestHost::target<LoudnessARAPlaybackRegion> (secondRef);
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (h.processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    ~TabARAFixture() override { editor.reset(); }

    juce::TextButton& primary() const { return *gui->getHeaderButton (LoudnessGuiStandard::primaryActionButton); }

    AraTaskHost h;
    ARA::ARAPlaybackRegionRef secondRef {};
    LoudnessARAPlaybackRegion* second = nullptr;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
};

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
    // Opening the editor gave every level the first of its list.
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), track + " :: " + juce::String (h.clip->getARATargetName()));
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
    h.processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);

    // The clip level is chosen: its selector binds the second clip and names it under its track.
    ASSERT_EQ (h.processor.getARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), second);
    EXPECT_EQ (h.processor.getARATargetAttached(), second);
    EXPECT_EQ (h.processor.getLoudness(), &second->getLoudness());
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
    EXPECT_EQ (gui->getARATargetCombo (1)->getSelectedId(), 1);

    // Without clips nothing is left to select, and the editor shows the processor's own engine.
    h.host.edit ([&] { h.host.destroyClip (h.clipRef); h.host.destroyClip (thirdRef); });
    EXPECT_EQ (gui->getARATargetCombo (1)->getNumItems(), 0);
    EXPECT_EQ (h.processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (gui->getARATargetCombo (1)->getTooltip(), "Select target for ARA processing");
    EXPECT_FALSE (gui->getARAStackChips()->getChips()[1].available);
}
