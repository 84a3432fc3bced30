#include "ara/LoudnessARATargetTaskScope.h"

#include "ara/LoudnessARATarget.h"

LoudnessARATargetTaskScope::LoudnessARATargetTaskScope (LoudnessARATarget& owner)
    : target (owner), engineLock (owner.getEngineLock())
{
    target.beginTaskCount();
    counted = true;
}

LoudnessARATargetTaskScope::~LoudnessARATargetTaskScope()
{
    release();
}

void LoudnessARATargetTaskScope::release()
{
    if (counted)
    {
        counted = false;
        target.endTaskCount();
    }

    if (engineLock.owns_lock())
    {
        // The work may have changed the engine's block settings; the renders that wait for the
        // lock find their streams prepared for them.
        target.preparePlaybackStreams();
        engineLock.unlock();
    }
}
