#include "ara/LoudnessARAPlaybackRenderer.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <thread>

namespace
{
template <typename Target>
void appendOnce (std::vector<Target*>& list, Target* target)
{
    if (target != nullptr && std::find (list.begin(), list.end(), target) == list.end())
        list.push_back (target);
}

// Mixes scratch into output: the first audio is copied, later audio added.
void mixInto (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& scratch)
{
    if (scratch.hasBeenCleared())
        return;

    const auto channels = std::min (output.getNumChannels(), scratch.getNumChannels());
    const auto samples = std::min (output.getNumSamples(), scratch.getNumSamples());
    const bool copy = output.hasBeenCleared();

    for (int channel = 0; channel < channels; ++channel)
    {
        if (copy)
            output.copyFrom (channel, 0, scratch, channel, 0, samples);
        else
            output.addFrom (channel, 0, scratch, channel, 0, samples);
    }
}

// A stalled dependency (committed, never ready, not loading) would keep the wait going forever.
bool dependsOnStalledTarget (const LoudnessARATarget& target)
{
    for (auto* dependency : target.getDependencies())
        if (dependency != nullptr && dependency->getARATargetStage() == ARA_TARGET_STAGE_COMMITTED
            && ! dependency->isReady() && ! dependency->isLoading())
            return true;
    return false;
}
} // namespace

void LoudnessARAPlaybackRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                                 juce::AudioProcessor::ProcessingPrecision precision,
                                                 AlwaysNonRealtime alwaysNonRealtime)
{
    juce::ARAPlaybackRenderer::prepareToPlay (sampleRate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);

    if (scratchBuffer.getNumChannels() != numChannels || scratchBuffer.getNumSamples() != maximumSamplesPerBlock)
        scratchBuffer.setSize (numChannels, maximumSamplesPerBlock);

    prepareTargets (sampleRate);
    prepareRegionTargets();
}

void LoudnessARAPlaybackRenderer::releaseResources()
{
    if (auto* processor = getOwner())
        for (auto* target : collectTargets())
            target->releaseRenderer (processor, this);

    sequenceTargets.clear();
    modificationTargets.clear();
    sourceTargets.clear();

    if (scratchBuffer.getNumChannels() > 0 || scratchBuffer.getNumSamples() > 0)
        scratchBuffer.setSize (0, 0);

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

void LoudnessARAPlaybackRenderer::rebuildSequenceList()
{
    // The lists keep their storage: on the audio thread this allocates nothing once prepared.
    sequenceTargets.clear();

    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
        if (region != nullptr && region->getRegionSequence() != nullptr)
            appendOnce (sequenceTargets, dynamic_cast<LoudnessARARegionSequence*> (region->getRegionSequence()));
}

void LoudnessARAPlaybackRenderer::rebuildTargetLists()
{
    const auto& regions = getPlaybackRegions<juce::ARAPlaybackRegion>();
    sequenceTargets.reserve (regions.size());
    rebuildSequenceList();

    modificationTargets.clear();
    sourceTargets.clear();
    modificationTargets.reserve (regions.size());
    sourceTargets.reserve (regions.size());

    for (auto* region : regions)
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        auto* modification = clip != nullptr ? clip->getLoudnessAudioModification() : nullptr;
        if (modification == nullptr)
            continue;

        appendOnce (modificationTargets, modification);
        appendOnce (sourceTargets, dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource()));
    }
}

std::vector<LoudnessARATarget*> LoudnessARAPlaybackRenderer::collectTargets()
{
    rebuildTargetLists();

    std::vector<LoudnessARATarget*> targets;
    targets.insert (targets.end(), sequenceTargets.begin(), sequenceTargets.end());
    targets.insert (targets.end(), modificationTargets.begin(), modificationTargets.end());
    targets.insert (targets.end(), sourceTargets.begin(), sourceTargets.end());

    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
        appendOnce (targets, static_cast<LoudnessARATarget*> (dynamic_cast<LoudnessARAPlaybackRegion*> (region)));

    return targets;
}

void LoudnessARAPlaybackRenderer::prepareRegionTargets()
{
    auto* processor = getOwner();
    if (processor == nullptr)
        return;

    const auto assigned = getPlaybackRegions<juce::ARAPlaybackRegion>().size();

    // A track plays through the processor's own state; its region filter never outgrows the
    // assigned clips, so it is sized here rather than on the audio thread.
    rebuildSequenceList();
    for (auto* sequence : sequenceTargets)
    {
        sequence->markForEngineSync (processor, nullptr);
        auto* state = sequence->createPlaybackState (processor, nullptr);
        state->activeRegions.reserve (assigned);
        state->rendererPrepared = true;
    }

    // The SDK's typed lists reinterpret pointers; the plug-in's clips are reached by a real cast.
    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr)
            continue;

        clip->markForEngineSync (processor, nullptr);
        clip->createPlaybackState (processor, nullptr)->rendererPrepared = true;

        // Keyed by the clip, so that every clip keeps its own position in what they play.
        auto* modification = clip->getLoudnessAudioModification();
        if (modification == nullptr)
            continue;
        modification->markForEngineSync (processor, region);
        modification->getRendererPlaybackState (processor, region)->rendererPrepared = true;

        if (auto* source = dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource()))
        {
            source->markForEngineSync (processor, region);
            source->getRendererPlaybackState (processor, region)->rendererPrepared = true;
        }
    }
}

bool LoudnessARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                                const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    if (! buffer.hasBeenCleared())
        buffer.clear();

    if (getOwner() == nullptr)
        return false;

    return renderTargets (buffer, realtime == juce::AudioProcessor::Realtime::yes, positionInfo);
}

bool LoudnessARAPlaybackRenderer::renderTargets (juce::AudioBuffer<float>& buffer, bool realtime,
                                                 const juce::AudioPlayHead::PositionInfo& position)
{
    auto* controller = LoudnessARADocumentController::of (getDocumentController());
    if (controller == nullptr)
        return false;

    if (! position.getIsPlaying())
        return true;

    auto& lock = controller->getDocumentLock();
    bool failed = false;

    if (realtime)
    {
        if (! lock.tryEnterRead())
            return true;
    }
    else
    {
        lock.enterRead();
        startPendingLoads();

        // A long source may take minutes to analyse: the wait goes on while any load moves.
        auto progress = sumLoadProgress();
        auto lastMove = std::chrono::steady_clock::now();
        while (isWaitingForTargets())
        {
            const auto now = std::chrono::steady_clock::now();
            if (const auto moved = sumLoadProgress(); moved != progress)
            {
                progress = moved;
                lastMove = now;
            }
            else if (now - lastMove >= getOfflineStallLimit())
            {
                markWaitingTargetsStalled();
                if (offlineStalls.fetch_add (1) == 0)
                    juce::Logger::writeToLog ("ARA offline render: a load stopped making progress; the render fails");
                break;
            }

            lock.exitRead();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            lock.enterRead();
            startPendingLoads();
        }

        // What is ready still renders (a stalled clip falls back to its source), but the block is
        // not the result the host asked for.
        failed = involvesStalledTarget();
    }

    if (scratchBuffer.getNumChannels() != buffer.getNumChannels() || scratchBuffer.getNumSamples() != buffer.getNumSamples())
        scratchBuffer.setSize (buffer.getNumChannels(), buffer.getNumSamples(), false, false, true);

    rebuildSequenceList();
    auto* owner = getOwner();

    for (auto* sequence : sequenceTargets)
    {
        if (! scratchBuffer.hasBeenCleared())
            scratchBuffer.clear();
        renderTarget (*sequence, owner, scratchBuffer, position);
        mixInto (buffer, scratchBuffer);
    }

    lock.exitRead();
    return ! failed;
}

void LoudnessARAPlaybackRenderer::renderTarget (LoudnessARARegionSequence& sequence, LoudnessARATargetProcessor* owner,
                                                juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position)
{
    const auto engine = sequence.beginRender (output, position);
    if (! engine.owns_lock())
        return;

    const auto& assigned = getPlaybackRegions<juce::ARAPlaybackRegion>();

    {
        auto loading = sequence.tryHoldLoadingResources();
        std::unique_lock<std::mutex> release (sequence.getRenderMutex());

        if (! loading.owns())
        {
            // A track that loads a result, or holds one, is not replaced by its clips meanwhile.
            if (sequence.isLoading() || sequence.hasReadyMark())
            {
                if (! output.hasBeenCleared())
                    output.clear();
                return;
            }
        }
        else if (sequence.renderSequenceBlock (owner, output, position, assigned))
        {
            return;
        }
    }

    if (! output.hasBeenCleared())
        output.clear();

    // A track restored with a state of its own plays only as a whole.
    if (sequence.hasPersistentResult())
        return;

    const std::lock_guard<std::mutex> release (sequence.getRenderMutex());
    auto& scratch = sequence.getRenderScratch().buffer;
    scratch.setSize (output.getNumChannels(), output.getNumSamples(), false, false, true);

    for (auto* region : assigned)
    {
        if (region == nullptr || region->getRegionSequence() != &sequence)
            continue;

        if (! scratch.hasBeenCleared())
            scratch.clear();
        renderRegion (*region, owner, scratch, position);
        mixInto (output, scratch);
    }
}

void LoudnessARAPlaybackRenderer::renderRegion (juce::ARAPlaybackRegion& region, LoudnessARATargetProcessor* owner,
                                                juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position)
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (&region);
    if (clip == nullptr)
        return;

    const auto engine = clip->beginRender (output, position);
    if (! engine.owns_lock())
        return;

    {
        auto loading = clip->tryHoldLoadingResources();
        if (loading.owns())
        {
            const std::lock_guard<std::mutex> release (clip->getRenderMutex());
            if (clip->renderRegionBlock (owner, output, position))
                return;
        }
    }

    auto* modification = clip->getLoudnessAudioModification();
    if (modification == nullptr)
        return;

    if (modification->renderForRegion (owner, output, position, &region))
        return;

    if (auto* source = modification->getLoudnessAudioSource())
        source->renderBlock (owner, output, position, &region);
}

bool LoudnessARAPlaybackRenderer::isWaitingForTargets()
{
    for (auto* target : collectTargets())
        if (target->isLoadInProgress() && ! target->isLoadStalled() && ! dependsOnStalledTarget (*target))
            return true;
    return false;
}

std::uint64_t LoudnessARAPlaybackRenderer::sumLoadProgress()
{
    std::uint64_t sum = 0;
    for (auto* target : collectTargets())
        sum += target->getLoadProgress();
    return sum;
}

void LoudnessARAPlaybackRenderer::markWaitingTargetsStalled()
{
    for (auto* target : collectTargets())
        if (target->isLoadInProgress() && ! dependsOnStalledTarget (*target))
            target->markLoadStalled();
}

bool LoudnessARAPlaybackRenderer::involvesStalledTarget()
{
    for (auto* target : collectTargets())
        if (target->isLoadStalled())
            return true;
    return false;
}

void LoudnessARAPlaybackRenderer::startPendingLoads()
{
    for (auto* target : collectTargets())
        target->retryPendingLoad();

    // A clip's deferred input change counts as a load in progress until its refresh runs; the
    // message thread may be busy with the host's bounce, so the wait runs it.
    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
            clip->runPendingRefresh();
}
