#pragma once

// Waiting for a target's loading thread in the ARA tests.

#include "ara/LoudnessARATarget.h"

#include "ProgressWait.h"

// True once the target no longer counts as loading and its loading thread has let go of the
// loading lock: the thread tells the engine's listeners the analysis changed after it stops
// counting as loading, and that lock spans the whole of it. False once the hang guard's long while
// has passed.
inline bool waitWhileLoading (LoudnessARATarget& target)
{
    return ProgressWait::polling ([&target] { return ! target.isLoading() && target.tryHoldLoadingResources().owns(); });
}
