#include "ara/LoudnessARAPlaybackRenderer.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"

void LoudnessARAPlaybackRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                                 juce::AudioProcessor::ProcessingPrecision precision,
                                                 AlwaysNonRealtime alwaysNonRealtime)
{
    juce::ARAPlaybackRenderer::prepareToPlay (sampleRate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);
    prepareRegionTargets();
}

void LoudnessARAPlaybackRenderer::prepareRegionTargets()
{
    auto* processor = getOwner();
    if (processor == nullptr)
        return;

    // The SDK's typed lists reinterpret pointers; the plug-in's clips are reached by a real cast.
    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr)
            continue;

        clip->markForEngineSync (processor, nullptr);

        // Keyed by the clip, so that every clip keeps its own position in what they play.
        auto* modification = clip->getLoudnessAudioModification();
        if (modification == nullptr)
            continue;
        modification->markForEngineSync (processor, clip);

        if (auto* source = dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource()))
            source->markForEngineSync (processor, clip);
    }
}

bool LoudnessARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime,
                                                const juce::AudioPlayHead::PositionInfo&) noexcept
{
    // The playback renderer replaces what the block holds; no clip renders yet, so it is silence.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    return true;
}
