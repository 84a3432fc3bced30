// The processor's ARA binding: which target's engine and file it drives, what the host hears of a
// target's stored state, and letting go of a target or the document.

#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/LoudnessStateSerializationCommon.h"

//==================================================================================================
void LoudnessAudioProcessor::markARATargetStateChanged (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
    {
        if (auto* modification = clip->getLoudnessAudioModification())
            modification->adoptRegionState (*clip);
    }
    else if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
    {
        track->captureState();
    }
    else if (auto* source = dynamic_cast<LoudnessARAAudioSource*> (target))
    {
        source->cacheAnalysis();
    }

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void LoudnessAudioProcessor::finishARATargetEdit (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    target->joinEditorTaskThread();
    target->stopEditorTaskOf (this);
    target->scheduleStateCheck();
    markARATargetStateChanged (target);
}

void LoudnessAudioProcessor::bindARATarget (LoudnessARATarget* target)
{
    // A target read from a selection may have left the document since: none is bound instead.
    // Without a document no host's thread takes a target away.
    const auto gone = [this] (const LoudnessARATarget* bound)
    { return bound != nullptr && getARADocument() != nullptr && ! isListedARATarget (bound); };
    if (gone (target))
        target = nullptr;

    if (target != nullptr)
    {
        if (engine != &target->getLoudness())
            target->attachToProcessor (this);
    }
    else
    {
        useOwnEngine (true);
    }

    araTargetAttached = target;

    // The host's model thread takes a target out of the lists before it looks for a processor
    // bound to it, and lets go of it only if it finds one: a target it took out while this bound
    // it (its destruction waits for the caller's hold) is let go of here, after the store.
    if (gone (target))
        releaseARATarget (target);
}

void LoudnessAudioProcessor::releaseARATarget (LoudnessARATarget* target)
{
    // Both the host's thread and a binding step may find the target gone: one of them rebinds.
    auto* expected = target;
    if (target != nullptr && araTargetAttached.compare_exchange_strong (expected, nullptr))
        useOwnEngine (true);
}

void LoudnessAudioProcessor::attachARATargetEngine (Loudness& targetEngine, LoudnessAudioFile& targetAudioFile)
{
    Pointers next;
    next.engine = &targetEngine;
    next.lookAndFeelManager = &targetEngine.getLookAndFeelManager();
    next.processor = this;
    next.audioFile = &targetAudioFile;
    setInterfaces (next);
}

LoudnessAudioProcessor::Pointers LoudnessAudioProcessor::ownInterfaces() noexcept
{
    Pointers own;
    own.engine = &defaultEngine;
    own.lookAndFeelManager = &defaultEngine.getLookAndFeelManager();
    own.processor = this;
    own.audioFile = &defaultAudioFile;
    return own;
}

void LoudnessAudioProcessor::useOwnEngine (bool showToHost)
{
    if (engine == &defaultEngine)
        return;

    // The host showed the target's values; it shows the processor's own ones again.
    juce::ValueTree shown;
    if (showToHost)
        shown = LoudnessStateSerializationCommon (engine).writeParameterState (0);

    setInterfaces (ownInterfaces());

    if (showToHost)
        syncHostParametersGuarded (shown);
}

bool LoudnessAudioProcessor::closeBoundARATarget()
{
    auto* target = araTargetAttached.load();
    if (target == nullptr || audioFile != &target->getAudioFile())
        return false;

    closeARATarget (*target);
    return true;
}

void LoudnessAudioProcessor::closeARATarget (LoudnessARATarget& target)
{
    // A task whose work has ended completes first: a Freeze it made holds. A committed target
    // loads its result again when it is next needed, as a restored one does.
    target.joinEditorTaskThread();
    target.collectFinishedEditorTask();
    target.unloadTarget();

    // A source holds the samples its clips and tracks read: it loads them again.
    if (dynamic_cast<LoudnessARAAudioSource*> (&target) != nullptr)
        target.scheduleReload();
}

void LoudnessAudioProcessor::updateARABinding()
{
    // A target on its way out must not stay current, whatever holds the binding meanwhile.
    if (auto* attached = araTargetAttached.load(); attached != nullptr && ! isListedARATarget (attached))
        releaseARATarget (attached);

    if (getDocumentController() == nullptr || isARABindingSuspended())
        return;

    // Only a clip the host selected replaces the levels: without one, the editor's last choice
    // waits for the next editor while the processor drives its own engine.
    if (araClipSelected == nullptr)
    {
        bindARATarget (nullptr);
        return;
    }

    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        setARATargetSelection (mode, getARATargetForPlaybackRegion (araClipSelected, mode));

    bindARATarget (getARATargetSelection (getARATargetMode()));
}

void LoudnessAudioProcessor::araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip)
{
    releaseARATarget (clip);

    araSelection.forgetClip (clip);
    LoudnessARAAudioProcessor::araPlaybackRegionWillBeDestroyed (clip);
}

void LoudnessAudioProcessor::araDocumentWillBeDestroyed()
{
    bindARATarget (nullptr);
    araSelection.forgetClips();
    LoudnessARAAudioProcessor::araDocumentWillBeDestroyed();
}
