// What the engine does when one of its own parameters changes: legacy parameters are carried over
// to their current versions, the target range caches are kept in step with the distribution
// parameters, block and timing changes re-prepare the format, histogram and history settings
// reshape the history, and every change that alters how the meters measure raises the meter
// configuration generation for the block processing.
//
// The handlers run on the thread that made the change, which for host automation can be the
// audio thread; the store holds no lock of its own while they run. The generation, the activity
// mark and the legacy carry-overs allocate nothing and take no lock. Re-preparing, resizing the
// history, rebuilding histograms and reloading colours do, so where the change was made on a
// thread that defers (the host's automation while audio plays) they are marked and wait for the
// message thread. Reshaping the history takes the histogram mutex as a reader of the history
// does (historyOnly): nothing a block plays reads it, so a real-time block meanwhile goes on and
// keeps its history writes instead of giving up its processing.

#include "engine/Loudness.h"

#include "engine/LoudnessTimelineEntry.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
constexpr int activityFloat = 1;
constexpr int activityInt = 2;
constexpr int activityBool = 3;

constexpr float infinity = std::numeric_limits<float>::infinity();

bool within (int index, int first, int last) noexcept
{
    return index >= first && index <= last;
}

bool sameRangeFamily (int a, int b) noexcept
{
    return (isLoudnessMeasurementType (a) && isLoudnessMeasurementType (b))
           || (isPeakMeasurementType (a) && isPeakMeasurementType (b));
}

// Calls visit (type) for the type, or for every type when it is LOUDNESS_TYPE_AUTO.
template <typename Visit>
void forEachSelectedType (int typeOrAll, Visit&& visit)
{
    for (auto t : measurementTypeOrder)
        if (typeOrAll == LOUDNESS_TYPE_AUTO || typeOrAll == t)
            visit (t);
}

// Both target range caches of one type: the Min/Max pair and the Loudness/Range pair (the centre
// stored as its low end, the width as its high end). The caller holds the rows (RangeRowsWrite)
// for every type one change writes.
void setTargetCaches (LoudnessOptimizationState& caches, int type, float minimum, float maximum, float centre, float width)
{
    caches.getDistributionRanges().setMin (type, minimum);
    caches.getDistributionRanges().setMax (type, maximum);
    caches.getDistributionCentres().setMin (type, centre);
    caches.getDistributionCentres().setMax (type, width);
}

void setFromMinMax (LoudnessOptimizationState& caches, int type, float minimum, float maximum)
{
    setTargetCaches (caches, type, minimum, maximum, (minimum + maximum) * 0.5f, maximum - minimum);
}

void setFromCentreWidth (LoudnessOptimizationState& caches, int type, float centre, float width)
{
    setTargetCaches (caches, type, centre - width * 0.5f, centre + width * 0.5f, centre, width);
}

// One source range computed for the cache: a type's range at a channel (row).
struct SourceRange
{
    int type;
    int channel;
    float minimum;
    float maximum;
};

// A linked type's range is written to every row by the cache itself. The caller holds the rows
// (RangeRowsWrite) for the whole change, so that the optimisation job's copy, taken under the
// same mutexes, never ranks by half of it.
void storeSourceRanges (LoudnessRangeCache& ranges, const std::vector<SourceRange>& computed)
{
    for (const auto& range : computed)
    {
        ranges.setMinFrom (range.type, range.channel, range.minimum);
        ranges.setMaxFrom (range.type, range.channel, range.maximum);
    }
}

//==================================================================================================
// Legacy int parameters and how their values read in the current version.

int historyUnitsFromLegacy (int v) noexcept { return v == 1 ? 1 : (v == 2 ? 3 : 0); }
int lowLevelTypeFromLegacy (int v) noexcept { return v == 1 ? 2 : (v == 2 ? 3 : 0); }
int contourTypeFromLegacy (int v) noexcept { return v > 0 ? v + 1 : 0; }
int sameValue (int v) noexcept { return v; }

int timingModeFromFirstVersion (int v) noexcept
{
    switch (v)
    {
        case 1: case 5: return 2;
        case 2: case 6: return 3;
        case 3: case 7: return 4;
        default: return 1;
    }
}

int timingModeFromSecondVersion (int v) noexcept
{
    return (v >= 1 && v <= 3) ? v + 1 : 1;
}

// Timing modes 4 to 7 of the first version were the low-latency variants of 0 to 3.
bool timingModeWasLowLatency (int v) noexcept
{
    return v >= 4 && v <= 7;
}

struct LegacyIntMigration
{
    int changed;
    int current;
    int (*convert) (int) noexcept;
};

constexpr LegacyIntMigration legacyIntMigrations[] = {
    { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, historyUnitsFromLegacy },
    { PLUGIN_PARAM_INT_LOOKAHEAD_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, sameValue },
    { PLUGIN_PARAM_INT_LOUDNESS_TYPE, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, sameValue },
    { PLUGIN_PARAM_INT_METER_TYPE, PLUGIN_PARAM_INT_METER_TYPE_V2, sameValue },
    { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevelTypeFromLegacy },
    { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevelTypeFromLegacy },
    { PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, contourTypeFromLegacy },
    { PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, sameValue },
    { PLUGIN_PARAM_INT_TRUE_GAIN_MODE, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, sameValue },
    { PLUGIN_PARAM_INT_SIDECHAIN_MODE, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, sameValue },
    { PLUGIN_PARAM_INT_TIMING_MODE, PLUGIN_PARAM_INT_TIMING_MODE_V3, timingModeFromFirstVersion },
    { PLUGIN_PARAM_INT_TIMING_MODE_V2, PLUGIN_PARAM_INT_TIMING_MODE_V3, timingModeFromSecondVersion },
    { PLUGIN_PARAM_INT_FFT_SCALE_TYPE, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, sameValue },
};

// Legacy float parameters: the current version, and the factor the old value is scaled by (the
// look-ahead ratios became percentages).
struct LegacyFloatMigration
{
    int changed;
    int current;
    float factor;
};

constexpr LegacyFloatMigration legacyFloatMigrations[] = {
    { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 100.0f },
    { PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 100.0f },
    { PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 100.0f },
    { PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 100.0f },
    { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 1.0f },
    { PLUGIN_PARAM_FLOAT_INPUT_GAIN, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, 1.0f },
    { PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 1.0f },
    { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, 1.0f },
    { PLUGIN_PARAM_FLOAT_TRUE_GAIN, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 1.0f },
    { PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 1.0f },
};

//==================================================================================================
// Which parameters the editor's parameter context points out, and which change the meters.

bool floatShowsContext (int i) noexcept
{
    return within (i, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_KNEE)
           || within (i, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_RATIO_EXPAND)
           || within (i, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE)
           || within (i, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE)
           || within (i, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED)
           || i == PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE
           || within (i, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM)
           || within (i, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q);
}

bool floatAffectsMeters (int i) noexcept
{
    return i == PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD
           || within (i, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS)
           || within (i, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX)
           || i == PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB;
}

bool floatNeedsReprepare (int i) noexcept
{
    return within (i, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN)
           || within (i, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN);
}

bool intShowsContext (int i) noexcept
{
    return within (i, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE)
           || within (i, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, PLUGIN_PARAM_INT_EQ_BAND8_TYPE);
}

bool intAffectsMeters (int i) noexcept
{
    return i == PLUGIN_PARAM_INT_METER_TYPE || i == PLUGIN_PARAM_INT_METER_TYPE_V2 || i == PLUGIN_PARAM_INT_ADAPTIVE_TYPE
           || within (i, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE)
           || within (i, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE)
           || i == PLUGIN_PARAM_INT_GUARD_MODE || i == PLUGIN_PARAM_INT_COMPENSATION_MODE
           || i == PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE;
}

bool boolShowsContext (int i) noexcept
{
    return within (i, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED);
}

bool boolAffectsMeters (int i) noexcept
{
    return i == PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES
           || within (i, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED)
           || i == PLUGIN_PARAM_BOOL_COMPENSATION_LEARN;
}

// The history's companion set follows the sidechain, the channel links, the measured types and
// the companion view.
bool boolReshapesCompanion (int i) noexcept
{
    return i == PLUGIN_PARAM_BOOL_SIDECHAIN
           || within (i, PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, PLUGIN_PARAM_BOOL_CHANNEL_LINK_INTEGRATED)
           || within (i, PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED)
           || i == PLUGIN_PARAM_BOOL_SHOW_COMPANION;
}

// The snapshot kind a snapshot switch arms or drops; -1 for any other parameter.
int snapshotKindOf (int i) noexcept
{
    switch (i)
    {
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC: return 0;
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG: return 2;
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT: return 3;
        default: return -1;
    }
}
} // namespace

//==================================================================================================
// Float parameters

void Loudness::floatParameterChanged (int index, bool internal, float, float newValue)
{
    if (internal)
        return;

    const bool deferred = LoudnessDeferredReactions::isDeferringOnThisThread();

    if (! deferred)
        ui->floatParameterChanged (*this, index);

    if (floatShowsContext (index))
        markActivity (activityFloat, index);

    if (floatAffectsMeters (index))
        raiseMeterConfigGeneration();

    if (! deferred && floatNeedsReprepare (index))
        reprepareFormat (false);

    for (const auto& migration : legacyFloatMigrations)
        if (migration.changed == index)
            setFloatCompared (migration.current, false, nullptr, newValue * migration.factor);

    if (deferred)
        deferredReactions.mark (LoudnessDeferredReactions::Kind::floatParameter, index);
    else
        reshapeForFloat (index, newValue);
}

template <typename Write>
void Loudness::writeSelectedTypes (int typeOrAll, Write&& write)
{
    const RangeRowsWrite rows (*this);
    forEachSelectedType (typeOrAll, write);
}

void Loudness::reshapeForFloat (int index, float newValue)
{
    const int type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);

    switch (index)
    {
        case PLUGIN_PARAM_FLOAT_HISTORY_LENGTH:
        case PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS:
        case PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS:
        case PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM:
        case PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN:
            updateHistograms (false, false);
            break;

        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE:
        case PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE:
        {
            const auto low = getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);
            const auto high = getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE);
            updateAllSourceRanges (low, high);
            results.buildDistributions (getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), static_cast<MeasurementType> (type),
                                        low / 100.0f, high / 100.0f);
            refreshRanges();
            refreshHistory();
            break;
        }

        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN:
            writeSelectedTypes (type, [&] (int t) { setFromMinMax (*this, t, newValue, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX)); });
            refreshHistory();
            break;

        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX:
            writeSelectedTypes (type, [&] (int t) { setFromMinMax (*this, t, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), newValue); });
            refreshHistory();
            break;

        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS:
            writeSelectedTypes (type, [&] (int t) { setFromCentreWidth (*this, t, newValue, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE)); });
            refreshHistory();
            break;

        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE:
            writeSelectedTypes (type, [&] (int t) { setFromCentreWidth (*this, t, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), newValue); });
            refreshHistory();
            break;

        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS:
        case PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS:
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS:
        case PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS:
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW:
            refreshHistory();
            break;

        case PLUGIN_PARAM_FLOAT_KAISER_BETA:
        {
            // The history and the spectral view's state, neither of which a block reads.
            const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
            updateHistory (true, true);
            prepareSpectralState();
            break;
        }

        default:
            break;
    }
}

//==================================================================================================
// Int parameters

void Loudness::intParameterChanged (int index, int oldValue, int newValue, bool internal)
{
    if (internal)
        return;

    if (intShowsContext (index))
        markActivity (activityInt, index);

    if (intAffectsMeters (index))
        raiseMeterConfigGeneration();

    if (LoudnessDeferredReactions::isDeferringOnThisThread())
        deferredReactions.mark (LoudnessDeferredReactions::Kind::intParameter, index, oldValue);
    else
        reshapeForInt (index, oldValue, newValue);

    for (const auto& migration : legacyIntMigrations)
        if (migration.changed == index)
            setIntChecked (migration.current, migration.convert (newValue), false);

    if (index == PLUGIN_PARAM_INT_TIMING_MODE)
        setBoolChecked (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, timingModeWasLowLatency (newValue), false);
}

void Loudness::reshapeForInt (int index, int oldValue, int newValue)
{
    switch (index)
    {
        case PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS:
        case PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS:
        case PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS:
            reprepareFormat (false);
            break;

        case PLUGIN_PARAM_INT_PHASE_MODE:
            reprepareFormat (true);
            break;

        case PLUGIN_PARAM_INT_TIMING_MODE_V3:
            reprepareFormat (false);
            refreshHistograms();
            break;

        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2:
            updateHistograms (false, false);
            break;

        case PLUGIN_PARAM_INT_FFT_WINDOW_SIZE:
        case PLUGIN_PARAM_INT_FFT_WINDOW_TYPE:
        {
            const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
            updateHistory (true, true);
            prepareSpectralState();
            break;
        }

        case PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2:
            refreshHistograms();

            // A switch within the loudness types or within the peak types keeps the target range.
            if (sameRangeFamily (oldValue, newValue))
            {
                {
                    const RangeRowsWrite rows (*this);
                    setTargetCaches (*this, newValue, getDistributionRanges().minOf (oldValue),
                                     getDistributionRanges().maxOf (oldValue), getDistributionCentres().minOf (oldValue),
                                     getDistributionCentres().maxOf (oldValue));
                }
                applyDistributionSettings();
            }

            refreshHistory();
            break;

        case PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE:
            // The representation that was in use is the one the user edited: the other follows it.
            writeSelectedTypes (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), [&] (int t)
                           {
                               if (oldValue == 0)
                                   setFromMinMax (*this, t, getDistributionRanges().minOf (t), getDistributionRanges().maxOf (t));
                               else if (oldValue == 1)
                                   setFromCentreWidth (*this, t, getDistributionCentres().minOf (t),
                                                       getDistributionCentres().maxOf (t));
                               else
                                   setTargetCaches (*this, t, -infinity, infinity, 0.0f, 0.0f);
                           });
            refreshHistory();
            break;

        case PLUGIN_PARAM_INT_DISTRIBUTION_TYPE:
        case PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3:
            refreshHistory();
            break;

        default:
            break;
    }
}

//==================================================================================================
// Bool parameters

void Loudness::boolParameterChanged (int index, bool, bool newValue, bool internal)
{
    if (internal)
        return;

    if (boolShowsContext (index))
        markActivity (activityBool, index);

    if (boolAffectsMeters (index))
        raiseMeterConfigGeneration();

    if (LoudnessDeferredReactions::isDeferringOnThisThread())
        deferredReactions.mark (LoudnessDeferredReactions::Kind::boolParameter, index);
    else
        reshapeForBool (index, newValue);
}

void Loudness::reshapeForBool (int index, bool newValue)
{
    ui->boolParameterChanged (index, newValue);

    // The history alone, which a real-time block meanwhile does without (updateHistograms).
    if (boolReshapesCompanion (index))
    {
        const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
        history.rebuildTracked (historySizing().tracking, false);
    }

    if (const auto kind = snapshotKindOf (index); kind >= 0)
    {
        const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
        snapshots.clearSlot (kind, newValue);
    }

    switch (index)
    {
        case PLUGIN_PARAM_BOOL_DELAY_COMPENSATION:
        case PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION:
            reprepareFormat (true);
            break;

        case PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY:
            reprepareFormat (false);
            break;

        case PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD:
        {
            const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
            updateHistory (true, true);
            break;
        }

        case PLUGIN_PARAM_BOOL_PREFER_DARK:
            notifyStateChanged();
            break;

        case PLUGIN_PARAM_BOOL_CHANNEL_LINK:
            refreshHistograms();
            break;

        case PLUGIN_PARAM_BOOL_APPLY_GAIN:
            setIntChecked (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, newValue ? 0 : 2, false);
            break;

        case PLUGIN_PARAM_BOOL_ANALYZE_ALL:
        {
            // The results were collected for the other set of types.
            const auto state = getOptimizationState();

            if (state == OPTIMIZATION_STATE_ANALYZED || state == OPTIMIZATION_STATE_OPTIMIZING)
            {
                results.clear();
                refreshHistory();
            }

            break;
        }

        default:
            break;
    }
}

void Loudness::applyDeferredReaction (LoudnessDeferredReactions::Kind kind, int index, int oldValue)
{
    switch (kind)
    {
        case LoudnessDeferredReactions::Kind::floatParameter:
            ui->floatParameterChanged (*this, index);

            if (floatNeedsReprepare (index))
                reprepareFormat (false);

            reshapeForFloat (index, getFloat (index));
            break;

        case LoudnessDeferredReactions::Kind::intParameter:
            reshapeForInt (index, oldValue, getInt (index));
            break;

        case LoudnessDeferredReactions::Kind::boolParameter:
            reshapeForBool (index, getBool (index));
            break;
    }
}

//==================================================================================================
// Results and source ranges

void Loudness::resultsChanged()
{
    results.clear();
    refreshHistory();
    notifyStateChanged();
}

void Loudness::computeSourceRange (float& minimum, float& maximum, int type, int channel, float lowFraction,
                                   float highFraction)
{
    const auto t = static_cast<MeasurementType> (type == LOUDNESS_TYPE_AUTO ? getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)
                                                                            : type);
    const int channels = getSrcChannelCount();

    // Inverted, so that the first channel with data sets both ends.
    minimum = 0.0f;
    maximum = LoudnessRangeCache::defaultMin;

    int first = channel;
    int end = channel + 1;

    if (channel == -1)
    {
        first = 0;
        end = isLinkedMeasurementType (t) ? std::min (1, channels) : channels;
    }

    // A read of the analysis histograms alone.
    const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
    const auto& set = history.getAnalysisSet();

    for (int c = first; c < end; ++c)
        set.expandRange (c, t, LoudnessTimelineEntry::source, lowFraction, highFraction, minimum, maximum);
}

void Loudness::updateSourceRanges (int type, int channel, float lowPercent, float highPercent)
{
    if (! std::isfinite (lowPercent))
        lowPercent = getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);

    if (! std::isfinite (highPercent))
        highPercent = getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE);

    const auto low = lowPercent / 100.0f;
    const auto high = highPercent / 100.0f;

    // Computed first: the computation reads the histograms, which nothing under the rows takes.
    std::vector<SourceRange> computed;
    const auto compute = [&] (int t, int c)
    {
        SourceRange range { t, c, 0.0f, 0.0f };
        computeSourceRange (range.minimum, range.maximum, t, c, low, high);
        computed.push_back (range);
    };

    forEachSelectedType (type, [&] (int t)
                         {
                             if (channel != -1)
                                 compute (t, channel);
                             else if (isLinkedMeasurementType (t))
                                 compute (t, 0);
                             else
                                 for (int c = 0; c < getSrcChannelCount(); ++c)
                                     compute (t, c);
                         });

    const RangeRowsWrite write (*this);
    storeSourceRanges (getSourceRanges(), computed);
}

void Loudness::updateAllSourceRanges (float minPercent, float maxPercent)
{
    if (getOptimizationState() > OPTIMIZATION_STATE_ANALYZING)
        updateSourceRanges (LOUDNESS_TYPE_AUTO, -1, minPercent, maxPercent);
}

//==================================================================================================
// Source percentiles of the range presets

void Loudness::updateSourceRangesIfAnalysed (int type, int channel, float lowPercent, float highPercent)
{
    if (getOptimizationState() > OPTIMIZATION_STATE_ANALYZING)
        updateSourceRanges (type, channel, lowPercent, highPercent);
}

void Loudness::setSourcePercentiles (int type, float lowFraction, float highFraction)
{
    const int t = type == LOUDNESS_TYPE_AUTO ? getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : type;

    setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, 100.0f * highFraction);
    setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 100.0f * lowFraction);

    if (t < 0 || t >= LOUDNESS_TYPE_COUNT)
        return;

    // Whatever the state: the ranges then hold what the chosen percentiles read from the data
    // there is, computed first and stored at once as above.
    const int channels = isLinkedMeasurementType (t) ? std::min (1, getSrcChannelCount()) : getSrcChannelCount();
    std::vector<SourceRange> computed;

    for (int c = 0; c < channels; ++c)
    {
        SourceRange range { t, c, 0.0f, 0.0f };
        computeSourceRange (range.minimum, range.maximum, t, c, lowFraction, highFraction);
        computed.push_back (range);
    }

    const RangeRowsWrite write (*this);
    storeSourceRanges (getSourceRanges(), computed);
}
