// The settings tab's ARA target controls: the level chips, the three target selectors, the
// frozen-target page and the running task on the main action button.

#include "gui/pages/LoudnessGuiTab.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetHold.h"
#include "gui/PluginGuiParameterComponents.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessARATargetTexts.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"

#include <algorithm>

namespace
{
using namespace LoudnessPageLayout;
} // namespace

// Levels 0 to 2 map to the selector slots; a level outside that range gives null, and so does a
// slot that setupARATargets() has not filled yet. Callers therefore test the result instead of
// checking the level themselves.
juce::ComboBox* LoudnessGuiTab::getARATargetCombo (int level) const noexcept
{
    return level >= 0 && level < 3 ? araTargetCombos[static_cast<size_t> (level)].get() : nullptr;
}

// Runs once guiStandard exists, because the chips and the selectors become its children here. The
// tab keeps ownership through its unique_ptr members; guiStandard only parents them.
void LoudnessGuiTab::setupARATargets()
{
    araStackChips = std::make_unique<LoudnessARAStackChipComponent> (*this);
    guiStandard->addAndMakeVisible (*araStackChips);

    for (auto& combo : araTargetCombos)
    {
        combo = PluginGuiParameterComponents::createComboBox();
        combo->getProperties().set ("middleTruncate", true);
        guiStandard->addAndMakeVisible (*combo);
        // The lambda keeps the plain pointer because the loop's reference is gone by the time a
        // change arrives. The pointer stays good as long as araTargetCombos still owns this combo,
        // and the callback goes away with the combo.
        auto* changed = combo.get();
        combo->onChange = [this, changed] { onARATargetComboChanged (*changed); };
    }

    // Listening starts before the first fill, so a change of the document between the two steps is
    // reported instead of missed.
    processor.addARADocumentListener (this);
    araTargetsChanged();

    if (auto* view = processor.getEditorView())
    {
        // The listener only hears of later selections, so the current one is passed in by hand.
        // Without that call the selectors would ignore what the host has already selected.
        view->addListener (this);
        onNewSelection (view->getViewSelection());
    }
}

void LoudnessGuiTab::onNewSelection (const juce::ARAViewSelection& selection)
{
    // The selectors are synced only when the selection reports that it followed the host, so a
    // view selection it does not take up leaves the shown targets alone.
    if (processor.getARASelection().followViewSelection (selection, this))
        syncARASelectors();
}

void LoudnessGuiTab::bindEditorToARATarget()
{
    processor.getARASelection().bindChosenTarget (this);
}

void LoudnessGuiTab::onARATargetSelected (LoudnessARATarget* target)
{
    processor.finishARATargetEdit (target);
}

// May be called from any thread. The combos are components and may only be touched on the message
// thread, so a call from elsewhere just triggers targetsRefill, and the refill happens later.
void LoudnessGuiTab::araTargetsChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        refillARATargets();
    else
        targetsRefill.trigger();
}

void LoudnessGuiTab::refillARATargets()
{
    for (int level = 0; level < 3; ++level)
        if (auto* combo = getARATargetCombo (level))
        {
            // Cleared and refilled without notification: a rebuild is no choice by the user and
            // must not reach onARATargetComboChanged(). The clear also drops the shown selection,
            // which syncARASelectors() puts back at the end.
            combo->clear (juce::dontSendNotification);
            fillARATargetCombo (*combo, level);
        }

    LoudnessARAStackChipComponent::rebuildChips (processor.getARASelection(), this);
    syncARASelectors();
}

//==================================================================================================
void LoudnessGuiTab::fillARATargetCombo (juce::ComboBox& combo, int level)
{
    // Kept in scope for the whole fill, because the code below works on a reference to the
    // processor's list and on the raw target pointers in it.
    const auto hold = holdARATargets (processor);
    const auto& targets = processor.getARATargets (level);
    // A target without a name (a clip the host is renaming or moving) has no item: the framework
    // refuses empty ones. The others keep their ids.
    const auto addTarget = [&combo, &targets] (size_t i, const std::string& label)
    {
        // The item id is the list index plus one, as a ComboBox reserves id 0 for "nothing
        // selected". With targets A, an unnamed one and C, the ids are 1 and 3, so id - 1 still
        // finds C at index 2.
        if (! targets[i]->getARATargetName().empty())
            combo.addItem (juce::String (label), static_cast<int> (i) + 1);
    };

    if (level != ARA_TARGET_MODE_PLAYBACK_REGION)
    {
        // Tracks and sources go in as one flat list; only the clip level below needs headings.
        for (size_t i = 0; i < targets.size(); ++i)
            addTarget (i, targets[i]->getARATargetName());
        return;
    }

    // Clips under the heading of their track, in the track list's order; a clip whose track
    // the document does not list has no heading to go under. Clips of a track that share a name
    // are told apart by their start, as the track labels them.
    for (auto* track : processor.getARATargets (ARA_TARGET_MODE_REGION_SEQUENCE))
    {
        const auto labels = track->getClipTargets();
        bool headed = false;
        for (size_t i = 0; i < targets.size(); ++i)
        {
            auto* clip = dynamic_cast<juce::ARAPlaybackRegion*> (targets[i]);
            // The clip list is walked once for each track, and i stays the index in the full clip
            // list. Ids therefore follow the list order even though the items are shown grouped by
            // track.
            if (clip == nullptr || processor.getARATargetForPlaybackRegion (clip, ARA_TARGET_MODE_REGION_SEQUENCE) != track)
                continue;

            // The heading waits for the track's first matching clip, so a track without clips adds
            // no empty section.
            if (! headed)
                combo.addSectionHeading (track->getARATargetName());
            headed = true;

            // The track's labels are matched by target pointer, since names may repeat. A clip the
            // track has no label for falls back to its plain name.
            const auto labelled = std::find_if (labels.begin(), labels.end(),
                                                [&] (const auto& entry) { return entry.first == targets[i]; });
            addTarget (i, labelled != labels.end() ? labelled->second : targets[i]->getARATargetName());
        }
    }
}

// Brings the three selectors in line with the processor's selection. It changes no selection
// itself and notifies nobody, so handlers of a selector change can call it without being entered
// again.
void LoudnessGuiTab::syncARASelectors()
{
    const auto hold = holdARATargets (processor);
    for (int level = 0; level < 3; ++level)
    {
        auto* combo = getARATargetCombo (level);
        if (combo == nullptr)
            continue;

        const auto& targets = processor.getARATargets (level);
        const auto found = std::find (targets.begin(), targets.end(), processor.getARATargetSelection (level));
        // Turns the position into an item id: a target at index 2 gets id 3. A selection that is
        // not in the list gives 0, which shows no item. The null test matters because an empty
        // selection could match a null entry.
        const int id = found != targets.end() && *found != nullptr ? static_cast<int> (found - targets.begin()) + 1 : 0;
        combo->setSelectedId (id, juce::dontSendNotification);
        updateARATargetComboTooltip (*combo);
    }

    processor.getARASelection().noteShownLevels();

    if (araStackChips != nullptr)
        araStackChips->refreshChips();
}

void LoudnessGuiTab::onARATargetComboChanged (juce::ComboBox& combo)
{
    // The processor's chosen level decides, whichever selector changed.
    const int level = processor.getARATargetMode();
    const auto hold = holdARATargets (processor);
    const auto& targets = processor.getARATargets (level);
    // Reverses the id scheme of fillARATargetCombo(): id 3 is index 2, and id 0, no selection,
    // becomes -1 and is turned away below. The upper check covers a list that has become shorter
    // since the combo was filled.
    const int index = combo.getSelectedId() - 1;
    if (index < 0 || index >= static_cast<int> (targets.size()))
        return;

    // The choice is stored first, so that the binding and the alignment that follow find the new
    // target as the processor's selection.
    processor.setARATargetSelection (level, targets[static_cast<size_t> (index)]);
    bindEditorToARATarget();

    // A target of the followed clip brings that clip's other two levels along, so that switching
    // the level shows the matching track, clip or source.
    processor.getARASelection().alignLevelsToTarget (level, this);
    syncARASelectors();
}

void LoudnessGuiTab::updateARATargetComboTooltip (juce::ComboBox& combo)
{
    combo.setTooltip (LoudnessARATargetTexts::selectorTooltip (*combo.getRootMenu(), combo.getSelectedId()));
}

//==================================================================================================
juce::String LoudnessGuiTab::freezeHint (bool unfreeze, bool enabled) const
{
    const LoudnessHeldARATarget held (processor);
    // The chips serve only as the sign that the ARA controls were set up; without them the hint is
    // built with no text about the levels above.
    const auto levelsAbove = araStackChips != nullptr
                                 ? LoudnessARATargetTexts::describeLevelsAbove (LoudnessARATargetFacts::read (processor, held.get()), unfreeze)
                                 : juce::String();
    return LoudnessARATargetTexts::freezeHint (unfreeze, enabled, levelsAbove);
}

// Turns the page's main action button into the progress display of a running task. The button is
// enabled in any case, because it is also what the user clicks to cancel.
void LoudnessGuiTab::showTaskProgress (const ARATargetTaskStatus& status)
{
    auto* button = guiStandard != nullptr ? guiStandard->getHeaderButton (LoudnessGuiStandard::primaryActionButton) : nullptr;
    if (button == nullptr)
        return;

    button->setButtonText (LoudnessARATargetTexts::taskButtonText (status.progress));
    button->setTooltip (LoudnessARATargetTexts::taskButtonTooltip (status.status));
    button->setEnabled (true);
}

void LoudnessGuiTab::pollARATarget()
{
    // The held target stays in scope until the end of the poll, so target can be used throughout.
    // It may be null when nothing is selected, and each use below allows for that.
    const LoudnessHeldARATarget held (processor);
    auto* target = held.get();
    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
        clip->updatePlayback (&processor, true);

    // Only the page refresh stores the frozen state, so a change asks again until it ran.
    const bool frozen = target != nullptr && target->isShownFrozen();
    // A frozen target whose result is not ready yet counts as frozen but not thawable. When the
    // result arrives only this flag flips, and that alone is enough to ask for a page update.
    const bool thawable = frozen && target->isFrozenResultReady();
    bool changed = frozen != boundTargetFrozen || thawable != boundTargetThawable;
    boundTargetThawable = thawable;

    araStackChips->refreshChips();

    auto description = target != nullptr ? araStackChips->describeLevel (processor.getARATargetMode()) : juce::String();
    // Compared with the text of the last poll, so that an update is posted when the description
    // changes and not on each poll. With no target the text is empty, which also registers as a
    // change once.
    if (description != boundTargetDescription)
    {
        boundTargetDescription = std::move (description);
        changed = true;
    }

    if (changed && editor != nullptr)
        editor->postUpdateCommands();

    updateTaskProgress();
}

void LoudnessGuiTab::updateTaskProgress()
{
    const LoudnessHeldARATarget held (processor);
    auto* target = held.get();
    // With no target a default status stands in. The null test in busy keeps that default from
    // being read as a running task, whatever its task field holds; ARA_TARGET_TASK_COUNT is the
    // value for "no task".
    const auto status = target != nullptr ? target->getTaskStatus() : ARATargetTaskStatus {};
    const bool busy = target != nullptr && status.task != ARA_TARGET_TASK_COUNT;
    // Only the start and the end of a task post a page update. The progress text in between is
    // written straight to the button.
    if (busy != boundTargetBusy)
    {
        boundTargetBusy = busy;
        if (editor != nullptr)
            editor->postUpdateCommands();
    }

    auto* button = guiStandard != nullptr ? guiStandard->getHeaderButton (LoudnessGuiStandard::primaryActionButton) : nullptr;
    if (button == nullptr)
        return;

    if (busy)
        showTaskProgress (status);

    // While the task runs, the cancel button is the only control that takes input.
    if (busy && button->isShowing())
    {
        // Passing false also finds the button when another modal component lies on top of it, so
        // repeated polls do not enter the modal state again.
        if (! button->isCurrentlyModal (false))
            button->enterModalState (false, nullptr, false);
    }
    else if (button->isCurrentlyModal (false))
    {
        button->exitModalState (0);
    }
}

//==================================================================================================
void LoudnessGuiTab::addARATargetRow (juce::FlexBox& row)
{
    // Only the selector of the current level goes into the row, the other two are hidden. If the
    // chips or this selector do not exist, the row stays as it was.
    auto* combo = getARATargetCombo (processor.getARATargetMode());
    if (araStackChips == nullptr || combo == nullptr)
        return;

    const auto& margin = margins[0];
    araStackChips->setVisible (true);
    combo->setVisible (true);
    for (auto& other : araTargetCombos)
        if (other.get() != combo)
            other->setVisible (false);

    row.items.add (juce::FlexItem (*araStackChips).withWidth (araStackChips->getPreferredWidth()).withHeight (rowHeight).withMargin (margin));
    row.items.add (gap (8.0f));
    row.items.add (juce::FlexItem (*combo).withFlex (1.0f).withHeight (rowHeight).withMargin (margin));
}

void LoudnessGuiTab::updatePageFrozenARATarget()
{
    if (guiStandard == nullptr || guiStandard->getVisualization() == nullptr)
        return;

    auto& gui = *guiStandard;
    auto& visualization = *gui.getVisualization();
    auto& visualizationGroup = gui.findOrCreateGroup ("Visualization", "");
    auto& dynamicsGroup = gui.findOrCreateGroup ("Dynamics", "");
    const auto& margin = margins[0];

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (visualizationGroup).withFlex (1.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f));
    column.items.add (juce::FlexItem (dynamicsGroup).withMinHeight (rowHeight).withMargin (margin));
    // This pass must come first: the title row and the plot below are placed from the bounds it
    // gives the two groups.
    layoutPageRow (column, gui.getLocalBounds().toFloat());

    // The chips and the selector sit in the frame title of "Dynamics".
    juce::FlexBox titleRow;
    titleRow.alignItems = juce::FlexBox::AlignItems::flexStart;
    titleRow.items.add (gap (8.0f));
    addARATargetRow (titleRow);
    titleRow.items.add (gap (8.0f));
    // Lifted by 7 pixels so that the row sits on the frame line. The group then goes to the back,
    // as it would otherwise cover the chips and the selector.
    layoutPageRow (titleRow, dynamicsGroup.getBounds().translated (0, -7).withHeight (static_cast<int> (rowHeight)).toFloat());
    dynamicsGroup.toBack();

    const auto groupBounds = visualizationGroup.getBounds().toFloat();
    // The plot keeps clear of the frame and its title: a 600 x 300 group at the origin gives a
    // plot at 12, 19 of 576 x 276. The clamp keeps a very small group from giving negative sizes.
    const juce::Rectangle<float> plot (groupBounds.getX() + 12.0f, groupBounds.getY() + 19.0f,
                                       std::max (0.0f, groupBounds.getWidth() - 24.0f),
                                       std::max (0.0f, groupBounds.getHeight() - 24.0f));

    if (auto* button = gui.getHeaderButton (LoudnessGuiStandard::primaryActionButton))
    {
        button->onClick = [this] { onUnfreezeClicked(); };
        // Needed because this button is placed with a bare performLayout() below, which only sets
        // bounds. Without the call the button would not be registered for the page, and
        // hideComponentsLeftOut() could hide it.
        showOnPage (*button);

        juce::FlexBox buttonRow;
        buttonRow.alignItems = juce::FlexBox::AlignItems::flexStart;
        buttonRow.items.add (flexGap());
        buttonRow.items.add (gap (200.0f));
        buttonRow.items.add (flexGap());
        buttonRow.items.add (flexGap());
        buttonRow.items.add (juce::FlexItem (*button).withWidth (140.0f).withHeight (rowHeight));
        buttonRow.items.add (flexGap());

        juce::FlexBox buttonColumn;
        buttonColumn.flexDirection = juce::FlexBox::Direction::column;
        buttonColumn.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
        buttonColumn.items.add (juce::FlexItem().withFlex (1.0f));
        buttonColumn.items.add (juce::FlexItem (buttonRow).withHeight (rowHeight));

        // The button is placed inside the plot area without the axis labels, at its lower edge and
        // 8 pixels above it. It is then brought to the front, without taking focus, to stay above
        // the visualization.
        auto area = visualization.getAxisLayout().insetForAxisLabels (plot);
        buttonColumn.performLayout (area.withHeight (std::max (0.0f, area.getHeight() - 8.0f)));
        button->toFront (false);
    }

    visualization.setVisualRect (plot.getPosition(), { plot.getWidth(), plot.getHeight() });
    visualization.toBack();
}

void LoudnessGuiTab::onUnfreezeClicked()
{
    // Readiness is asked again at the click, as the target may have changed since the page was
    // built. The held target lives through the whole if statement, so it covers the unfreeze call
    // too.
    if (const LoudnessHeldARATarget held (processor); held.get() != nullptr && held.get()->isFrozenResultReady())
        processor.unfreezeARATarget (held.get());

    if (editor != nullptr)
        editor->postUpdateCommands();
}
