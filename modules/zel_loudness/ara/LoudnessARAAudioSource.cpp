#include "ara/LoudnessARAAudioSource.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARADocument.h"

LoudnessARAAudioSource::LoudnessARAAudioSource (LoudnessARADocument* owner, ARA::ARAAudioSourceHostRef hostRef)
    : juce::ARAAudioSource (owner, hostRef), document (owner)
{
    document->addAudioSource (this);
    addListener (this);
}

LoudnessARAAudioSource::~LoudnessARAAudioSource()
{
    prepareForDestruction();
    joinEditorTaskThread();

    document->removeAudioSource (this);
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
    analysisCache.keep (std::move (analysis), getAudioShape(), true);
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
    const std::lock_guard<std::mutex> lock (hostReadersMutex);
    return samplesAccess;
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
    inputChanged();
}

void LoudnessARAAudioSource::willEnableAudioSourceSamplesAccess (juce::ARAAudioSource*, bool enable)
{
    if (enable)
        return;

    cancelLoading();
    setHostSamplesAccess (false);
}

void LoudnessARAAudioSource::didEnableAudioSourceSamplesAccess (juce::ARAAudioSource*, bool enable)
{
    if (! enable)
        return;

    setHostSamplesAccess (true);

    if (getAudioFile().getState() >= AUDIO_FILE_STATE_LOADED && m_ready.load())
        return;

    if (getBoundProcessor() != nullptr)
    {
        m_ready.store (false);
        resumeLoading();
    }
}
