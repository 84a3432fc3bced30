// The processor's programs: the presets of the preset store, and a preset load on the current
// engine with what it means for a bound ARA target.

#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARATarget.h"
#include "engine/LoudnessPresetStore.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/LoudnessProgramLoader.h"

//==================================================================================================
int LoudnessAudioProcessor::getNumPrograms()
{
    return LoudnessPresetStore::instance().getNumPrograms();
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (*engine).currentIndex;
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    // A program load reads the preset store under its lock, allocates, resets the engine and, for
    // a bound target, waits for the target's task to end: where this may be the host's audio
    // thread it is only noted, and the message thread's check loads the last program noted.
    if (mayBeHostAudioThreadForProgram())
    {
        programPending.store (index, std::memory_order_release);
        return;
    }

    loadProgram (index);
}

void LoudnessAudioProcessor::loadProgram (int index)
{
    // The engine and the bound target its reset lets go of stay while this holds the document's
    // target hold: the host's thread waits for it before the target goes.
    const LoudnessHeldARATarget held (*this);

    // A host's program change loads like any other preset load: the reset-on-load step, the
    // preset's theme hint when visuals load with presets, then the preset, matched again after.
    runPresetLoad (held, [index] (Loudness& loading) { LoudnessProgramLoader::selectProgram (loading, index); });
    if (auto* loaded = held.getEngine())
        loaded->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::loadPendingProgram()
{
    const int index = programPending.exchange (noProgramPending, std::memory_order_acq_rel);
    if (index == noProgramPending)
        return;

    // The host asked for it in its own call: what the load changes reaches the host parameters
    // from the push thread, or as no edit, never as an edit from this thread.
    {
        const juce::ScopedValueSetter<bool> hostsProgram (loadingHostProgram, true);
        loadProgram (index);
    }

    if (! hostPushThread.isRunning())
        runAsNoEdit ([this] { hostPushes.runPending(); });
}

void LoudnessAudioProcessor::runPresetLoad (const LoudnessHeldARATarget& held, const std::function<void (Loudness&)>& load)
{
    // Read once: the member engine and the binding may move on the host's thread while this
    // runs, but the engine held names and its target stay until the caller lets go of held.
    auto* loading = held.getEngine();
    if (loading == nullptr)
        return;
    auto* target = held.get() != nullptr && &held.get()->getLoudness() == loading ? held.get() : nullptr;

    // The load's reset lets go of what the load started on: the host's thread may meanwhile have
    // bound another target, so that the processor's own observer no longer hears this engine.
    struct ResetOfLoad final : LoudnessListener
    {
        ResetOfLoad (LoudnessAudioProcessor& p, Loudness& e, LoudnessARATarget* t, LoudnessAudioFile* f)
            : processor (p), engine (e), target (t), file (f)
        {
            processor.presetLoadThread = std::this_thread::get_id();
            engine.addListener (this);
        }
        ~ResetOfLoad() override
        {
            engine.removeListener (this);
            processor.presetLoadThread = std::thread::id();
        }
        ResetOfLoad (const ResetOfLoad&) = delete;
        ResetOfLoad& operator= (const ResetOfLoad&) = delete;

        void aboutToReset (bool, bool, bool) override
        {
            if (file != nullptr)
                processor.letGoForReset (target, *file);
        }

        LoudnessAudioProcessor& processor;
        Loudness& engine;
        LoudnessARATarget* target;
        LoudnessAudioFile* file;
    };

    takeARATargetReset();
    {
        auto* file = target != nullptr ? &target->getAudioFile() : loading == &defaultEngine ? &defaultAudioFile : held.getAudioFile();
        const ResetOfLoad resetOfLoad (*this, *loading, target, file);
        // A program writes nearly every parameter: the storage work runs once, for the program's
        // values, instead of once for every value the reset and the preset pass through.
        const LoudnessDeferredReactions::Scope batch (true);
        load (*loading);
    }

    // On the audio thread, or beside audio playing in real time, the message thread's check
    // does it.
    if (juce::MessageManager::existsAndIsCurrentThread() || ! (playingInRealtime.load() || preparedForRealtime.load()))
        loading->runDeferredReactions();

    // A reset let go of the target's result; either way the target's stored state moved with
    // the preset, and the host stores it anew.
    if (takeARATargetReset() && target != nullptr)
        closeARATarget (*target);
    markARATargetStateChanged (target);
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    return LoudnessPresetStore::instance().getProgramName (index);
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    LoudnessPresetStore::instance().changeProgramName (index, newName);
}
