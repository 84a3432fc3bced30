#pragma once

// The playback renderer the framework makes for a processor bound to an ARA document. It binds
// targets only once the processor that owns it is known: the processor stores itself as the
// owner before it lets the framework prepare the renderers, and clears it on release.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class LoudnessAudioProcessor;

class LoudnessARAPlaybackRenderer : public juce::ARAPlaybackRenderer
{
public:
    using juce::ARAPlaybackRenderer::ARAPlaybackRenderer;

    void setOwner (LoudnessAudioProcessor* processor) noexcept { owner.store (processor); }
    LoudnessAudioProcessor* getOwner() const noexcept { return owner.load(); }

    // Before the first block: every assigned clip, its modification and its source keep a
    // playback state of the owner (those two one per clip) that follows their engines.
    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override;
    void prepareRegionTargets();

    using juce::ARAPlaybackRenderer::processBlock;
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    std::atomic<LoudnessAudioProcessor*> owner { nullptr };
};
