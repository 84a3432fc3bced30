#include "ara/LoudnessARAAudioSource.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARADocument.h"

#include <utility>

namespace
{
// What the host hears of one load: started once, then values that only rise, then completed
// once, also when the load leaves by an exception. The SDK keeps the last value offset by 2 in a
// float, so a value repeated or within its rounding of the last one reads as going backwards:
// only values clearly above the last are passed on.
//
// The progress goes to the host only, through the SDK's queue that the host's own
// notifyModelUpdates call empties. The framework's audio source calls would also queue it for the
// plug-in's own listeners, which a message-thread timer then walks over every source of the
// document: nothing here listens, and that walk meets the host's model calls on a host whose
// model thread is not the message thread (the source's listener list takes no lock).
class HostAnalysisProgress
{
public:
    explicit HostAnalysisProgress (juce::ARAAudioSource& audioSource)
        : source (audioSource), controller (*audioSource.getDocumentController())
    {
        controller.notifyAudioSourceAnalysisProgressStarted (&source);
    }

    ~HostAnalysisProgress() { complete(); }

    HostAnalysisProgress (const HostAnalysisProgress&) = delete;
    HostAnalysisProgress& operator= (const HostAnalysisProgress&) = delete;

    void update (double value)
    {
        const auto clamped = static_cast<float> (juce::jlimit (0.0, 1.0, value));
        if (completed || (sentAny && clamped <= last + resolution))
            return;

        controller.notifyAudioSourceAnalysisProgressUpdated (&source, clamped);
        last = clamped;
        sentAny = true;
    }

    void complete()
    {
        if (! std::exchange (completed, true))
            controller.notifyAudioSourceAnalysisProgressCompleted (&source);
    }

private:
    static constexpr float resolution = 1.0e-5f;

    juce::ARAAudioSource& source;
    ARA::PlugIn::DocumentController& controller;
    float last = 0.0f;
    bool sentAny = false;
    bool completed = false;
};
} // namespace

LoudnessARAAudioSource::LoudnessARAAudioSource (LoudnessARADocument* owner, ARA::ARAAudioSourceHostRef hostRef)
    : juce::ARAAudioSource (owner, hostRef), document (owner)
{
    document->addAudioSource (this);
    addListener (this);
}

LoudnessARAAudioSource::~LoudnessARAAudioSource()
{
    // Out of the lists first, where the processors bound to it let go of it as they hear of the
    // change: no reader finds it any more, and only those that have it are waited for.
    document->removeAudioSource (this);
    document->waitForTargetReaders (getLoudness());
    prepareForDestruction();
    joinEditorTaskThread();

    removeListener (this);
    cancelLoading();
    hostReaders.close();
}

bool LoudnessARAAudioSource::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    source = const_cast<LoudnessARAAudioSource*> (this);
    range = { 0, getSampleCount() };
    return getSampleCount() > 0;
}

void LoudnessARAAudioSource::unloadTarget()
{
    cancelLoading();
    auto lock = lockLoadingResources();
    m_ready.store (false);
    unloadTargetBase();
}

LoudnessARAAnalysisCache::Audio LoudnessARAAudioSource::getAudioShape() const
{
    return { getSampleRate(), getSampleCount(), getChannelCount() };
}

bool LoudnessARAAudioSource::storeAnalysis (ARAArchiveWriter& writer)
{
    return analysisCache.storeAnalysis (writer, getAudioShape(), getLoudness(),
                                        [this] (const std::function<void (bool)>& encode)
                                        {
                                            auto lock = tryHoldLoadingResources();
                                            if (! lock.owns() || isLoading())
                                                return false;

                                            encode (m_ready.load() && getAudioFile().getState() >= AUDIO_FILE_STATE_LOADED);
                                            return true;
                                        });
}

void LoudnessARAAudioSource::restoreArchivedState (const ARATargetParameterStates& states, juce::MemoryBlock analysis)
{
    joinEditorTaskThread();
    unloadTarget();
    applyParameterStates (states);
    analysisCache.keepArchived (std::move (analysis), getAudioShape());
    restartLoading();
}

void LoudnessARAAudioSource::cacheAnalysis()
{
    const auto audio = getAudioShape();
    juce::MemoryBlock encoded;
    if (! getLoudness().withARAAnalysisPersistenceFeature().createState (encoded, audio.sampleRate, audio.sampleCount,
                                                                       audio.channelCount))
        encoded.reset();

    analysisCache.keep (std::move (encoded), audio, false);
}

void LoudnessARAAudioSource::loadFailed()
{
    if (isCommitted())
        clearCommittedState();
}

bool LoudnessARAAudioSource::hasHostSamplesAccess() const
{
    return samplesAccess.load();
}

void LoudnessARAAudioSource::setHostSamplesAccess (bool enabled)
{
    {
        const std::lock_guard<std::mutex> lock (hostReadersMutex);
        samplesAccess = enabled;
    }

    if (enabled)
        hostReaders.open (*this);
    else
        hostReaders.close();
}

void LoudnessARAAudioSource::willUpdateAudioSourceProperties (juce::ARAAudioSource*,
                                                              juce::ARAAudioSource::PropertiesPtr newProperties)
{
    const double newRate = newProperties->sampleRate;
    const double oldRate = getSampleRate();
    // A rate that is not a number never equals anything, the old one included.
    formatChangePending = ! (newRate == oldRate) || newProperties->sampleCount != getSampleCount()
                          || newProperties->channelCount != getChannelCount();
}

void LoudnessARAAudioSource::didUpdateAudioSourceProperties (juce::ARAAudioSource*)
{
    setARATargetName (displayName (getName()));

    if (formatChangePending)
    {
        formatChangePending = false;
        inputChanged();
    }

    document->rebuildTargetsByMode();
}

void LoudnessARAAudioSource::doUpdateAudioSourceContent (juce::ARAAudioSource*, juce::ARAContentUpdateScopes)
{
    // The first content update after a restore belongs to the restored document: the reload
    // applies the archived analysis instead of dropping it with the content.
    if (analysisCache.takeReapplyOnContentUpdate())
    {
        unloadTarget();
        restartLoading();
        return;
    }

    inputChanged();
}

void LoudnessARAAudioSource::willEnableAudioSourceSamplesAccess (juce::ARAAudioSource*, bool enable)
{
    if (enable)
        return;

    // Every load that reads the source stops before its readers go.
    cancelLoading();
    for (auto* modification : getAudioModifications())
        if (auto* own = dynamic_cast<LoudnessARAAudioModification*> (modification))
            own->sampleAccessChanged (false);

    setHostSamplesAccess (false);
}

void LoudnessARAAudioSource::didEnableAudioSourceSamplesAccess (juce::ARAAudioSource*, bool enable)
{
    if (! enable)
        return;

    setHostSamplesAccess (true);

    if (! (getAudioFile().getState() >= AUDIO_FILE_STATE_LOADED && m_ready.load()) && getBoundProcessor() != nullptr)
    {
        // What a load stopped by the withdrawal left behind is no result to build on: the source
        // loads afresh, as after a content change.
        unloadTarget();
        resumeLoading();
    }

    for (auto* modification : getAudioModifications())
        if (auto* own = dynamic_cast<LoudnessARAAudioModification*> (modification))
            own->sampleAccessChanged (true);
}

void LoudnessARAAudioSource::queueContentNotice()
{
    // The host alone hears it: the objects' own listeners would take it for new samples and reload.
    auto* controller = getDocumentController();
    if (controller == nullptr)
        return;

    controller->notifyAudioSourceContentChanged (this, juce::ARAContentUpdateScopes::nothingIsAffected());
    for (auto* modification : getAudioModifications())
        controller->notifyAudioModificationContentChanged (modification, juce::ARAContentUpdateScopes::everythingIsAffected());
}

//==================================================================================================
// Loading

void LoudnessARAAudioSource::startLoading (LoudnessARATargetProcessor* processor)
{
    if (processor == nullptr || ! isSampleAccessEnabled() || m_ready.load())
        return;

    // The load follows the running task, from the update after it.
    if (deferIfTaskRunning (DEFERRED_RESTART_LOADING))
    {
        triggerAsyncUpdate();
        return;
    }

    auto lock = tryLockLoadingResources();
    if (! lock.owns() || isLoading() || m_ready.load() || ! isSampleAccessEnabled())
        return;

    startLoadingThread (lock, processor, {}, [this, processor] { return runLoadJob (processor); });
}

void LoudnessARAAudioSource::restartLoading()
{
    startLoading (getBoundProcessor());
}

bool LoudnessARAAudioSource::restoreCachedAnalysis (LoudnessAudioFilePlaybackState& state)
{
    return analysisCache.applyArchived ([this, &state] (const juce::MemoryBlock& analysis)
                                        { return getAudioFile().restoreAnalysis (state, analysis); });
}

bool LoudnessARAAudioSource::runLoadJob (LoudnessARATargetProcessor* processor)
{
    const bool persisted = analysisCache.holdsArchived();
    const auto stage = getARATargetStage();
    const bool committed = stage == ARA_TARGET_STAGE_COMMITTED;
    const bool uncommitted = hasUncommittedChanges();
    // An archived analysis or a committed render fills the last two thirds of the host's bar.
    const double share = persisted || committed ? 1.0 / 3.0 : 1.0;

    ARAHostSourceReader reader (*this);
    auto& state = *createPlaybackState (processor, nullptr);
    auto& file = getAudioFile();
    const auto poll = pollCancellation();

    // From the host's start notice on, every way out tells it that the analysis completed.
    HostAnalysisProgress host (*this);

    const auto fail = [this, &host]
    {
        host.complete();
        m_ready.store (false);
        return false;
    };

    const auto reported = [this, &host] (double first, double width)
    {
        return [this, &host, first, width] (double progress)
        {
            noteLoadProgress();
            if (m_loadCancelled.load())
                return false;

            host.update (first + width * progress);
            return true;
        };
    };

    // A source nobody analyses keeps only its samples: its engine never holds an analysis's storage.
    if (! readIntoAudioFile (state, reader, reported (0.0, share), persisted || committed))
        return fail();

    if (persisted && ! restoreCachedAnalysis (state))
    {
        if (! file.performARAProcessing (state, reported (share, share), false)
            || ! file.performOptimization (state, reported (2.0 * share, share)))
            return fail();

        cacheAnalysis();
    }

    if (! committed)
    {
        host.complete();
    }
    else
    {
        if (getLoudness().getOptimizationState() <= LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING)
        {
            if (! file.performARAProcessing (state, poll, false) || ! file.performOptimization (state, poll))
                return fail();

            cacheAnalysis();
        }

        if (! uncommitted && ! file.performARARender (state, reported (share, 1.0 - share)))
            return fail();

        const bool rendered = renderCommittedState (state, reader, uncommitted, poll);
        host.complete();

        if (! rendered)
        {
            m_ready.store (false);
            return false;
        }
    }

    if (m_loadCancelled.load())
    {
        m_ready.store (false);
        return false;
    }

    // A source nobody analysed keeps only its samples.
    if (! persisted && ! committed)
        releaseEngine();

    m_analysisStale.store (false);
    m_ready.store (true);
    prepareLoadedTargetPlaybackStates();
    return true;
}
