#pragma once

// The playback renderer the framework makes for a processor bound to an ARA document. It binds
// targets only once the processor that owns it is known: the processor stores itself as the
// owner before it lets the framework prepare the renderers, and clears it on release.
//
// It renders per track: every track whose assigned clips reach the block renders into the scratch
// buffer (the track as a whole, else clip by clip, each clip falling back to its modification and
// its source), and the scratch is mixed into the block. The host's edit cycle holds the document
// lock for writing; a block reads under it, so an offline block waits for an edit and a real-time
// block stays silent instead.
//
// Which clips and tracks a block reaches, and the playback states and scratch it lends their
// targets, come from the placement: built on the message thread when the renderer prepares and
// whenever the host edits an assigned clip (under the document lock the edit holds), then only
// read by blocks, so that a block costs what the clips under the play head cost.

#include "ara/ARARegionLookup.h"
#include "ara/LoudnessARATarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class LoudnessARAAudioModification;
class LoudnessARAAudioSource;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;
class LoudnessARATarget;
class LoudnessARATargetProcessor;

class LoudnessARAPlaybackRenderer : public juce::ARAPlaybackRenderer,
                                    private juce::ARAPlaybackRegion::Listener
{
public:
    using juce::ARAPlaybackRenderer::ARAPlaybackRenderer;
    ~LoudnessARAPlaybackRenderer() override;

    void setOwner (LoudnessARATargetProcessor* processor) noexcept { ownerProcessor.store (processor); }
    LoudnessARATargetProcessor* getOwner() const noexcept { return ownerProcessor.load(); }

    // Before the first block: every target the assigned clips reach (their tracks, modifications,
    // sources and the clips themselves) is bound to the owner, which starts their loads; then
    // every track and assigned clip, its modification and its source keep a playback state of the
    // owner (those two one per clip) that follows their engines.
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

    // One clip and what the renderer lends its three levels' renders.
    struct ClipRender
    {
        juce::ARAPlaybackRegion* region = nullptr;
        int track = -1;
        LoudnessARATarget::RenderLoan clip {}, modification {}, source {};
        // The plug-in's own clip behind region, found when the clip is placed.
        LoudnessARAPlaybackRegion* target = nullptr;
    };

    // One track into output: as a whole when it can, else each of its assigned clips (off the
    // audio thread, for the self-tests' own processors).
    void renderTarget (LoudnessARARegionSequence& sequence, LoudnessARATargetProcessor* owner,
                       juce::AudioBuffer<float>& output, const juce::AudioPlayHead::PositionInfo& position);
    // One clip into output: its own result, else its modification's, else its source's.
    void renderRegion (juce::ARAPlaybackRegion& region, LoudnessARATargetProcessor* owner,
                       juce::AudioBuffer<float>& output, const juce::AudioPlayHead::PositionInfo& position);
    void renderRegion (const ClipRender& clip, LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                       const juce::AudioPlayHead::PositionInfo& position);

    // The assigned clips (as indices into the renderer's list of them) that the host block of
    // count samples from start reaches, in that list's order; empty while not prepared. Message
    // thread, or under the document lock.
    std::vector<int> findClipsInBlock (juce::int64 start, int count) const;

    // An offline block waits for the loads of its targets as long as they make progress, however
    // long that takes. Only when none of them has moved for this long does it give up: the loads
    // that keep it waiting are marked stalled, and the block reports that it failed, as do later
    // blocks while a stalled target is involved, rather than hand back what is ready as the result.
    void setOfflineStallLimit (std::chrono::milliseconds limit) noexcept { offlineStallLimit.store (limit); }
    std::chrono::milliseconds getOfflineStallLimit() const noexcept { return offlineStallLimit.load(); }
    // How many offline blocks gave up on a stalled load.
    int getOfflineStalls() const noexcept { return offlineStalls.load(); }

    // Whether a load of a target of the assigned clips keeps an offline block waiting: it runs or
    // is pending, it is not marked stalled, and none of the targets it depends on is stalled
    // (committed, not ready, not loading).
    bool isWaitingForTargets();
    // The loads asked for while a loading lock was busy start now, and the clips refresh their
    // inputs.
    void startPendingLoads();

    const std::vector<LoudnessARARegionSequence*>& getSequenceTargets() const noexcept { return sequenceTargets; }

private:
    // Where the assigned clips and their tracks play, and what their renders are lent.
    struct Placement
    {
        std::vector<ClipRender> clips;
        std::vector<LoudnessARARegionSequence*> tracks;
        std::vector<LoudnessARATarget::RenderLoan> trackLoans;
        ARARegionLookup clipSpans, trackSpans;
    };

    // The track's clips among found into output, in their order, each lent what it was prepared
    // with; the track as a whole when it can.
    void renderTrack (LoudnessARARegionSequence& sequence, const LoudnessARATarget::RenderLoan& trackLoan,
                      const ClipRender* const* clips, int count, LoudnessARATargetProcessor* owner,
                      juce::AudioBuffer<float>& output, const juce::AudioPlayHead::PositionInfo& position);

    // Message thread: the placement of the assigned clips (all but excluded) at the prepared
    // rate, with the states their targets keep for the owner; published at once.
    void rebuildPlacement (const juce::ARAPlaybackRegion* excluded = nullptr);
    void clearPlacement();
    void didUpdatePlaybackRegionProperties (juce::ARAPlaybackRegion* region) override;
    void willDestroyPlaybackRegion (juce::ARAPlaybackRegion* region) override;

    bool renderTargets (juce::AudioBuffer<float>& buffer, bool realtime, const juce::AudioPlayHead::PositionInfo& position);
    void rebuildSequenceList();
    void rebuildTargetLists();
    // The targets of the lists, level by level: tracks, modifications, sources, then the clips.
    std::vector<LoudnessARATarget*> collectTargets();

    std::atomic<LoudnessARATargetProcessor*> ownerProcessor { nullptr };
    std::vector<LoudnessARARegionSequence*> sequenceTargets;
    std::vector<LoudnessARAAudioModification*> modificationTargets;
    std::vector<LoudnessARAAudioSource*> sourceTargets;
    juce::AudioBuffer<float> scratchBuffer;
    // A clip's own scratch within its track's, and what the targets' renders are lent.
    juce::AudioBuffer<float> clipScratch;
    LoudnessARATarget::RenderScratch lentScratch;
    double preparedRate = 0.0;
    // When the blocks last stamped every track and clip as playing.
    juce::uint32 lastStampedAll = 0;
    std::unique_ptr<Placement> placement;
    std::atomic<const Placement*> publishedPlacement { nullptr };
    std::vector<juce::ARAPlaybackRegion*> listenedRegions;
    // Room for every clip and track of the placement, found by a block.
    std::vector<int> foundClips, foundTracks;
    std::vector<const ClipRender*> trackClips;
    // The progress of every load of the targets, summed: a change means that some load moved.
    std::uint64_t sumLoadProgress();
    // Marks the loads that keep the block waiting as stalled.
    void markWaitingTargetsStalled();
    bool involvesStalledTarget();

    std::atomic<std::chrono::milliseconds> offlineStallLimit { std::chrono::minutes (1) };
    std::atomic<int> offlineStalls { 0 };
};
