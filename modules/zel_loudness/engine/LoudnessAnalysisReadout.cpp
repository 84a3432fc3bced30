// The engine's measurement stores and what is read out of them: the analysed timeline, the
// history with its histograms, the snapshots, the fast analysis, the reference distribution,
// the results and the ranges.

#include "engine/Loudness.h"

#include "engine/LoudnessDistributionSettings.h"
#include "engine/LoudnessFastAnalysis.h"
#include "engine/LoudnessSnapshotFiles.h"
#include "engine/LoudnessTargetHistograms.h"
#include "params/PluginParameterIndex.h"

//==================================================================================================
// Analysis timeline, history, histograms and snapshots

float Loudness::timelinePeak()
{
    return timelineMax (LOUDNESS_TYPE_PEAK, LoudnessTimelineEntry::source);
}

float Loudness::timelineMax (MeasurementType type, int valueIndex)
{
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    return timeline.maxValue (type, valueIndex);
}

void Loudness::copyTimelineBlocks (LoudnessTimeline& adopted, int blockCount)
{
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    timeline.adopt (adopted, blockCount, history.getAnalysisSet());
}

LoudnessHistory::Sizing Loudness::historySizing() const
{
    LoudnessHistory::Sizing sizing;
    sizing.blockSize = getBlockSizeSamples();
    sizing.historyLengthSamples = getHistoryLengthSamples();
    sizing.sampleRate = getSampleRate();
    sizing.guardWindowSamples = getGuardWindowSamples();
    sizing.tracking.companionSidechain = getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    sizing.tracking.loudnessType = static_cast<MeasurementType> (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    sizing.tracking.histogramHold = getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
    sizing.tracking.channelCount = getSrcChannelCount();
    return sizing;
}

void Loudness::updateHistory (bool resize, bool rebuild)
{
    history.update (resize, rebuild, historySizing());
}

void Loudness::prepareSpectralState()
{
    spectralState.prepare (getSrcChannelCount(), history.getHistoryBlocks(), *this);
}

void Loudness::updateHistograms (bool resize, bool clearTimeline)
{
    // The history and its histograms are all this reshapes: a real-time block meanwhile keeps
    // its history writes and makes them into the new shape with its next call.
    if (! clearTimeline)
    {
        const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
        updateHistory (resize, false);
        return;
    }

    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    timeline.clearStorage();
    updateHistory (resize, true);
}

void Loudness::refreshHistograms()
{
    {
        const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);

        for (int kind = 0; kind < LoudnessSnapshots::kindCount; ++kind)
            snapshots.clearSlot (kind, false);
    }

    // The history alone, as in updateHistograms.
    const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());

    if (getOptimizationState() < OPTIMIZATION_STATE_ANALYZED)
        updateHistory (true, true);
    else
        history.rebuildTracked (historySizing().tracking, false);
}

void Loudness::storeHistograms()
{
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    history.storeHistograms();
}

void Loudness::restoreHistograms()
{
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    history.restoreHistograms();
}

void Loudness::resizeSnapshots (int channelCount)
{
    const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
    snapshots.resize (channelCount);
}

juce::Result Loudness::importSnapshotFile (int kind, const juce::File& file)
{
    // The file is read and checked before anything changes, so a bad one leaves the panel's
    // snapshot and switch as they were.
    juce::ValueTree tree;

    if (const auto loaded = LoudnessSnapshotFiles::readFile (file, tree); loaded.failed())
        return loaded;

    // Before the snapshot mutex: the enable parameter's own hook takes it. Switching on arms a
    // capture on every channel; the read below replaces the channels the file holds.
    if (kind == 0 || kind == 2 || kind == 3)
        setSnapshotEnable (kind, true);

    const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
    return snapshots.read (tree, kind, true);
}

bool Loudness::exportSnapshotFile (int kind, const juce::File& file)
{
    return LoudnessSnapshotFiles::exportFrom (*this, kind, file).wasOk();
}

void Loudness::importSnapshot (int kind, juce::Component* parent)
{
    ui->launchFileChooser ("Import snapshot...", {}, "*.xml", false, true, parent,
                           [this, kind] (const juce::File& chosen) { LoudnessSnapshotFiles::importChosen (*this, kind, chosen); });
}

void Loudness::exportSnapshot (int kind, juce::Component* parent)
{
    ui->launchFileChooser ("Export snapshot...", {}, "*.xml", true, true, parent,
                           [this, kind] (const juce::File& chosen) { LoudnessSnapshotFiles::exportChosen (*this, kind, chosen); });
}

//==================================================================================================
// Fast analysis

bool Loudness::fastAnalyze (juce::AudioBuffer<float>& buffer, std::function<bool (float)> progress)
{
    return LoudnessFastAnalysis (*this).run (buffer, std::move (progress));
}

//==================================================================================================
// Reference distribution

void Loudness::installReferenceDistribution()
{
    {
        // The block processing maps targets under the timeline mutex, the target histograms are
        // built under the histogram mutex: neither sees the records half moved.
        const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
        LoudnessResults::moveAssign (reference, loadingReference);
        loadingReference.clear();
    }

    // Outside the mutexes: publishing the distribution parameters tells the parameter listeners.
    if (getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_REFERENCE)
    {
        refreshRanges();
        applyDistributionSettings();
    }

    refreshHistory();
    notifyStateChanged();
}

//==================================================================================================
// Results

bool Loudness::collectResults (LoudnessResults& record)
{
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    return record.collectFromTimeline (timeline, getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL),
                                       static_cast<MeasurementType> (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)),
                                       getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE),
                                       getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE));
}

float Loudness::levelAtPercentile (int type, float p, float low, float high) const
{
    return results.levelAtPercentile (type, getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), p, low, high);
}

float Loudness::fractionBelow (int type, float x) const
{
    return results.fractionBelow (type, getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), x);
}

bool Loudness::hasResults() const
{
    return getOptimizationState() > OPTIMIZATION_STATE_ANALYZING
           && results.hasData (getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
}

//==================================================================================================
// Ranges

bool Loudness::rangesUpdatable() const
{
    const std::lock_guard<std::mutex> settingsLock (getSettingsMutex());
    return ! getLoadPresetRangesLocked() && ! presetMemory().forceLoadPresetRanges;
}

LoudnessRangeSettings Loudness::rangeSettings (bool forUpdate) const
{
    return LoudnessRangeSettings::read (*this, getSrcChannelCount(), forUpdate && rangesUpdatable());
}

// A preparation on another thread (a source's load) may resize the rows meanwhile: the row is
// read under their mutex. The block processing reads its ranges through the block targets.
float Loudness::getRangeMin (int type, int row, int mode) const
{
    const auto settings = rangeSettings (false);
    const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
    return LoudnessOptimizationState::getRangeMin (type, row, mode, settings);
}

float Loudness::getRangeMax (int type, int row, int mode) const
{
    const auto settings = rangeSettings (false);
    const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
    return LoudnessOptimizationState::getRangeMax (type, row, mode, settings);
}

Loudness::RangeRowsCopy Loudness::copyRangeRows() const
{
    const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
    return { getSourceRanges(), getDistributionRanges(), getDistributionCentres() };
}

// The writers read their settings (the settings mutex) before they hold the rows: no reader then
// sees a row half written, nor the optimisation job's copy two settings.
void Loudness::updateRangesFromMeasurements (int type, int channel)
{
    const auto settings = rangeSettings (true);
    const RangeRowsWrite write (*this);
    LoudnessOptimizationState::updateRangesFromMeasurements (type, channel, settings);
}

void Loudness::updateRangesFromResults (int type)
{
    const auto settings = rangeSettings (true);
    const RangeRowsWrite write (*this);
    LoudnessOptimizationState::updateRangesFromResults (type, results, settings);
}

void Loudness::applyDistributionParameters()
{
    const auto settings = rangeSettings (false);
    const RangeRowsWrite write (*this);
    LoudnessOptimizationState::applyDistributionParameters (settings);
}

void Loudness::refreshRanges()
{
    const auto settings = rangeSettings (true);
    const RangeRowsWrite write (*this);
    LoudnessOptimizationState::refreshRanges (results, settings);
}

void Loudness::applyDistributionSettings()
{
    // A stream preparation resizes the range rows under their own mutex, which no block takes:
    // the poller reading them never makes a block pass through. The listeners hear of the new
    // values without it.
    LoudnessDistributionSettings read;
    {
        const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
        read = LoudnessDistributionSettings::read (*this, *this);
    }

    read.publish (*this);
}

//==================================================================================================
// Target histograms

void Loudness::refreshHistory()
{
    LoudnessTargetHistograms::Settings settings;
    settings.ranges = rangeSettings (false);
    settings.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    settings.reference = &reference;

    // The target histograms are the history's: no block's gain reads them, so a real-time
    // block meanwhile keeps its history writes (updateHistograms). They are built from the range
    // rows, which a parameter's reaction or a preparation on another thread writes meanwhile.
    const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
    const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
    LoudnessTargetHistograms (history.getAnalysisSet(), *this, distribution, settings)
        .updateTypeLevels (settings.ranges.loudnessType);
}
