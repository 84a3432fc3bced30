#pragma once

// The editor renderer the framework makes for a processor bound to an ARA document. It binds
// targets only once the processor that owns it is known: the processor stores itself as the
// owner before it lets the framework prepare the renderers, and clears it on release.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class LoudnessAudioProcessor;

class LoudnessARAEditorRenderer : public juce::ARAEditorRenderer
{
public:
    using juce::ARAEditorRenderer::ARAEditorRenderer;

    void setOwner (LoudnessAudioProcessor* processor) noexcept { owner.store (processor); }
    LoudnessAudioProcessor* getOwner() const noexcept { return owner.load(); }

    using juce::ARAEditorRenderer::processBlock;
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    std::atomic<LoudnessAudioProcessor*> owner { nullptr };
};
