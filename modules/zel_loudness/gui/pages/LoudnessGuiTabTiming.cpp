// The loudness-window buttons, the attack and release columns and the look-ahead slider. Time
// parameters keep one member per unit; the rows show the member the unit selects and never
// convert between them.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
using namespace LoudnessPageLayout;

// What one loudness-window button shows and edits. The algorithm kind is the index into the table
// of these, so the entries must keep that order.
struct WindowButton
{
    const char* identifier;
    const char* tooltip;
    int parameter;
};

// By algorithm kind: momentary, short term, RMS. Short term and RMS share one button.
constexpr WindowButton windowButtons[] {
    { "momentaryTimer", "Set momentary window duration", PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS },
    { "rmsTimer", "Set short-term window duration", PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS },
    { "rmsTimer", "Set RMS window duration", PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS },
};

// One pair of sliders for a time unit. The unit parameter's value is the index into the tables
// below, so an entry's position is its meaning.
struct TimePair
{
    int first;
    int second;
    // Empty for beats, where the two sliders are the numerator and denominator of one fraction;
    // the other units show a time and its hold.
    const char* suffix;
};

// The two sliders of an attack or release unit: 0 samples, 1 ms, 2 a beat fraction, 3 percent of
// the look-ahead.
constexpr TimePair attackUnits[] {
    { PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_HOLD, " smp" },
    { PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, " ms" },
    { PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, "" },
    { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, "%" },
};
// Same unit order as attackUnits, because getRowAttackRelease picks either table with one index.
constexpr TimePair releaseUnits[] {
    { PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_HOLD, " smp" },
    { PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, " ms" },
    { PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, "" },
    { PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, "%" },
};
} // namespace

// Appends a 5 pixel gap and a 60 pixel button to the row. An algorithm outside 0 to 2 has no
// window: with placeholders set it adds empty items of the same widths, which keeps later items
// aligned with rows that have the button, and otherwise nothing.
void LoudnessGuiTab::setupWindowDuration (juce::FlexBox& row, int algorithm, bool enabled, bool placeholders)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    if (algorithm < 0 || algorithm > 2)
    {
        if (placeholders)
        {
            row.items.add (juce::FlexItem().withWidth (5.0f).withHeight (rowHeight));
            row.items.add (juce::FlexItem().withWidth (60.0f).withHeight (rowHeight));
        }
        return;
    }

    const auto& window = windowButtons[algorithm];
    // Kinds 1 and 2 look up the same identifier, so tooltip, handler and enabled state are written
    // on each call and the last call decides. After a call with 1 and then 2, a click opens the
    // RMS window.
    auto& button = guiStandard->findOrCreateButton ("<timer>", window.identifier);
    button.setTooltip (window.tooltip);
    button.onClick = [this, parameter = window.parameter, &button] { showWindowDurationPopup (parameter, &button); };
    // A window changes what an analysis measured, so it waits for the engine to be idle, and a
    // caller that holds the row back holds the button back too.
    button.setEnabled (enabled && engine->getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);

    row.items.add (juce::FlexItem().withWidth (5.0f).withHeight (rowHeight));
    row.items.add (juce::FlexItem (button).withWidth (60.0f).withHeight (rowHeight));
}

void LoudnessGuiTab::showWindowDurationPopup (int windowIndex, juce::Component* button)
{
    auto* slider = floatSlider (windowIndex);
    if (guiStandard == nullptr || slider == nullptr)
        return;

    auto& caption = guiStandard->getLabel (floatParameterLabel (windowIndex), "");
    LoudnessGuiStandard::showSliderPopup (*guiStandard, *slider, caption, " ms", button);
}

// Stacks a mode or unit combo over a pair of sliders. Both boxes come from rows and not from the
// stack, because a FlexItem only points to its FlexBox and the layout runs after this method has
// returned.
juce::FlexBox& LoudnessGuiTab::getRowAttackRelease (bool attack, bool gate)
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (engine == nullptr)
        return column;

    // Both sliders or neither: half a pair would be stretched over the full width.
    const auto addPair = [&row] (juce::Slider* first, juce::Slider* second)
    {
        if (first == nullptr || second == nullptr)
            return;
        row.items.add (juce::FlexItem (*first).withFlex (1.0f));
        row.items.add (juce::FlexItem().withWidth (4.0f));
        row.items.add (juce::FlexItem (*second).withFlex (1.0f));
    };

    if (gate)
    {
        const int modeIndex = attack ? PLUGIN_PARAM_INT_GATE_ATTACK_MODE : PLUGIN_PARAM_INT_GATE_RELEASE_MODE;
        auto* time = floatSlider (attack ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS : PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS);
        auto* hold = floatSlider (attack ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS : PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS);
        if (auto* mode = intCombo (modeIndex))
            column.items.add (juce::FlexItem (*mode).withHeight (rowHeight));

        const int mode = engine->getInt (modeIndex);
        for (auto* slider : { time, hold })
            if (slider != nullptr)
            {
                slider->setTextValueSuffix (" ms");
                // Only modes 1 and 2 leave the times editable; in any other mode the sliders stay
                // in place, disabled, so the row keeps its shape.
                slider->setEnabled (mode == 1 || mode == 2);
            }
        addPair (time, hold);
    }
    else
    {
        const int unitIndex = attack ? PLUGIN_PARAM_INT_ATTACK_UNITS : PLUGIN_PARAM_INT_RELEASE_UNITS;
        if (auto* units = intCombo (unitIndex))
            column.items.add (juce::FlexItem (*units).withHeight (rowHeight));

        const int unit = engine->getInt (unitIndex);
        // Guards the index into the four-entry tables; with another value the combo stands alone.
        // For the attack with unit 3 the pair is the look-ahead percent and its hold, both with
        // the suffix "%".
        if (unit >= 0 && unit <= 3)
        {
            const auto& pair = (attack ? attackUnits : releaseUnits)[unit];
            auto* first = floatSlider (pair.first);
            auto* second = floatSlider (pair.second);
            for (auto* slider : { first, second })
                if (slider != nullptr)
                    slider->setTextValueSuffix (pair.suffix);
            addPair (first, second);
        }
    }

    column.items.add (juce::FlexItem (row).withFlex (1.0f));
    return column;
}

void LoudnessGuiTab::updateLookaheadSlider()
{
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    const auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    if (guiStandard == nullptr || engine == nullptr || slider == nullptr || parameter == nullptr)
        return;

    // The budget bounds the value through the engine's range; the host parameter keeps its own.
    const auto& hostRange = parameter->getNormalisableRange();
    // Preset with the host's bounds, since getFloatRange takes them by reference. Its step is not
    // used: the slider keeps the host's interval.
    float low = hostRange.start, high = hostRange.end, step = 0.0f;
    engine->getFloatRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, low, high, step);
    const double start = low;
    // Keeps the end from falling below the start. With a low of 0 and a high of -1 the end becomes
    // 0, the span is empty and the test below leaves the slider's range alone.
    const double end = std::max (start, static_cast<double> (high));
    // A range without a span cannot be shown; the slider keeps the bounds it has.
    if (end > start)
        slider->setNormalisableRange (PluginGuiParameterComponents::sliderRangeFor (hostRange, start, end, hostRange.interval));
    guiStandard->getComponents().refreshSliderAttachment (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    // Editable with any budget other than 0 and a look-ahead mode other than 0; the sign of the
    // budget does not matter.
    slider->setEnabled (engine->getLookaheadBudgetSamples() != 0 && engine->getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2) != 0);
    slider->setTextValueSuffix (" ms");
}
