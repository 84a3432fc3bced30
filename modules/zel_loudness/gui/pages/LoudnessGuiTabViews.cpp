// The six pages that show the visualisation above their groups of settings, and the
// visualisation area itself: its title line, the strips and rows around the plot, the action
// buttons along its lower edge and the peak meter at its right.

#include "gui/pages/LoudnessGuiTab.h"

#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetHold.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessARATargetTexts.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace
{
using namespace LoudnessPageLayout;
using State = LoudnessOptimizationState;

// Width that layoutDistributionRange cuts from the right of the plot area, less where the area is
// narrower. The labels and sliders in it are 90 wide and aligned to its right edge, so 18 stay
// free towards the plot before margins.
constexpr float sideStripWidth = 108.0f;
// One row of 22 plus 4 of air; layoutRangeRow takes this from the top of the plot area.
constexpr float rangeRowHeight = 26.0f;

// Decides two things that have to agree: setupVisualizerButtons offers the automatic and per-panel
// range toggles for these types, and layoutRangeRow shows the hand-set range for them once the
// automatic one is off.
constexpr bool isDeltaRaster (int rasterType) noexcept
{
    return rasterType == 2 || rasterType == 4 || rasterType == 6;
}

// Decides whether the snapshots button appears. The set overlaps the delta types: 2 and 6 get the
// range toggles and the snapshots button, 4 the toggles alone, 1 and 5 the snapshots button with
// the range combo.
constexpr bool drawsHistograms (int rasterType) noexcept
{
    return rasterType == 1 || rasterType == 2 || rasterType == 5 || rasterType == 6;
}
} // namespace

//==================================================================================================
// The pages other than Optimization: the visualisation and the page's groups in one column; the
// builders of the groups' rows fill them in.

namespace
{
// A view page's column: the visualisation and the groups (caption, minimum height) below it.
void layoutViewPage (LoudnessGuiTab& tab, LoudnessGuiStandard& gui, std::initializer_list<std::pair<const char*, float>> groups)
{
    auto& page = tab.addPageHead (false);
    // The one item with a flex share, so the visualisation takes whatever height the groups below
    // leave and gives way first when the window shrinks.
    page.items.add (juce::FlexItem (gui.findOrCreateGroup ("Visualization", "")).withFlex (1.0f).withMargin (tab.getMargin (0)));
    // The caption is also the key: the page builders ask for the content area of the same caption
    // afterwards, so the two spellings have to match.
    for (const auto& [caption, minHeight] : groups)
        page.items.add (juce::FlexItem (gui.findOrCreateGroup (caption, "")).withMinHeight (minHeight).withMargin (tab.getMargin (0)));
    // This gives the boxes their bounds. The callers place their rows and call setupVizRect only
    // afterwards, because those steps measure the boxes.
    tab.layoutPageRow (page, gui.getLocalBounds().toFloat());
}
} // namespace

void LoudnessGuiTab::updatePageLoudness()
{
    // Set ahead of the null check, so the code names this page even when there is nothing to lay
    // out yet. setupVizRect compares it with layoutOptimization to decide whether the plot gets
    // the strips of the Optimization page.
    layoutCode = layoutLoudness;
    if (guiStandard == nullptr)
        return;

    updateLookaheadSlider();
    layoutViewPage (*this, *guiStandard, { { "Loudness window", 52.0f }, { "Adaptive window", 78.0f } });
    // The box is taken from rows and not made on the stack because a FlexItem holds a nested
    // FlexBox by pointer; a box has to live until the row around it has been laid out.
    auto& window = rows.addRow (juce::FlexBox::Direction::column);
    window.items.add (juce::FlexItem (getRowLoudnessType (true)).withHeight (rowHeight).withMargin (margins[0]));
    layoutPageRow (window, getGroupContentArea ("Loudness window"));
    layoutPageRow (getRowsAdaptive(), getGroupContentArea ("Adaptive window"));
    setupVizRect (true);
}

void LoudnessGuiTab::updatePageLimiter()
{
    // As on the other view pages, the order is fixed: page code, page column, rows inside the
    // groups, and the visualisation last, since it reads the bounds of its box.
    layoutCode = layoutLimiter;
    if (guiStandard == nullptr)
        return;

    layoutViewPage (*this, *guiStandard, { { "Limiter", 117.0f } });
    // Below the box's title line, as in the other groups: laid over the whole box the first row
    // would hide the title.
    layoutPageRow (getRowsLimiter(), getGroupContentArea ("Limiter"));
    setupVizRect (true);
}

void LoudnessGuiTab::updatePageVisualization()
{
    layoutCode = layoutVisualization;
    if (guiStandard == nullptr)
        return;

    // The heights come to 26 for the title line and 26 for each row: the six visualiser rows need
    // 26 + 6 * 26 = 182, the single history row 26 + 26 = 52. A row added to a group needs its
    // minimum height raised by 26.
    layoutViewPage (*this, *guiStandard, { { "Visualizer", 182.0f }, { "History", 52.0f } });
    layoutPageRow (getRowsVisualizer(), getGroupContentArea ("Visualizer"));
    auto& history = rows.addRow (juce::FlexBox::Direction::column);
    history.items.add (juce::FlexItem (getRowHistoryLength()).withHeight (rowHeight).withMargin (margins[0]));
    layoutPageRow (history, getGroupContentArea ("History"));
    setupVizRect (true);
}

void LoudnessGuiTab::updatePageTheme()
{
    layoutCode = layoutTheme;
    if (guiStandard == nullptr)
        return;

    layoutViewPage (*this, *guiStandard, { { "Colors", 169.0f }, { "Textures", 130.0f } });
    layoutPageRow (getRowsColors(), getGroupContentArea ("Colors"));
    layoutPageRow (getRowTextures(), getGroupContentArea ("Textures"));
    setupVizRect (true);
}

void LoudnessGuiTab::updatePageSettings()
{
    layoutCode = layoutSettings;
    if (guiStandard == nullptr)
        return;

    layoutViewPage (*this, *guiStandard, { { "General", 130.0f }, { "Latency", 110.5f } });
    layoutPageRow (getRowsGeneral(), getGroupContentArea ("General"));
    layoutPageRow (getRowsLatency(), getGroupContentArea ("Latency"));
    setupVizRect (true);
}

//==================================================================================================
void LoudnessGuiTab::updatePageOptimization()
{
    // setupVizRect adds the percentiles or the distribution strip only under this code, so it has
    // to be set before that call at the end.
    layoutCode = layoutOptimization;
    if (guiStandard == nullptr || engine == nullptr)
        return;

    auto& gui = *guiStandard;
    const auto pageArea = gui.getLocalBounds().toFloat();
    syncOutputTypeButtons (engine->getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE));

    auto& visualizationGroup = gui.findOrCreateGroup ("Visualization", "");
    auto& dynamicsGroup = gui.findOrCreateGroup ("Dynamics", "");
    const int dynamicsType = engine->getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    // Stays true before a finished optimization, where the Dynamics box is laid out too, though
    // just one row high. It turns false only when the dynamics type is outside 0 to 5 in the
    // larger layout.
    bool dynamicsShown = true;

    // The comparison relies on the order of the enum: each state after OPTIMIZING gets the full
    // dynamics controls, while the states up to it get a Dynamics box of 22 whose title line
    // carries the audio file buttons.
    if (engine->getOptimizationState() > State::OPTIMIZATION_STATE_OPTIMIZING)
    {
        auto& visualizationRow = rows.addRow (juce::FlexBox::Direction::row);
        visualizationRow.items.add (juce::FlexItem (visualizationGroup).withMinHeight (26.0f).withFlex (1.0f).withMargin (margins[0]));

        // The visualisation row sits in this column and the column in the page. The row has the
        // only flex share here, so without the dynamics box it grows into the 147 that box would
        // have needed.
        auto& column = rows.addRow (juce::FlexBox::Direction::column);
        column.items.add (juce::FlexItem (visualizationRow).withFlex (1.0f));
        column.items.add (juce::FlexItem().withHeight (8.0f));
        // A type outside 0 to 5 leaves out the box, its columns and the audio file buttons
        // together; placing one of them without the box would measure a group that this layout has
        // not placed.
        dynamicsShown = dynamicsType >= 0 && dynamicsType <= 5;
        if (dynamicsShown)
            column.items.add (juce::FlexItem (dynamicsGroup).withMinHeight (147.0f).withMargin (margins[0]));

        auto& page = addPageHead (true);
        page.items.add (juce::FlexItem (column).withMinHeight (26.0f).withFlex (1.0f));
        layoutPageRow (page, pageArea);

        updateLookaheadSlider();
        // With no lookahead budget the mode has nothing to act on and is greyed out;
        // placeDynamicsColumns drops the lookahead column on the same condition.
        if (auto* mode = intCombo (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2))
            mode->setEnabled (engine->getLookaheadBudgetSamples() != 0);
        // Comes after the page row because the columns are placed inside the measured Dynamics
        // box.
        if (dynamicsShown)
            placeDynamicsColumns();
    }
    else
    {
        auto& page = addPageHead (true);
        page.items.add (juce::FlexItem (visualizationGroup).withFlex (1.0f).withMargin (margins[0]));
        page.items.add (juce::FlexItem().withHeight (8.0f));
        page.items.add (juce::FlexItem (dynamicsGroup).withMinHeight (rowHeight).withMargin (margins[0]));
        layoutPageRow (page, pageArea);
    }

    // From here on the rows are fitted into boxes looked up by caption, so both branches above
    // must have laid out their page first.
    layoutPageRow (getGroupPresets(), getGroupInnerArea ("Presets"));
    auto& loudnessType = rows.addRow (juce::FlexBox::Direction::column);
    wrapInGroup (loudnessType, getRowLoudnessType (false));
    layoutPageRow (loudnessType, getGroupInnerArea ("Loudness type"));
    layoutPageRow (getGroupOutputType(), getGroupInnerArea ("Output type"));
    // Its title line has no box to sit on when the dynamics are left out.
    if (dynamicsShown)
        setupAudioFileButtons ("Dynamics");
    setupVizRect (true);
}

// Puts the dynamics controls side by side in one row of columns, each 117 high. It uses the engine
// and the GUI without checking them, so it may only be called after updatePageOptimization has
// ruled out null for both.
void LoudnessGuiTab::placeDynamicsColumns()
{
    auto inner = getGroupInnerArea ("Dynamics");
    const int dynamicsType = engine->getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    // Types 1 to 5 start 43 above the inner area and type 0 starts 8 below its top. The height
    // changes by the same amount the other way, so the bottom edge stays put: an inner height of
    // 100 becomes 143 or 92.
    const float down = dynamicsType >= 1 && dynamicsType <= 5 ? -43.0f : 8.0f;
    const juce::Rectangle<float> area (inner.getX(), inner.getY() + down, inner.getWidth(), std::max (inner.getHeight() - down, 0.0f));

    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    const auto addColumn = [this, &row] (juce::FlexBox& column, float flex)
    { row.items.add (juce::FlexItem (column).withHeight (117.0f).withFlex (flex).withMargin (margins[0])); };

    auto* gateStrip = guiStandard->getGateStrip();
    // The null test comes first, so the later uses of gateStrip are covered by gated alone.
    const bool gated = gateStrip != nullptr && engine->getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3) == 3;
    if (gated)
        row.items.add (juce::FlexItem (*gateStrip).withWidth (24.0f).withHeight (117.0f).withMargin (margins[0]));
    // The gate strip's first tab shows the gate's own timing in place of the dynamics'.
    const bool gateTiming = gated && gateStrip->getCurrentTabIndex() == 0;
    // The columns share the width left by the fixed 24 of the gate strip in proportion to their
    // flex. With both optional columns the shares add up to 10.7, without them to 8, so the
    // remaining columns widen when one is left out.
    addColumn (getRowAttackRelease (true, gateTiming), 2.0f);
    addColumn (getRowAttackRelease (false, gateTiming), 2.0f);
    addColumn (getRowRates(), 2.0f);
    if (engine->getLookaheadBudgetSamples() != 0)
        addColumn (getRowLookahead(), 1.7f);
    if (engine->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == 1)
        addColumn (getRowSkew(), 1.0f);
    addColumn (getRowDryWet(), 1.0f);
    addColumn (getRowGain (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), 1.0f);
    layoutPageRow (row, area);
}

//==================================================================================================
void LoudnessGuiTab::setupVizRect (bool)
{
    // The visualisation may be missing while the GUI and engine exist; then neither the buttons
    // nor the plot are placed.
    if (guiStandard == nullptr || engine == nullptr || guiStandard->getVisualization() == nullptr)
        return;

    auto& gui = *guiStandard;
    auto& visualization = *gui.getVisualization();
    // These are the bounds from the page layout that has just run; called before it, the plot
    // would be fitted to the box of the previous layout.
    const auto box = gui.findOrCreateGroup ("Visualization", "").getBounds().toFloat();
    setupVisualizerButtons ("Visualization");

    // Leaves 12 at either side, 25 at the top for the title line and 5 at the bottom: a box of 400
    // x 300 gives a plot area of 376 x 270. The lower limit of 0 keeps a tiny box from producing a
    // negative size.
    juce::Rectangle<float> r (box.getX() + 12.0f, box.getY() + 25.0f, std::max (box.getWidth() - 24.0f, 0.0f),
                              std::max (box.getHeight() - 30.0f, 0.0f));

    const int state = engine->getOptimizationState();
    // The strips are cut from r one after another, so their order shows: the distribution strip
    // goes first and the range row spans what is left. An area of 376 x 270 becomes 268 x 270 and
    // then 268 x 244. An idle engine gets neither side strip.
    if (layoutCode == layoutOptimization)
    {
        if (state == State::OPTIMIZATION_STATE_ANALYZED || state == State::OPTIMIZATION_STATE_OPTIMIZING)
            getRowSourcePercentiles (r);
        else if (state > State::OPTIMIZATION_STATE_OPTIMIZING)
            layoutDistributionRange (r);
    }
    layoutRangeRow (r);

    // The empty flex item pushes the button row to the lower edge. The column is only laid out
    // near the end, when the peak meter and the axis labels have taken their share and the plot is
    // known.
    auto& bottom = rows.addRow (juce::FlexBox::Direction::column);
    bottom.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    auto& buttonRow = rows.addRow (juce::FlexBox::Direction::row);
    buttonRow.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    buttonRow.alignItems = juce::FlexBox::AlignItems::flexStart;
    bottom.items.add (juce::FlexItem().withFlex (1.0f));
    bottom.items.add (juce::FlexItem (buttonRow).withHeight (rowHeight));

    auto* primary = gui.getHeaderButton (LoudnessGuiStandard::primaryActionButton);
    auto* secondary = gui.getHeaderButton (LoudnessGuiStandard::secondaryActionButton);
    auto* analyzeAll = gui.getHeaderButton (LoudnessGuiStandard::analyzeAllButton);
    if (primary != nullptr && secondary != nullptr && analyzeAll != nullptr)
    {
        analyzeAll->setButtonText (getIconGlyph (engine->getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL) ? "<layers>" : "<layers_clear>"));

        // Named so that it lasts to the end of this block: target is used again below for the hint
        // and has to stay held until then.
        const LoudnessHeldARATarget held (processor);
        auto* target = held.get();
        // The count value of the task enum stands for no task at all, so any other value means
        // that the target is working.
        const bool busy = target != nullptr && target->getTaskStatus().task != ARA_TARGET_TASK_COUNT;
        const auto* file = processor.getAudioFile();
        // No file object counts the same as a closed file. The tests against LOADING below depend
        // on the order of the file states.
        const int f = file != nullptr ? static_cast<int> (file->getState()) : AUDIO_FILE_STATE_CLOSED;
        const bool bound = ! pluginRunsStandalone() && processor.isBoundToARA();

        // These starting values are the busy case: the primary button alone, and enabled.
        bool secondaryPlaced = false, secondaryEnabled = false, primaryPlaced = true, primaryEnabled = true;
        if (! busy)
        {
            // When not busy, a file past loading brings both buttons and an idle engine without
            // one just the primary. A file still loading while the engine is not idle brings
            // neither.
            secondaryPlaced = secondaryEnabled = f > AUDIO_FILE_STATE_LOADING;
            primaryPlaced = state == State::OPTIMIZATION_STATE_IDLE || f > AUDIO_FILE_STATE_LOADING;
            primaryEnabled = primaryPlaced;
            // A hint for the bound target disables the primary button but keeps it in its place,
            // unlike the cases above that remove it.
            if (bound && state == State::OPTIMIZATION_STATE_IDLE)
                primaryEnabled = primaryEnabled && araTargetHint (target).isEmpty();
        }

        installActionHandlers();
        primary->setEnabled (primaryEnabled);
        secondary->setEnabled (secondaryEnabled);

        // A bound level that offers targets shows no action until one is chosen and loaded.
        bool rowEmpty = false;
        if (bound && ! busy)
        {
            const int level = processor.getARATargetMode();
            // Held to the end of the block, so that the selection, its dependency check and the
            // target list are read under one hold.
            const auto hold = holdARATargets (processor);
            auto* selected = processor.getARATargetSelection (level);
            // A chosen target empties the row when collecting its dependencies fails. With nothing
            // chosen, the row is empty if the level has targets to choose from; a level without
            // targets keeps its buttons.
            rowEmpty = selected != nullptr ? ! selected->collectDependencies() : ! processor.getARATargets (level).empty();
        }

        if (! rowEmpty)
        {
            if (secondaryPlaced)
            {
                // Each button brings a gap on either side, so two buttons have a double gap
                // between them. On a width of 500 they leave 160 for four gaps: 40, button of 200,
                // 80, button of 140, 40.
                buttonRow.items.add (flexGap());
                buttonRow.items.add (juce::FlexItem (*secondary).withWidth (200.0f).withHeight (rowHeight));
                buttonRow.items.add (flexGap());
            }
            if (primaryPlaced)
            {
                buttonRow.items.add (flexGap());
                buttonRow.items.add (juce::FlexItem (*primary).withWidth (140.0f).withHeight (rowHeight));
                // The analyze-all switch joins the primary button only while no file is open; the
                // pair is then centred as one block of 140 + 5 + 60 = 205.
                if (f == AUDIO_FILE_STATE_CLOSED)
                {
                    buttonRow.items.add (gap (5.0f));
                    buttonRow.items.add (juce::FlexItem (*analyzeAll).withWidth (60.0f).withHeight (rowHeight));
                }
                buttonRow.items.add (flexGap());
            }
        }
    }

    if (engine->getBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER))
    {
        // The meter reaches 2 above the area and 1 below it. Its width comes off r before the axis
        // labels are measured, so the plot ends where the meter begins.
        const float m = std::min (20.0f, r.getWidth());
        layoutPageRow (rows.addComponentRow (visualization.getMeter()),
                       { r.getRight() - m, r.getY() - 2.0f, m, r.getHeight() + 3.0f });
        r.setWidth (r.getWidth() - m);
    }

    const auto plot = visualization.getAxisLayout().insetForAxisLabels (r);
    // Shortening the height by 8 lifts the action buttons 8 off the lower edge of the plot.
    layoutPageRow (bottom, plot.withHeight (std::max (plot.getHeight() - 8.0f, 0.0f)));
    // The component gets r and not plot: its rectangle includes the room for the axis labels,
    // which the buttons had to avoid.
    visualization.setVisualRect (r.getPosition(), { r.getWidth(), r.getHeight() });
}

// Lays the view controls along the title line of the captioned box, packed to the right. Raster
// type and optimization state choose the controls, so the row is built anew on each call; every
// control is followed by a gap of 8, the last one keeping it off the box's edge.
void LoudnessGuiTab::setupVisualizerButtons (const char* caption)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    auto& gui = *guiStandard;
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    row.alignItems = juce::FlexBox::AlignItems::flexStart;
    row.items.add (flexGap());

    const int raster = engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    // The toggles and the combo exclude each other: a delta raster has its range set by the
    // toggles and the range row, the other types by the combo.
    if (isDeltaRaster (raster))
    {
        for (const int index : { PLUGIN_PARAM_BOOL_RANGE_AUTO, PLUGIN_PARAM_BOOL_RANGE_PER_PANEL })
            if (auto* toggle = boolToggle (index))
            {
                row.items.add (juce::FlexItem (*toggle).withHeight (rowHeight).withWidth (static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (*toggle))));
                row.items.add (gap (8.0f));
            }
    }
    else if (auto* visual = gui.getRangeCombo (2))
    {
        row.items.add (juce::FlexItem (*visual).withHeight (rowHeight).withWidth (static_cast<float> (PluginLookAndFeel::comboPreferredWidth (*visual))));
        row.items.add (gap (8.0f));
    }

    // The second combo needs a finished optimization, the same condition that gives the
    // Optimization page its distribution strip.
    if (engine->getOptimizationState() > State::OPTIMIZATION_STATE_OPTIMIZING)
        if (auto* target = gui.getRangeCombo (1))
        {
            row.items.add (juce::FlexItem (*target).withHeight (rowHeight).withWidth (static_cast<float> (PluginLookAndFeel::comboPreferredWidth (*target))));
            row.items.add (gap (8.0f));
        }

    if (drawsHistograms (raster))
    {
        auto& snapshots = gui.findOrCreateButton ("<layers>", "viz");
        snapshots.setTooltip ("Snapshot settings");
        // Assigning the handler replaces the one from the previous layout, so repeated layouts do
        // not pile up calls.
        snapshots.onClick = [this] { triggerSnapshotsPopupMenu (nullptr); };
        row.items.add (juce::FlexItem (snapshots).withHeight (rowHeight).withWidth (60.0f));
        row.items.add (gap (8.0f));
    }

    auto& settings = gui.findOrCreateButton ("<settings>", "viz");
    settings.setTooltip ("Visualization settings");
    settings.onClick = [this] { triggerVisualizerPopupMenu (nullptr); };
    row.items.add (juce::FlexItem (settings).withHeight (rowHeight).withWidth (60.0f));
    row.items.add (gap (8.0f));

    auto& box = gui.findOrCreateGroup (caption, "");
    // The buttons overlap the top of the box, which therefore has to lie behind them to leave them
    // visible and clickable.
    box.toBack();
    // Raised by 6, the controls of 22 run from 6 above the box's top to 16 below it, clear of the
    // plot area that starts at 25.
    layoutPageRow (row, box.getBounds().toFloat().translated (0.0f, -6.0f));
}

//==================================================================================================
void LoudnessGuiTab::layoutRangeRow (juce::Rectangle<float>& area)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    // The value range of a loudness raster follows the levels by itself (nothing ever asks the
    // engine to show its row), so only a delta raster whose range is set by hand has the row.
    if (! isDeltaRaster (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE)) || engine->getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO))
        return;

    auto* low = floatSlider (PLUGIN_PARAM_FLOAT_DELTA_MIN);
    auto* high = floatSlider (PLUGIN_PARAM_FLOAT_DELTA_MAX);
    const float h = std::min (area.getHeight(), rangeRowHeight);
    // The strip starts 6 above the area while the area loses the full height, which leaves 6
    // between the sliders and the plot. With the area 25 below the box's top, the strip covers 19
    // to 45 and the plot starts at 51.
    const juce::Rectangle<float> strip (area.getX(), area.getY() - 6.0f, area.getWidth(), h);
    // Taken off before the sliders are checked, so the plot keeps the same place whether or not
    // they exist.
    area.removeFromTop (h);
    if (low == nullptr || high == nullptr)
        return;

    // Set on each layout so that the unit follows a change of the loudness type.
    const juce::String suffix (loudnessUnitSuffixRelative (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), true));
    low->setTextValueSuffix (suffix);
    high->setTextValueSuffix (suffix);

    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem (*low).withHeight (rowHeight).withWidth (static_cast<float> (low->getTextBoxWidth())).withMargin (margins[3]));
    // The end values keep the width of their text boxes and the slider between them stretches over
    // the rest.
    row.items.add (juce::FlexItem (guiStandard->getRanges().getDeltaViewSlider()).withHeight (rowHeight).withFlex (1.0f).withMargin (margins[4]));
    row.items.add (juce::FlexItem (*high).withHeight (rowHeight).withWidth (static_cast<float> (high->getTextBoxWidth())).withMargin (margins[5]));
    layoutPageRow (row, strip);
}

// Cuts a strip from the right of the caller's area and fills it by range type: 0 gives a maximum
// and a minimum with a slider between them, 1 a loudness and a range. For any other type the strip
// stays empty but is still cut off.
void LoudnessGuiTab::layoutDistributionRange (juce::Rectangle<float>& area)
{
    if (guiStandard == nullptr || engine == nullptr)
        return;

    const juce::String unit (loudnessUnitSuffix (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)));
    auto& box = rows.addRow (juce::FlexBox::Direction::column);
    box.alignItems = juce::FlexBox::AlignItems::flexEnd;

    // The caller builds the item from the dereferenced slider before this runs, so it has to rule
    // out null itself beforehand.
    const auto addValue = [&box, &unit] (juce::Slider* slider, juce::FlexItem item)
    {
        if (slider == nullptr)
            return;
        slider->setTextValueSuffix (unit);
        box.items.add (item);
    };

    switch (engine->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE))
    {
        case 0:
        {
            auto* high = floatSlider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX);
            auto* low = floatSlider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN);
            // Both ends or nothing: one value without the other would leave the slider between
            // them half labelled.
            if (high == nullptr || low == nullptr)
                break;
            addValue (high, juce::FlexItem (*high).withHeight (rowHeight).withWidth (90.0f));
            box.items.add (juce::FlexItem (guiStandard->getRanges().getDistributionSlider()).withFlex (1.0f).withWidth (90.0f).withMargin (margins[7]));
            addValue (low, juce::FlexItem (*low).withHeight (rowHeight).withWidth (90.0f));
            break;
        }
        case 1:
            for (const auto& [caption, index] : { std::pair { "Loudness", PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS },
                                                  std::pair { "Range", PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE } })
            {
                auto* slider = floatSlider (index);
                if (slider == nullptr)
                    continue;
                auto& label = guiStandard->getLabel (caption, "");
                label.setJustificationType (juce::Justification::centred);
                box.items.add (juce::FlexItem (label).withHeight (rowHeight).withWidth (90.0f).withMargin (margins[0]));
                // The two sliders share the height left by the labels, up to 117 each. In a strip
                // of 244 they get (244 - 44) / 2 = 100 before margins; in one of 300 the share of
                // 128 is cut to 117 and the rest stays free below.
                addValue (slider, juce::FlexItem (*slider).withFlex (1.0f).withMaxHeight (117.0f).withWidth (90.0f).withMargin (margins[0]));
            }
            break;
        default:
            break;
    }

    const float w = std::min (area.getWidth(), sideStripWidth);
    // Shrinks the caller's rectangle through the reference, which is how the range row and the
    // plot learn of the narrower area.
    const auto strip = area.removeFromRight (w);
    layoutPageRow (box, strip);
}
