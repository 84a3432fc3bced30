#pragma once

// A source file of the host: its samples feed the audio modifications that edit it. It is the
// target of ARA_TARGET_MODE_AUDIO_SOURCE ("Source"), reached from a clip through the clip's audio
// modification. Until the host first grants samples access the source's host readers stay silent.
//
// Threads, beyond what every target keeps (LoudnessARATarget.h): the host's document-edit thread
// runs the source's management calls (properties, content, samples access, archive store and
// restore) and alone writes the pending format change and the samples-access mark (an atomic,
// stored under hostReadersMutex, read by renders and loads without it). The host readers are
// created and destroyed in those calls only and lent, one thread per reader, to the source's
// load, its dependents' loads, an editor task and an offline render (ARAHostReaderPool); a
// borrower waits for a free one. The archived analysis keeps a mutex of its own
// (LoudnessARAAnalysisCache): the document-edit thread stores and restores it, the source's load
// restores and encodes it. On the audio thread run the source's renders (renderSourceBlock,
// renderSourceDirect), which read the loaded file only while they hold a share of the loading
// lock, and the host's samples only offline.

#include "ara/ARAHostReaderPool.h"
#include "ara/LoudnessARAAnalysisCache.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>

class ARAArchiveWriter;
class LoudnessARADocument;

class LoudnessARAAudioSource : public PluginTrace<LoudnessARAAudioSource>,
                               public LoudnessARATarget,
                               public juce::ARAAudioSource,
                               public juce::ARAAudioSource::Listener
{
public:
    LoudnessARAAudioSource (LoudnessARADocument* document, ARA::ARAAudioSourceHostRef hostRef);
    ~LoudnessARAAudioSource() override;

    LoudnessARADocument* getLoudnessDocument() const noexcept { return document; }

    bool isReady() const override { return m_ready.load(); }
    bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const override;
    void unloadTarget() override;

    // False until the host first grants samples access. Granting it creates the host readers,
    // withdrawing it destroys them once every read in progress is done; so both belong in the
    // source's management calls.
    bool hasHostSamplesAccess() const;
    void setHostSamplesAccess (bool enabled);

    // The source's analysis for its archive record (see LoudnessARAAnalysisCache::storeAnalysis).
    bool storeAnalysis (ARAArchiveWriter& writer);
    LoudnessARAAnalysisCache& getAnalysisCache() noexcept { return analysisCache; }
    LoudnessARAAnalysisCache::Audio getAudioShape() const;
    // Encodes the engine's analysis for the host's audio of the source and keeps it; a failed
    // encoding empties the cache.
    void cacheAnalysis();

    // States and analysis read from the archive: the analysis is kept for the next store even
    // before the source was analysed again, and the source reloads.
    void restoreArchivedState (const ARATargetParameterStates& states, juce::MemoryBlock analysis);

    // A committed source whose load failed plays its live parameters again.
    void loadFailed() override;

    // Starts the source's load for processor: its host samples read, and analysed, optimised and
    // rendered as far as its archived analysis and its stage ask. Nothing without samples
    // access, once ready, or while an editor task runs (the load then follows the task).
    void startLoading (LoudnessARATargetProcessor* processor);
    void restartLoading() override;

    // New input (LoudnessARAInputChanges.cpp): the source unloads with its cached analysis, its
    // modifications, their clips and the tracks that use them hear it in that order, and it loads
    // again. Deferred while an editor task runs.
    void inputChanged() override;
    void notifyDependents() override;
    void reloadFromHost() override;
    // The source's analysed content changed, its samples did not; every modification's content
    // follows from it.
    void queueContentNotice() override;

    // The archived analysis, when one waits, restored into the loaded audio; a refused one
    // empties the cache. False when nothing was restored.
    bool restoreCachedAnalysis (LoudnessAudioFilePlaybackState& state);

    // One of the host readers for the length of a read; empty without samples access.
    ARAHostReaderPool::Loan borrowHostReader() { return hostReaders.borrow(); }

    // The source's renders of a clip (LoudnessARAAudioSourceRendering.cpp), under a share of the
    // render lock. Through the source's file and engine: false when the source cannot render the clip
    // so (not loaded or started, a stretched clip). Direct: the unprocessed samples interpolated
    // onto the clip's playback span, read from the loaded file while the loading lock is held,
    // else, offline only, from the host; writes, never adds, and leaves the output alone when
    // there is nothing to read.
    bool renderSourceBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                            const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion& region,
                            const RenderLoan& loan = {});
    void renderSourceDirect (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                             const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion& region,
                             bool loadingLockHeld, const RenderLoan& loan = {});

    // A pending properties update changes what was read: rate, length or channel count differ.
    bool isFormatChangePending() const noexcept { return formatChangePending; }

    void willUpdateAudioSourceProperties (juce::ARAAudioSource* source,
                                          juce::ARAAudioSource::PropertiesPtr newProperties) override;
    void didUpdateAudioSourceProperties (juce::ARAAudioSource* source) override;
    void doUpdateAudioSourceContent (juce::ARAAudioSource* source, juce::ARAContentUpdateScopes scopeFlags) override;
    void willEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override;
    void didEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override;

private:
    // The loading job, on the loading thread.
    bool runLoadJob (LoudnessARATargetProcessor* processor);

    LoudnessARADocument* document;
    LoudnessARAAnalysisCache analysisCache;
    mutable std::mutex hostReadersMutex;
    std::atomic<bool> samplesAccess { false };
    bool formatChangePending = false;
    // Enough for the reads that may overlap: the source's own load, its dependents' loads, an
    // editor task and an offline render; more readers only wait.
    ARAHostReaderPool hostReaders { 4 };
};
