#pragma once

// A clip on the host's timeline: the target of ARA_TARGET_MODE_PLAYBACK_REGION ("Clip"). A clip is
// a level target only while it is on a track: it enters the document's clip list when the host
// adds it to a region sequence and leaves it when the host takes it out.
//
// Threads, beyond what every target keeps (LoudnessARATarget.h): regionMutex guards the loaded
// range, the applied transformation flags, the release, restart and failed-load times, the
// unfreeze mark, the deferred input change with its refresh mark and the clip's placement. The
// host's document-edit thread writes the range, flags and placement (a copy of the clip's
// properties, made whenever the host sets them: no other thread reads the properties
// themselves), the clip's load its failure, an unload, a refresh or an unfreeze the rest on the
// thread that runs it (the document-edit or the message thread), and a parameter change off the
// message thread only sets the deferred input change; every reader holds regionMutex. The loaded
// range is mirrored into atomics under it, which renders read without it (getLoadedRange). The
// modification is fixed at creation. On the audio thread runs renderRegionBlock, under the shares
// its caller tried (the engine lock, the loading lock, the render lock); it reads the clip's own
// properties, which the host's document-edit thread sets, without a lock, as every level's render
// of a clip does.

#include "ara/ARAClipPlacement.h"
#include "ara/LoudnessARATarget.h"

#include <functional>
#include <mutex>

class LoudnessARADocument;
class LoudnessARAAudioModification;

class LoudnessARAPlaybackRegion : public PluginTrace<LoudnessARAPlaybackRegion>,
                                  public LoudnessARATarget,
                                  public juce::ARAPlaybackRegion,
                                  public juce::ARAPlaybackRegion::Listener
{
public:
    LoudnessARAPlaybackRegion (juce::ARAAudioModification* modification, ARA::ARAPlaybackRegionHostRef hostRef);
    ~LoudnessARAPlaybackRegion() override;

    LoudnessARADocument* getLoudnessDocument() const noexcept { return document; }
    // The host gives a clip its modification once, at its creation, and destroys the clip before
    // the modification: the answer needs no look-up, and the audio thread and the loads ask it.
    LoudnessARAAudioModification* getLoudnessAudioModification() const noexcept { return modificationTarget; }

    // Where the host last placed the clip.
    ARAClipPlacement getPlacement() const;

    // The source range of the clip's last load or range check.
    SourceRange getLoadedRange() const;
    // The four playback-transformation flags the clip last reacted to (-1 before the first).
    int getAppliedTransformationFlags() const;

    //==============================================================================================
    // The settings shared with the other clips of its modification

    bool isCommittedWithoutChange() const;
    // The modification holds a current frozen result made with this clip's very settings.
    bool sharesModificationResult() const;
    bool holdsCommittedRange (juce::int64 start, juce::int64 end) const;
    // Which level's result the clip plays: its track's, its own or its source's; ARA_TARGET_MODE_COUNT
    // when none of them has settings of its own.
    int getPlayingARATargetMode() const;
    // After a Freeze, or when the editor binds the clip: a clip that plays what its modification
    // rendered drops its own copy, so that it reloads from the modification. True in that case.
    bool refreshFromSource();
    juce::uint32 getLastRestartTime() const;

    // The clip's render through its own file and engine (LoudnessARAPlaybackRegionRendering.cpp),
    // under a share of the render lock and of the loading lock; false when it holds no result to
    // play.
    bool renderRegionBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                            const juce::AudioPlayHead::PositionInfo& position, const RenderLoan& loan = {});
    // Set by an unfreeze of the committed clip: it plays its settings live until it is frozen
    // again.
    void setUnfreezeMark();
    bool hasUnfreezeMark() const;

    bool isARATargetStarted() const override;
    bool isFrozenResultReady() const override;
    bool isShownFrozen() const override;
    void adoptNewestClipSettings() override;
    void shareSettingsWithClips() override;
    void reapplyModificationState() override;

    bool isReady() const override { return ! m_loading.load(); }
    // The modification's source, over the stretch all clips of the modification cover together
    // (the clip's own range when that is empty); false without a source or with an empty range.
    bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const override;

    // Loads the clip's range of the source as its modification's committed render lets it be
    // heard: a clip that plays the committed state restores the modification's analysis and
    // keeps no samples; any other reads, analyses and optimises (renders when committed).
    void startLoading (LoudnessARATargetProcessor* processor);
    void restartLoading() override;

    // When the last load failed (millisecond counter) and the modification's result generation
    // it saw then.
    juce::uint32 getLastFailedLoadTime() const;
    int getFailedLoadGeneration() const;
    std::vector<LoudnessARATarget*> getDependencies() const override;
    void setLoadedRange (juce::int64 start, juce::int64 end) override;
    void unloadTarget() override;
    void notifyDependents() override;
    void queueContentNotice() override;

    //==============================================================================================
    // Input changes and reloads (LoudnessARAInputChanges.cpp)

    // The clip unloads what it loaded, then runs its pending refresh.
    void inputChanged() override;
    // On the message thread at once; elsewhere marked and run by the async update.
    void inputChangedDeferred() override;
    // A marked deferred input change is refreshed (unless a refresh runs); true when it was.
    bool runPendingRefresh();
    // The clip loads its own result when its settings left its modification's.
    void refreshFromModification();
    // Starts loading for processor when the clip has nothing open and its modification holds a
    // persistent result; throttled, not within 500 ms of a release, nor within 4999 ms of a
    // failed load while the modification's result generation stays the one seen then.
    void updatePlayback (LoudnessARATargetProcessor* processor, bool throttled);
    // The analysed range against the loaded one: a new range is an input change.
    void reevaluateRange();
    bool isLoadInProgress() const override;

    // The millisecond counter of releases, failures and the throttle (the framework's by default).
    void setMillisecondClock (std::function<juce::uint32()> clock);

    void didUpdatePlaybackRegionProperties (juce::ARAPlaybackRegion* clip) override;
    void willDestroyPlaybackRegion (juce::ARAPlaybackRegion* clip) override;

private:
    int packedTransformationFlags() const;
    bool runLoadJob (LoudnessARATargetProcessor* processor, SourceRange range, juce::MemoryBlock analysis,
                     int generation, ARATargetStage stage, bool playsCommitted);

    // Under regionMutex: the loaded range, mirrored for renders.
    void mirrorLoadedRange();

    LoudnessARADocument* document;
    LoudnessARAAudioModification* const modificationTarget;
    mutable std::mutex regionMutex;
    SourceRange loadedRange;
    ARAClipPlacement placement;
    std::atomic<juce::int64> renderLoadedStart { 0 };
    std::atomic<juce::int64> renderLoadedEnd { 0 };
    int appliedTransformationFlags = -1;
    juce::uint32 releaseTime = 0;
    juce::uint32 restartTime = 0;
    juce::uint32 failedLoadTime = 0;
    int failedLoadGeneration = -1;
    bool unfreezeMark = false;
    bool released = false;
    bool deferredInputChange = false;
    bool refreshBusy = false;
    std::function<juce::uint32()> millisecondClock;
    juce::uint32 now() const;
};
