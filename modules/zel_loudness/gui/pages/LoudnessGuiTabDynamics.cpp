// The "Dynamics" group of the Optimization page: its columns of parameter controls, the row on
// its title line, the source-range strip beside the plot, and the page's timer tick. The
// builders arrange the parameter controls only; each caller gives a column its size.

#include "gui/pages/LoudnessGuiTab.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
using namespace LoudnessPageLayout;
using State = LoudnessOptimizationState;
} // namespace

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::labelledColumn (const juce::String& text, juce::Component* control)
{
    // A missing control gives an empty column, not null, so callers can place the result without a
    // test. That is why the builders below may pass on a null slider.
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    column.justifyContent = juce::FlexBox::JustifyContent::center;
    if (guiStandard == nullptr || control == nullptr)
        return column;

    // The label is looked up by its text, so a later layout asking for the same text addresses the
    // same label.
    auto& label = guiStandard->getLabel (text.toStdString(), "");
    label.setJustificationType (juce::Justification::centred);
    column.items.add (juce::FlexItem (label).withHeight (rowHeight));
    column.items.add (juce::FlexItem (*control).withFlex (1.0f));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowRates()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    auto* mode = intCombo (PLUGIN_PARAM_INT_RATE_MODE);
    auto* attack = floatSlider (PLUGIN_PARAM_FLOAT_ATTACK_RATE);
    auto* release = floatSlider (PLUGIN_PARAM_FLOAT_RELEASE_RATE);
    // All three controls or none: if one is missing, the column stays empty instead of showing
    // half of the group.
    if (mode == nullptr || attack == nullptr || release == nullptr)
        return column;

    // Added to rows while column is still in use. The nested box has to live there too, since the
    // column's flex item only refers to it and is laid out after this method has returned.
    auto& sliders = rows.addRow (juce::FlexBox::Direction::row);
    for (auto* slider : { attack, release })
    {
        slider->setTextValueSuffix (" dB/s");
        // The gap goes in only when a slider is already there, so it separates the two without
        // indenting the first.
        if (! sliders.items.isEmpty())
            sliders.items.add (juce::FlexItem().withWidth (4.0f));
        sliders.items.add (juce::FlexItem (*slider).withFlex (1.0f));
    }
    column.items.add (juce::FlexItem (*mode).withHeight (rowHeight));
    column.items.add (juce::FlexItem (sliders).withFlex (1.0f));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowLookahead()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    auto* mode = intCombo (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2);
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    if (mode == nullptr || slider == nullptr)
        return column;

    // The mode selector keeps a fixed height and the slider takes what is left of the column the
    // caller sizes.
    column.items.add (juce::FlexItem (*mode).withHeight (rowHeight));
    column.items.add (juce::FlexItem (*slider).withFlex (1.0f));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowSkew()
{
    auto* knob = floatSlider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW);
    if (knob != nullptr)
    {
        // The title line shows the same slider linear before optimisation.
        knob->setTextValueSuffix ({});
        // Style and text box are set on each build, because setupAudioFileButtons() turns this
        // same slider into a horizontal one with its text box on the left. Left out here, the knob
        // would keep the look of the page state before.
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    }
    return labelledColumn (floatParameterLabel (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW), knob);
}

juce::FlexBox& LoudnessGuiTab::getRowDryWet()
{
    auto* slider = floatSlider (PLUGIN_PARAM_FLOAT_DRY_WET);
    if (slider != nullptr)
        slider->setTextValueSuffix ("%");
    return labelledColumn (floatParameterLabel (PLUGIN_PARAM_FLOAT_DRY_WET), slider);
}

// Serves any gain parameter: the index picks both the slider and the label text, so the two cannot
// drift apart.
juce::FlexBox& LoudnessGuiTab::getRowGain (int floatIndex)
{
    auto* slider = floatSlider (floatIndex);
    if (slider != nullptr)
        slider->setTextValueSuffix (" dB");
    return labelledColumn (floatParameterLabel (floatIndex), slider);
}

// Unlike the other builders, this one lays out its column itself and cuts the strip off the
// caller's area, which afterwards holds only the space left for the plot.
void LoudnessGuiTab::getRowSourcePercentiles (juce::Rectangle<float>& area)
{
    if (guiStandard == nullptr)
        return;

    auto* combo = guiStandard->getRangeCombo (0);
    auto* high = floatSlider (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE);
    auto* low = floatSlider (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);

    const float w = std::min (area.getWidth(), 108.0f);
    const float left = area.getX();
    // Cut off before the controls are checked, so the plot keeps its place even when they are
    // missing. An area from 0 to 500 becomes 108 to 500; a narrower one than 108 is used up
    // entirely.
    area.removeFromLeft (w);
    if (combo == nullptr || high == nullptr || low == nullptr)
        return;

    high->setTextValueSuffix ("%");
    low->setTextValueSuffix ("%");

    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    column.alignItems = juce::FlexBox::AlignItems::flexEnd;
    column.items.add (juce::FlexItem (*combo).withHeight (rowHeight).withWidth (90.0f));
    column.items.add (gap (90.0f, 4.0f));
    column.items.add (juce::FlexItem (*high).withHeight (rowHeight).withWidth (90.0f));
    // The slider stretches between the two value boxes, the upper limit above and the lower one
    // below it, and takes all the height they leave.
    column.items.add (juce::FlexItem (guiStandard->getRanges().getSourcePercentileSlider()).withFlex (1.0f).withWidth (90.0f).withMargin (margins[7]));
    column.items.add (juce::FlexItem (*low).withHeight (rowHeight).withWidth (90.0f));
    column.items.add (gap (90.0f, 4.0f));
    // Shifted 16 pixels to the left of the strip it was cut from. With the strip at 0 to 108 the
    // column covers -16 to 92, and the 90 pixel controls, aligned to its right edge, run from 2 to
    // 92. That leaves 16 pixels before the plot.
    layoutPageRow (column, { left - 16.0f, area.getY(), w, area.getHeight() });
}

//==================================================================================================
void LoudnessGuiTab::setupAudioFileButtons (const char* caption)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    auto& gui = *guiStandard;
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    // The row is laid out over the full height of the group, so the controls are pinned to the
    // top, where the title line runs.
    row.alignItems = juce::FlexBox::AlignItems::flexStart;
    const auto control = [this, &row] (juce::Component& component, float width)
    {
        auto item = juce::FlexItem (component).withHeight (rowHeight).withMargin (margins[0]);
        // A width of zero or less means "take the remaining space"; any positive one is fixed.
        row.items.add (width > 0.0f ? item.withWidth (width) : item.withFlex (1.0f));
    };
    const auto comboItem = [&control] (juce::ComboBox& box)
    { control (box, static_cast<float> (PluginLookAndFeel::comboPreferredWidth (box))); };

    if (layoutCode == layoutOptimization)
    {
        // The optimizer feature adds its items first, so they stand at the left end of the row.
        LoudnessGuiTabOptimizerFeature::setupAudioFileButtons (row);

        // Read once, so that all decisions below rest on the same state even if the engine moves
        // on meanwhile. The comparisons with <= and > depend on the numeric order of the state
        // constants.
        const int state = engine->getOptimizationState();
        if (state == State::OPTIMIZATION_STATE_ANALYZED || state == State::OPTIMIZATION_STATE_OPTIMIZING)
        {
            auto* skew = floatSlider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW);
            // The skew is only offered for distribution type 1; other types show just the type
            // selector.
            if (engine->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == 1 && skew != nullptr)
            {
                auto& label = gui.getLabel (floatParameterLabel (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW), "");
                skew->setTextValueSuffix ({});
                // Undoes the rotary look that getRowSkew() gives this slider, so it fits the
                // height of a single row.
                skew->setSliderStyle (juce::Slider::LinearHorizontal);
                skew->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 90, 20);
                control (label, 80.0f);
                row.items.add (gap (8.0f));
                control (*skew, 250.0f);
            }
            row.items.add (gap (8.0f));
            if (auto* distribution = intCombo (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE))
                comboItem (*distribution);
        }

        auto& settings = gui.findOrCreateButton ("<settings>", "dyn");
        settings.setTooltip ("Dynamics settings");
        // Assigned anew on each layout, since the button is found again rather than created. It is
        // prepared here but joins the row last, after the selector that depends on the state.
        settings.onClick = [this] { triggerDynamicsPopupMenu (nullptr); };

        // The contour choice is shown up to the analysing state, and only when the chosen type is
        // a loudness measurement.
        if (state <= State::OPTIMIZATION_STATE_ANALYZING && isLoudnessMeasurementType (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)))
            if (auto* contour = intCombo (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2))
            {
                comboItem (*contour);
                row.items.add (gap (8.0f));
            }
        // Offered only in states past optimising; the tick's range resets use the same boundary.
        if (state > State::OPTIMIZATION_STATE_OPTIMIZING)
            if (auto* compensation = intCombo (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE))
            {
                comboItem (*compensation);
                row.items.add (gap (8.0f));
            }
        control (settings, 60.0f);
        row.items.add (gap (8.0f));
    }

    // The group is found or created for any layout, and goes behind the controls that lie on its
    // title line. Outside the optimization layout the row is empty, and this call only ensures the
    // frame.
    auto& group = gui.findOrCreateGroup (caption, "");
    group.toBack();
    layoutPageRow (row, getGroupHeaderBounds (caption, -7));
}

void LoudnessGuiTab::togglePlayback()
{
    auto* file = processor.getAudioFile();
    if (file == nullptr)
        return;

    auto& state = processor.getPlaybackStateDefault();
    if (processor.isNonRealtime())
        file->stopPlayback (state, false);
    else
        file->startPlaybackAt (state, -1);
}

//==================================================================================================
void LoudnessGuiTab::updateOptimizationPageTick()
{
    // Runs ahead of the early returns, so the playback position keeps up even while there is no
    // engine or no finished optimisation.
    syncPlaybackPosition();

    if (engine == nullptr || engine->getOptimizationState() <= State::OPTIMIZATION_STATE_OPTIMIZING)
        return;

    // An empty cache reads as the meter's whole range, which nothing measured.
    const auto rangeRows = engine->copyRangeRows();
    // Refers into the local copy, so rangeRows has to stay alive for as long as measured is used.
    const auto& measured = rangeRows.source;
    const int type = engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const float lo = measured.minOf (type);
    const float hi = measured.maxOf (type);
    if (! measured.hasRows() || ! std::isfinite (lo) || ! std::isfinite (hi))
        return;

    // Reset values derived from the measured source range. With lo = -30 and hi = -10 the minimum
    // resets to -30, the maximum to -10, the loudness to the middle at -20 and the range to 20.
    const std::pair<int, float> resets[] {
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, lo },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, hi },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, (lo + hi) * 0.5f },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, hi - lo },
    };
    for (const auto& [index, value] : resets)
        if (auto* slider = floatSlider (index))
        {
            // The legal value: the host range's own snapping, else its interval's grid from the
            // start, limited to the range.
            float reset = value;
            if (auto* parameter = processor.getHostFloatParameter (index))
                reset = parameter->getNormalisableRange().snapToLegalValue (value);
            // Set again on each tick, so the resets follow a new measurement. A double click
            // returns to this value, and so does a single click with the alt key held.
            slider->setDoubleClickReturnValue (true, reset, juce::ModifierKeys::altModifier);
        }
}
