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
        engineLock.unlock();
}
