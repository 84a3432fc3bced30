// The processor's saved state: the save, the restore, and the host's restore kept while an export
// runs and applied when it ends.

#include "processor/LoudnessAudioProcessor.h"

#include "processor/LoudnessStateTree.h"

#include <mutex>
#include <utility>

//==================================================================================================
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // A save racing a restore or an export's end would read the tree and the engine half changed.
    const std::lock_guard<std::recursive_mutex> lock (stateMutex);

    // A restore kept for the end of an export is the state the host set: it saves that.
    if (! deferredRestore.isEmpty())
    {
        destination = deferredRestore;
        return;
    }

    // The engine stays bound, and a bound target's engine alive, until the save ends.
    const auto binding = shareBinding();
    LoudnessStateTree::write (*this, *this, *engine, abSlots, destination);
}

void LoudnessAudioProcessor::beginExport()
{
    // Not under the render mutex: the export waits for a busy render lock where it can still be
    // cancelled. A restore that holds the mutex now ends before the export's first render call.
    exportsRunning.fetch_add (1);
}

int LoudnessAudioProcessor::endExport()
{
    juce::MemoryBlock pending;
    int kept = 0;
    {
        const std::lock_guard<std::recursive_mutex> saving (stateMutex);
        const std::lock_guard<std::recursive_mutex> lock (renderMutex);
        if (exportsRunning.fetch_sub (1) > 1)
            return 0;

        pending.swapWith (deferredRestore);
        kept = std::exchange (deferredRestores, 0);
    }

    // The host's restore is applied now, outside the wrapper's own restore that keeps it from
    // hearing the values as edits: so it is applied as a restore from a thread of the host's.
    if (! pending.isEmpty())
        runAsNoEdit ([this, &pending] { restoreState (pending.getData(), static_cast<int> (pending.getSize())); });

    return kept;
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool LoudnessAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::recursive_mutex> saving (stateMutex);
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);

    // An export takes the render mutex per render call: a restore between two calls would change
    // the settings mid-file. It is kept (the last one wins) and applied when the export ends.
    if (exportsRunning.load() > 0)
    {
        if (data == nullptr || sizeInBytes <= 0)
            return false;

        deferredRestore.replaceAll (data, static_cast<std::size_t> (sizeInBytes));
        ++deferredRestores;
        return true;
    }

    // The host's thread may rebind meanwhile: the engine stays bound, and a bound target's engine
    // alive, until the restore ends. Taken after the render lock, as a share is never held while
    // waiting for it (a rebinding would wait that long too).
    const auto binding = shareBinding();

    // The host's state is the processor's own: an attached clip keeps its settings, and the host
    // goes on showing them.
    auto& current = *engine;
    auto& restoredEngine = araTargetAttached.load() != nullptr ? defaultEngine : current;
    const bool restored = LoudnessStateTree::restore (*this, *this, restoredEngine, current, abSlots, data, sizeInBytes,
                                                      getSampleRate(),
                                                      [this] { syncHostParametersGuarded (juce::ValueTree()); });

    // Refused data re-applies the tree as it stands: the gain change starts anew either way.
    gainChange.resetAndPublishZero();
    return restored;
}
