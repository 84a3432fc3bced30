/*
 * Fills a timeline with pseudo-random levels and ranks from one fixed-seed generator, drawn in a
 * fixed order of block, type and channel, so adding or moving a draw changes every value after it.
 */
#include "LoudnessTest/LoudnessTestTimelines.h"

#include "engine/LoudnessTimeline.h"

#include <cstdint>

void LoudnessTestTimelines::fillMeasured (LoudnessTimeline& timeline, int blockCount)
{
    std::uint32_t w = 2654435769u;
    const auto step = [&w]
    {
        w = w * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return w >> 8;
    };

    for (int block = 0; block < blockCount; ++block)
        for (const auto type : measurementTypeOrder)
            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
            {
                // The remainder runs from 0 to 4800: 0 gives -60 and 4800 gives -12.
                const auto level = static_cast<float> (step() % 4801) * 0.01f - 60.0f;
                const auto rank = static_cast<float> (step() % 10001) * 0.0001f;
                auto& entry = timeline.blockAt (block, type, channel);
                entry.setMeasurement (LoudnessTimelineEntry::source, level);
                entry.setMeasurement (LoudnessTimelineEntry::normal, rank);
            }
}
