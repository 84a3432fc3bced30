// The processor's editor tasks on ARA targets: the checks that decide whether a task may start
// and what it reads, the work of each kind, what a finished task means for its target, and the
// actions that take a result back (settings, a stop, an undone optimisation).

#include "processor/LoudnessAudioProcessor.h"

#include "ara/ARACommittedSourceReader.h"
#include "ara/ARARegionSequenceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATargetTaskScope.h"
#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>

namespace
{
bool mayReferenceLoad (const Loudness& engine)
{
    const int state = engine.getOptimizationState();
    return state == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED
           || state == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING;
}

// A freeze (and whatever builds on a result) needs ready dependencies, a result and the audio
// it was made from.
bool mayRenderResult (LoudnessARATarget& target)
{
    return target.collectDependencies() && target.getLoudness().isOptimized()
           && target.getAudioFile().getState() == AUDIO_FILE_STATE_LOADED;
}

// An optimisation ranks what an analysis measured. A source that loaded only its samples has
// released its engine (no channels, no levels): optimising that would report success and play
// silence.
bool mayOptimize (const Loudness& engine)
{
    return engine.getOptimizationState() >= LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED;
}

// The checks of a task of kind before it starts: an analysis needs a source to read, an
// optimisation an analysed engine, anything else what a freeze needs.
bool passesTaskChecks (LoudnessAudioProcessor& processor, LoudnessARATarget& target, int kind,
                       ARATargetTaskSource& source, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (kind == ARA_TARGET_TASK_ANALYZE)
        return processor.canBeginARATargetTask (&target, true, source, reader);

    return kind == ARA_TARGET_TASK_OPTIMIZE ? mayOptimize (target.getLoudness()) : mayRenderResult (target);
}
} // namespace

bool LoudnessAudioProcessor::isARATargetTaskRunning() const
{
    auto* document = getARADocument();
    return document != nullptr && document->isAnyTargetTaskRunning();
}

bool LoudnessAudioProcessor::canBeginARATargetTask (LoudnessARATarget* target, bool analyse, ARATargetTaskSource& source,
                                                    std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (target == nullptr || ! target->collectDependencies())
        return false;

    source = {};
    source.analyse = analyse;
    reader.reset();

    if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
    {
        const auto collected = track->collectRegions (getSampleRate());
        if (collected.clips.empty())
        {
            source.noAudio = true;
        }
        else
        {
            reader = std::make_unique<ARARegionSequenceReader> (collected.channelCount, collected.clips, collected.sampleRate);
            source.end = std::max<juce::int64> (0, reader->lengthInSamples);
        }
    }
    else
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target);
        LoudnessARAAudioSource* from = nullptr;
        LoudnessARATarget::SourceRange range;
        const bool answered = target->getAnalysedSource (from, range) && from != nullptr;
        auto& file = target->getAudioFile();

        if (answered && range.getStart() >= 0 && from->getSampleCount() >= range.getEnd())
        {
            if (from == target && range == LoudnessARATarget::SourceRange (0, file.lengthInSamples))
            {
                // A source that holds its whole audio reads nothing again.
                source.noAudio = true;
                source.audition = ! analyse;
            }
            else
            {
                // A task hears the source as it plays, frozen or not; only the source's own
                // task starts from the host's samples.
                std::vector<LoudnessARATarget*> committedSource;
                if (from != target)
                    committedSource.push_back (from);
                reader = std::make_unique<ARACommittedSourceReader> (*from, std::move (committedSource));
                source.start = range.getStart();
                source.end = range.getEnd();
                source.regionStart = range.getStart();
                source.regionEnd = range.getEnd();
                source.storeSourceRange = true;
            }
        }
        else if (clip != nullptr)
        {
            // A clip beyond its source reads through the track reader, which keeps to the source.
            auto* modification = clip->getLoudnessAudioModification();
            if (auto* clipSource = modification != nullptr ? modification->getLoudnessAudioSource() : nullptr)
            {
                const std::vector<ARAClipPlacement> single { clip->getPlacement() };
                reader = std::make_unique<ARARegionSequenceReader> (clipSource->getChannelCount(), single,
                                                                    clipSource->getSampleRate());
                source.end = std::max<juce::int64> (0, reader->lengthInSamples);
                source.storeSourceRange = true;
            }
        }
        else
        {
            source.noAudio = true;
        }
    }

    source.reader = reader.get();
    return true;
}

bool LoudnessAudioProcessor::runARATargetTask (LoudnessARATarget* target, ARATargetTaskSource& source)
{
    if (target == nullptr)
        return false;

    LoudnessARATargetTaskScope scope (*target);
    auto& engine = target->getLoudness();
    auto& file = target->getAudioFile();
    engine.resetMeters();

    auto* state = target->createPlaybackState (this, nullptr);

    bool loaded = false;
    if (source.reader != nullptr)
        loaded = file.loadARA (*state, source.reader, { source.start, source.end }, source.analyse);
    else if (source.noAudio)
        loaded = source.audition ? file.auditionARA (*state) : file.loadARA (*state);

    if (loaded)
    {
        if (source.storeSourceRange)
            target->setLoadedRange (source.regionStart, source.regionEnd);

        if (file.getState() == AUDIO_FILE_STATE_LOADED)
        {
            target->prepareLoadedTargetPlaybackStates();
            if (target->isTaskResultInvalidated())
                return false;

            engine.notifyAnalysisChanged();
            return true;
        }
    }

    target->unloadTarget();
    // A source holds what its clips and tracks read: it loads again after the task.
    if (dynamic_cast<LoudnessARAAudioSource*> (target) != nullptr)
        target->scheduleReload();

    engine.resetMeters();
    engine.notifyParametersReloaded();
    engine.notifyAnalysisChanged();
    return false;
}

bool LoudnessAudioProcessor::runARATargetTaskOfKind (LoudnessARATarget* target, int kind, ARATargetTaskSource& source)
{
    if (target == nullptr)
        return false;

    if (kind == ARA_TARGET_TASK_ANALYZE)
        return runARATargetTask (target, source);

    LoudnessARATargetTaskScope scope (*target);
    auto* state = target->createPlaybackState (this, nullptr);
    auto& file = target->getAudioFile();

    const bool result = kind == ARA_TARGET_TASK_OPTIMIZE ? file.optimize (*state) : file.renderARA (*state);
    return result && ! target->isTaskResultInvalidated();
}

bool LoudnessAudioProcessor::beginARATargetTaskNow (LoudnessARATarget* target, bool analyse)
{
    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (! canBeginARATargetTask (target, analyse, source, reader))
        return false;

    // No window may open off the message thread: there the target's task status hears the job.
    auto& file = target->getAudioFile();
    const auto* lent = file.progressReceiver;
    const bool lend = lent == nullptr && ! juce::MessageManager::existsAndIsCurrentThread();
    if (lend)
        file.progressReceiver = target->getTaskReceiver();

    struct GiveBack
    {
        LoudnessAudioFile& file;
        const PluginProgressWindow::Receiver* receiver;
        bool active;
        ~GiveBack()
        {
            if (active)
                file.progressReceiver = receiver;
        }
    } giveBack { file, lent, lend };

    return runARATargetTask (target, source);
}

bool LoudnessAudioProcessor::beginARATargetTask (LoudnessARATarget* target, ARATargetTask task)
{
    if (isARATargetTaskRunning() || target == nullptr)
        return false;

    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (! passesTaskChecks (*this, *target, task, source, reader))
        return false;

    auto snapshot = LoudnessStateSerializationCommon (&target->getLoudness()).writeParameterState (0);

    auto work = [this, target, task, source]() mutable { return runARATargetTaskOfKind (target, task, source); };
    auto completion = [this, target, task, snapshot] (bool result)
    { completeARATargetTask (target, task, result, snapshot); };

    if (! target->startEditorTaskThread (task, this, std::move (reader), std::move (work), std::move (completion)))
        return false;

    target->getLoudness().notifyAnalysisChanged();
    return true;
}

bool LoudnessAudioProcessor::dispatchARATargetTask (LoudnessARATarget* target, int kind)
{
    if (target == nullptr || kind < ARA_TARGET_TASK_ANALYZE || kind > ARA_TARGET_TASK_COMMIT)
        return false;

    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (! passesTaskChecks (*this, *target, kind, source, reader))
        return false;

    const auto snapshot = LoudnessStateSerializationCommon (&target->getLoudness()).writeParameterState (0);
    const bool result = runARATargetTaskOfKind (target, kind, source);
    completeARATargetTask (target, kind, result, snapshot);
    return result;
}

void LoudnessAudioProcessor::completeARATargetTask (LoudnessARATarget* target, int kind, bool result,
                                                    const juce::ValueTree& snapshot)
{
    if (result && kind == ARA_TARGET_TASK_OPTIMIZE)
    {
        markARATargetStateChanged (target);
    }
    else if (result && kind == ARA_TARGET_TASK_COMMIT)
    {
        target->commitParameters();
        markARATargetStateChanged (target);
        target->notifyDependents();
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
            clip->refreshFromSource();
        else if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
            track->holdCommittedResult();
    }

    if (target == getARATargetAttached() && getLoudness() == &target->getLoudness())
        syncHostParametersGuarded (snapshot);

    target->getLoudness().notifyAnalysisChanged();
}

void LoudnessAudioProcessor::toggleARATargetFreeze (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    if (target->getCurrentTask() != ARA_TARGET_TASK_COUNT)
        target->requestTaskCancel();
    else if (! target->isShownFrozen())
        beginARATargetTask (target, ARA_TARGET_TASK_COMMIT);
    else if (target->isFrozenResultReady())
        unfreezeARATarget (target);
}

void LoudnessAudioProcessor::unfreezeARATarget (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    target->stopEditorTaskOf (nullptr);
    target->collectFinishedEditorTask();

    if (! target->markCommitPendingIfCommitted())
        return;

    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
    {
        clip->setUnfreezeMark();
        if (clip->getAudioFile().getState() == AUDIO_FILE_STATE_CLOSED)
            clip->startLoading (this);
    }
}

bool LoudnessAudioProcessor::beginARATargetReferenceLoad (LoudnessARATarget* target, const juce::String& path)
{
    if (target == nullptr || isARATargetTaskRunning() || ! mayReferenceLoad (target->getLoudness()))
        return false;

    auto work = [target, path]
    {
        // The task works on the engine: the audio thread renders the target silent meanwhile.
        LoudnessARATargetTaskScope scope (*target);
        auto& engine = target->getLoudness();
        // An empty name, or an engine that left the analysed states since the start, reads nothing.
        return engine.readReferenceDistribution (juce::File (path).getFullPathName(), target->getTaskReceiver());
    };

    auto completion = [target] (bool result)
    {
        auto& engine = target->getLoudness();
        if (result && mayReferenceLoad (engine))
            engine.installReferenceDistribution();
        engine.notifyAnalysisChanged();
    };

    if (! target->startEditorTaskThread (ARA_TARGET_TASK_LOAD_REFERENCE, this, nullptr, std::move (work),
                                         std::move (completion)))
        return false;

    target->getLoudness().notifyAnalysisChanged();
    return true;
}

void LoudnessAudioProcessor::applySettingsToARATarget (LoudnessARATarget* target, const std::function<void()>& action)
{
    if (target == nullptr)
        return;

    target->stopEditorTaskOf (nullptr);
    target->collectFinishedEditorTask();
    // New settings (or a stop) leave the Freeze: the target keeps them at stage 0.
    target->clearCommittedState();

    // A stop (no settings step) closes the target's analysis too: what it loaded goes before the
    // state is marked, so that no stale result is stored or kept playing.
    target->unloadTarget();
    if (action)
        action();

    // The new state is stored before the target loads again: a reload would otherwise take up the
    // result its modification or its stored record still held (a track froze itself again once
    // that load ended; a clip played the old result).
    markARATargetStateChanged (target);
    target->restartLoading();
    target->getLoudness().notifyAnalysisChanged();
}

void LoudnessAudioProcessor::undoEngineOptimization (Loudness& engine)
{
    engine.discardOptimization();
    if (engine.getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING)
    {
        engine.updateAllSourceRanges (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE),
                                      engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE));
        engine.updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, -1);
    }
}

void LoudnessAudioProcessor::undoARAOptimization (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    if (auto* state = target->findPlaybackState (this))
    {
        target->getAudioFile().stopPlayback (*state, false);
        state->pendingSeek.exchange (0);
    }

    undoEngineOptimization (target->getLoudness());
    // Without its optimisation a Freeze has nothing to hold: the target plays its settings live
    // again, and a clip's modification no longer keeps a result.
    target->clearCommittedState();
    finishARATargetEdit (target);
}

bool LoudnessAudioProcessor::canStartSelectedARATarget() const
{
    auto* selected = getARATargetSelection (getARATargetMode());
    return selected != nullptr && selected->collectDependencies();
}
