#pragma once

// The editor renderer the framework makes for a processor bound to an ARA document. Its work is
// binding: prepared, it binds every target of the document to its owner, so that every target
// loads and keeps a playback state for that processor; released, it unbinds them; reset, it
// restarts the owner's playback positions. It binds targets only once the processor that owns
// it is known: the processor stores itself as the owner before it lets the framework prepare the
// renderers, and clears it on release.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class LoudnessARATargetProcessor;

class LoudnessARAEditorRenderer : public juce::ARAEditorRenderer
{
public:
    using juce::ARAEditorRenderer::ARAEditorRenderer;

    void setOwner (LoudnessARATargetProcessor* processor) noexcept { ownerProcessor.store (processor); }
    LoudnessARATargetProcessor* getOwner() const noexcept { return ownerProcessor.load(); }

    // Only the sample rate is used.
    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override;
    void releaseResources() override;
    void reset() override;

    // Every modification, then every target of the document's mode lists (tracks, clips,
    // sources); nothing without a document or an owner.
    void prepareTargets();
    void releaseTargets();

    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    bool isPrepared() const noexcept { return prepared; }

private:
    template <typename Visit>
    void visitTargets (Visit&& visit);

    std::atomic<LoudnessARATargetProcessor*> ownerProcessor { nullptr };
    double preparedSampleRate = 0.0;
    bool prepared = false;
};
