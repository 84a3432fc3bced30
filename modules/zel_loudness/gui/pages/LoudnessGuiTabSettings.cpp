// The user-setting controls of the Visualization, Theme and Settings pages, and the Settings
// page's rows. The controls hold the process's settings (shared by every editor and program
// instance), so they bind to no parameter: their handlers write the setting and apply it. The
// settings mutex is not recursive and every getter and setter takes it, so a handler only reads
// or writes under it and touches components afterwards.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "settings/PluginUiScale.h"
#include "util/PluginStrings.h"

namespace
{
using namespace LoudnessPageLayout;
// Shared by the captions of the rows below, so that their sliders start at the same x position.
constexpr float captionWidth = 130.0f;

// Bits per channel by item id; anything unknown renders at 8.
int bitsForComboId (int id) noexcept
{
    return id == 2 ? 16 : id == 3 ? 32 : 8;
}

// The way back from bits to the selection, as an index from 0 where bitsForComboId takes an id
// from 1: 16 bits are index 1 here and id 2 there. The two functions must change together.
int comboIndexForBits (int bits) noexcept
{
    return bits == 16 ? 1 : bits == 32 ? 2 : 0;
}
} // namespace

//==================================================================================================
void LoudnessGuiTab::setupPageVisualization()
{
    // guiStandard must be set before this and the other two page setups run; they use it directly,
    // while their handlers and the row methods check it.
    auto* bits = guiStandard->getHeaderCombo (LoudnessGuiStandard::bitsPerPixelCombo);
    if (bits == nullptr)
        return;

    if (lookAndFeelManager != nullptr)
        applyThemeKey (*lookAndFeelManager, *bits, 1);
    bits->onChange = [this, bits]
    {
        // The setting is written before the pages are updated, so the update already finds the new
        // depth.
        LoudnessGlobals::setRenderBPP (bitsForComboId (bits->getSelectedId()));
        updatePages();
    };
    // Selected without a notification, since onChange is already in place and would write the
    // setting back and update the pages during setup.
    bits->setSelectedItemIndex (comboIndexForBits (LoudnessGlobals::getRenderBPP()), juce::dontSendNotification);
    guiStandard->addAndMakeVisible (*bits);
}

void LoudnessGuiTab::setupPageTheme()
{
    auto& edit = guiStandard->findOrCreateButton ("<edit>", "theme");
    edit.setTooltip ("Open Preset Manager");
    // The GUI keeps one theme manager: a second click replaces the first window.
    edit.onClick = [this]
    {
        // Checked again at the click, which can come long after the setup.
        if (guiStandard != nullptr)
            guiStandard->openPresetManager (PRESET_TYPE_THEME);
    };
}

void LoudnessGuiTab::setupPageSettings()
{
    auto& velocity = guiStandard->getPendingSettings().getVelocityToggle();
    auto* uiScale = guiStandard->getHeaderCombo (LoudnessGuiStandard::scaleFactorCombo);
    auto* axisScale = guiStandard->getHeaderCombo (LoudnessGuiStandard::scaleFactorAxisCombo);
    // Nothing is wired unless both combos exist, so the page is never left with just one of them
    // working.
    if (uiScale == nullptr || axisScale == nullptr)
        return;

    // The casts give the three different control types one pointer type, which the braced list
    // needs to form a range.
    if (lookAndFeelManager != nullptr)
        for (juce::Component* control : { static_cast<juce::Component*> (&velocity), static_cast<juce::Component*> (uiScale),
                                          static_cast<juce::Component*> (axisScale) })
            applyThemeKey (*lookAndFeelManager, *control, 1);

    velocity.setTooltip ("Enable/disable velocity-sensitive knobs, saved with user scope");
    velocity.onClick = [this, &velocity]
    {
        LoudnessGlobals::setVelocitySensitiveKnobs (velocity.getToggleState());
        // Stores the choice first and then applies it to the controls that already exist.
        if (guiStandard != nullptr)
            guiStandard->getComponents().applyVelocityMode();
    };

    // Both scales write the settings file at once, so that the next editor opens at them.
    PluginUiScale().bindComboBox (*uiScale, [this]
    {
        // The engine is synchronised before the editor is rescaled, in the same order as for the
        // axis scale below.
        actOnEngine ([] (Loudness& shown) { shown.synchroniseMode0(); });
        if (editor != nullptr)
            editor->updateScale (-1, -1);
    });

    axisScale->onChange = [this, axisScale]
    {
        // Neither of the calls that follow is handed the new scale, so it has to be stored before
        // them.
        LoudnessGlobals::setScaleFactorAxis (PluginUiScale::comboScaleText (*axisScale));
        actOnEngine ([] (Loudness& shown) { shown.synchroniseMode0(); });
        // The editor can be missing; the stored setting then stays without a rescale here.
        if (editor != nullptr)
            editor->updateScale (-1, -1);
    };
    // Shows the stored scale. A notification would store it again and rescale the editor while the
    // page is being set up.
    axisScale->setSelectedId (PluginUiScale::comboIdForScaleText (LoudnessGlobals::getScaleFactorAxis()),
                              juce::dontSendNotification);
}

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::getRowsGeneral()
{
    // A FlexItem made from a FlexBox keeps a pointer to it, not a copy. The rows object therefore
    // owns the column and its rows and must hold them at fixed addresses, also while further rows
    // are added, until the layout is done.
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    // The methods share one signature, so the column is a list of member pointers from top to
    // bottom. A method that lacks its controls returns an empty row, which still takes up its
    // height.
    for (auto row : { &LoudnessGuiTab::getRowBPM, &LoudnessGuiTab::getRowDither, &LoudnessGuiTab::getRowLookaheadBudget,
                      &LoudnessGuiTab::getRowInterfaceOptions })
        column.items.add (juce::FlexItem ((this->*row)()).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}

// Built like getRowsGeneral, with the discard and apply buttons as the last row.
juce::FlexBox& LoudnessGuiTab::getRowsLatency()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    for (auto row : { &LoudnessGuiTab::getRowBlockSize, &LoudnessGuiTab::getRowDelayCompensation,
                      &LoudnessGuiTab::getRowSettingsApply })
        column.items.add (juce::FlexItem ((this->*row)()).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowBPM()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* bpm = floatSlider (PLUGIN_PARAM_FLOAT_BPM);
    auto* hostBPM = boolToggle (PLUGIN_PARAM_BOOL_HOST_BPM);
    // The row is complete or empty: one missing control leaves it without a caption as well.
    if (guiStandard == nullptr || engine == nullptr || bpm == nullptr || hostBPM == nullptr)
        return row;

    row.items.add (guiStandard->getValueLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_BPM), "", static_cast<int> (captionWidth))
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    // The program has no host tempo and offers no toggle for it: the engine always follows the
    // slider there, whatever a loaded preset says about hostBPM.
    const bool standalone = pluginRunsStandalone();
    bpm->setTextValueSuffix (" bpm");
    // In a host the slider is greyed while the tempo comes from the host. It is read when the row
    // is built, so a change of the toggle shows after the next build.
    bpm->setEnabled (standalone || ! engine->getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    // The slider takes the width left by the caption and the toggle, and so reaches the row's end
    // in the standalone program.
    row.items.add (juce::FlexItem (*bpm).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[2]));
    if (! standalone)
        row.items.add (juce::FlexItem (*hostBPM).withWidth (250.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDither()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* dither = floatSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    // No engine is needed here, unlike in the tempo row, because nothing depends on a parameter's
    // value.
    if (guiStandard == nullptr || dither == nullptr)
        return row;

    row.items.add (guiStandard->getValueLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), "",
                                               static_cast<int> (captionWidth))
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    row.items.add (juce::FlexItem (*dither).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[2]));
    // The strength is a plain factor, whatever unit the control set gave the slider.
    dither->setTextValueSuffix ({});
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLookaheadBudget()
{
    // The members must stand in the order of the unit combo's items, as the selected index picks
    // one: 0 the plain value shown as an integer, 1 milliseconds, 2 a fraction of beats with
    // numerator and denominator. A -1 means that there is no denominator.
    return getRowTimeInUnits (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS,
                              { { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, -1, "", true },
                                { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, -1, " ms" },
                                { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN } },
                              "lookahead-budget", 250.0f);
}

juce::FlexBox& LoudnessGuiTab::getRowBlockSize()
{
    // Follows the same member order as the lookahead budget, with the block size's own parameters
    // and fraction key.
    return getRowTimeInUnits (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS,
                              { { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, -1, "", true },
                                { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, -1, " ms" },
                                { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN } },
                              "blockSize", 250.0f);
}

// Shows a time in the unit selected in the combo, adding just the controls of that unit. Index 1
// gives a caption, the slider with " ms" and the combo; index 2 gives a caption, the numerator,
// the fraction label, the denominator and the combo. The row has to be built again after the unit
// changes.
juce::FlexBox& LoudnessGuiTab::getRowTimeInUnits (int unitsIndex, std::initializer_list<TimeMember> members,
                                                  const char* fractionKey, float selectorWidth)
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    auto* units = intCombo (unitsIndex);
    if (guiStandard == nullptr || units == nullptr)
        return row;

    // Adds the slider if it exists and returns it, or null, so that the caller can go on
    // formatting it.
    const auto addSlider = [this, &row] (int index, const char* suffix)
    {
        auto* slider = floatSlider (index);
        if (slider != nullptr)
        {
            slider->setTextValueSuffix (suffix);
            row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[2]));
        }
        return slider;
    };

    const int unit = units->getSelectedItemIndex();
    // With nothing selected the index is -1. This check guards the unchecked access into the list,
    // and the row then holds the combo alone.
    if (unit >= 0 && unit < static_cast<int> (members.size()))
    {
        const auto& member = members.begin()[unit];
        row.items.add (guiStandard->getValueLabel (floatParameterLabel (member.value), "", static_cast<int> (captionWidth))
                           .withHeight (rowHeight)
                           .withMargin (margins[0]));
        auto* slider = addSlider (member.value, member.suffix);
        // A new text function does not change text that is already shown, so the slider is told to
        // refresh it.
        if (slider != nullptr && member.integerText)
        {
            slider->textFromValueFunction = &PluginStrings::integerText;
            slider->updateText();
        }
        // The label between the two sliders gets the fraction key and a width of 0 in place of the
        // shared caption width.
        if (member.denominator >= 0)
        {
            row.items.add (guiStandard->getValueLabel (floatParameterLabel (member.denominator), fractionKey, 0)
                               .withHeight (rowHeight)
                               .withMargin (margins[0]));
            addSlider (member.denominator, "");
        }
    }

    // Added whatever the index is, so the user can always get back to a valid unit.
    row.items.add (juce::FlexItem (*units).withWidth (selectorWidth).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowInterfaceOptions()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (guiStandard == nullptr)
        return row;

    auto& velocity = guiStandard->getPendingSettings().getVelocityToggle();
    // An empty item that takes the free width and so pushes the controls to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    // The width is measured from the toggle itself, so it follows the control's look and not a
    // fixed number.
    row.items.add (juce::FlexItem (velocity)
                       .withWidth (static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (velocity)))
                       .withHeight (rowHeight)
                       .withMargin (margins[0]));
    // A combo that does not exist is skipped and the other one is still added.
    for (const auto which : { LoudnessGuiStandard::scaleFactorCombo, LoudnessGuiStandard::scaleFactorAxisCombo })
        if (auto* combo = guiStandard->getHeaderCombo (which))
            row.items.add (juce::FlexItem (*combo)
                               .withWidth (static_cast<float> (PluginLookAndFeel::comboPreferredWidth (*combo)))
                               .withHeight (rowHeight)
                               .withMargin (margins[0]));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDelayCompensation()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    // Added before the check, so the row has an item even where the toggle is not offered.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));

    auto* compensation = boolToggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
    // The standalone program does not show this toggle; the row then keeps its height with nothing
    // visible in it.
    if (compensation != nullptr && ! pluginRunsStandalone())
    {
        row.items.add (juce::FlexItem().withWidth (160.0f).withHeight (rowHeight).withMargin (margins[0]));
        row.items.add (juce::FlexItem (*compensation)
                           .withWidth (static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (*compensation)))
                           .withHeight (rowHeight)
                           .withMargin (margins[0]));
    }
    return row;
}

// Places the pending settings' own buttons, discard to the left of apply. They are just laid out
// here, and their handlers are not touched.
juce::FlexBox& LoudnessGuiTab::getRowSettingsApply()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (guiStandard == nullptr)
        return row;

    auto& pending = guiStandard->getPendingSettings();
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    for (auto* button : { &pending.getDiscardButton(), &pending.getApplyButton() })
        row.items.add (juce::FlexItem (*button).withWidth (160.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}
