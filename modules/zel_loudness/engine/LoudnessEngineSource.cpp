#include "engine/LoudnessEngineSource.h"

#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <mutex>

void LoudnessEngineSource::apply (Loudness& destination, const Loudness* source, bool parametersOnly)
{
    // The source is only read; its timeline lock keeps a running job from changing its records
    // under the copy.
    auto* from = const_cast<Loudness*> (source);
    // A parameters-only copy is another instance's editor publishing its settings: the loudness
    // type the destination was analysed for and the distribution that analysis found stay.
    const auto analysedType = destination.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const auto analysedLoudness = destination.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    const auto analysedRange = destination.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
    destination.copyFrom (source, parametersOnly);
    if (parametersOnly && source != nullptr)
    {
        destination.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, analysedType, true);
        destination.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, true, nullptr, analysedLoudness);
        destination.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, true, nullptr, analysedRange);
    }

    if (from == nullptr)
    {
        const std::lock_guard<std::shared_mutex> lock (destination.getTimelineMutex());
        destination.getReference().referenceName = {};
        destination.getReference().referencePath = {};
    }
    else if (from != &destination)
    {
        const std::scoped_lock locks (destination.getTimelineMutex(), from->getTimelineMutex());
        destination.getReference().referenceName = from->getReference().referenceName;
        destination.getReference().referencePath = from->getReference().referencePath;
    }

    if (parametersOnly)
        return;

    if (from != nullptr && from != &destination)
    {
        destination.setChannelSet (from->getChannelSet());

        {
            // Blocks read the reference under either lock, as its install writes it under both.
            const std::scoped_lock locks (destination.getTimelineMutex(), destination.getHistogramMutex(),
                                          from->getTimelineMutex(), from->getHistogramMutex());
            destination.getResults() = from->getResults();
            destination.getReference() = from->getReference();
        }

        // Taken from the source, so that the copy itself tells nobody; the listeners hear the
        // one analysisChanged below.
        destination.setPlaybackState (from->getPlaybackState(), source);
        destination.setOptimizationState (from->getOptimizationState(), source);
    }

    destination.notifyAnalysisChanged();
}
