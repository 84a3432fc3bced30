#pragma once

// A track of the host: the target of ARA_TARGET_MODE_REGION_SEQUENCE ("Track"). It keeps the
// document's clip list in step with the host: a clip joins the list when the host adds it to a
// track and leaves it when the host takes it out (moving a clip does both).

#include "ara/LoudnessARATarget.h"

#include <mutex>

class LoudnessARADocument;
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

    // The controller's step after a host edit cycle, where a track whose clips no longer match
    // the layout it stored reloads. A track stores no layout until it keeps a result of its own,
    // so there is nothing to compare yet.
    void checkLayoutAfterEdit() {}

    bool isReady() const override;
    // The source range the track's clips play, while all its non-empty clips play from one
    // audio source.
    bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const override;
    std::vector<LoudnessARATarget*> getDependencies() const override;
    // The track's clips by start in playback time (equal starts keep the track's order); a name
    // that several of them share gets " · " and the clip's start as hours, minutes and seconds.
    ClipTargets getClipTargets() const override;
    void unloadTarget() override;
    void notifyContentChanged() override;

    void didUpdateRegionSequenceProperties (juce::ARARegionSequence* sequence) override;
    void didAddPlaybackRegionToRegionSequence (juce::ARARegionSequence* sequence, juce::ARAPlaybackRegion* clip) override;
    void willRemovePlaybackRegionFromRegionSequence (juce::ARARegionSequence* sequence,
                                                     juce::ARAPlaybackRegion* clip) override;

private:
    LoudnessARADocument* document;
    mutable std::mutex recordMutex;
    ARATargetStage storedStage = ARA_TARGET_STAGE_NONE;
    juce::MemoryBlock storedAnalysis;
};
