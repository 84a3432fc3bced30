#include "engine/LoudnessOptimizationState.h"

#include <future>

void LoudnessOptimizationState::resetMeters()
{
    if (getOptimizationState() > OPTIMIZATION_STATE_OPTIMIZING)
        discardOptimization();

    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING)
        waitForOptimization();

    if (getOptimizationState() == OPTIMIZATION_STATE_ANALYZING)
        endAnalysis();

    if (getOptimizationState() > OPTIMIZATION_STATE_ANALYZING)
    {
        discardAnalysis();
        setOptimizationState (OPTIMIZATION_STATE_IDLE);
    }
}

int LoudnessOptimizationState::waitForOptimization()
{
    const int entered = getOptimizationState();
    if (entered != OPTIMIZATION_STATE_OPTIMIZING)
        return entered;

    joinOptimization();
    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
    return getOptimizationState();
}

void LoudnessOptimizationState::discardOptimization()
{
    waitForOptimization();
    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
}

void LoudnessOptimizationState::joinOptimization()
{
    throw std::future_error (std::future_errc::no_state);
}
