// The visualisation's OpenGL frame: the lanes laid out, what the views show copied under the
// engine's mutexes, the columns built from the copies, the bars, range bars and placeholders
// drawn, and the frame's texts and handles published.

#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "ara/LoudnessARATarget.h"
#include "audiofile/LoudnessAudioFile.h"
#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/visualization/LoudnessLaneLayout.h"
#include "gui/visualization/LoudnessLanePlan.h"
#include "gui/visualization/LoudnessVisualizationComponentViews.h"
#include "gui/visualization/LoudnessVisualizationMath.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"

#include <cmath>
#include <optional>

using namespace juce::gl;
using LoudnessVisualizationMath::finite;
using LoudnessVisualizationMath::inf;
using LoudnessVisualizationMath::smoothstep;

namespace
{
// The parameter that shows the stored snapshot of a role, and the one that fills it.
int snapshotShowParameter (int role) noexcept
{
    // Roles other than 0 and 2 fall through to the output's parameter, so role 1 would get it too.
    // The lane code rules role 1 out before asking.
    return role == 0 ? PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC : role == 2 ? PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG
                                                                        : PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT;
}

int snapshotFillParameter (int role) noexcept
{
    // Same mapping as above. The answer picks between a filled snapshot and an outlined one, and
    // is asked for only once the show parameter is on.
    return role == 0 ? PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC : role == 2 ? PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG
                                                                        : PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT;
}

// Indexed directly by a view's role without a range check, so a role has to stay within 0 to 3.
// History views of the companion say "sidechain" instead of using this table.
const char* const roleLabels[4] { "source", "normal", "target", "output" };
} // namespace

//==================================================================================================
// The frame

void LoudnessVisualizationComponent::resetFrame()
{
    // clearQuick empties the lists but keeps their storage, which suits lists refilled from frame
    // to frame.
    for (auto& lines : backLines)
        lines.clearQuick();
    hoverLines.clearQuick();
    frameActions.clear();
    painters.clear();
    thresholds.clearBackHandles();
    // Infinity stands for "no position" here; publishFrame tells a usable anchor from an unset one
    // with finite().
    defaultAnchor = { inf, inf };
    highlightRect = {};
    crosshair = { inf, inf };
    framePasses.clear();
    frameHistogramPasses.clear();
    // Only the counters go back. The view objects stay in their vectors, so the next frame's view
    // of the same index finds its columns, copies and attribute buffers again. A field that a
    // frame does not assign therefore still holds the value of an earlier frame.
    usedHistogramViews = 0;
    usedHistoryViews = 0;
    transferShown = false;
}

void LoudnessVisualizationComponent::attachSnapshots (int paneCount, int loudnessType)
{
    // Hands the snapshots pointers into the analysis set's own counts, not copies. That is why the
    // caller holds the engine's mutexes from here until detachSnapshots has run.
    const auto& set = engine->getHistory().getAnalysisSet();
    auto& snapshots = engine->getSnapshots();
    const auto type = static_cast<MeasurementType> (loudnessType);
    const int channels = std::min (paneCount, snapshots.getChannelCount());

    // Every pane, whatever the raster type: the histograms are drawn in every frame.
    for (int c = 0; c < channels; ++c)
        for (int role = 0; role < LoudnessSnapshots::kindCount; ++role)
        {
            // The snapshots receive a bare pointer and a bin count, so a slot with fewer counts
            // than bins is passed over. The test for a positive bin count is needed as well: with
            // zero bins even an empty slot would pass the size comparison.
            const auto& counts = set.slot (c, type, role).getCounts();
            if (static_cast<int> (counts.size()) >= set.getBinCount() && set.getBinCount() > 0)
                snapshots.setChannelBuckets (role, c, set.getBinCount(), counts.data(), false);
        }
}

void LoudnessVisualizationComponent::detachSnapshots()
{
    // A count of zero with a null pointer is the detaching call. It walks the snapshots' full
    // channel count rather than the pane count, so a channel attached for a wider layout is let go
    // too.
    auto& snapshots = engine->getSnapshots();

    // Only channels that hold bins: detaching one whose capture waits would store an empty copy.
    for (int role = 0; role < LoudnessSnapshots::kindCount; ++role)
        for (int c = 0; c < snapshots.getChannelCount(); ++c)
            if (snapshots.getAttached (role, c) != nullptr)
                snapshots.setChannelBuckets (role, c, 0, nullptr, false);
}

bool LoudnessVisualizationComponent::isCurrentVisualization() const noexcept
{
    // Compared by address. drawRasterFX, publishFrame and drawOverlay ask this before they touch
    // the editor, so an instance that has been replaced leaves the editor's drawing to its
    // successor.
    return ownerEditor->getVisualization() == this;
}

void LoudnessVisualizationComponent::drawRasterFX (int, int bufferTexture)
{
    // A visualisation the editor no longer shows (another one was built for it) leaves the
    // frame, the bar rows and the editor's viewport to the current one.
    if (! isCurrentVisualization())
        return;

    // Zero is OpenGL's name for no texture; the current binding is then left as it is.
    if (bufferTexture != 0)
        glBindTexture (GL_TEXTURE_BUFFER, static_cast<GLuint> (bufferTexture));

    // The frame is laid out in the render target's pixels, while the component's own size may
    // differ; drawFrame derives its scale from the two.
    const auto target = renderTargetSize();
    drawFrame (static_cast<int> (target.getWidth()), static_cast<int> (target.getHeight()),
               [this] (const LoudnessBarPassRecord& record) { ownerEditor->drawBarPass (record); });

    // The programs frame the visualisation's own area (the frame's, before the axis labels).
    if (! target.isEmpty() && ! frameViewport.isEmpty())
        ownerEditor->setHudRect (frameViewport);
}

void LoudnessVisualizationComponent::drawFrame (int width, int height,
                                                const std::function<void (const LoudnessBarPassRecord&)>& drawBarPass)
{
    // Comes before the early returns below, so a frame that gives up leaves empty lists behind
    // instead of the previous frame's passes and hover lines.
    resetFrame();

    // Held to the frame's end: the shown engine may be a bound target's.
    std::optional<LoudnessHeldARATarget> held;
    // Without a processor there is nothing to hold, and the engine is drawn as it is. With one,
    // the check below gives the frame up when the held target does not show this engine.
    if (processor != nullptr)
        held.emplace (*processor);
    if (engine == nullptr || lookAndFeelManager == nullptr || (held.has_value() && ! held->shows (engine)))
        return;

    updateTextMetrics();
    collectStatusLines();
    textColour = lookAndFeelManager->colourFor (3);

    // Recorded before the size check, so these members describe the latest target even when it is
    // empty and nothing gets drawn.
    targetRect = { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) };
    lastTargetWidth = width;
    lastTargetHeight = height;

    const auto cw = static_cast<float> (getWidth());
    const auto ch = static_cast<float> (getHeight());

    // A frame or component of no size has no viewport to scale into.
    if (width <= 0 || height <= 0 || cw <= 0.0f || ch <= 0.0f || visualRect.isEmpty())
        return;

    const auto sx = static_cast<float> (width) / cw;
    const auto sy = static_cast<float> (height) / ch;
    // Component coordinates count down from the top, the viewport's up from the bottom, so y is
    // flipped. With a target 1000 high, a component 500 high (sy = 2) and a visual area at y 50
    // with height 400, the bottom edge is 1000 - 100 - 800 = 100.
    frameViewport = { visualRect.getX() * sx, static_cast<float> (height) - visualRect.getY() * sy - visualRect.getHeight() * sy,
                      visualRect.getWidth() * sx, visualRect.getHeight() * sy };
    currentPane = frameViewport;

    handMeterValues();

    // Clamped because the value is cast to MeasurementType and used to pick slots and rings below.
    const int type = juce::jlimit (0, LOUDNESS_TYPE_COUNT - 1, engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    frameLoudnessType = type;
    frameMilk = engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    const int channels = engine->getSrcChannelCount();
    // No audio file counts as state 0, the same state that lets a pane show the placeholder.
    const auto fileState = audioFile != nullptr ? static_cast<int> (audioFile->getState()) : 0;

    LoudnessLanePlan::State state;
    // The state must be complete before viewMode and the target and output modes are worked out,
    // since all three are resolved from it.
    state.optimizationState = engine->getOptimizationState();
    state.fileBusy = LoudnessLanePlan::fileBusy (fileState, false);
    // The processor's own activity indicators are not kept yet: a playing engine stands for them.
    // A bound ARA target counts while the host played it within the last 500 ms.
    state.outputActivity = engine->isPlaying();
    // The held target is asked only when the engine itself is not playing, and the hold may have
    // no target at all.
    if (held.has_value() && ! state.outputActivity)
        state.outputActivity = held->get() != nullptr && held->get()->isPlaying();
    const int viewMode = LoudnessLanePlan::viewMode (state);

    LoudnessLaneLayout::Settings laneSettings;
    laneSettings.dynamicsType = engine->getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    laneSettings.showTransfer = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER);
    // The order is source, target, output; laneRanges is later given entries 1 and 2 as the
    // target's and output's modes.
    laneSettings.modes = { LoudnessLanePlan::resolveSourceMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE)),
                           LoudnessLanePlan::resolveTargetMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE), state),
                           LoudnessLanePlan::resolveOutputMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE), state) };

    LoudnessLanePlan::Frame frame;
    // With rows, a history runs along y and a histogram's levels run along x; without them it is
    // the other way round. Hence the histogram views take alongHeight as the opposite of this
    // flag.
    frame.rows = engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    frame.paneCount = LoudnessLanePlan::paneCount (type, channels);
    frame.manyLanes = laneSettings.laneCount() > 1;
    frame.companion = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && engine->getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    frameRows = frame.rows;

    const bool perPanel = engine->getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const bool showHistoryPeak = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK);
    // The bar size in target pixels, at least 1 whatever the parameter or scale: a setting of 4 at
    // twice the component's width gives 8, a setting of 0.5 at half the width still gives 1. It
    // later divides extents, so it must not reach zero.
    const auto bucketSize = std::max (1.0f, engine->getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE)) * std::max (1.0f, sx);
    const auto mtype = static_cast<MeasurementType> (type);
    // Declared outside the locked block because they are filled under the mutexes and used after
    // their release.
    double sinceLastPush = 0.0, historyLength = 0.0;
    LoudnessHistogramColumns::Binning binning;

    {
        // Only to copy what the views show: a block meanwhile keeps its history writes for later,
        // so the columns are built from the copies once the mutexes are free.
        const std::lock_guard<std::mutex> historyLock (engine->getHistogramMutex().historyOnly());
        // Taken second, after the history's mutex. Code that needs both has to keep this order, or
        // two threads could each wait for the other.
        const std::lock_guard<std::mutex> snapshotLock (engine->getSnapshotMutex());

        auto& history = engine->getHistory();
        const auto nowSamples = engine->elapsedTime();
        // Runs before getLastPushSamples is read, with the same clock value, so that a push
        // released just now already counts in sinceLastPush. Swapping the two would make the
        // scroll shift start from an older push.
        history.releaseDue (nowSamples);
        sinceLastPush = nowSamples - history.getLastPushSamples();
        historyLength = static_cast<double> (engine->getHistoryLengthSamples());
        const auto& levels = history.getAnalysisSet();
        auto& snapshots = engine->getSnapshots();

        auto rangeInputs = LoudnessLaneRanges::Inputs::read (*engine, thresholdsEditable(), laneSettings.modes[1],
                                                             laneSettings.modes[2], viewMode, state.outputActivity);
        // The drag is known to the thresholds, not to the engine, so it is added to the inputs
        // after they were read.
        rangeInputs.frozen = thresholds.isDragging();
        // The exchange takes the request and resets it in one step, so a request that arrives just
        // after it waits for the next frame instead of being lost. The ranges are cleared before
        // update, which then starts afresh.
        if (levelRangesForgotten.exchange (false))
            laneRanges.clear();
        laneRanges.update (rangeInputs);
        axes.setSettings (LoudnessAxisLayout::Settings::read (*engine, engine->getOptimizationState()));
        // The panes are laid out from the bottom of the whole target, the visual area anywhere in it.
        axes.setSizes (static_cast<float> (width), static_cast<float> (height), cw, ch, static_cast<float> (height));
        axes.clearRecords();
        // The shared lane's axes span the whole raster area; the lanes add their own below.
        axes.addAxisRecords (currentPane, 1);
        frame.area = currentPane;

        // Must precede the lanes, whose live histograms ask getAttached for these bins.
        attachSnapshots (frame.paneCount, type);

        // Filled before the lanes run: copyBins reads the bin count through a reference, and a
        // stored snapshot is accepted only if its count matches. The resampling after the unlock
        // uses the same values.
        binning = { levels.getMinLevel(), levels.getBinsPerDb(), levels.getBinCount() };

        // The bins a histogram view shows, copied into its own storage.
        const auto copyBins = [&binning] (HistogramView& view, const std::int32_t* counts)
        {
            // A null pointer leaves the old bins in the vector, but hasBins keeps them from being
            // resampled. Assigning reuses the vector's storage where it is large enough, which
            // keeps the time under the mutexes short.
            view.hasBins = counts != nullptr;
            if (view.hasBins)
                view.bins.assign (counts, counts + std::max (0, binning.binCount));
        };

        const auto histogramView = [this] () -> HistogramView&
        {
            // The vector owns its views by pointer, so growing it does not move a view. References
            // and pointers to earlier views stay valid.
            if (usedHistogramViews >= static_cast<int> (histogramViews.size()))
                histogramViews.push_back (std::make_unique<HistogramView>());
            // Two lists grow together: the view's index here and an empty record in framePasses.
            // The draw loop pairs them by order and takes a pass without a negative kind for a
            // histogram's, so one must not be added without the other.
            frameHistogramPasses.push_back (usedHistogramViews);
            framePasses.emplace_back();
            return *histogramViews[static_cast<size_t> (usedHistogramViews++)];
        };

        LoudnessLaneContext context;
        const auto lane = [&] (int mode)
        {
            // Read when the lane is called, because the same callback serves all three lanes and
            // layoutLanes works on this context.
            const int laneRole = context.currentLaneRole;
            // Without a range per panel every lane takes the range of role 1, so equal levels line
            // up across the lanes.
            const auto range = laneRanges.laneLevelRange (true, perPanel ? laneRole : 1);

            // Before any input has channels (a stand-alone program without audio), the lane's one
            // pane still shows the placeholder.
            auto laneFrame = frame;
            if (laneFrame.paneCount < 1 && fileState == 0 && engine->getOptimizationState() <= 2)
                laneFrame.paneCount = 1;

            for (const auto& part : LoudnessLanePlan::laneParts (currentPane, viewMode, frame.rows))
                for (const auto& pane : LoudnessLanePlan::planLane (laneRole, mode, part.kind, part.rect, laneFrame))
                {
                    // The draws become passes in this order and are drawn in it, so a later draw
                    // of a pane covers an earlier one.
                    const int channel = pane.index;
                    for (const auto& draw : pane.draws)
                    {
                        const auto colour = lookAndFeelManager->colourFor (draw.role);

                        if (pane.kind == LoudnessLanePlan::histogramView)
                        {
                            const bool alongHeight = ! frame.rows;
                            // The length of the level axis in pixels, over which the bins are
                            // resampled; the bars grow across the other side of the pane.
                            const auto extent = alongHeight ? pane.rect.getHeight() : pane.rect.getWidth();
                            const auto* stored = snapshots.getSnapshot (draw.role, channel);

                            // The bin counts must match because copyBins reads the live set's
                            // number of bins from the stored array; a snapshot of fewer bins would
                            // be read past its end.
                            if (draw.role != 1 && stored != nullptr && engine->getBool (snapshotShowParameter (draw.role))
                                && snapshots.getSnapshotBinCount (draw.role) == binning.binCount)
                            {
                                const bool filled = engine->getBool (snapshotFillParameter (draw.role));
                                // Requested before the live view, so the stored snapshot is drawn
                                // first and the live histogram goes over it.
                                auto& view = histogramView();
                                copyBins (view, stored);
                                view.live = false;
                                view.range = range;
                                view.extent = extent;
                                view.pane = pane.rect;
                                view.clip = pane.clip;
                                view.colour = LoudnessHistogramColumns::snapshotColour (colour, filled);
                                view.alongHeight = alongHeight;
                                view.channelType = pane.channelType;
                                view.outline = ! filled;
                            }

                            // May be null when nothing was attached. The view is still made, since
                            // it is what shows the placeholder in that pane.
                            const auto* live = snapshots.getAttached (draw.role, channel);
                            auto& view = histogramView();
                            view.pane = pane.rect;
                            view.clip = pane.clip;
                            view.colour = colour;
                            view.alongHeight = alongHeight;
                            view.channelType = pane.channelType;
                            view.outline = false;
                            view.role = draw.role;
                            view.channel = channel;
                            copyBins (view, live);
                            view.live = true;
                            view.range = range;
                            view.extent = extent;
                            view.mayShowPlaceholder = fileState == 0 && engine->getOptimizationState() <= 2;
                        }
                        else
                        {
                            const auto* ring = draw.companion ? history.trackedRing (channel, mtype)
                                                              : history.recordRing (channel, mtype, draw.role, false);
                            // No ring means neither a view nor a pass. The counter has not moved
                            // yet, so the next draw takes the same view object.
                            if (ring == nullptr)
                                continue;

                            if (usedHistoryViews >= static_cast<int> (historyViews.size()))
                                historyViews.push_back (std::make_unique<HistoryView>());
                            auto& view = *historyViews[static_cast<size_t> (usedHistoryViews)];
                            view.alongY = frame.rows;
                            const auto start = view.alongY ? pane.rect.getY() : pane.rect.getX();
                            const auto extent = view.alongY ? pane.rect.getHeight() : pane.rect.getWidth();
                            view.historyBlocks = history.getHistoryBlocks();
                            // The block count is read under the mutex and kept in the view, so
                            // that the geometry here and the row read after the unlock speak of
                            // the same length.
                            view.geometry = LoudnessHistoryColumns::Geometry::of (start, extent, bucketSize,
                                                                                  view.historyBlocks);
                            view.ring = ring;
                            view.pane = pane.rect;
                            view.clip = pane.clip;
                            view.range = range;
                            view.companion = draw.companion;
                            view.colour = LoudnessHistoryColumns::barColour (colour, draw.companion);
                            view.role = draw.role;
                            view.channel = channel;
                            view.showPeak = showHistoryPeak && ! draw.companion;

                            LoudnessBarPassRecord placeholder;
                            // The view's index is packed into a negative kind: view 0 becomes -1,
                            // view 3 becomes -4, and the draw loop gets 3 back from -1 - (-4). It
                            // has to be set before the counter advances.
                            placeholder.kind = -1 - usedHistoryViews;
                            framePasses.push_back (placeholder);
                            ++usedHistoryViews;
                        }
                    }
                }

            // The lane's thresholds go over its views: the source lane's, the others' as target.
            thresholds.drawThreshold (history, laneRole == 0 ? 0 : 2, false, 0);
        };

        const auto transferStrip = [&]
        {
            // The strip uses the range of role 1 even when the panels have ranges of their own.
            const auto range = laneRanges.laneLevelRange (true, 1);
            // The curve is worked out here, while the engine is held; later drawing and hover
            // tests need only the columns that build stored.
            transfer.build (currentPane, bucketSize, range,
                            [this] (float level) { return engine->compressLoudness (level, level, nullptr, 0.0f); },
                            engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));
            transferShown = transfer.getColumnCount() > 0;
        };

        const auto axisRecords = [&] (juce::Rectangle<float>& rect, int role) { axes.addAxisRecords (rect, role); };

        // The callbacks run inside this call, under both mutexes, so they should copy and record
        // but leave resampling and drawing for later.
        LoudnessLaneLayout::layoutLanes (context, currentPane, laneSettings, transferStrip, axisRecords, lane, lane, lane);

        // Every copy's new values first, so that a copy that is complete stays so, then the older
        // values the copies still lack, newest first, as far as this hold's share goes, split
        // evenly between them: views that start showing other rings fill in side by side over
        // the next frames.
        auto allowance = LoudnessHistoryRowCopy::valuesPerHold;
        std::size_t lacking = 0;
        for (int i = 0; i < usedHistoryViews; ++i)
        {
            auto& view = *historyViews[static_cast<size_t> (i)];
            // What follow reports as copied comes off the shared allowance, so these new values
            // reduce what is left for filling in older ones.
            allowance -= view.copy.follow (*view.ring, allowance);
            view.peak = view.showPeak ? view.copy.getMaximum() : -inf;
            lacking += view.copy.isComplete() ? 0 : 1;
        }

        for (int i = 0; i < usedHistoryViews; ++i)
        {
            auto& view = *historyViews[static_cast<size_t> (i)];
            // The division uses the count of views still waiting, which then drops by one. With
            // 900 left and three views, the first may take 300; if it takes only 100, the second
            // may take 800 / 2 = 400. The divisor cannot be zero, because the loop above counted
            // each view that is incomplete here.
            if (! view.copy.isComplete())
                allowance -= view.copy.fillIn (*view.ring, allowance / lacking--);
            // The ring may be read only under the history's mutex, so the pointer does not outlive
            // the hold.
            view.ring = nullptr;
        }

        const auto copied = LoudnessHistoryRowCopy::valuesPerHold - allowance;
        // The load and the store are separate steps, which keeps the true maximum only while a
        // single thread writes it. Relaxed order is enough, as no other data is published through
        // this number.
        if (copied > largestHistoryCopy.load (std::memory_order_relaxed))
            largestHistoryCopy.store (copied, std::memory_order_relaxed);

        // The bins stay the histograms' own only while this mutex is held.
        detachSnapshots();
    }

    // The columns from the copies, with the engine's mutexes free.
    for (int i = 0; i < usedHistoryViews; ++i)
    {
        auto& view = *historyViews[static_cast<size_t> (i)];
        const auto row = view.copy.row (view.historyBlocks);
        // A copy that started again or filled in older values is resampled whole.
        if (view.copy.wasRebuilt() && view.geometry.columns > 0 && row.c > 0)
        {
            view.columns.rebuild (row, view.geometry, type);
            view.changed = true;
        }
        else
        {
            // consume reports whether the columns changed, and barPass receives that answer with
            // the drawing data. The branch above sets it by hand because a rebuild replaces
            // everything.
            view.changed = view.columns.consume (row, view.geometry, type);
        }
        // Between two pushes the columns stay put and slide on with the clock.
        view.shift = view.columns.scrollShift (view.geometry, sinceLastPush, historyLength);
    }

    for (int i = 0; i < usedHistogramViews; ++i)
    {
        auto& view = *histogramViews[static_cast<size_t> (i)];
        // hasBins is tested first, so bins left over from an earlier frame are not resampled. A
        // resample that returns false counts as nothing measured.
        const bool measured = view.hasBins && view.columns.resample (view.bins.data(), binning, view.range, view.extent, bucketSize);

        // Before anything was measured, loaded or analysed the pane shows the animated placeholder
        // instead of an empty histogram.
        if (! view.live)
            continue;
        // Decided anew in each frame for a live view, so the placeholder gives way as soon as a
        // resample succeeds. Its column count follows the bar size, at least one: 300 pixels at 8
        // per bar give 37.
        view.placeholder = ! measured && view.mayShowPlaceholder;
        if (view.placeholder)
            view.placeholderColumns = std::max (1, static_cast<int> (view.extent / bucketSize));
    }

    // Drawing.
    std::vector<const LoudnessHistogramColumns*> peaks;
    peaks.reserve (static_cast<size_t> (usedHistogramViews));
    for (int i = 0; i < usedHistogramViews; ++i)
        peaks.push_back (&histogramViews[static_cast<size_t> (i)]->columns);
    // One peak taken over all histogram views, so that they share a scale instead of each filling
    // its own pane. It needs every view resampled first, which is why drawing starts in a loop of
    // its own.
    const auto sharedPeak = LoudnessHistogramColumns::sharedPeak (peaks);

    // Counts the histogram passes met so far. History passes lie between them, so the position in
    // framePasses cannot serve as the index.
    size_t nextHistogram = 0;
    for (auto& pass : framePasses)
    {
        if (pass.kind < 0)
        {
            auto& view = *historyViews[static_cast<size_t> (-1 - pass.kind)];
            view.columns.fillAttributes (view.range);
            // Overwrites the whole record, including the negative kind that named the view; the
            // view therefore has to be looked up first.
            pass = view.columns.barPass (view.pane, view.clip, view.geometry, view.shift, view.alongY, view.colour,
                                         view.companion, view.changed);

            // The column under the pointer: its bar, and its value as a hover line.
            if (const auto at = pointerOnSurface(); ! frameMilk && view.pane.contains (at) && view.geometry.thickness > 0.0f)
            {
                const auto along = view.alongY ? at.y : at.x;
                // Undoes the column layout, shift included: with a start of 100, a shift of -3 and
                // a thickness of 8, a pointer at 121 gives 24 / 8 = column 3. Rounding down keeps
                // a pointer just before the first column at -1, where plain truncation would give
                // 0.
                const auto i = static_cast<int> (std::floor ((along - view.geometry.start - view.shift) / view.geometry.thickness));
                const auto acrossStart = view.alongY ? view.pane.getX() : view.pane.getY();
                const auto acrossExtent = view.alongY ? view.pane.getWidth() : view.pane.getHeight();
                const auto span = view.columns.hoverSpan (i, view.geometry, view.shift, view.range, acrossStart, acrossExtent);
                // hoverSpan answers as if time ran along x, so for rows both position and size
                // swap axes: a span at (96, 20) sized 8 by 50 becomes one at (20, 96) sized 50 by
                // 8.
                const auto rect = view.alongY ? juce::Rectangle<float> (span.getY(), span.getX(), span.getHeight(), span.getWidth()) : span;
                if (! span.isEmpty() && hoverHitTest (rect, view.colour, view.alongY ? 2 : 3, false, view.pane))
                    queueHoverLine (view.columns.hoverLine (i, view.companion ? "sidechain" : roleLabels[view.role],
                                                            channelName (view.channel), frameLoudnessType));
            }

            // Drawn before the peak line, which has to lie on top of the bars.
            drawBarPass (pass);

            // The held peak: a line one pixel thick at the row's running maximum, scrolled with the bars.
            if (std::isfinite (view.peak) && view.range.maps())
            {
                const auto across = view.alongY ? view.pane.getWidth() : view.pane.getHeight();
                LoudnessBarPassRecord line;
                // Quad, clip, shift and kind come from the bars' pass, so the line scrolls and is
                // cut off exactly as they are. drawRangeBar fills in the rest.
                line.quadRect = pass.quadRect;
                line.clipRect = pass.clipRect;
                line.colour = LoudnessHistoryColumns::barColour (lookAndFeelManager->colourFor (view.role), true);
                line.shift = pass.shift;
                line.kind = pass.kind;
                // drawRangeBar takes its pane from currentPane, not from a parameter, so this must
                // be set before the call.
                currentPane = view.pane;
                // Half a pixel as a fraction of the pane: across 200 pixels it is 0.0025 to each
                // side, 0.005 in all, or one pixel. The attributes go into the view's own second
                // buffer, since the bars' pass has its own.
                drawRangeBar (view.peak, view.range, across > 1.0f ? 0.5f / across : 0.5f, pass.columnCount,
                              view.peakAttributes, line);
                drawBarPass (line);
            }
            // The history has drawn its passes itself; falling through would draw the bars again
            // at the loop's end, over the peak line.
            continue;
        }
        else
        {
            auto& view = *histogramViews[static_cast<size_t> (frameHistogramPasses[nextHistogram++])];
            if (view.placeholder)
            {
                // drawPlaceholder uses currentPane for both its quad and its pane.
                currentPane = view.pane;
                juce::Colour colour;
                drawPlaceholder (! view.alongHeight, view.channelType == 1, view.clip, colour, view.placeholderAttributes,
                                 view.placeholderColumns, pass);
                drawBarPass (pass);
                continue;
            }
            const auto grow = view.alongHeight ? view.pane.getWidth() : view.pane.getHeight();
            // Scales the bars against the shared peak. The extent passed is the side of the pane
            // across the level axis, the direction in which the bars grow.
            view.columns.layout (sharedPeak, view.channelType, grow);
            pass = view.columns.barPass (view.pane, view.clip, view.colour, view.alongHeight, view.channelType, view.outline);

            // An outlined snapshot does not answer the pointer, which leaves it to the live
            // histogram in the same pane.
            if (const auto at = pointerOnSurface(); ! frameMilk && ! view.outline && view.pane.contains (at) && view.columns.getThickness() > 0.0f)
            {
                const auto along = view.alongHeight ? at.y - view.pane.getY() : at.x - view.pane.getX();
                const auto j = static_cast<int> (std::floor (along / view.columns.getThickness()));
                const auto span = view.columns.barSpan (j);
                // barSpan is relative to the pane, with x along the levels, so the pane's origin
                // is added and the axes swap when levels run along the height. In a pane at (100,
                // 50), a span at (16, 0) sized 8 by 30 lands at (100, 66), sized 30 by 8.
                const auto rect = view.alongHeight
                                      ? juce::Rectangle<float> (view.pane.getX() + span.getY(), view.pane.getY() + span.getX(), span.getHeight(), span.getWidth())
                                      : juce::Rectangle<float> (view.pane.getX() + span.getX(), view.pane.getY() + span.getY(), span.getWidth(), span.getHeight());
                if (! span.isEmpty() && hoverHitTest (rect, view.colour, view.alongHeight ? 2 : 3, false, view.pane))
                    queueHoverLine (view.columns.hoverLine (j, roleLabels[view.role], channelName (view.channel), frameLoudnessType));
            }
        }
        drawBarPass (pass);
    }

    if (transferShown)
    {
        // Comes after the loop over the panes, so the transfer curve is drawn over them where they
        // meet.
        const auto pass = transfer.barPass (lookAndFeelManager->colourFor (2), frame.rows);
        drawBarPass (pass);

        // The column under the pointer names what the curve does to its level.
        if (! frameMilk)
        {
            currentPane = pass.paneRect;
            for (int j = 0; j < transfer.getColumnCount(); ++j)
                if (const auto r = transfer.hoverRect (j); ! r.isEmpty() && hoverHitTest (r, pass.colour, 3, false, {}))
                {
                    // The search ends at the first column hit, so the curve adds at most one hover
                    // line.
                    queueHoverLine (transfer.hoverText (j, frameLoudnessType));
                    break;
                }
        }
    }

    // The placeholders, peak lines and transfer hover moved currentPane to panes of their own;
    // this puts the whole visual area back.
    currentPane = frameViewport;
}

void LoudnessVisualizationComponent::drawRangeBar (float value, const LoudnessLevelRange& range, float halfWidth,
                                                   int columns, std::vector<float>& buffer, LoudnessBarPassRecord& pass)
{
    // The level's place in the range as a fraction: -15 in a range of -60 to 0 gives 45 / 60 =
    // 0.75. Levels outside stick to the nearer end, and a range that does not map gives 0 without
    // dividing.
    const auto c = range.maps() ? juce::jlimit (0.0f, 1.0f, (juce::jlimit (range.min, range.max, value) - range.min)
                                                                / (range.max - range.min))
                                : 0.0f;
    // Both edges are clamped separately, so at the end of the range the band loses its outer half
    // instead of moving inwards: at 1 with a half width of 0.0025 it covers 0.9975 to 1.
    const auto high = juce::jlimit (0.0f, 1.0f, c + halfWidth);
    const auto low = juce::jlimit (0.0f, 1.0f, c - halfWidth);

    // Four floats per column, with the same band in every column so that it reads as one straight
    // line. A negative column count yields an empty buffer.
    buffer.resize (static_cast<size_t> (4 * std::max (0, columns)));
    for (int i = 0; i < columns; ++i)
    {
        auto* out = buffer.data() + 4 * i;
        out[0] = static_cast<float> (i);
        out[1] = high;
        out[2] = low;
        out[3] = 1.0f;
    }

    pass.paneRect = currentPane;
    pass.columnCount = columns;
    // The record keeps a pointer, so the buffer must stay alive and keep its size until the pass
    // has been drawn.
    pass.attributes = &buffer;
    pass.primary = false;
    pass.noShaderParam2 = true;
    pass.upload = true;
    pass.alpha = 1.0f;
    pass.bandOn = false;
    pass.bandColour = juce::Colours::transparentBlack;
}

bool LoudnessVisualizationComponent::drawPlaceholder (bool rows, bool farEdge, juce::Rectangle<float> clip,
                                                      juce::Colour& colour, std::vector<float>& buffer, int columns,
                                                      LoudnessBarPassRecord& pass)
{
    const auto fileState = audioFile != nullptr ? static_cast<int> (audioFile->getState()) : 0;
    // Returns before anything is written: colour, buffer and pass keep what the caller put in
    // them. Requiring at least one column also keeps the division below from dividing by zero.
    if (engine == nullptr || lookAndFeelManager == nullptr || fileState != 0 || engine->getOptimizationState() > 2
        || columns < 1)
        return false;

    const auto s = static_cast<float> (engine->nowMs() / 1000.0);
    // A slow swing between 0 and 1, about 63 seconds for a full cycle (two pi / 0.1). It sets both
    // the phase between the two waves and the colour.
    const auto e = 0.5f + 0.5f * std::sin (0.1f * s);
    buffer.resize (static_cast<size_t> (4 * columns));
    for (int i = 0; i < columns; ++i)
    {
        const auto f = static_cast<float> (i) / static_cast<float> (columns);
        // The position runs from 0 to just below 1, and scaling the eased value by two pi turns it
        // into a phase for the waves, which then move on with the clock.
        const auto a = juce::MathConstants<float>::twoPi * smoothstep (f);
        auto* out = buffer.data() + 4 * i;
        out[0] = 0.0f;
        // Two edges around the middle: this one stays between 0.4 and 0.6, the next between 0.3
        // and 0.7. The extra phase e shifts them against each other, so the shape between them
        // keeps changing.
        out[1] = 0.5f + 0.1f * std::sin (a + s);
        out[2] = 0.5f + 0.2f * std::sin (a + s + e);
        out[3] = 1.0f;
    }

    const auto source = lookAndFeelManager->colourFor (0).withAlpha (0.6f);
    const auto target = lookAndFeelManager->colourFor (2).withAlpha (0.6f);
    const auto output = lookAndFeelManager->colourFor (3).withAlpha (0.6f);
    // Blends through three colours as e grows: 0.165 is halfway from source to target, 0.33 is the
    // target, 0.66 the output. Near 1 the proportion slightly exceeds 1, where JUCE returns the
    // other colour. As e swings back, the colours run in reverse.
    colour = e <= 0.33f ? source.interpolatedWith (target, e / 0.33f)
             : e <= 0.66f ? target.interpolatedWith (output, (e - 0.33f) / 0.33f)
                          : output.interpolatedWith (source, (e - 0.66f) / 0.33f);

    // Cleared first, so fields not named below have their defaults rather than values from an
    // earlier use of the record.
    pass = {};
    pass.quadRect = currentPane;
    pass.paneRect = currentPane;
    pass.clipRect = clip;
    pass.colour = colour;
    pass.columnCount = columns;
    pass.attributes = &buffer;
    pass.kind = rows ? 0 : 1;
    pass.primary = farEdge;
    return true;
}

void LoudnessVisualizationComponent::publishFrame()
{
    if (! isCurrentVisualization())
        return;

    targetRect = renderTargetSize();

    // Run in the order the frame queued them. The list is emptied by resetFrame, not here.
    for (auto& action : frameActions)
        action();

    thresholds.swapHandleLists();
    ownerEditor->drawThresholdQuads ([this] (GLQuadBatch& batch)
    {
        for (const auto& quad : thresholds.getQuads())
            batch.addQuad (quad.rect.getX(), quad.rect.getY(), quad.rect.getWidth(), quad.rect.getHeight(), quad.colour, 0, 0.0f, 0.0f);
        // Tells the editor whether the batch received anything to draw.
        return ! thresholds.getQuads().empty();
    });

    backLines[2].clearQuick();
    juce::String text;
    juce::Point<float> anchor;
    juce::Rectangle<float> area;
    {
        // Held just long enough to copy the three values, so they belong together. The scope must
        // close before the second lock below: locking a std::mutex again on the same thread is
        // undefined and typically hangs.
        const std::lock_guard<std::mutex> lock (hoverMutex);
        text = hoverText;
        anchor = hoverAnchor;
        area = hoverArea;
    }

    // A hover text with a usable anchor wins over the lines queued for the bars under the pointer.
    // A text without an anchor is ignored, and the queued lines are shown instead.
    if (text.isNotEmpty() && finite (anchor))
    {
        backLines[2].add (text);
        hoverLines.clearQuick();
    }
    else if (! hoverLines.isEmpty())
    {
        // The lines go in as one entry with line breaks, not as several entries.
        backLines[2].add (hoverLines.joinIntoString ("\n"));
        hoverLines.clearQuick();
    }

    // Lines, anchor and area change under one lock, so a reader that takes the same mutex does not
    // see new text with an old position.
    const std::lock_guard<std::mutex> lock (hoverMutex);
    for (size_t i = 0; i < frontLines.size(); ++i)
        frontLines[i] = backLines[i];
    frontAnchor = finite (anchor) ? anchor : defaultAnchor;
    // The area belongs to the hover anchor. When the default anchor steps in, the area is left
    // empty rather than pointing somewhere unrelated.
    frontAnchorArea = finite (anchor) && finite (area) ? area : juce::Rectangle<float>();
}

void LoudnessVisualizationComponent::drawOverlay()
{
    // The colour manager is checked too, since the overlay's colour comes from it.
    if (lookAndFeelManager == nullptr || ! isCurrentVisualization())
        return;

    const auto overlay = renderTargetSize();
    ownerEditor->drawOverlayQuad (overlay, lookAndFeelManager->colourFor (0));
}
