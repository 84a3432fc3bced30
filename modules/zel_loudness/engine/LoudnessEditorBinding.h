#pragma once

// Which editor shows the engine and which processor it reports to, for readers on any thread. A
// part of the engine (Loudness); every member is an atomic, written by the processor that owns
// the editors (or, for an ARA target's engine, by the processors that bind the target).

#include <atomic>

class LoudnessARATargetProcessor;
class LoudnessProcessorEditor;

class LoudnessEditorBinding
{
public:
    // Editors: whether one shows this engine, and which, for readers on any thread. The processor
    // that owns the editors keeps both; a null editor means none is open.
    void setEditor (LoudnessProcessorEditor* shown) noexcept;
    bool isEditorOpen() const noexcept { return editorOpen.load(); }
    LoudnessProcessorEditor* getEditor() const noexcept { return editor.load(); }

    // The processor this engine reports to; an ARA target's engine follows the processors that
    // bind the target.
    void setProcessor (LoudnessARATargetProcessor* owner) noexcept { processor.store (owner); }
    LoudnessARATargetProcessor* getProcessor() const noexcept { return processor.load(); }

private:
    std::atomic<bool> editorOpen { false };
    std::atomic<LoudnessProcessorEditor*> editor { nullptr };
    std::atomic<LoudnessARATargetProcessor*> processor { nullptr };
};
