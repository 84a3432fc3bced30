#pragma once

// Waiting for a target's loading thread in the ARA tests.

#include "ara/LoudnessARATarget.h"

#include "ProgressWait.h"

// True once the target no longer counts as loading; false once the hang guard's long while has
// passed.
inline bool waitWhileLoading (const LoudnessARATarget& target)
{
    return ProgressWait::polling ([&target] { return ! target.isLoading(); });
}
