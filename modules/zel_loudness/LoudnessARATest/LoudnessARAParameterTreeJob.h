#pragma once

// The ARA suites' job that puts a parameter tree into a target as its live state: the suites run
// it on the message thread and wait for it.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class LoudnessARATarget;

namespace LoudnessARATest
{
// The job for target and tree (both captured by reference; they outlive the job). When it has
// run, the engine holds the tree's values, the target is in stage NONE with no committed state
// and its commit pending, and the engine's listeners heard parametersReloaded, then
// analysisChanged.
std::function<void()> makeParameterTreeJob (LoudnessARATarget& target, const juce::ValueTree& tree);
} // namespace LoudnessARATest
