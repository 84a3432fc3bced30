// The engine's companions for the self-tests and for debugging: means over a timeline's blocks
// per measurement type and channel, and a text dump of the loudness type's timeline.
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <array>
#include <cmath>

void Loudness::collectTypeStatistics (const LoudnessTimeline& from, TypeMeans& source, TypeMeans& target,
                                      TypeMeans& output)
{
    collectMeans (from, true, source, target, output);
}

void Loudness::collectTypeStatisticsSingle (const LoudnessTimeline& from, TypeMeans& source, TypeMeans& target,
                                            TypeMeans& output)
{
    collectMeans (from, false, source, target, output);
}

void Loudness::collectMeans (const LoudnessTimeline& from, bool countNaN, TypeMeans& source, TypeMeans& target,
                             TypeMeans& output)
{
    const auto blocks = from.getBlockCount();
    const auto derived = getOptimizationState() > OPTIMIZATION_STATE_OPTIMIZING;
    const auto counted = [countNaN] (float value) { return countNaN ? ! std::isinf (value) : std::isfinite (value); };

    for (const auto type : measurementTypeOrder)
    {
        // An optimised block's target is where the distribution places its level, before the
        // low-level handling and the look-ahead of the block processing.
        const auto mapping = targetMapping (type);
        const auto channels = from.getChannelCount (type);

        for (int channel = 0; channel < channels; ++channel)
        {
            // Sums of the counted values and their counts: source, target, output.
            std::array<double, 3> sums {};
            std::array<int, 3> counts {};
            const auto add = [&] (std::size_t slot, float value)
            {
                if (! counted (value))
                    return;

                sums[slot] += value;
                ++counts[slot];
            };

            for (int block = 0; block < blocks; ++block)
            {
                const auto& entry = from.entryAt (block, type, channel);
                add (0, entry.values[LoudnessTimelineEntry::source]);
                add (2, entry.values[LoudnessTimelineEntry::output]);

                if (! derived)
                    add (1, entry.values[LoudnessTimelineEntry::target]);
                else if (! std::isinf (entry.values[LoudnessTimelineEntry::normal]))
                    add (1, mapping.targetOf (entry));
            }

            const auto mean = [&] (std::size_t slot)
            {
                return counts[slot] == 0 ? -INFINITY : static_cast<float> (sums[slot] / counts[slot]);
            };

            source[type][channel] = mean (0);
            target[type][channel] = mean (1);
            output[type][channel] = mean (2);
        }
    }
}

bool Loudness::dumpTimelineCsv (const juce::String& stem)
{
    const juce::File file (stem + ".csv");
    const auto type = static_cast<MeasurementType> (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));

    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    const auto mapping = targetMapping();
    return timeline.writeCsv (file, type, &mapping);
}
