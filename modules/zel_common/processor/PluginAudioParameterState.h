#pragma once

// The host's view of a parameter store. Owns (through the processor) the framework parameter
// objects the host automates, maps host parameter numbers to the store's typed indices, keeps the
// value tree that is saved as the plug-in state, and records user changes as undo steps.
//
// Changes travel in both directions without echoing: a host change reaches the store through
// applyHostParameter, a store change is pushed to the host under a ScopedUpdateSource so it never
// comes back. Only changes made on the message thread are undoable; changes that follow each
// other within 500 ms form one step, however long the run lasts.
//
// Kind numbering of isExcludedFromUndo: 0 int, 1 float, 2 bool.
//
// Threads
// - The host parameters and the tables that map them are built on the constructing thread
//   (registerParameters, once) and only read afterwards, from any thread. Their values are the
//   framework's: parameterValueChanged runs on whichever thread set one (the host's audio thread
//   with the VST3 wrapper's process call, the host's controller thread, the message thread for the
//   editor and the undo steps, the processor's push thread) while the framework holds that
//   parameter's listener lock; applyHostParameter and hostParameterChanged run there too.
// - The undo history, the transaction clock (lastTransactionMs, millisecondClock) and the tree
//   values it records are the message thread's: nothing off it is recorded.
// - The state tree is also written by a save and a restore (writeState, readState,
//   syncParametersToTree, applyTreeProperty) on the thread the host calls them on; the caller
//   serialises those against each other (the processor under its render mutex). Every read and
//   write of the tree and of the undo history, the message thread's undo recording and steps
//   among them, holds the tree lock (lockStateTree, recursive); copyStateTree copies under it.
//   No host parameter takes its value under it (an undo or redo step applies its values after
//   it): the recording takes it inside a parameter's listener lock, so a thread that held it
//   while a parameter's listeners run could meet the recording the other way round. The values
//   an undo or redo step collects (stepValues, collectingStep) are the message thread's.
//   suspendTreeSync is an atomic set by syncParametersToTree under the tree lock, and read by the
//   message thread's undo recording under it too (so it is that thread's own sync, never a save
//   on another) and by the tree's listener.
// - Per thread: which state's changes are not undoable (ScopedGestureSource), which state is
//   pushing to the host (ScopedUpdateSource) and which applies its tree (isApplyingFromTree).
//   The host's automation on the audio thread meanwhile is the host's.

#include "params/PluginParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    // While alive with on = true, host parameter changes of the state made on this thread are not
    // recorded for undo and the store writes they cause carry the internal flag. With on = false
    // it clears that mark. Thread-local and nestable; the previous mark returns on destruction.
    class ScopedGestureSource
    {
    public:
        ScopedGestureSource (const PluginAudioParameterState& state, bool on) noexcept;
        ~ScopedGestureSource();

    private:
        const PluginAudioParameterState* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedGestureSource)
    };

    // While alive, host parameter callbacks of the state on this thread are not applied back to
    // the store. Thread-local and nestable.
    class ScopedUpdateSource
    {
    public:
        explicit ScopedUpdateSource (const PluginAudioParameterState& state) noexcept;
        ~ScopedUpdateSource();

    private:
        const PluginAudioParameterState* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedUpdateSource)
    };

    // Held by a save around its writes of the host parameters' values into the state tree, under
    // the tree lock. A host may save on a thread of its own between an edit's new value and its
    // listeners (the framework sets the one, then tells the other): what the save wrote over lets
    // the recording that follows still make the step from the value before.
    class ScopedParameterSave
    {
    public:
        explicit ScopedParameterSave (PluginAudioParameterState& state);
        ~ScopedParameterSave();

    private:
        PluginAudioParameterState& state;
        std::vector<std::pair<juce::Identifier, juce::var>> before;
        JUCE_DECLARE_NON_COPYABLE (ScopedParameterSave)
    };

    PluginAudioParameterState (juce::AudioProcessor& processorToUse, int floatCount, int intCount, int boolCount);
    ~PluginAudioParameterState() override;

    //==============================================================================
    void parameterValueChanged (int hostIndex, float normalisedValue) override;
    void parameterGestureChanged (int hostIndex, bool starting) override;

    // Writes a host change into the store; nothing here, the processor base does it.
    virtual void applyHostParameter (int hostIndex, float value);

    // Called after every host parameter change has been handled.
    virtual void hostParameterChanged (int hostIndex, float value);

    // Called once a value from the state tree has reached its host parameter and the framework
    // has let go of that parameter's listener lock.
    virtual void treeValueApplied();

    // True while a host parameter takes its value on this thread from the state tree (a restore,
    // an undo or redo step) rather than from the host itself.
    bool isApplyingFromTree() const noexcept;

    // True keeps a parameter out of the undo history and out of tree application.
    virtual bool isExcludedFromUndo (int kind, int index) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // One host parameter per call, numbered in call order; each installs the same range as the
    // store's range override and takes the store's current value as its default.
    void addFloatParameter (PluginParams& store, int index, bool automatable, bool symmetricSkew, float min, float max,
                            float interval, float centre);
    void addIntParameter (PluginParams& store, int index, int min, int max, bool automatable);
    void addBoolParameter (PluginParams& store, int index, bool automatable);

    // Builds the host parameters of the declaration table, in its order, and puts their values
    // into the state tree. Called once.
    void registerParameters (PluginParams& store);

    // Gives a store the declared ranges of the latency floats and of every declared int and bool,
    // without host parameters (the stores of ARA targets).
    static void applyModeAndLatencyRanges (PluginParams& store);

    // The normalisable range of a float host parameter. A finite centre lands at the middle of
    // the travel. Steps that are an exact decimal fraction (1, 0.1, 0.01, ...) snap to the
    // nearest decimal value rather than accumulating single-precision steps.
    static juce::NormalisableRange<float> createFloatRange (float min, float max, float interval, float centre,
                                                            bool symmetricSkew);

    // Writes every host parameter's current value into the state tree, without undo.
    void syncParametersToTree();

    //==============================================================================
    // Store -> host. False when the typed index has no host parameter.
    bool setHostFloat (int index, bool internal, float value);
    bool setHostInt (int index, int value, bool internal);
    bool setHostBool (int index, bool value, bool internal);

    // The host parameter's default in plain units; fallback without a host parameter.
    float getHostFloatDefault (int index, float fallback) const;
    int getHostIntDefault (int index, int fallback) const;
    bool getHostBoolDefault (int index, bool fallback) const;

    // The host parameter of a typed index, or null when the parameter is not exposed.
    juce::AudioParameterFloat* getHostFloatParameter (int index) const noexcept;
    juce::AudioParameterInt* getHostIntParameter (int index) const noexcept;
    juce::AudioParameterBool* getHostBoolParameter (int index) const noexcept;

    // Typed index of a host parameter number, or -1 when the number is not of that kind.
    int hostToFloatIndex (int hostIndex) const noexcept;
    int hostToIntIndex (int hostIndex) const noexcept;
    int hostToBoolIndex (int hostIndex) const noexcept;

    // True when the calling thread is inside a ScopedGestureSource of this state.
    bool isCurrentNoUndoSource() const noexcept;

    static bool isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept;

    //==============================================================================
    bool undo();
    bool redo();

    // Starts a new undo transaction unless the last recorded change is at most 500 ms old.
    void beginTransactionIfDue (const juce::String& name);

    // Applies a tree value (void: the parameter's own value) to the host parameter of that
    // identifier. False when no host parameter has the identifier.
    bool applyTreeProperty (const juce::Identifier& name, const juce::var& value);

    void replaceStateTree (const juce::Identifier& type);

    void writeState (juce::MemoryBlock& destination);

    // Ignores data that is unreadable, nested too deep to parse safely or holds a tree of
    // another type, and answers false. Otherwise the tree replaces the state tree, its values
    // reach the parameters, the undo history is cleared and parameters the tree does not name
    // are written into it.
    bool readState (const void* data, int size);

    juce::ValueTree& getStateTree() noexcept;
    // The tree lock, for a caller that reads or writes the state tree or the undo history off
    // the message thread. No host parameter may take a value while it is held.
    std::unique_lock<std::recursive_mutex> lockStateTree() const;
    // A deep copy of the state tree, taken under the parameter state's own lock after pending
    // parameter values were written into it, so that a save never converts a tree that changes
    // under it.
    juce::ValueTree copyStateTree();
    juce::UndoManager& getUndoManager() noexcept;

    // The clock that groups undo steps; the framework's millisecond counter unless replaced.
    void setMillisecondClock (std::function<std::uint32_t()> clock);

    //==============================================================================
    // Writes the parameter-traits document of the store and the state's host parameters to path
    // (empty: "ZELVantorin-param-traits.json" in the working directory). Defined with the
    // traits writer.
    static bool dumpParameterTraits (const PluginAudioParameterState& state, const PluginParams& params,
                                     const juce::String& path);

private:
    struct TypedIndex
    {
        int kind;  // 0 int, 1 float, 2 bool, -1 none
        int index;
    };

    TypedIndex typedIndexOf (int hostIndex) const noexcept;
    bool shouldRecordUndo (int hostIndex, const TypedIndex& typed) const;
    void recordUndoStep (int hostIndex, const TypedIndex& typed);
    // An undo or redo step of the undo manager, its values applied once the tree lock is free.
    bool performStep (const std::function<bool()>& step);
    void applyTreeValue (juce::AudioProcessorParameter& parameter, const juce::var& value);

    template <typename Parameter>
    void addHostParameter (std::vector<Parameter*>& table, std::vector<int>& map, int index,
                           std::unique_ptr<Parameter> parameter);

    juce::AudioProcessor& processor;

    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;

    std::vector<int> hostToFloat, hostToInt, hostToBool;

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState treeState;

    mutable std::recursive_mutex treeMutex;
    std::atomic<bool> suspendTreeSync { false };
    bool collectingStep = false;
    std::vector<std::pair<juce::Identifier, juce::var>> stepValues;
    std::uint32_t lastTransactionMs = 0;

    // By parameter id, under the tree lock: the tree value a save wrote over, and what it wrote.
    // The recording of the parameter's next edit takes its entry.
    struct SavedOver
    {
        juce::var before, written;
    };
    std::map<juce::String, SavedOver> savedOver;
    void restoreValueBeforeSave (const juce::Identifier& id, const juce::var& value);

    std::function<std::uint32_t()> millisecondClock;

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};
