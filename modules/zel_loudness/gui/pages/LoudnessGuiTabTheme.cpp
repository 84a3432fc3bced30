// The Theme page's "Colors" group: the theme selector with the button that opens the Theme
// Manager, and one row per colour role with its picker and its red, green and blue sliders.

#include "gui/pages/LoudnessGuiTab.h"

#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

namespace
{
using namespace LoudnessPageLayout;
} // namespace

// Builds the theme row, a small gap and four colour rows. The column is still being filled after
// getRowTheme and getRowColor have taken boxes of their own from rows, so rows has to keep earlier
// boxes at a fixed address.
juce::FlexBox& LoudnessGuiTab::getRowsColors()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    if (guiStandard == nullptr)
        return column;

    auto& pending = guiStandard->getPendingSettings();
    column.items.add (juce::FlexItem (getRowTheme()).withHeight (rowHeight).withMargin (margins[0]));
    column.items.add (juce::FlexItem().withHeight (4.0f).withMargin (margins[0]));
    // Picker roles 0 to 3 are source, normal, target and output, as their colour floats.
    for (int role = 0; role < 4; ++role)
    {
        // The float parameters of the four roles have to follow each other as red, green, blue
        // without gaps. Role 2, the target, starts at source red + 6, so its green is + 7 and its
        // blue + 8; reordering the parameter indices would bind sliders to the wrong colour.
        const int red = PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role;
        column.items.add (juce::FlexItem (getRowColor (pending.getColourPicker (role), red, red + 1, red + 2))
                              .withHeight (rowHeight)
                              .withMargin (margins[0]));
    }
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowTheme()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    // A missing standard and a missing combo end the same way: the row comes back empty but still
    // valid, and the caller keeps its height.
    auto* themes = guiStandard != nullptr ? guiStandard->getHeaderCombo (LoudnessGuiStandard::themeCombo) : nullptr;
    if (themes == nullptr)
        return row;

    row.items.add (juce::FlexItem (*themes).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    row.items.add (juce::FlexItem (guiStandard->findOrCreateButton ("<edit>", "theme"))
                       .withWidth (60.0f)
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowColor (juce::Button& picker, int red, int green, int blue)
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (guiStandard == nullptr)
        return row;

    row.items.add (juce::FlexItem (picker).withWidth (24.0f).withHeight (rowHeight).withMargin (margins[0]));
    for (const int index : { red, green, blue })
    {
        auto* slider = floatSlider (index);
        // A channel without a slider loses its caption too; the sliders that remain share the free
        // width equally through their flex of 1.
        if (slider == nullptr)
            continue;
        row.items.add (guiStandard->getValueLabel (floatParameterLabel (index), "", 75).withHeight (rowHeight).withMargin (margins[0]));
        row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[2]));
    }
    return row;
}
