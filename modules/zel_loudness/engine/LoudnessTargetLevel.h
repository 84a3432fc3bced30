#pragma once

// Carries a block of the engine's loudness type from the source range into the target range:
// the level the block should have, given its measured level and its position in the source
// distribution (0 for the quietest analysed block, 1 for the loudest). The uniform and normal
// distributions place the position through the distribution model, the reference distribution
// through the reference recording's percentiles (evenly while none is loaded for the type), and
// the source distribution stretches the source range linearly onto the target range.
//
// A mapping is built per use from the engine's settings and evaluated on the audio thread: it
// allocates nothing, takes no lock and never throws. A level or position that has no target
// gives minus infinity, the engine's "no level".

#include "dsp/MeasurementType.h"
#include "engine/LoudnessDistributionType.h"

class LoudnessDistribution;
class LoudnessOptimizationState;
class LoudnessResults;
class LoudnessTimelineEntry;
struct LoudnessRangeSettings;

class LoudnessTargetLevel
{
public:
    // Below this width a range counts as a single level.
    static constexpr float flatWidth = 0.000001f;

    struct Settings
    {
        int distributionType = LOUDNESS_DISTRIBUTION_NORMAL;
        int loudnessType = LOUDNESS_TYPE_MOMENTARY;

        // Target and source range of the loudness type over all channels.
        float targetMin = -70.0f;
        float targetMax = 0.0f;
        float sourceMin = -70.0f;
        float sourceMax = 0.0f;

        // The installed reference distribution, if any.
        const LoudnessResults* reference = nullptr;

        // The loudness type's ranges as the engine's range caches and settings give them: the
        // target range by distributionRangeType, the source range over every channel.
        static Settings read (const LoudnessOptimizationState& ranges, const LoudnessRangeSettings& rangeSettings,
                              const LoudnessResults* reference) noexcept;
    };

    LoudnessTargetLevel (LoudnessDistribution& distributionModel, const Settings& mappingSettings) noexcept;

    // The target of a block of level at distribution position.
    float targetLevelFor (float level, float position) const;

    // targetLevelFor of the entry's level (value 0) and position (value 1); minus infinity when
    // the position is not finite.
    float targetOf (const LoudnessTimelineEntry& entry) const;

    const Settings& getSettings() const noexcept { return settings; }

private:
    LoudnessDistribution& model;
    Settings settings;
};
