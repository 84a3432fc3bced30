#pragma once

// Copies the stored parameters (LoudnessStateSerialization::stores...) between an engine and a
// parameter tree: one property per parameter identifier, floats as doubles, ints as integers,
// bools as booleans. The output floats gainReduction and gainChangeWrite are never written and
// read back as 0. Reading migrates the keys of earlier versions afterwards
// (LoudnessLegacyMigration). A short-lived value built for one operation.
//
// The internal flag of the reads is handed to every parameter write and on to the listeners;
// the engine does not react to internal writes.

#include <juce_data_structures/juce_data_structures.h>

class Loudness;

namespace juce
{
class AudioParameterBool;
class AudioParameterFloat;
class AudioParameterInt;
} // namespace juce

class LoudnessStateSerializationCommon
{
public:
    // The host's parameter objects of the processor the engine is bound to, by the store's typed
    // index; null where the host has none.
    class HostParameters
    {
    public:
        virtual ~HostParameters() = default;
        virtual const juce::AudioParameterFloat* floatParameter (int index) const noexcept = 0;
        virtual const juce::AudioParameterInt* intParameter (int index) const noexcept = 0;
        virtual const juce::AudioParameterBool* boolParameter (int index) const noexcept = 0;
    };

    // hostParameters: those of the processor the engine is bound to, or null.
    explicit LoudnessStateSerializationCommon (Loudness* engineToUse,
                                               const HostParameters* hostParameters = nullptr) noexcept
        : engine (engineToUse), host (hostParameters)
    {
    }

    // Mode 1 with a host takes each value from its host parameter object where there is one;
    // otherwise the engine's value. With listenerToExclude, that listener is not told.
    void writeParameters (juce::ValueTree& tree, int mode, juce::ValueTree::Listener* listenerToExclude,
                          juce::UndoManager* undoManager) const;

    // Latency parameters first, then the others; absent properties keep the current values.
    void readParameters (const juce::ValueTree& tree, bool internal) const;

    // A new "LoudnessParameterState" tree with the parameters only.
    juce::ValueTree writeParameterState (int mode) const;

    // The property through double and float, or fallback when the tree lacks it. Text that is
    // no number reads as 0, as the framework converts it; a value that reads as not-a-number
    // gives fallback, so that no parameter ever holds one.
    static float savedFloat (const juce::ValueTree& tree, const juce::Identifier& name, float fallback);

    // gainReduction and gainChangeWrite: readings the engine and the processor publish, never
    // settings.
    static bool isOutputFloat (int index) noexcept;

    // Truncated towards zero; values beyond the int range saturate instead of overflowing.
    static int truncatedInt (float value) noexcept;

private:
    Loudness* engine;
    const HostParameters* host;
};
