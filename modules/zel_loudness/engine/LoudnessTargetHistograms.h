#pragma once

// Builds the target histograms (value index 2) of a histogram set from its measured ones
// (index 0): the distribution of levels the optimisation aims at, in the same bins. For every
// type and channel the measured entries of the source range are spread over the target range
// as the target distribution says (the distribution model's density for the uniform and normal
// types, a cumulative stretch of the source histogram or of the reference recording's
// distribution otherwise, rounded so that the target range holds exactly as many entries as
// the source range). Above the target range the measured bins above the source range follow,
// shifted with its top; below it, "Low-Level Makeup" shifts the measured bins below the source
// range with its bottom, and the other low-level types leave no entries.
//
// Built per use from the engine's settings, under the lock that guards the histograms and the
// range rows' mutex, as the rows it reads are written on another thread. A rebuild writes every
// bin of a target histogram, so its total is the total it was built with.

#include "engine/LoudnessRangeSettings.h"

#include "dsp/MeasurementType.h"

class LoudnessDistribution;
class LoudnessHistograms;
class LoudnessOptimizationState;
class LoudnessResults;

class LoudnessTargetHistograms
{
public:
    // Below this width a range counts as a single level.
    static constexpr float flatWidth = 0.000001f;

    struct Settings
    {
        // The target range settings, the distribution type and the loudness type.
        LoudnessRangeSettings ranges;
        int lowLevelType = 0; // lowLevelTypeV3
        // The installed reference distribution, if any.
        const LoudnessResults* reference = nullptr;
    };

    // rangeCaches supplies the source and target ranges of every type and channel.
    LoudnessTargetHistograms (LoudnessHistograms& histogramSet, const LoudnessOptimizationState& rangeCaches,
                              LoudnessDistribution& distributionModel, const Settings& buildSettings) noexcept;

    // Rebuilds the target histogram of (channel, type); a linked type's is channel 0's.
    void updateTypeTarget (int channel, MeasurementType type);

    // Rebuilds every channel's target histogram of the type (LOUDNESS_TYPE_AUTO: of every type)
    // whose measured histogram is enabled.
    void updateTypeLevels (int typeOrAll);

    // The same for one channel (-1: every channel); a linked type has one for all channels.
    void updateTypeLevelsForChannel (int channel, int typeOrAll);

    // updateTypeLevels of every type, after which only the output histograms (index 3) record
    // and are reset: the analysed histograms are complete.
    void updateAllTypeLevels();

private:
    int binOf (float level) const noexcept;

    LoudnessHistograms& histograms;
    const LoudnessOptimizationState& rangeCaches;
    LoudnessDistribution& model;
    Settings settings;
};
