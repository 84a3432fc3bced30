#pragma once

// Waiting for a target's loading thread in the ARA tests.

#include "ara/LoudnessARATarget.h"

#include "ProgressWait.h"

// Whether the target's load has ended: it no longer counts as loading and its loading thread has
// let go of the loading lock. The thread tells the engine's listeners the analysis changed after
// it stops counting as loading, and that lock spans the whole of it; a restart while the thread
// still holds it would only be recorded as pending.
inline bool hasLoadEnded (LoudnessARATarget& target)
{
    return ! target.isLoading() && target.tryHoldLoadingResources().owns();
}

// True once the target's load has ended; false once the hang guard's long while has passed.
inline bool waitWhileLoading (LoudnessARATarget& target)
{
    return ProgressWait::polling ([&target] { return hasLoadEnded (target); });
}
