// The rows of the Loudness page's "Adaptive window" group and the limiter rows of the Limiter
// page: a 130 px caption, then the parameter controls. The rows only place the controls and set
// the states that depend on other parameters; editing goes through the controls' own bindings.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"

namespace
{
using namespace LoudnessPageLayout;
// Shared by the rows here so that their controls start at the same left edge. getRowLimiterCeiling
// passes its own 130 and has to follow a change.
constexpr int captionWidth = 130;
// The width of the mode combo and of the empty item in the look-ahead row; both must agree for the
// sliders to line up.
constexpr float limiterColumnWidth = 250.0f;
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowsAdaptive()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    // Each call adds its row to the same store as the column and returns a reference, so the
    // column only refers to rows that live as long as that store keeps them.
    auto& general = getRowAdaptiveGeneral();
    auto& threshold = getRowAdaptiveThreshold();
    column.items.add (juce::FlexItem (general).withHeight (rowHeight).withMargin (margins[0]));
    column.items.add (juce::FlexItem (threshold).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowAdaptiveGeneral()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* startup = boolToggle (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP);
    auto* edges = boolToggle (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
    auto* type = intCombo (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
    // No engine is needed, as this row reads no parameter values. One missing control leaves the
    // whole row empty rather than partly filled.
    if (guiStandard == nullptr || startup == nullptr || edges == nullptr || type == nullptr)
        return row;

    row.items.add (guiStandard->getValueLabel ("General", "adaptive", captionWidth).withHeight (rowHeight).withMargin (margins[0]));
    for (auto* toggle : { startup, edges })
        row.items.add (juce::FlexItem (*toggle)
                           .withWidth (static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (*toggle)))
                           .withHeight (rowHeight)
                           .withMargin (margins[0]));
    // An empty item that takes the remaining width and so pushes the type combo to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    row.items.add (juce::FlexItem (*type).withWidth (160.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowAdaptiveThreshold()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    if (guiStandard == nullptr || engine == nullptr || slider == nullptr)
        return row;

    // Adaptive type 0 disables the threshold. The state is read when the row is built, so a change
    // of type shows here after the next rebuild.
    slider->setEnabled (engine->getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE) != 0);
    // The unit follows the loudness type, not the adaptive type, so this row also depends on a
    // choice made outside its group.
    slider->setTextValueSuffix (loudnessUnitSuffixRelative (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), false));

    // Under the group's title "Adaptive window" the short caption says enough.
    row.items.add (guiStandard->getValueLabel ("Threshold", "adaptive", captionWidth)
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterThreshold()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    auto* mode = intCombo (PLUGIN_PARAM_INT_LIMITER_MODE);
    if (guiStandard == nullptr || engine == nullptr || slider == nullptr || mode == nullptr)
        return row;

    const int limiterMode = engine->getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    // Only the slider is disabled in mode 0. The mode combo beside it is left alone, because it is
    // the control for leaving that mode.
    slider->setEnabled (limiterMode != 0);
    // Mode 2 shows dBFS and the others dBTP, including mode 0, where the slider is disabled.
    // getRowLimiterCeiling makes the same choice, and the two must agree because the ceiling can
    // be linked to the threshold.
    slider->setTextValueSuffix (limiterMode == 2 ? " dBFS" : " dBTP");

    row.items.add (guiStandard->getValueLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), "", captionWidth)
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    row.items.add (juce::FlexItem (*mode).withWidth (limiterColumnWidth).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterLookahead()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    if (guiStandard == nullptr || engine == nullptr || slider == nullptr)
        return row;

    // Depends on the mode alone: unlike the ceiling, the look-ahead stays editable while the
    // threshold link is set.
    slider->setEnabled (engine->getInt (PLUGIN_PARAM_INT_LIMITER_MODE) != 0);
    slider->setTextValueSuffix (" ms");

    row.items.add (guiStandard->getValueLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), "", captionWidth)
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    // Keeps the slider's right end under the threshold slider, which shares its row with the mode.
    row.items.add (juce::FlexItem().withWidth (limiterColumnWidth).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}
