// The three groups of the caption row: presets, loudness type and output type. Their rows are
// rebuilt with the page and read the parameters and states anew each time.

#include "gui/pages/LoudnessGuiTab.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

namespace
{
using namespace LoudnessPageLayout;
// Compared with the zero-based kind that baseLoudnessType returns, not with a combo id: the same
// entry has id 6 in loudnessTypeCombo, whose ids are set as kind + 1.
constexpr int integratedKind = 5;
} // namespace

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::getRowPresets()
{
    // The row is added before the checks so that the caller gets a valid reference in either case.
    // When the GUI or one of the two buttons is missing, the row comes back empty.
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (guiStandard == nullptr)
        return row;

    auto* presets = guiStandard->getHeaderButton (LoudnessGuiStandard::presetsButton);
    auto* manager = guiStandard->getHeaderButton (LoudnessGuiStandard::presetManagerButton);
    if (presets == nullptr || manager == nullptr)
        return row;

    // Only the manager button has a fixed width. The presets button takes what the gap and those
    // 60 px leave, so it alone grows and shrinks with the page.
    row.items.add (juce::FlexItem (*presets).withHeight (rowHeight).withFlex (1.0f));
    row.items.add (gap (5.0f));
    row.items.add (juce::FlexItem (*manager).withHeight (rowHeight).withWidth (60.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupPresets()
{
    // The reference to the column is held while getRowPresets adds a further row, so addRow must
    // not move boxes it has already handed out. The other group and column builders rely on this
    // too.
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    wrapInGroup (column, getRowPresets());
    return column;
}

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::getRowLoudnessType (bool withContour)
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (engine == nullptr || loudnessTypeCombo == nullptr || channelLinkButton == nullptr)
        return row;

    // One parameter carries both the kind and the channel link. It is split here so that the combo
    // shows the kind alone and the button shows the link.
    const int type = engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const int kind = baseLoudnessType (type);
    const bool linked = isLinkedMeasurementType (type);

    // With a file open the type may change only while every type is analysed: the others have
    // no measurements to show.
    const auto* file = processor.getAudioFile();
    const bool enabled = file == nullptr || file->isFileClosed() || engine->getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL);

    // A JUCE combo uses id 0 for "nothing selected", hence the + 1: kind 0 is shown as id 1.
    // Without dontSendNotification, rebuilding the row would reach the change handlers as if the
    // user had edited the type.
    loudnessTypeCombo->setSelectedId (kind + 1, juce::dontSendNotification);
    loudnessTypeCombo->setEnabled (enabled);
    channelLinkButton->setToggleState (linked, juce::dontSendNotification);
    channelLinkButton->setButtonText (getIconGlyph (linked ? "<link>" : "<link_off>"));
    channelLinkButton->setEnabled (enabled);

    row.items.add (juce::FlexItem (*loudnessTypeCombo).withHeight (rowHeight).withFlex (1.0f));

    auto* contour = intCombo (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);
    // The <= relies on the order of the enum values: states that come after ANALYZING drop the
    // contour combo, and the type combo then fills its place. A new state has to be inserted with
    // this in mind.
    if (withContour && contour != nullptr && engine->getOptimizationState() <= LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
        && isLoudnessMeasurementType (type))
    {
        row.items.add (gap (5.0f));
        row.items.add (juce::FlexItem (*contour).withHeight (rowHeight).withWidth (130.0f));
    }

    row.items.add (gap (5.0f));
    row.items.add (juce::FlexItem (*channelLinkButton).withHeight (rowHeight).withWidth (60.0f));
    setupWindowDuration (row, kind, enabled, false);

    if (kind == integratedKind)
        setupIntegratedResetButton (row, "integratedReset", enabled);
    return row;
}

void LoudnessGuiTab::setupIntegratedResetButton (juce::FlexBox& row, const char* buttonName, bool enabled)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    // The button is looked up by name, so a rebuilt row gets the existing one again. Assigning
    // onClick replaces the earlier handler, so rebuilding does not stack up resets.
    auto& reset = guiStandard->findOrCreateButton ("<reset>", buttonName);
    reset.setTooltip ("Reset integrated loudness");
    reset.onClick = [this] { resetIntegratedLoudness(); };
    reset.setEnabled (enabled && engine->getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);

    row.items.add (gap (5.0f));
    row.items.add (juce::FlexItem (reset).withHeight (rowHeight).withWidth (60.0f));
}

void LoudnessGuiTab::resetIntegratedLoudness()
{
    // When actOnEngine reports false, the level ranges of the visualization are kept, so they are
    // forgotten only along with the measurement they belong to.
    if (! actOnEngine ([] (Loudness& shown) { shown.resetDefaultStream(); }))
        return;

    if (guiStandard != nullptr)
        if (auto* visualization = guiStandard->getVisualization())
            visualization->forgetLevelRanges();
}

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::getGroupOutputType()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    for (int type = 0; type < 3; ++type)
    {
        auto* button = outputTypeButtons[static_cast<size_t> (type)].get();
        if (button == nullptr)
            continue;
        // The gap goes in front of a button, and only once the row has an item. If the first
        // button is missing, the row is button, gap, button, with no gap at its left edge.
        if (! row.items.isEmpty())
            row.items.add (gap (4.0f));
        row.items.add (juce::FlexItem (*button).withHeight (rowHeight).withFlex (1.0f));
    }

    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    wrapInGroup (column, row);
    return column;
}

void LoudnessGuiTab::syncOutputTypeButtons (int outputType)
{
    // All or nothing: one missing button leaves the toggle states of the others as they were.
    for (const auto& button : outputTypeButtons)
        if (button == nullptr)
            return;

    // Each button is compared with outputType, so 1 gives off, on, off. A value outside 0 to 2
    // switches all three off.
    for (int type = 0; type < 3; ++type)
        outputTypeButtons[static_cast<size_t> (type)]->setToggleState (type == outputType, juce::dontSendNotification);
}
