#pragma once

// The plug-in's edit of an audio source: it holds the analysis and the stored state that the
// clips of one source share. It is a target without a level of its own (no mode lists it); the
// host may clone it, and the clone then starts from the cloned modification's stored state.
//
// Adopting a clip's state and taking over its result (after the clip's Freeze, on the thread that
// completes it) read the clip's file: its samples, render, length, rate and layout, which the
// clip's loading thread writes while it holds the clip's loading lock. The check that the clip's
// analysis fits, the analysis's copy, the check that the clip holds the result and the samples'
// copies are made under a share of that lock, only tried; a clip whose load holds it has no
// analysis or result to give: the modification takes its states alone, and loads its own.
//
// Threads, beyond what every target keeps (LoudnessARATarget.h): the stored state (parameter
// states, stage, analysis, stored range, result generation) is written under stateMutex by the
// host's document-edit thread (restore, clone, the input changes), by the thread that completes
// a clip's Freeze (the message thread) and by the modification's load (its analysis); every
// reader holds stateMutex or takes a copy. So is the copy of the host's persistent ID, which the
// document-edit thread makes whenever the host sets the modification's properties. The result mark and the stored range are mirrored
// into atomics under stateMutex, which renders read without it. The clips and their spans
// are recorded under clipSpansMutex by the document-edit thread whenever the host sets a clip's
// properties or takes a clip out; the loads, the shared settings (pushToClips,
// newestClipParameterStates) and the input changes read them there (getClips), never the SDK's
// list of the modification's clips, which is the host's.
// The source is fixed at creation. No editor task runs on a modification: nothing holds its
// engine lock alone. On the audio thread run renderForRegion (it shares the render lock, tries
// a share of the loading lock, and is silent while either is held) and renderRegionBlock.

#include "ara/LoudnessARATarget.h"

#include <mutex>
#include <string>

class LoudnessARADocument;
class LoudnessARAAudioSource;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;

class LoudnessARAAudioModification : public PluginTrace<LoudnessARAAudioModification>,
                                     public LoudnessARATarget,
                                     public juce::ARAAudioModification,
                                     public juce::ARAAudioModification::Listener
{
public:
    // What the modification keeps for the archive: its parameter states, stage, analysis block and
    // the range of the source it covers (equal ends mean the whole source).
    struct PersistentState
    {
        juce::ValueTree currentParameters;
        juce::ValueTree committedParameters;
        ARATargetStage stage = ARA_TARGET_STAGE_NONE;
        juce::MemoryBlock analysis;
        int resultGeneration = 0;
        juce::int64 sourceStart = 0;
        juce::int64 sourceEnd = 0;
    };

    // What the document archive stores of the modification: the part of its source it covers,
    // its states and its stored analysis.
    struct ArchiveEntry
    {
        juce::int64 sourceStart = 0;
        juce::int64 sourceLength = 0;
        ARATargetParameterStates states;
        juce::MemoryBlock analysis;
    };

    LoudnessARAAudioModification (juce::ARAAudioSource* audioSource, ARA::ARAAudioModificationHostRef hostRef,
                                  const juce::ARAAudioModification* modificationToClone);
    ~LoudnessARAAudioModification() override;

    LoudnessARADocument* getLoudnessDocument() const noexcept { return document; }
    // The host gives a modification its source once, at its creation, and destroys the
    // modification before the source: the answer needs no look-up, and the audio thread and the
    // loads ask it.
    LoudnessARAAudioSource* getLoudnessAudioSource() const noexcept { return sourceTarget; }

    // The one writer of the stored state. The modification keeps its own result generation and
    // writes it into record.
    void setPersistentState (PersistentState& record);
    PersistentState getPersistentState() const;

    bool hasPersistentResult() const;
    std::size_t getPersistentAnalysisStateSize() const;
    // [0, n) for a stored range with equal ends, else the stored range clamped to [0, n), n being
    // the source's sample count.
    SourceRange getPersistentSourceRange() const;
    int getResultGeneration() const;

    // A copy of the stored current tree; without one the audio source's parameters, and an empty
    // tree without a source.
    juce::ValueTree createPersistentParameterState() const override;

    // The range cut to the source, and the stored states, unless the target's live ones are of
    // the stored stage; the source's parameters stand in for a missing stored tree.
    ArchiveEntry getArchiveEntry() const;

    // A committed modification whose load failed plays its live parameters again.
    void loadFailed() override;

    // Loads the stored result (a committed stage or a stored analysis) over the stored range of
    // the source, as the source's committed render lets it be heard. Nothing without samples
    // access to the source, once ready, or while an editor task runs.
    void startLoading (LoudnessARATargetProcessor* processor);
    void restartLoading() override;

    //==============================================================================================
    // The settings its clips share

    // The clip's states (and its analysis, when it was made for this modification's range of the
    // source) become the stored state, which the target and the other clips then take.
    void adoptRegionState (LoudnessARAPlaybackRegion& clip);
    // The stored state (its committed tree when there is one) applied to the target.
    void applyStoredState();
    // The stored state applied to every clip but except; a busy clip takes it after its task.
    void pushToClips (LoudnessARAPlaybackRegion* except);
    // The states of the clip (other than except) with settings of its own that changed last;
    // invalid states when there is none.
    ARATargetParameterStates newestClipParameterStates (const LoudnessARAPlaybackRegion* except) const;
    // What a clip joining now takes: the newest clip's states when they are at the stored stage,
    // else the stored ones.
    ARATargetParameterStates sharedClipStates (const LoudnessARAPlaybackRegion* except) const;
    // A clip the host added starts from the newest clip settings of the stored stage, else from
    // the stored state.
    void initialiseJoinedClip (LoudnessARAPlaybackRegion& clip);

    // The persistent ID the host last gave, for readers off its model thread.
    std::string getRecordedPersistentID() const;
    void didUpdateAudioModificationProperties (juce::ARAAudioModification* modification) override;

    void didAddPlaybackRegionToAudioModification (juce::ARAAudioModification* modification,
                                                  juce::ARAPlaybackRegion* clip) override;
    void willRemovePlaybackRegionFromAudioModification (juce::ARAAudioModification* modification,
                                                        juce::ARAPlaybackRegion* clip) override;

    // The span in the source of each of its clips, [start, end) in samples as the host set it,
    // kept for the loads: they ask on their own threads, where neither the SDK's list of the
    // modification's clips nor a clip's properties may be read, as the host's model thread
    // changes both. A clip records its span whenever the host sets its properties, and leaves
    // as the host takes it off the modification.
    void recordClipSpan (LoudnessARAPlaybackRegion& clip, juce::int64 start, juce::int64 end);
    // The clips that recorded a span, in the order they did.
    std::vector<LoudnessARAPlaybackRegion*> getClips() const;
    // False for a clip that recorded none.
    bool findClipSpan (const LoudnessARAPlaybackRegion& clip, juce::int64& start, juce::int64& end) const;
    // The union of the recorded spans, each clamped to [0, length); empty without one.
    SourceRange getCoveredClipSpan (juce::int64 length) const;

    // The controller's step after a host edit cycle: a stored range of its own becomes the union
    // of the clips' ranges (wider or narrower), and the result built on it reloads
    // (LoudnessARAInputChanges.cpp).
    void updateSourceRangeAfterEdit();

    // Only a modification with a persistent result reacts: it reloads afresh.
    void inputChanged() override;
    // Every track that plays one of its clips.
    void notifyDependents() override;
    std::vector<LoudnessARARegionSequence*> getUsingRegionSequences() const;
    // The host switched its source's samples access: on, what is not ready loads again; off,
    // every load that reads the source stops.
    void sampleAccessChanged (bool enabled);

    // A record restored from the document archive becomes the stored state (the loading thread
    // stopped first), the target and its clips take it, and a bound target reloads from it.
    void applyRestoredRecord (const ARATargetParameterStates& states, juce::int64 rangeStart, juce::int64 rangeEnd,
                              juce::MemoryBlock analysis);

    // The modification's render of one of its clips (LoudnessARAAudioModificationRendering.cpp):
    // silence while it loads a result it already had or the render lock is held, false (fall back
    // to the source) when it holds none for the clip. renderRegionBlock runs under a share of the
    // render lock and of the loading lock.
    bool renderForRegion (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                          const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion* region,
                          const RenderLoan& loan = {});
    bool renderRegionBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                            const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion* region,
                            const RenderLoan& loan = {});

    bool isReady() const override { return m_ready.load(); }
    bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const override;
    std::vector<LoudnessARATarget*> getDependencies() const override;
    void unloadTarget() override;
    void queueContentNotice() override;

private:
    bool sourceIsReadable() const;
    bool runLoadJob (LoudnessARATargetProcessor* processor, PersistentState record, SourceRange range);
    // Step 5 of adopting a clip's state: the clip's loaded samples and the record's analysis
    // become the modification's result; false when the clip holds no result that fits, or its
    // loading lock is held.
    bool takeOverClipResult (LoudnessARAPlaybackRegion& clip, const PersistentState& record);

    ARATargetParameterStates storedStates() const;

    // Under stateMutex: the stored range and the result mark, mirrored for renders.
    void mirrorForRenders();

    struct ClipSpan
    {
        LoudnessARAPlaybackRegion* clip = nullptr;
        juce::int64 start = 0;
        juce::int64 end = 0;
    };

    LoudnessARADocument* document;
    LoudnessARAAudioSource* const sourceTarget;
    mutable std::mutex stateMutex;
    PersistentState persistentState;
    std::string recordedPersistentID;
    std::atomic<bool> persistentResult { false };
    std::atomic<juce::int64> renderRangeStart { 0 };
    std::atomic<juce::int64> renderRangeEnd { 0 };
    mutable std::mutex clipSpansMutex;
    std::vector<ClipSpan> clipSpans;
};
