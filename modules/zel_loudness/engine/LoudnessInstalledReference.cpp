/*
 * Reads the installed reference's name, or clears the reference, under the engine's mutexes.
 */
#include "engine/LoudnessInstalledReference.h"

#include "engine/Loudness.h"

juce::String LoudnessInstalledReference::name (Loudness& engine)
{
    // Held until the returned string has been made.
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
    return engine.getReference().referenceName;
}

void LoudnessInstalledReference::clear (Loudness& engine)
{
    {
        // Both locks end with the inner block, before refreshHistory and requestRefresh run.
        const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
        engine.getReference().clear();
    }

    engine.refreshHistory();
    engine.requestRefresh();
}
