#include "ara/LoudnessARAPlaybackRegion.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>

LoudnessARAPlaybackRegion::LoudnessARAPlaybackRegion (juce::ARAAudioModification* modification,
                                                      ARA::ARAPlaybackRegionHostRef hostRef)
    : juce::ARAPlaybackRegion (modification, hostRef),
      document (modification->getAudioSource()->getDocument<LoudnessARADocument>())
{
    addListener (this);
}

LoudnessARAPlaybackRegion::~LoudnessARAPlaybackRegion()
{
    prepareForDestruction();
    joinEditorTaskThread();

    // The clip left the document's lists already, when the host took it off its track.
    removeListener (this);
    cancelLoading();
}

LoudnessARAAudioModification* LoudnessARAPlaybackRegion::getLoudnessAudioModification() const
{
    return document->findAudioModification (getAudioModification());
}

LoudnessARATarget::SourceRange LoudnessARAPlaybackRegion::getLoadedRange() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return loadedRange;
}

int LoudnessARAPlaybackRegion::getAppliedTransformationFlags() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return appliedTransformationFlags;
}

std::vector<LoudnessARATarget*> LoudnessARAPlaybackRegion::getDependencies() const
{
    if (auto* modification = getLoudnessAudioModification())
        return { modification };

    return {};
}

void LoudnessARAPlaybackRegion::setLoadedRange (juce::int64 start, juce::int64 end)
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    loadedRange = { start, std::max (start, end) };
}

void LoudnessARAPlaybackRegion::unloadTarget()
{
    cancelLoading();
    auto lock = lockLoadingResources();
    {
        const std::lock_guard<std::mutex> release (getReleaseMutex());
        unloadTargetBase();
        const std::lock_guard<std::mutex> region (regionMutex);
        releaseTime = juce::Time::getMillisecondCounter();
    }
}

void LoudnessARAPlaybackRegion::notifyDependents()
{
    if (auto* modification = getLoudnessAudioModification())
        modification->notifyDependents();
}

void LoudnessARAPlaybackRegion::notifyContentChanged()
{
    if (auto* modification = getLoudnessAudioModification())
        modification->notifyContentChanged();
}

int LoudnessARAPlaybackRegion::packedTransformationFlags() const
{
    return (isTimestretchEnabled() ? 1 : 0) | (isTimeStretchReflectingTempo() ? 2 : 0)
           | (hasContentBasedFadeAtHead() ? 4 : 0) | (hasContentBasedFadeAtTail() ? 8 : 0);
}

void LoudnessARAPlaybackRegion::didUpdatePlaybackRegionProperties (juce::ARAPlaybackRegion*)
{
    setARATargetName (displayName (getName()));

    if (getRegionSequence() != nullptr)
        document->rebuildTargetsByMode();

    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! getAnalysedSource (source, range))
        range = {};

    const int flags = packedTransformationFlags();
    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        if (range == loadedRange && flags == appliedTransformationFlags)
            return;

        loadedRange = range;
        appliedTransformationFlags = flags;
    }

    inputChanged();
}

void LoudnessARAPlaybackRegion::willDestroyPlaybackRegion (juce::ARAPlaybackRegion*)
{
    // No renderer may keep a clip that is about to go.
    auto* controller = getDocumentController();
    auto* region = static_cast<ARA::PlugIn::PlaybackRegion*> (this);
    const auto ref = ARA::PlugIn::toRef (region);

    for (auto* renderer : controller->getPlaybackRenderers())
    {
        const auto& regions = renderer->getPlaybackRegions();
        if (std::find (regions.begin(), regions.end(), region) != regions.end())
            renderer->removePlaybackRegion (ref);
    }

    for (auto* renderer : controller->getEditorRenderers())
    {
        const auto& regions = renderer->getPlaybackRegions();
        if (std::find (regions.begin(), regions.end(), region) != regions.end())
            renderer->removePlaybackRegion (ref);
    }

    document->notifyPlaybackRegionWillBeDestroyed (this);
}
