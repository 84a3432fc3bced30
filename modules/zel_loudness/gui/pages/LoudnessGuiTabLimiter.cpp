// The limiter's controls: the link buttons and units of the six per-type sections, prepared once,
// and the Limiter page's threshold, ceiling and look-ahead rows. No page places the per-type link
// buttons; a per-type view finds them by key. Click handlers read the value at the click, so a
// parameter changed elsewhere in between is flipped from what it is then.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"

#include <string>

namespace
{
using namespace LoudnessPageLayout;

// The glyph for the threshold links only; channel links use the "<link>" pair instead.
juce::String syncGlyph (bool on)
{
    return getIconGlyph (on ? "<sync>" : "<sync_disabled>");
}

// Looks the button up by its label, so setupPageLimiter and getRowLimiterCeiling reach the same
// one: the first gives it its handler, the second places it. Both must go through this function,
// or the row could show a button without a handler.
juce::TextButton& thresholdLinkButton (LoudnessGuiStandard& gui)
{
    return gui.findOrCreateIconButton (boolParameterLabel (PLUGIN_PARAM_BOOL_THRESHOLD_LINK), "<sync_disabled>", "");
}
} // namespace

void LoudnessGuiTab::setupPageLimiting()
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    auto& gui = *guiStandard;
    // A copy, changed in the loop and handed back once at the end.
    auto indices = gui.getTabIndices();
    for (size_t position = 0; position < limiterTypeOrder.size(); ++position)
    {
        const int kind = limiterTypeOrder[position];
        // The position is the place in the tab order, the kind is the offset into the parameters:
        // kind 2 uses the first channel link index + 2. The per-type parameters must therefore
        // stay consecutive and in the same order of kinds in each block.
        const int channelLinkIndex = PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + kind;
        const int thresholdLinkIndex = PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + kind;

        // The two buttons of a type share its short label; the suffix keeps their keys apart.
        const std::string label = boolParameterLabel (channelLinkIndex);
        auto& channelLink = gui.findOrCreateIconButton (label, "<link_off>", "channel");
        auto& thresholdLink = gui.findOrCreateIconButton (label, "<sync_disabled>", "threshold");

        const juce::String unit (loudnessUnitSuffix (meterTypeWithLink (kind, false)));
        for (const int index : { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + kind, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + kind })
            if (auto* slider = floatSlider (index))
                slider->setTextValueSuffix (unit);
        if (auto* attack = floatSlider (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY + kind))
            attack->setTextValueSuffix (" ms");

        channelLink.setTooltip (boolParameterDescription (channelLinkIndex));
        // The kind is captured by value because the handler outlives the loop. The new value is
        // worked out inside the callback from the engine passed to it, not from the one known at
        // set-up.
        channelLink.onClick = [this, kind]
        { actOnEngine ([kind] (Loudness& shown) { shown.setChannelLinkFor (kind, ! shown.getChannelLinkFor (kind)); }); };
        thresholdLink.setTooltip (boolParameterDescription (thresholdLinkIndex));
        thresholdLink.onClick = [this, kind]
        { actOnEngine ([kind] (Loudness& shown) { shown.setThresholdLinkFor (kind, ! shown.getThresholdLinkFor (kind)); }); };

        channelLink.setButtonText (getIconGlyph (engine->getChannelLinkFor (kind) ? "<link>" : "<link_off>"));
        thresholdLink.setButtonText (syncGlyph (engine->getThresholdLinkFor (kind)));

        // The last enabled type in tab order wins: with positions 1 and 4 enabled, entry 0 becomes
        // 4. If none is enabled, it keeps its earlier value. It stores the position, not the kind.
        if (engine->getEnableFor (kind))
            indices[0] = static_cast<int> (position);
    }
    gui.setTabIndices (indices);
}

void LoudnessGuiTab::setupPageLimiter()
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    auto& button = thresholdLinkButton (*guiStandard);
    button.setTooltip (boolParameterDescription (PLUGIN_PARAM_BOOL_THRESHOLD_LINK));
    // Set here and not in getRowLimiterCeiling, which runs again with each rebuild and only
    // updates the button's glyph and enabled state.
    button.onClick = [this] { actOnEngine ([] (Loudness& shown) { shown.setThresholdLink (! shown.getThresholdLink()); }); };
    button.setButtonText (syncGlyph (engine->getThresholdLink()));
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterCeiling()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    if (guiStandard == nullptr || engine == nullptr || slider == nullptr)
        return row;

    const int mode = engine->getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    const bool linked = engine->getThresholdLink();
    auto& button = thresholdLinkButton (*guiStandard);

    // While linked, the header refresh copies the threshold into the ceiling.
    slider->setEnabled (mode != 0 && ! linked);
    button.setButtonText (syncGlyph (linked));
    button.setEnabled (mode != 0);
    slider->setTextValueSuffix (mode == 2 ? " dBFS" : " dBTP");

    row.items.add (guiStandard->getValueLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), "", 130)
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    // The 250 px match limiterColumnWidth of the threshold and look-ahead rows, so the three
    // sliders end at the same place. Change them together.
    row.items.add (juce::FlexItem (button).withWidth (250.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowsLimiter()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    // A braced list is evaluated from left to right, so the rows are built and stacked in the
    // order written. A row that came back empty for want of a control still takes up rowHeight.
    for (auto* row : { &getRowLimiterThreshold(), &getRowLimiterCeiling(), &getRowLimiterLookahead() })
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}
