#pragma once

// The playback renderer the framework makes for a processor bound to an ARA document. It binds
// targets only once the processor that owns it is known: the processor stores itself as the
// owner before it lets the framework prepare the renderers, and clears it on release.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessARATarget;

class LoudnessARAPlaybackRenderer : public juce::ARAPlaybackRenderer
{
public:
    using juce::ARAPlaybackRenderer::ARAPlaybackRenderer;

    void setOwner (LoudnessAudioProcessor* processor) noexcept { owner.store (processor); }
    LoudnessAudioProcessor* getOwner() const noexcept { return owner.load(); }

    // Before the first block: every target the assigned clips reach (their tracks, modifications,
    // sources and the clips themselves) is bound to the owner, which starts their loads; then
    // every assigned clip, its modification and its source keep a playback state of the owner
    // (those two one per clip) that follows their engines.
    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override;
    void prepareTargets (double sampleRate);
    void prepareRegionTargets();

    // Unbinds every target the assigned clips reach from the owner.
    void releaseResources() override;

    using juce::ARAPlaybackRenderer::processBlock;
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

private:
    // The targets of the assigned clips, each once, level by level: tracks, modifications,
    // sources, then the clips.
    std::vector<LoudnessARATarget*> collectTargets();

    std::atomic<LoudnessAudioProcessor*> owner { nullptr };
};
