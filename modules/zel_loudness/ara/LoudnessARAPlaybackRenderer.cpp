/*
 * Renders the clips the host assigned to this renderer, track by track, and falls back from a
 * track's own result to its clips, then to each clip's modification and source. Preparation
 * creates the playback states and publishes a placement, a snapshot of clips, tracks, their sample
 * spans and lent resources, which each block reads through one atomic pointer. Changes to a clip's
 * properties rebuild that snapshot, so prepareToPlay must have set a rate before anything is found
 * in it. Realtime blocks stay silent when the document is not available, while offline blocks wait
 * for loads and report failure when one stalls.
 */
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
// Skips null and duplicates by a linear search, so the list keeps the order of first appearance.
// Callers can pass the result of a failed dynamic_cast directly.
template <typename Target>
void appendOnce (std::vector<Target*>& list, Target* target)
{
    if (target != nullptr && std::find (list.begin(), list.end(), target) == list.end())
        list.push_back (target);
}

// Mixes scratch into output: the first audio is copied, later audio added.
void mixInto (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& scratch)
{
    // Returning early keeps output's cleared flag set, so the next scratch with audio is still
    // copied rather than added.
    if (scratch.hasBeenCleared())
        return;

    const auto channels = std::min (output.getNumChannels(), scratch.getNumChannels());
    const auto samples = std::min (output.getNumSamples(), scratch.getNumSamples());
    // Read once before the loop, because the first copyFrom resets the flag; asking again for the
    // second channel would take the add path.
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
    // One such dependency is enough. The waiting loop then stops counting the target that depends
    // on it.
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

    // The buffers and the rate come first: rebuildPlacement hands out the address of lentScratch
    // and publishes nothing while preparedRate is 0.
    if (scratchBuffer.getNumChannels() != numChannels || scratchBuffer.getNumSamples() != maximumSamplesPerBlock)
        scratchBuffer.setSize (numChannels, maximumSamplesPerBlock);
    clipScratch.setSize (numChannels, maximumSamplesPerBlock);
    // Room for a file whose routing asks for more channels than the block has.
    lentScratch.prepare (std::max (numChannels, 16), maximumSamplesPerBlock);
    preparedRate = sampleRate;

    prepareTargets (sampleRate);
    prepareRegionTargets();
    rebuildPlacement();
}

// The clips hold this renderer as a listener and may outlive it, so it has to be removed from them
// here.
LoudnessARAPlaybackRenderer::~LoudnessARAPlaybackRenderer()
{
    clearPlacement();
}

void LoudnessARAPlaybackRenderer::releaseResources()
{
    // The placement goes first, since it holds pointers to playback states of the targets released
    // below. With the rate at 0, a later rebuildPlacement clears instead of publishing until the
    // next prepareToPlay.
    clearPlacement();
    preparedRate = 0.0;

    if (auto* processor = getOwner())
        for (auto* target : collectTargets())
            target->releaseRenderer (processor, this);

    // collectTargets has just refilled these lists; emptying them leaves no target pointers behind
    // after the release.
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

    // Every track, modification, source and clip is visited once, however many clips share it.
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
    // Each clip adds at most one track, one modification and one source, so the number of clips is
    // an upper bound and the appends never reallocate.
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

// Order is tracks, modifications, sources, then clips, without duplicates. It rebuilds the member
// lists and allocates the returned vector, which is why renderTargets reaches it only in its
// offline branch.
std::vector<LoudnessARATarget*> LoudnessARAPlaybackRenderer::collectTargets()
{
    rebuildTargetLists();

    std::vector<LoudnessARATarget*> targets;
    targets.insert (targets.end(), sequenceTargets.begin(), sequenceTargets.end());
    targets.insert (targets.end(), modificationTargets.begin(), modificationTargets.end());
    targets.insert (targets.end(), sourceTargets.begin(), sourceTargets.end());

    // The static_cast gives appendOnce the list's element type and adjusts the pointer to the
    // target base; a clip of another type becomes null and is skipped.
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
        // Tracks and clips use a null key, as each has one state per processor here; modifications
        // and sources are keyed by the clip because several clips can play them at once.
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
    // Whatever arrives in the buffer is discarded, so every early return below leaves silence, and
    // the first track is copied in rather than added.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    if (getOwner() == nullptr)
        return false;

    // The processor's block entry marks the audio thread (its scope), on which the targets' renders
    // and their engines only try their locks.
    return renderTargets (buffer, realtime == juce::AudioProcessor::Realtime::yes, positionInfo);
}

bool LoudnessARAPlaybackRenderer::renderTargets (juce::AudioBuffer<float>& buffer, bool realtime,
                                                 const juce::AudioPlayHead::PositionInfo& position)
{
    auto* controller = LoudnessARADocumentController::of (getDocumentController());
    if (controller == nullptr)
        return false;

    // A stopped transport counts as success with a silent block, and no load is waited for.
    if (! position.getIsPlaying())
        return true;

    // The thread of the host's edit cycle holds the document already.
    const bool editing = controller->isEditingOnThisThread();
    auto lock = controller->readDocument (! realtime);
    bool failed = false;

    if (realtime)
    {
        // Realtime never waits: without the document the block stays silent but is still reported
        // as rendered. On the editing thread it goes on without owning the lock.
        if (! lock.owns_lock() && ! editing)
            return true;
    }
    else
    {
        startPendingLoads();

        // A long source may take minutes to analyse: the wait goes on while any load moves.
        auto progress = sumLoadProgress();
        // The stall limit is measured from the last change in progress, not from the start of the
        // wait.
        auto lastMove = std::chrono::steady_clock::now();
        while (isWaitingForTargets())
        {
            const auto now = std::chrono::steady_clock::now();
            // Any difference counts as movement, also a smaller sum, since targets can leave the
            // collection or begin a new load between two passes.
            if (const auto moved = sumLoadProgress(); moved != progress)
            {
                progress = moved;
                lastMove = now;
            }
            else if (now - lastMove >= getOfflineStallLimit())
            {
                // The mark takes these targets out of isWaitingForTargets, so the following blocks
                // do not each wait the full limit again.
                markWaitingTargetsStalled();
                // Each stall is counted, but only the first one is logged.
                if (offlineStalls.fetch_add (1) == 0)
                    juce::Logger::writeToLog ("ARA offline render: a load stopped making progress; the render fails");
                break;
            }

            // The document is let go during the sleep so that an edit waiting for it can proceed.
            // On the editing thread it is not taken again, as that thread already holds the
            // document.
            if (lock.owns_lock())
                lock.unlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (! editing)
                lock.lock();
            // Runs with the document held again, and picks up loads and clip refreshes that became
            // pending during the sleep.
            startPendingLoads();
        }

        // What is ready still renders (a stalled clip falls back to its source), but the block is
        // not the result the host asked for.
        failed = involvesStalledTarget();
    }

    // The last argument keeps the existing allocation when it is large enough, so a block no
    // bigger than the prepared size does not allocate here.
    if (scratchBuffer.getNumChannels() != buffer.getNumChannels() || scratchBuffer.getNumSamples() != buffer.getNumSamples())
        scratchBuffer.setSize (buffer.getNumChannels(), buffer.getNumSamples(), false, false, true);

    // Loaded once, so that the indices found below and the lists they point into belong to the
    // same placement. Without one the block is silent.
    const auto* current = publishedPlacement.load();
    if (current == nullptr)
        return ! failed;

    // Clips away from the play head render nothing, yet count as playing while the host plays, as
    // every clip of a playing renderer does; stamped a few times within the 500 ms that counts.
    if (const auto now = juce::Time::getMillisecondCounter(); now - lastStampedAll >= 100)
    {
        lastStampedAll = now;
        for (auto* track : current->tracks)
            track->markPlayed (now);
        for (const auto& clip : current->clips)
            if (clip.target != nullptr)
                clip.target->markPlayed (now);
    }

    auto* owner = getOwner();
    // A host that gives no sample time is treated as playing from 0. A start of 48000 with 512
    // samples gives the block 48000 to 48512.
    const auto start = position.getTimeInSamples().orFallback (0);
    const ARARegionLookup::SampleRange block { start, start + buffer.getNumSamples() };
    // foundTracks and foundClips were sized by rebuildPlacement to hold every track and clip, so
    // the look-up can write its indices without allocating.
    const int tracks = current->trackSpans.findOverlapping (block, foundTracks.data());
    const int clips = current->clipSpans.findOverlapping (block, foundClips.data());

    // A track can be found with no clip in the block: clips at 0 to 1000 and 5000 to 6000 give it
    // the span 0 to 6000, so a block at 3000 still renders it, with a count of 0.
    for (int t = 0; t < tracks; ++t)
    {
        const auto track = foundTracks[static_cast<std::size_t> (t)];
        int count = 0;
        for (int c = 0; c < clips; ++c)
            if (const auto& clip = current->clips[static_cast<std::size_t> (foundClips[static_cast<std::size_t> (c)])];
                clip.track == track)
                trackClips[static_cast<std::size_t> (count++)] = &clip;

        if (! scratchBuffer.hasBeenCleared())
            scratchBuffer.clear();
        renderTrack (*current->tracks[static_cast<std::size_t> (track)], current->trackLoans[static_cast<std::size_t> (track)],
                     trackClips.data(), count, owner, scratchBuffer, position);
        mixInto (buffer, scratchBuffer);
    }

    return ! failed;
}

void LoudnessARAPlaybackRenderer::renderTarget (LoudnessARARegionSequence& sequence, LoudnessARATargetProcessor* owner,
                                                juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position)
{
    // Gathers every assigned clip of the track, not just those under the play head, without using
    // the placement. The entries carry no loans, and the two vectors allocate on each call.
    std::vector<ClipRender> clips;
    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
        if (region != nullptr && region->getRegionSequence() == &sequence)
            clips.push_back ({ region, -1, {}, {}, {} });

    std::vector<const ClipRender*> found;
    for (const auto& clip : clips)
        found.push_back (&clip);

    renderTrack (sequence, {}, found.data(), static_cast<int> (found.size()), owner, output, position);
}

void LoudnessARAPlaybackRenderer::renderTrack (LoudnessARARegionSequence& sequence,
                                               const LoudnessARATarget::RenderLoan& trackLoan,
                                               const ClipRender* const* clips, int count, LoudnessARATargetProcessor* owner,
                                               juce::AudioBuffer<float>& output,
                                               const juce::AudioPlayHead::PositionInfo& position)
{
    // The engine share is held to the end of the method, across the clips too, whereas the loading
    // and render shares below end with their scope before the clips are rendered.
    const auto engine = sequence.beginRender (output, position);
    if (! engine.owns_lock())
        return;

    const auto& assigned = getPlaybackRegions<juce::ARAPlaybackRegion>();

    {
        const auto loading = sequence.tryShareLoadingResources();
        const auto release = sequence.shareRender();

        // An unload or a re-preparation holds the track: its block is silent meanwhile.
        if (! release.owns_lock())
        {
            if (! output.hasBeenCleared())
                output.clear();
            return;
        }

        // Without the loading share the track's result cannot be read. If the track neither loads
        // nor is marked ready, control falls through and its clips play instead.
        if (! loading.owns_lock())
        {
            // A track that loads a result, or holds one, is not replaced by its clips meanwhile.
            if (sequence.isLoading() || sequence.hasReadyMark())
            {
                if (! output.hasBeenCleared())
                    output.clear();
                return;
            }
        }
        else if (sequence.renderSequenceBlock (owner, output, position, assigned, trackLoan))
        {
            return;
        }
    }

    // The clips need a cleared output: mixInto would otherwise add the first clip to whatever the
    // attempt to render the track left behind.
    if (! output.hasBeenCleared())
        output.clear();

    // A track restored with a state of its own plays only as a whole.
    if (sequence.hasPersistentResult())
        return;

    // A buffer of its own is needed, because renderTargets passes scratchBuffer as the output of
    // this method.
    auto& scratch = clipScratch;
    scratch.setSize (output.getNumChannels(), output.getNumSamples(), false, false, true);

    for (int i = 0; i < count; ++i)
    {
        if (! scratch.hasBeenCleared())
            scratch.clear();
        renderRegion (*clips[i], owner, scratch, position);
        mixInto (output, scratch);
    }
}

void LoudnessARAPlaybackRenderer::renderRegion (juce::ARAPlaybackRegion& region, LoudnessARATargetProcessor* owner,
                                                juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position)
{
    // Wraps a single clip in an entry without a track or loans, so both overloads share the same
    // fallback chain.
    renderRegion (ClipRender { &region, -1, {}, {}, {} }, owner, output, position);
}

void LoudnessARAPlaybackRenderer::renderRegion (const ClipRender& entry, LoudnessARATargetProcessor* owner,
                                                juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position)
{
    auto* region = entry.region;
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
    if (clip == nullptr)
        return;

    const auto engine = clip->beginRender (output, position);
    if (! engine.owns_lock())
        return;

    {
        // When the clip's loading lock is taken, its own result is skipped and the modification is
        // tried at once. Both shares end with this scope, before the fallbacks run.
        const auto loading = clip->tryShareLoadingResources();
        if (loading.owns_lock())
        {
            // An unload or a take-over holds the clip: its block is silent meanwhile.
            const auto release = clip->shareRender();
            if (! release.owns_lock())
            {
                if (! output.hasBeenCleared())
                    output.clear();
                return;
            }

            if (clip->renderRegionBlock (owner, output, position, entry.clip))
                return;
        }
    }

    auto* modification = clip->getLoudnessAudioModification();
    if (modification == nullptr)
        return;

    // The clip is passed as the key, matching the state prepareRegionTargets created for it. The
    // source is the last resort, used only when the modification reports that it rendered nothing.
    if (modification->renderForRegion (owner, output, position, region, entry.modification))
        return;

    if (auto* source = modification->getLoudnessAudioSource())
        source->renderBlock (owner, output, position, region, entry.source);
}

std::vector<int> LoudnessARAPlaybackRenderer::findClipsInBlock (juce::int64 start, int count) const
{
    const auto* current = publishedPlacement.load();
    if (current == nullptr)
        return {};

    // Sized for the case that all spans overlap, then cut to the number found. The results are
    // indices into the placement's clips, which follow the order of the assigned clips.
    std::vector<int> found (static_cast<std::size_t> (current->clipSpans.getNumSpans()));
    found.resize (static_cast<std::size_t> (current->clipSpans.findOverlapping ({ start, start + count }, found.data())));
    return found;
}

void LoudnessARAPlaybackRenderer::rebuildPlacement (const juce::ARAPlaybackRegion* excluded)
{
    auto* processor = getOwner();
    // Written as a negated comparison so that a NaN rate is refused along with 0.
    if (processor == nullptr || ! (preparedRate > 0.0))
    {
        clearPlacement();
        return;
    }

    auto next = std::make_unique<Placement>();
    std::vector<ARARegionLookup::SampleRange> clipSpans, trackSpans;
    std::vector<juce::ARAPlaybackRegion*> listened;

    // The SDK's typed lists reinterpret pointers; the plug-in's objects are reached by a real cast.
    for (auto* region : getPlaybackRegions<juce::ARAPlaybackRegion>())
    {
        ClipRender entry;
        ARARegionLookup::SampleRange span;
        // The excluded clip is about to be destroyed, so it is compared by address only and none
        // of its methods are called.
        auto* sequence = region != nullptr && region != excluded
                             ? dynamic_cast<LoudnessARARegionSequence*> (region->getRegionSequence())
                             : nullptr;

        if (sequence != nullptr)
        {
            listened.push_back (region);
            const auto found = std::find (next->tracks.begin(), next->tracks.end(), sequence);
            // For a new track the search ends at the list's end, whose distance is the index the
            // push below will give it: with two tracks known, the third gets 2.
            entry.track = static_cast<int> (found - next->tracks.begin());
            if (found == next->tracks.end())
            {
                // Tracks, their loans and their spans grow together, because one index addresses
                // all three.
                next->tracks.push_back (sequence);
                next->trackLoans.push_back ({ &lentScratch, sequence->createPlaybackState (processor, nullptr) });
                trackSpans.emplace_back();
            }

            entry.region = region;
            if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
            {
                entry.target = clip;
                entry.clip = { &lentScratch, clip->createPlaybackState (processor, nullptr) };
                if (auto* modification = clip->getLoudnessAudioModification())
                {
                    entry.modification = { &lentScratch, modification->getRendererPlaybackState (processor, region) };
                    if (auto* source = dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource()))
                        entry.source = { &lentScratch, source->getRendererPlaybackState (processor, region) };
                }
            }

            // Every level renders a clip within its span at the rate its targets play at, the
            // prepared one; a track within the span of its assigned clips.
            span = region->getSampleRange (preparedRate);
            // An empty clip must not widen its track. The first real span replaces the empty one
            // instead of joining it, since a union with 0 to 0 would turn 5000 to 6000 into 0 to
            // 6000.
            if (! span.isEmpty())
            {
                auto& track = trackSpans[static_cast<std::size_t> (entry.track)];
                track = track.isEmpty() ? span : track.getUnionWith (span);
            }
        }

        // Added for skipped clips as well, with an empty span, so that an index from the look-up
        // always names the matching entry.
        clipSpans.push_back (span);
        next->clips.push_back (entry);
    }

    next->clipSpans = ARARegionLookup (clipSpans);
    next->trackSpans = ARARegionLookup (trackSpans);
    // The work lists of renderTargets are sized here, before publishing, to spare the audio thread
    // the allocation.
    foundClips.resize (next->clips.size());
    trackClips.resize (next->clips.size());
    foundTracks.resize (next->tracks.size());

    // Removing from the old list before adding to the new one leaves a clip that is in both
    // registered.
    for (auto* region : listenedRegions)
        region->removeListener (this);
    for (auto* region : listened)
        region->addListener (this);
    listenedRegions = std::move (listened);

    // No block reads the placement meanwhile: the renderer is being prepared, or the host's edit
    // cycle holds the document lock.
    publishedPlacement.store (next.get());
    // The new pointer is already published when this assignment destroys the previous placement;
    // moving the owner does not change the object's address.
    placement = std::move (next);
}

void LoudnessARAPlaybackRenderer::clearPlacement()
{
    // Withdrawn before it is destroyed, so the published pointer never refers to a deleted
    // placement.
    publishedPlacement.store (nullptr);
    placement.reset();

    for (auto* region : listenedRegions)
        region->removeListener (this);
    listenedRegions.clear();
}

void LoudnessARAPlaybackRenderer::didUpdatePlaybackRegionProperties (juce::ARAPlaybackRegion*)
{
    // A change may move the clip in time or to another track, which affects spans, track indices
    // and loans alike, so the whole placement is built anew.
    rebuildPlacement();
}

void LoudnessARAPlaybackRenderer::willDestroyPlaybackRegion (juce::ARAPlaybackRegion* region)
{
    // The clip leaves the listener list before the rebuild, which calls removeListener on
    // everything still in it. It is also passed as excluded, as the host may still have it
    // assigned.
    region->removeListener (this);
    listenedRegions.erase (std::remove (listenedRegions.begin(), listenedRegions.end(), region), listenedRegions.end());
    rebuildPlacement (region);
}

bool LoudnessARAPlaybackRenderer::isWaitingForTargets()
{
    // A load counts only while it can still finish: one marked stalled, or one that depends on a
    // stalled target, no longer holds up the render.
    for (auto* target : collectTargets())
        if (target->isLoadInProgress() && ! target->isLoadStalled() && ! dependsOnStalledTarget (*target))
            return true;
    return false;
}

std::uint64_t LoudnessARAPlaybackRenderer::sumLoadProgress()
{
    // Only compared with an earlier sum to detect movement; the value itself carries no meaning as
    // a percentage.
    std::uint64_t sum = 0;
    for (auto* target : collectTargets())
        sum += target->getLoadProgress();
    return sum;
}

void LoudnessARAPlaybackRenderer::markWaitingTargetsStalled()
{
    // Targets held up by a stalled dependency are left unmarked, since their own load is not what
    // stopped.
    for (auto* target : collectTargets())
        if (target->isLoadInProgress() && ! dependsOnStalledTarget (*target))
            target->markLoadStalled();
}

bool LoudnessARAPlaybackRenderer::involvesStalledTarget()
{
    // Asked for every offline block, so blocks keep failing for as long as any collected target
    // carries the mark.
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
