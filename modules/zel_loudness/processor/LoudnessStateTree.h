#pragma once

// The plug-in's saved state: the parameter state tree (typed after the processor's name) in
// the framework's binary XML form, with one attribute per stored parameter, the editor size and
// the preset hints, then the "Snapshots" child (only when a snapshot holds data) and the
// "ABSlotsStringIDs" child, in this order at the end.
//
// Data that is too short, lacks the binary header, nests deeper than the framework's parser can
// safely descend, does not parse, has another root, holds damaged base-64 data or a snapshot
// shape the engine refuses is refused: it replaces nothing of the tree and the restore answers
// false, yet it goes on from the tree as it stands, re-applying its parameters, A/B slots, hints
// and snapshots. Both calls expect the caller to hold its render mutex; each holds the state's
// tree lock where it reads or writes the state's tree, and never while a parameter takes a value.

#include <juce_core/juce_core.h>

#include <functional>

class Loudness;
class LoudnessABSlots;
class PluginAudioParameterState;
class PluginEditorState;

class LoudnessStateTree
{
public:
    // getStateInformation: writes engine's parameters (as the host sees them) into state's
    // tree, the editor size, the snapshots of engine, the A/B slots (storing the live setting
    // into the active slot first) and the preset hints, and stores the tree in destination.
    static void write (PluginAudioParameterState& state, const PluginEditorState& editor, Loudness& engine,
                       LoudnessABSlots& slots, juce::MemoryBlock& destination);

    // setStateInformation. parameterEngine receives the parameters, A/B slots and hints (the
    // processor's default engine while an ARA target is attached, else the current one);
    // currentEngine receives the snapshots and is written back into the tree. syncHost runs
    // right after the parameters were read (it should push every parameter to the host);
    // sampleRate is the processor's, for the engine's preparation (not prepared while 0).
    // Before that preparation parameterEngine's listeners hear parametersReloaded.
    // False for data that is refused, which re-applies the tree as it stands.
    static bool restore (PluginAudioParameterState& state, PluginEditorState& editor, Loudness& parameterEngine,
                         Loudness& currentEngine, LoudnessABSlots& slots, const void* data, int size,
                         double sampleRate, const std::function<void()>& syncHost);
};
