#pragma once

// The self-tests' way to the load flags of a target that no public operation sets: they replay
// the end of a load, or lose a loaded state, the way the plug-in's own threads would.

#include "ara/LoudnessARATarget.h"

class LoudnessARATargetTestAccess
{
public:
    // The loaded (ready) mark a successful load leaves.
    static void setLoaded (LoudnessARATarget& target, bool loaded) { target.m_ready.store (loaded); }
    // The pending restart a load that was asked for while the lock was busy leaves.
    static void clearRestart (LoudnessARATarget& target) { target.m_loadState.fetch_and (~LoudnessARATarget::LOAD_PENDING); }
};
