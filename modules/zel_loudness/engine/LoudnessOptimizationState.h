#pragma once

// How far analysis and optimisation of an engine's audio have come. The value is one atomic
// integer: readers never block, every write is an atomic exchange. Every transition goes through
// the virtual setOptimizationState, so an engine that overrides the setter to tell its listeners
// hears of every change, whichever transition caused it.
//
// The compound transitions (joining, discarding and resetting) are built here on two hooks that
// an engine with an optimisation job and analysis data overrides: joinOptimization, which waits
// for the running job, and discardAnalysis, which frees the analysis data.
//
// Beside the state it holds the engine's three range caches, one row per channel of the default
// stream: the source ranges (the levels at the source percentiles, per channel), the
// distribution ranges (low and high end, the same in every row) and the distribution centres
// (centre and span, the same in every row). The distribution range follows the source ranges or
// the reference results only while the engine is analysed or optimising and no preset pins the
// ranges; the distribution parameters overwrite it whenever they are applied. The caches are
// plain data: they are written on the message and worker threads and read without a lock.

#include "engine/LoudnessRangeCache.h"
#include "engine/LoudnessRangeSettings.h"

#include <atomic>
#include <cstdint>

class LoudnessResults;
class PluginParams;

class LoudnessOptimizationState
{
public:
    static constexpr int OPTIMIZATION_STATE_IDLE = 0;
    static constexpr int OPTIMIZATION_STATE_LOADING = 1;
    static constexpr int OPTIMIZATION_STATE_ANALYZING = 2;
    static constexpr int OPTIMIZATION_STATE_ANALYZED = 3;
    static constexpr int OPTIMIZATION_STATE_OPTIMIZING = 4;
    static constexpr int OPTIMIZATION_STATE_OPTIMIZED = 5;

    LoudnessOptimizationState() = default;
    virtual ~LoudnessOptimizationState() = default;

    LoudnessOptimizationState (const LoudnessOptimizationState&) = delete;
    LoudnessOptimizationState& operator= (const LoudnessOptimizationState&) = delete;

    virtual int getOptimizationState() const { return state.load(); }
    virtual void setOptimizationState (int value) { state.exchange (value); }

    // The state becomes value only if it still is expected, in one atomic step; answers whether
    // it did. For a worker finishing a transition that another thread may have overtaken.
    bool exchangeOptimizationStateIf (int expected, int value) noexcept
    {
        std::int32_t current = expected;
        return state.compare_exchange_strong (current, value);
    }

    // An audio file or ARA source starts loading / loading failed or the file was closed.
    virtual void beginLoading() { setOptimizationState (OPTIMIZATION_STATE_LOADING); }
    virtual void setIdle() { setOptimizationState (OPTIMIZATION_STATE_IDLE); }

    virtual void beginAnalysis() { setOptimizationState (OPTIMIZATION_STATE_ANALYZING); }
    virtual void endAnalysis() { setOptimizationState (OPTIMIZATION_STATE_ANALYZED); }

    // Drops the analysis of an analysing, analysed, optimising or optimised engine and ends at
    // idle, passing through analysed: an optimisation result is discarded, a running job joined
    // and a running analysis ended first. Idle and loading engines keep their state and data.
    virtual void resetMeters();

    // The engine replaces this with the start of its optimisation job.
    virtual void startOptimizing() { setOptimizationState (OPTIMIZATION_STATE_OPTIMIZING); }

    // While optimising: waits for the running job, then sets analysed and returns the state
    // that leaves. In any other state: returns it and changes nothing. Throws std::future_error
    // (no_state) when the state says optimising but there is no job to wait for.
    virtual int waitForOptimization();

    virtual void finishOptimizing() { setOptimizationState (OPTIMIZATION_STATE_OPTIMIZED); }

    // Back to analysed after joining any running job; undoes an optimisation. Also the last
    // transition of an engine that is being destroyed.
    virtual void discardOptimization();

    bool isAnalyzed() const { return getOptimizationState() > OPTIMIZATION_STATE_ANALYZING; }
    bool isOptimized() const { return getOptimizationState() > OPTIMIZATION_STATE_OPTIMIZING; }

    //==============================================================================================
    // Range caches

    // Resizes the three caches together; surplus rows go. New rows of the source ranges hold the
    // full meter range, those of the distribution caches the range every row shares.
    void resizeRangeRows (int rows);
    bool hasRangeCaches() const noexcept { return sourceRanges.hasRows(); }

    LoudnessRangeCache& getSourceRanges() noexcept { return sourceRanges; }
    const LoudnessRangeCache& getSourceRanges() const noexcept { return sourceRanges; }
    LoudnessRangeCache& getDistributionRanges() noexcept { return distributionRanges; }
    const LoudnessRangeCache& getDistributionRanges() const noexcept { return distributionRanges; }
    LoudnessRangeCache& getDistributionCentres() noexcept { return distributionCentres; }
    const LoudnessRangeCache& getDistributionCentres() const noexcept { return distributionCentres; }

    float getDistributionCacheMin (int type) const noexcept { return distributionRanges.minOf (type); }
    float getDistributionCacheMax (int type) const noexcept { return distributionRanges.maxOf (type); }
    float getSourceRangeMin (int type, int row) const noexcept { return sourceRanges.getMin (type, row); }
    float getSourceRangeMax (int type, int row) const noexcept { return sourceRanges.getMax (type, row); }

    // The range of a type (LOUDNESS_TYPE_AUTO: the current loudness type) and row (-1: over all
    // rows) in the form mode selects (-1: distributionRangeType): 0 the distribution range,
    // 1 centre and span of the distribution centres, any other the target range (dBFS for the
    // peak types, LUFS for the others).
    float getRangeMin (int type, int row, int mode, const LoudnessRangeSettings& settings) const noexcept;
    float getRangeMax (int type, int row, int mode, const LoudnessRangeSettings& settings) const noexcept;

    // The distribution range of the type (LOUDNESS_TYPE_AUTO: every type) from the union of the
    // source ranges of one channel, or of every source channel for channel -1 (row 0 alone for a
    // linked type). A missing source row counts as the full meter range. Only while the settings
    // let ranges update and the state is analysed or optimising.
    void updateRangesFromMeasurements (int type, int channel, const LoudnessRangeSettings& settings) noexcept;

    // The distribution range of every selected type whose results are ready with a finite,
    // ordered range; the others keep theirs. Under the same conditions as above.
    void updateRangesFromResults (int type, const LoudnessResults& results, const LoudnessRangeSettings& settings) noexcept;

    // The distribution parameters into both distribution caches for the current loudness type
    // (every type when it is LOUDNESS_TYPE_AUTO), whatever the state.
    void applyDistributionParameters (const LoudnessRangeSettings& settings) noexcept;

    // From the reference results when the distribution is a reference distribution, the engine
    // is analysed and the results hold the analysed types; from the source ranges otherwise.
    void refreshRanges (const LoudnessResults& results, const LoudnessRangeSettings& settings) noexcept;

    // Publishes the distribution range of the current loudness type as the four distribution
    // parameters (listeners hear only of changed values); first, when the threshold link is on,
    // the limiter ceiling follows the threshold. Without range rows only the link is applied.
    void applyDistributionSettings (PluginParams& store) const;

protected:
    // Waits until the running optimisation job has ended. Without a job (as here) it throws
    // std::future_error with std::future_errc::no_state.
    virtual void joinOptimization();

    // Frees the analysis data, with the state analysed or later and no job running; called by
    // resetMeters just before the state goes back to idle. Holds nothing here.
    virtual void discardAnalysis() {}

private:
    bool rangesFollowMeasurements (const LoudnessRangeSettings& settings) const noexcept;
    void setDistribution (int type, float low, float high, float centre, float span) noexcept;

    std::atomic<std::int32_t> state { OPTIMIZATION_STATE_IDLE };

    LoudnessRangeCache sourceRanges;
    LoudnessRangeCache distributionRanges;
    LoudnessRangeCache distributionCentres;

    static_assert (std::atomic<std::int32_t>::is_always_lock_free, "state readers must never block");
};
