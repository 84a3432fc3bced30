// The processor's programs: the presets of the preset store, and a preset load on the current
// engine with what it means for a bound ARA target.

#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARATarget.h"
#include "engine/LoudnessPresetStore.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/LoudnessProgramLoader.h"

#include <optional>
#include <shared_mutex>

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
    // On the audio thread the engine and the bound target stay only while this holds a share of
    // the binding and the document's target hold, which it only tries: the host's thread waits
    // for both before the target goes.
    std::shared_lock<std::shared_mutex> binding (bindingLock, std::defer_lock);
    std::optional<LoudnessHeldARATarget> held;
    if (mayBeHostAudioThread())
    {
        if (binding.try_lock())
            held.emplace (*this, std::try_to_lock);
        if (! held.has_value() || ! held->isHeld())
        {
            hostChangesPassedByRebinding.fetch_add (1, std::memory_order_relaxed);
            return;
        }
    }

    // A host's program change loads like any other preset load: the reset-on-load step, the
    // preset's theme hint when visuals load with presets, then the preset, matched again after.
    runPresetLoad ([this, index] { LoudnessProgramLoader::selectProgram (*engine, index); });
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::runPresetLoad (const std::function<void()>& load)
{
    takeARATargetReset();
    {
        // A program writes nearly every parameter: the storage work runs once, for the program's
        // values, instead of once for every value the reset and the preset pass through.
        const LoudnessDeferredReactions::Scope batch (true);
        load();
    }

    // On the audio thread, or beside audio playing in real time, the message thread's check
    // does it.
    if (juce::MessageManager::existsAndIsCurrentThread() || ! (playingInRealtime.load() || preparedForRealtime.load()))
        engine->runDeferredReactions();

    // A reset let go of the bound target's result; either way the target's stored state moved
    // with the preset, and the host stores it anew.
    if (takeARATargetReset())
        closeBoundARATarget();
    if (auto* attached = araTargetAttached.load(); attached != nullptr && engine == &attached->getLoudness())
        markARATargetStateChanged (attached);
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    return LoudnessPresetStore::instance().getProgramName (index);
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    LoudnessPresetStore::instance().changeProgramName (index, newName);
}
