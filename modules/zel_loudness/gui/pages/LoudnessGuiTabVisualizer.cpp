// The Visualization page's groups: the visualiser parameters in the "Visualizer" column and the
// history time in the "History" row. The rows only place the parameter controls; each control's
// binding edits its parameter.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <initializer_list>

namespace
{
using namespace LoudnessPageLayout;
// Shared by the General row and the slider rows, so that the controls of all of them start at the
// same x. It is an int for getValueLabel and cast where a FlexItem needs a float.
constexpr int captionWidth = 130;
} // namespace

// Calls the row builders through member pointers, so the order of the list is the order on screen.
// A builder that lacks its controls still returns a row, which keeps its height here and so leaves
// the rows below it in place. Adding a builder also means raising the group's minimum height on
// the Visualization page.
juce::FlexBox& LoudnessGuiTab::getRowsVisualizer()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    for (auto row : { &LoudnessGuiTab::getRowVisualizerGeneral, &LoudnessGuiTab::getRowBucketSize,
                      &LoudnessGuiTab::getRowDeltaField, &LoudnessGuiTab::getRowShaderParams,
                      &LoudnessGuiTab::getRowPanelParams, &LoudnessGuiTab::getRowVisualizerToggles })
        column.items.add (juce::FlexItem ((this->*row)()).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowVisualizerGeneral()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* deltaField = intCombo (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE);
    auto* bits = guiStandard != nullptr ? guiStandard->getHeaderCombo (LoudnessGuiStandard::bitsPerPixelCombo) : nullptr;
    // Either both combos are placed or the row stays blank. A non-null bits also proves that
    // guiStandard is set, which the lines below rely on.
    if (deltaField == nullptr || bits == nullptr)
        return row;

    row.items.add (juce::FlexItem (guiStandard->getLabel ("General", "")).withWidth (static_cast<float> (captionWidth))
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    for (auto* combo : { deltaField, bits })
        row.items.add (juce::FlexItem (*combo).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

namespace
{
// A caption of the first parameter's short label and one slider per parameter sharing the width.
juce::FlexBox& captionedSliders (LoudnessGuiTab& tab, LoudnessGuiStandard* gui, std::initializer_list<int> indexes)
{
    auto& row = tab.getRows().addRow (juce::FlexBox::Direction::row);
    if (gui == nullptr)
        return row;

    // The first index names the whole row, so the list must hold at least one entry and its order
    // matters beyond the order of the sliders.
    row.items.add (gui->getValueLabel (floatParameterLabel (*indexes.begin()), "", captionWidth)
                       .withHeight (rowHeight)
                       .withMargin (tab.getMargin (0)));
    // A parameter without a slider is skipped and the others share its room: on a width of 400 the
    // caption leaves 270, which is 90 for each of three sliders or 135 for two, before margins.
    for (const int index : indexes)
        if (auto* slider = gui->getComponents().getSlider (index))
            row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (tab.getMargin (2)));
    return row;
}
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowBucketSize()
{
    return captionedSliders (*this, guiStandard, { PLUGIN_PARAM_FLOAT_BUCKET_SIZE });
}

juce::FlexBox& LoudnessGuiTab::getRowDeltaField()
{
    // The three sliders stand under the label of the first parameter, so that label has to suit
    // the whole group.
    return captionedSliders (*this, guiStandard, { PLUGIN_PARAM_FLOAT_DELTA_X, PLUGIN_PARAM_FLOAT_DELTA_Y, PLUGIN_PARAM_FLOAT_DELTA_T });
}

juce::FlexBox& LoudnessGuiTab::getRowShaderParams()
{
    return captionedSliders (*this, guiStandard,
                             { PLUGIN_PARAM_FLOAT_SHADER_PARAM1, PLUGIN_PARAM_FLOAT_SHADER_PARAM2, PLUGIN_PARAM_FLOAT_SHADER_PARAM3 });
}

juce::FlexBox& LoudnessGuiTab::getRowPanelParams()
{
    return captionedSliders (*this, guiStandard,
                             { PLUGIN_PARAM_FLOAT_PANEL_PARAM1, PLUGIN_PARAM_FLOAT_PANEL_PARAM2, PLUGIN_PARAM_FLOAT_PANEL_PARAM3 });
}

juce::FlexBox& LoudnessGuiTab::getRowVisualizerToggles()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (engine == nullptr)
        return row;

    // This empty item takes all spare width and so pushes the toggles to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    // The milk view draws no thresholds.
    const bool thresholds = ! engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    // The toggles keep the width their text needs instead of sharing the row. A missing toggle or
    // the hidden thresholds one leaves no hole, because the next one moves up.
    for (const int index : { PLUGIN_PARAM_BOOL_BREATH, PLUGIN_PARAM_BOOL_BAR_MODE, PLUGIN_PARAM_BOOL_DELTA_FIELD,
                             PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS })
    {
        auto* toggle = boolToggle (index);
        if (toggle == nullptr || (index == PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS && ! thresholds))
            continue;
        row.items.add (juce::FlexItem (*toggle)
                           .withWidth (static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (*toggle)))
                           .withHeight (rowHeight)
                           .withMargin (margins[0]));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowHistoryLength()
{
    // One entry for each unit: the parameter that holds the length, a second parameter or -1 for
    // none, and the suffix. The beats entry is the one that uses two parameters, and it gives no
    // suffix.
    return getRowTimeInUnits (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2,
                              { { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, -1, " smp" },
                                { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, -1, " secs" },
                                { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, -1, " mins" },
                                { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN } },
                              "history", 160.0f);
}
