#include "ara/LoudnessARAPlaybackRenderer.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>

void LoudnessARAPlaybackRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                                 juce::AudioProcessor::ProcessingPrecision precision,
                                                 AlwaysNonRealtime alwaysNonRealtime)
{
    juce::ARAPlaybackRenderer::prepareToPlay (sampleRate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);
    prepareTargets (sampleRate);
    prepareRegionTargets();
}

void LoudnessARAPlaybackRenderer::releaseResources()
{
    if (auto* processor = getOwner())
        for (auto* target : collectTargets())
            target->releaseRenderer (processor, this);

    juce::ARAPlaybackRenderer::releaseResources();
}

void LoudnessARAPlaybackRenderer::prepareTargets (double sampleRate)
{
    auto* processor = getOwner();
    if (processor == nullptr)
        return;

    for (auto* target : collectTargets())
        target->prepareRenderer (processor, this, sampleRate);
}

std::vector<LoudnessARATarget*> LoudnessARAPlaybackRenderer::collectTargets()
{
    std::vector<LoudnessARATarget*> tracks, modifications, sources, clips;
    const auto addOnce = [] (std::vector<LoudnessARATarget*>& list, LoudnessARATarget* target)
    {
        if (target != nullptr && std::find (list.begin(), list.end(), target) == list.end())
            list.push_back (target);
    };

    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr)
            continue;

        addOnce (clips, clip);
        addOnce (tracks, dynamic_cast<LoudnessARARegionSequence*> (region->getRegionSequence()));
        if (auto* modification = clip->getLoudnessAudioModification())
        {
            addOnce (modifications, modification);
            addOnce (sources, dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource()));
        }
    }

    for (auto* list : { &modifications, &sources, &clips })
        tracks.insert (tracks.end(), list->begin(), list->end());
    return tracks;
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
