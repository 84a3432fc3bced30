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

#include <optional>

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
    // Trees from outside the plug-in were clamped where they entered (clampStoredValues); this
    // read also carries states between targets, whose engines derive some floats beyond their
    // ranges (distributionMax and distributionRange from the distribution's ends), so a finite
    // float passes as it is and only one that is not finite follows storedFloat. Ints and bools
    // follow storedInt and storedBool.
    void readParameters (const juce::ValueTree& tree, bool internal) const;

    // A new "LoudnessParameterState" tree with the parameters only.
    juce::ValueTree writeParameterState (int mode) const;

    // The property through double and float, or fallback when the tree lacks it. Text that is
    // no number reads as 0, as the framework converts it; a value that reads as not-a-number
    // gives fallback, so that no parameter ever holds one.
    static float savedFloat (const juce::ValueTree& tree, const juce::Identifier& name, float fallback);

    // The one rule for a value read from stored state (a saved state, an archive's tree, a preset,
    // an A/B slot), applied before anything reaches an engine: a value that reads as NaN is
    // refused (none: the parameter keeps its value); every other value, the infinities included,
    // is clamped into the parameter's stored range (LoudnessStateSerialization::floatRange), as
    // the host's parameter objects snap what a host state gives them. A float without such a
    // range must be finite as a float, else it is refused. Ints are truncated towards zero first.
    static std::optional<float> storedFloat (int index, double value) noexcept;
    // storedFloat of a tree's property; none when the tree lacks it.
    static std::optional<float> storedFloat (int index, const juce::ValueTree& tree, const juce::Identifier& name);
    static std::optional<int> storedInt (int index, double value) noexcept;
    static std::optional<bool> storedBool (double value) noexcept;

    // The same rule over a tree of stored parameters, for a tree that is kept and stored again
    // (an archive's parameter state, a saved state): the property of a refused value is removed,
    // that of a clamped one replaced by the clamped value; a value already in range stays as it
    // was written. Every parameter of the catalogue that has a stored range counts, legacy keys
    // included.
    static void clampStoredValues (juce::ValueTree& tree);

    // gainReduction and gainChangeWrite: readings the engine and the processor publish, never
    // settings.
    static bool isOutputFloat (int index) noexcept;

    // Truncated towards zero; values beyond the int range saturate instead of overflowing.
    static int truncatedInt (float value) noexcept;

private:
    // A float of the tree as readParameters takes it; none when absent or NaN.
    static std::optional<float> readFloat (int index, const juce::ValueTree& tree);

    Loudness* engine;
    const HostParameters* host;
};
