#pragma once

// How far analysis and optimisation of an engine's audio have come. The value is one atomic
// integer: readers never block, every write is an atomic exchange. Every transition goes through
// the virtual setOptimizationState, so an engine that overrides the setter to tell its listeners
// hears of every change, whichever transition caused it.
//
// The compound transitions (joining, discarding and resetting) are built here on two hooks that
// an engine with an optimisation job and analysis data overrides: joinOptimization, which waits
// for the running job, and discardAnalysis, which frees the analysis data.

#include <atomic>
#include <cstdint>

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

protected:
    // Waits until the running optimisation job has ended. Without a job (as here) it throws
    // std::future_error with std::future_errc::no_state.
    virtual void joinOptimization();

    // Frees the analysis data, with the state analysed or later and no job running; called by
    // resetMeters just before the state goes back to idle. Holds nothing here.
    virtual void discardAnalysis() {}

private:
    std::atomic<std::int32_t> state { OPTIMIZATION_STATE_IDLE };

    static_assert (std::atomic<std::int32_t>::is_always_lock_free, "state readers must never block");
};
