#include "ara/LoudnessARAAudioModification.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"

#include <algorithm>

namespace
{
LoudnessARADocument* documentOf (juce::ARAAudioSource* audioSource)
{
    return audioSource->getDocument<LoudnessARADocument>();
}
} // namespace

LoudnessARAAudioModification::LoudnessARAAudioModification (juce::ARAAudioSource* audioSource,
                                                            ARA::ARAAudioModificationHostRef hostRef,
                                                            const juce::ARAAudioModification* modificationToClone)
    : juce::ARAAudioModification (audioSource, hostRef, modificationToClone), document (documentOf (audioSource))
{
    // A clone starts from what the cloned modification stored; one the document does not know
    // leaves it empty.
    if (modificationToClone != nullptr)
    {
        if (auto* cloned = document->findAudioModification (modificationToClone))
        {
            auto record = cloned->getPersistentState();
            setPersistentState (record);
        }
    }

    document->addAudioModification (this);

    addListener (this);
}

LoudnessARAAudioModification::~LoudnessARAAudioModification()
{
    prepareForDestruction();
    joinEditorTaskThread();

    removeListener (this);
    cancelLoading();
    document->removeAudioModification (this);
}

LoudnessARAAudioSource* LoudnessARAAudioModification::getLoudnessAudioSource() const
{
    return document->findAudioSource (getAudioSource());
}

void LoudnessARAAudioModification::setPersistentState (PersistentState& record)
{
    m_analysisStale.store (false);

    const std::lock_guard<std::mutex> lock (stateMutex);
    record.resultGeneration = persistentState.resultGeneration;
    const int generation = persistentState.resultGeneration;
    persistentState = record;
    persistentState.resultGeneration = generation;
    persistentResult = persistentState.stage == ARA_TARGET_STAGE_COMMITTED || persistentState.analysis.getSize() > 0;
}

LoudnessARAAudioModification::PersistentState LoudnessARAAudioModification::getPersistentState() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState;
}

bool LoudnessARAAudioModification::hasPersistentResult() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentResult;
}

std::size_t LoudnessARAAudioModification::getPersistentAnalysisStateSize() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState.analysis.getSize();
}

int LoudnessARAAudioModification::getResultGeneration() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState.resultGeneration;
}

LoudnessARATarget::SourceRange LoudnessARAAudioModification::getPersistentSourceRange() const
{
    const auto* source = getAudioSource();
    const juce::int64 length = source != nullptr ? std::max<juce::int64> (source->getSampleCount(), 0) : 0;

    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto a = persistentState.sourceStart;
    const auto b = persistentState.sourceEnd;

    if (a == b)
        return { 0, length };

    const auto start = std::max<juce::int64> (a, 0);
    return { start, std::max (std::min (b, length), start) };
}

bool LoudnessARAAudioModification::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    source = getLoudnessAudioSource();
    range = {};
    if (source == nullptr)
        return false;

    const juce::int64 length = std::max<juce::int64> (source->getSampleCount(), 0);
    SourceRange stored;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stored = { persistentState.sourceStart, persistentState.sourceEnd };
    }

    range = stored.isEmpty() ? SourceRange (0, length) : SourceRange (0, length).getIntersectionWith (stored);
    return ! range.isEmpty();
}

std::vector<LoudnessARATarget*> LoudnessARAAudioModification::getDependencies() const
{
    if (auto* source = getLoudnessAudioSource())
        return { source };

    return {};
}

void LoudnessARAAudioModification::unloadTarget()
{
    unloadUnderLoadingLock();
}

void LoudnessARAAudioModification::notifyContentChanged()
{
    juce::ARAAudioModification::notifyContentChanged (juce::ARAContentUpdateScopes::everythingIsAffected(), true);
}
