#include "engine/LoudnessOptimizationPass.h"

#include "engine/Loudness.h"

#include <future>

namespace
{
// Joins a running job; the engine is analysed afterwards. An optimising state without a job to
// wait for has nothing left to rank.
bool finishRunningJob (Loudness& engine)
{
    try
    {
        engine.waitForOptimization();
        return true;
    }
    catch (const std::future_error&)
    {
        return false;
    }
}
} // namespace

bool LoudnessOptimizationPass::run (Loudness& engine)
{
    const int state = engine.getOptimizationState();
    if (state != LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING
        && state != LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED)
        return false;

    if (state == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING && ! finishRunningJob (engine))
        return false;

    if (engine.startOptimizing (true, true))
        return engine.advanceOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING,
                                                LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    // A job that could not finish leaves the engine optimising; joining it makes it analysed.
    if (engine.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING)
        finishRunningJob (engine);
    return false;
}
