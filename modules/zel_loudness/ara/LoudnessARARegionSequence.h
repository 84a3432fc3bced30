#pragma once

// A track of the host: the target of ARA_TARGET_MODE_REGION_SEQUENCE ("Track"). It keeps the
// document's clip list in step with the host: a clip joins the list when the host adds it to a
// track and leaves it when the host takes it out (moving a clip does both).
//
// Threads, beyond what every target keeps (LoudnessARATarget.h): the stored record (layout,
// parameter states, analysis) is written under recordMutex by the host's document-edit thread
// (restore, the layout check after an edit), by the message thread (a capture after a task) and
// by the track's load (its analysis); every reader holds recordMutex or takes a copy. Whether the
// record holds a result is mirrored into an atomic under it, which renders read without it. The
// track's clips are the host's to change, on its document-edit thread: there the track keeps its
// own list of them with their placements (ARAClipPlacement), changed under placementsLock held
// alone as a clip joins, moves or leaves, and no one else reads the SDK's list of the track's
// clips or their properties; under the same lock it copies its own name and order index as the
// host sets them. The loads and the message thread copy the list under a share; on
// the audio thread runs renderSequenceBlock, under the shares its caller tried (the engine lock,
// the loading lock, the render lock), which tries a share of placementsLock as well (waits for
// it offline) and is silent for the block, counted, while an edit holds it.

#include "ara/ARAClipPlacement.h"
#include "ara/ARARegionSequenceRecord.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class LoudnessARADocument;
class LoudnessARAAudioModification;
class LoudnessARAPlaybackRegion;

class LoudnessARARegionSequence : public PluginTrace<LoudnessARARegionSequence>,
                                  public LoudnessARATarget,
                                  public juce::ARARegionSequence,
                                  public juce::ARARegionSequence::Listener
{
public:
    LoudnessARARegionSequence (LoudnessARADocument* document, ARA::ARARegionSequenceHostRef hostRef);
    ~LoudnessARARegionSequence() override;

    LoudnessARADocument* getLoudnessDocument() const noexcept { return document; }

    // Whether the track holds a result of its own rather than passing its clips through.
    bool hasPersistentResult() const;

    // The track's clips as the archive identifies them; invalid when a clip cannot be described
    // (no modification ID, a time that is not finite, a duration not above 0, transformations).
    ARARegionSequenceLayout buildLayout() const;
    // ARARegionSequenceLayout::score of the live layout against layout.
    int scoreLayoutMatch (const ARARegionSequenceLayout& layout) const;

    // Whether the archive holds this track: it keeps a stored state made for its present clips,
    // and every clip's modification is among those chosen for the archive.
    bool shouldStoreInArchive (const std::vector<LoudnessARAAudioModification*>& chosen) const;
    // The record to write: the live layout, the live states when they are of the stored stage
    // (else the stored ones) and the stored analysis; false when the stored state no longer
    // fits the clips.
    bool makeArchiveRecord (ARARegionSequenceRecord& record) const;

    // Replaces the stored record (layout, states, analysis).
    void setStoredRecord (ARARegionSequenceRecord record);
    ARARegionSequenceRecord getStoredRecord() const;

    // The track's record made from its present clips, states and (once it is optimised and
    // loaded) analysis.
    void captureState();
    // A record restored from the archive becomes the stored record, its states the track's, and
    // the track reloads.
    void restoreArchivedState (const ARARegionSequenceLayout& layout, const ARATargetParameterStates& states,
                               juce::MemoryBlock analysis);

    // The controller's step after a host edit cycle: a track with a stored state whose clips no
    // longer match the stored layout takes the live layout and reloads. Names and order indices
    // alone do not count.
    void checkLayoutAfterEdit();

    // Loads the stored result over the track's present clips when the stored layout still fits
    // them; nothing while a clip's source withholds its samples, once ready, or while an editor
    // task runs.
    void startLoading (LoudnessARATargetProcessor* processor);
    void restartLoading() override;
    // After a Freeze: the loaded live result is the stored one and plays at once; without one
    // the stored result loads.
    void holdCommittedResult();

    // The track's render as a whole (LoudnessARARegionSequenceRendering.cpp), under a share of the
    // render lock and of the loading lock: the span its clips cover within the block, limited to
    // the assigned ones. False when the track holds no result to play.
    bool renderSequenceBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                              const juce::AudioPlayHead::PositionInfo& position,
                              const std::vector<juce::ARAPlaybackRegion*>& assigned, const RenderLoan& loan = {});
    // The clips a task reads, in the track's order, with the rate they are read at (the given
    // one, else the track's, else the first clip's source rate) and the widest source's channel
    // count; empty when a clip lacks its modification or source, or no rate or channels result.
    struct CollectedRegions
    {
        std::vector<ARAClipPlacement> clips;
        double sampleRate = 0.0;
        int channelCount = 0;
    };
    CollectedRegions collectRegions (double sampleRate) const;
    // A track has content to load while it has clips to read.
    bool hasLoadableContent() const override { return ! collectRegions (0.0).clips.empty(); }

    // The track's clips where the host placed them, in the order they joined the track.
    std::vector<ARAClipPlacement> getClipPlacements() const;
    // Whether one of the track's clips belongs to modification.
    bool playsModification (const juce::ARAAudioModification* modification) const;
    // The host's model thread, after it set the properties of a clip on this track: the track's
    // copy of its placement follows.
    void recordClipPlacement (const ARAClipPlacement& placement);

    // With a result of its own the track reloads afresh; otherwise it only unloads.
    void inputChanged() override;

    bool isReady() const override;
    // Also started by a stored state of its own.
    bool isARATargetStarted() const override;
    // The source range the track's clips play, while all its non-empty clips play from one
    // audio source.
    bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const override;
    // Every clip's source, modification and the clip itself: the committed renders the track hears.
    std::vector<LoudnessARATarget*> getDependencies() const override;
    // The track's clips by start in playback time (equal starts keep the track's order); a name
    // that several of them share gets " · " and the clip's start as hours, minutes and seconds.
    ClipTargets getClipTargets() const override;
    void unloadTarget() override;
    void queueContentNotice() override;

    void didUpdateRegionSequenceProperties (juce::ARARegionSequence* sequence) override;
    void didAddPlaybackRegionToRegionSequence (juce::ARARegionSequence* sequence, juce::ARAPlaybackRegion* clip) override;
    void willRemovePlaybackRegionFromRegionSequence (juce::ARARegionSequence* sequence,
                                                     juce::ARAPlaybackRegion* clip) override;

private:
    bool allSourcesReadable() const;
    bool runLoadJob (LoudnessARATargetProcessor* processor, std::vector<ARAClipPlacement> clips,
                     ARARegionSequenceRecord record);
    ARARegionSequenceLayout buildLayout (const std::vector<ARAClipPlacement>& clips) const;

    LoudnessARADocument* document;
    bool holdsStoredStateLocked() const noexcept;

    mutable std::mutex recordMutex;
    ARARegionSequenceRecord storedRecord;
    // holdsStoredStateLocked, mirrored under recordMutex for renders.
    std::atomic<bool> persistentResult { false };

    mutable std::shared_mutex placementsLock;
    std::vector<ARAClipPlacement> placements;
    std::string recordedName;
    std::int32_t recordedOrderIndex = 0;
};
