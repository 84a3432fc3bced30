/*
 * Clears histogram counts and recorded values together, so neither outlives the other.
 */
#include "engine/LoudnessSingleTypeHistory.h"

void LoudnessSingleTypeHistory::reset()
{
    set.resetType (LOUDNESS_TYPE_AUTO, 1);
    record.reset();
}
