/*
 * Works out, for an optimised engine, the level a block is judged by and the level it should
 * reach. blockTargetLevel takes both statistics from one look-ahead evaluation, reduces each pair
 * to a single value by mode and passes them to applyRangeRules, which hands levels below the
 * source range on to applyLowLevelRule. Nothing is stored here: the ranges, current gain and
 * scratch come from the caller.
 */
#include "engine/LoudnessBlockTarget.h"

#include "engine/LoudnessOptimizationState.h"

#include <algorithm>
#include <cmath>

LoudnessBlockTarget::Ranges LoudnessBlockTarget::Ranges::read (const LoudnessOptimizationState& ranges,
                                                               const LoudnessRangeSettings& rangeSettings, int type,
                                                               int channel) noexcept
{
    Ranges result;
    result.sourceMin = ranges.getSourceRangeMin (type, channel);
    result.sourceMax = ranges.getSourceRangeMax (type, channel);
    result.targetMin = ranges.getRangeMin (type, channel, -1, rangeSettings);
    result.targetMax = ranges.getRangeMax (type, channel, -1, rangeSettings);
    return result;
}

float LoudnessBlockTarget::applyRangeRules (float level, float target, float currentGain, int lowLevelType,
                                            const Ranges& ranges) noexcept
{
    // With a source maximum of -10 and a target maximum of -16, a level of -7 aims at -13.
    if (level > ranges.sourceMax)
        return ranges.targetMax + (level - ranges.sourceMax);

    // Negated so that a NaN level also keeps the target instead of reaching the low-level rule.
    if (! (level < ranges.sourceMin))
        return target;

    return applyLowLevelRule (level, target, currentGain, lowLevelType, ranges);
}

float LoudnessBlockTarget::applyLowLevelRule (float level, float target, float currentGain, int lowLevelType,
                                              const Ranges& ranges) noexcept
{
    switch (lowLevelType)
    {
        case lowLevelBypass: return level;
        case lowLevelGate: return std::min (level, gateLevel);
        // A level of -60 aims at -70, while -80 is already lower and keeps its level.
        case lowLevelHold: return level + currentGain;
        // With a source minimum of -50 and a target minimum of -40, a level of -56 aims at -46:
        // the same gain of 10 as at the minimum itself.
        case lowLevelMakeup: return ranges.targetMin - (ranges.sourceMin - level);
        default: return target;
    }
}

float LoudnessBlockTarget::blockTargetLevel (const LoudnessLookaheadWindow& window, int mode, int count,
                                             int lowLevelType, const Ranges& ranges, float currentGain, float& level,
                                             std::vector<float>& scratch)
{
    const auto r = LoudnessLookaheadStatistics::evaluateLookahead (mode, count, window, scratch);

    auto judged = r.level.first;
    auto target = r.target.first;

    if (mode == LoudnessLookaheadStatistics::peak)
    {
        // Level and target are reduced separately, so they may come from different results: levels
        // -20 and -14 with targets -18 and -19 give -14 and -18.
        judged = std::max (r.level.first, r.level.second);
        target = std::max (r.target.first, r.target.second);
    }
    else if (mode == LoudnessLookaheadStatistics::floor)
    {
        judged = std::min (r.level.first, r.level.second);
        target = std::min (r.target.first, r.target.second);
    }

    // The caller gets the statistic before the range rules, since typeTarget takes the gain as
    // target minus this level.
    level = judged;
    return applyRangeRules (judged, target, currentGain, lowLevelType, ranges);
}

