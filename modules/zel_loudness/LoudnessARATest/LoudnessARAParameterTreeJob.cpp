/*
 * Builds a deferred job that copies the captured tree when it runs and applies it as the target's
 * uncommitted state.
 */
#include "LoudnessARATest/LoudnessARATest.h"

#include "ara/LoudnessARATarget.h"

std::function<void()> LoudnessARATest::makeParameterTreeJob (LoudnessARATarget& target, const juce::ValueTree& tree)
{
    return [&target, &tree]
    {
        const ARATargetParameterStates states { tree.createCopy(), {}, ARA_TARGET_STAGE_NONE };
        target.applyParameterStates (states);
    };
}
