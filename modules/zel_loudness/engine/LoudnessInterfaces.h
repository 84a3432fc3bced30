#pragma once

// A set of the interfaces an object works on: the engine it displays or edits, that engine's
// look-and-feel manager and, depending on the flags, the processor, the audio file and editor,
// and three parts of the editor's GUI. None of them is owned.
//
// LoudnessInterfaces<true, true, true, false> holds all eight pointers and is the base of the
// interface manager and its observers; LoudnessInterfaces<false, false, false, false> holds the
// engine and its look-and-feel manager only. The fourth flag adds no pointer: it tells the
// ARA targets' state serialisation apart from the processor's own, which hold the same set.
//
// setInterfaces replaces the set in one step that the owner can follow through the two hooks:
// interfacesChanging still sees the old set, interfacesChanged already the new one. The store
// between them is replaceInterfaces, which a holder whose set other threads read overrides to
// store under its own lock. The one who replaces the set may tell that the old set's engine is
// gone (isGoneEngine): its holders then forget it without a word to it.

#include <juce_core/juce_core.h>

class Loudness;
class LoudnessAudioFile;
class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessGuiStandard;
class PluginLookAndFeelManager;

namespace loudness_interfaces_detail
{
struct EnginePointers
{
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
};

template <bool>
struct ProcessorPointer
{
};

template <>
struct ProcessorPointer<true>
{
    LoudnessAudioProcessor* processor = nullptr;
};

template <bool>
struct FileAndEditorPointers
{
};

template <>
struct FileAndEditorPointers<true>
{
    LoudnessAudioFile* audioFile = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
};

template <bool>
struct GuiPointers
{
};

template <>
struct GuiPointers<true>
{
    LoudnessGuiStandard* guiStandard = nullptr;
    LoudnessGuiComponents* guiComponents = nullptr;
    LoudnessGuiRanges* guiRanges = nullptr;
};

template <bool withProcessor, bool withFileAndEditor, bool withGui>
struct Pointers : EnginePointers,
                  ProcessorPointer<withProcessor>,
                  FileAndEditorPointers<withFileAndEditor>,
                  GuiPointers<withGui>
{
};
} // namespace loudness_interfaces_detail

template <bool withProcessor, bool withFileAndEditor, bool withGui, bool forARATarget>
class LoudnessInterfaces : public loudness_interfaces_detail::Pointers<withProcessor, withFileAndEditor, withGui>
{
public:
    // The plain pointer set, for handing a set from one holder to another.
    using Pointers = loudness_interfaces_detail::Pointers<withProcessor, withFileAndEditor, withGui>;

    LoudnessInterfaces() = default;
    virtual ~LoudnessInterfaces() = default;

    // The set is about to be replaced / has been replaced.
    virtual void interfacesChanging() {}
    virtual void interfacesChanged() {}

    const Pointers& getInterfaces() const noexcept { return *this; }

    // interfacesChanging, the new pointers, interfacesChanged. gone names an engine that is gone
    // although the set being replaced may still name it (a target the host destroyed before the
    // holder followed the binding that let go of it): isGoneEngine answers for it while both hooks
    // run, so that they leave it alone, and a manager hands it on to its observers.
    void setInterfaces (const Pointers& next, const Loudness* gone = nullptr)
    {
        // Restored also when a hook throws.
        const juce::ScopedValueSetter<const Loudness*> scope (goneEngine, gone);
        interfacesChanging();
        replaceInterfaces (next);
        interfacesChanged();
    }

protected:
    virtual void replaceInterfaces (const Pointers& next) { storeInterfaces (next); }

    // Inside setInterfaces: whether shown is the engine it was told is gone (never null). Its
    // listener lists went with it: a hook must not leave them, nor read it.
    bool isGoneEngine (const Loudness* shown) const noexcept { return shown != nullptr && shown == goneEngine; }
    const Loudness* getGoneEngine() const noexcept { return goneEngine; }

    // Stores a set without either hook, for holders that are given their set while they are
    // being built and have nobody to tell yet.
    void storeInterfaces (const Pointers& next) noexcept { static_cast<Pointers&> (*this) = next; }

private:
    // Not part of the set: storeInterfaces leaves it alone.
    const Loudness* goneEngine = nullptr;
};
