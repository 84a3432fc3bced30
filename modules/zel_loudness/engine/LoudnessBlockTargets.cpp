// What a block's gain is planned from: block counts at the engine's block size, the look-ahead's
// statistics and the targets of analysed blocks.

#include "engine/Loudness.h"

#include "engine/LoudnessBlockCounts.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>

//==================================================================================================
// Block counts and look-ahead

std::int32_t Loudness::samplesToBlocks (std::int64_t samples) const
{
    return LoudnessBlockCounts::samplesToBlocks (samples, getBlockSizeSamples());
}

std::int32_t Loudness::budgetBlocks() const
{
    // Both budgets and the block size are read at the time of the call, so the count follows a
    // change of any of the three.
    return LoudnessBlockCounts::budgetBlocks (getLookaheadBudgetSamples(), getAttackBudgetSamples(), getBlockSizeSamples());
}

std::int32_t Loudness::analysisChunkSamples (float seconds, float* unrounded) const
{
    return LoudnessBlockCounts::analysisChunkSamples (getSampleRate(), seconds, getBlockSizeSamples(), unrounded);
}

bool Loudness::evaluateGuard (LookaheadGuard& guard, const LookaheadGuard::TimelineCursor& cursor, MeasurementType type,
                              int channel, float& gain, float lookaheadLength, float windowLength) const
{
    // The guard is handed the block size and the sidechain switch with each evaluation, so it
    // works from the values in force at that moment. The gain goes in by reference.
    return guard.evaluate (cursor, type, channel, gain, lookaheadLength, windowLength, getBlockSizeSamples(),
                           getBool (PLUGIN_PARAM_BOOL_SIDECHAIN));
}

//==================================================================================================
// Block targets

LoudnessTargetLevel Loudness::targetMapping()
{
    // Reads the parameters afresh on each call, so a caller that maps many levels under unchanged
    // settings should keep the returned mapping rather than ask again per level.
    return { distribution, LoudnessTargetLevel::Settings::read (*this, rangeSettings (false), &reference) };
}

LoudnessTargetLevel Loudness::targetMapping (MeasurementType type)
{
    // Works on a copy of the ranges and replaces only the type, so the mapping is read for the
    // requested type while the other range values stay as rangeSettings gives them.
    auto ranges = rangeSettings (false);
    ranges.loudnessType = type;
    return { distribution, LoudnessTargetLevel::Settings::read (*this, ranges, &reference) };
}

float Loudness::targetLevelFor (float level, float position)
{
    return targetMapping().targetLevelFor (level, position);
}

LoudnessLookaheadStatistics::Result Loudness::lookaheadStatistic (int mode, int count,
                                                                  const LoudnessLookaheadWindow& window,
                                                                  std::vector<float>& scratch) const
{
    return LoudnessLookaheadStatistics::lookaheadStatistic (mode, count, window, scratch);
}

LoudnessLookaheadStatistics::Result Loudness::lookaheadTargetStatistic (int mode, int count,
                                                                        const LoudnessLookaheadWindow& window,
                                                                        std::vector<float>& scratch) const
{
    return LoudnessLookaheadStatistics::lookaheadTargetStatistic (mode, count, window, scratch);
}

LoudnessLookaheadStatistics::Results Loudness::evaluateLookahead (const LoudnessLookaheadWindow& window, int count,
                                                                  std::vector<float>& scratch) const
{
    // Takes the mode from the parameters, unlike the two statistics above, whose callers pass it
    // in.
    return LoudnessLookaheadStatistics::evaluateLookahead (getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2), count, window,
                                                           scratch);
}

int Loudness::lookaheadBlockCount() const
{
    // Integer division drops a part block: 1000 look-ahead samples at 480 samples per block count
    // as 2 blocks. The lower bound of 1 keeps a block size of 0 from dividing by zero.
    return getLookaheadSamples() / std::max (1, getBlockSizeSamples());
}

float Loudness::blockTargetLevel (int channel, MeasurementType type, int segmentBlockIndex, float currentGain,
                                  float& level, std::vector<float>& scratch)
{
    // Collects all settings again for this one target. Code that needs targets for several types,
    // channels or blocks should call blockTargetSettings once and use the overload that takes the
    // result.
    return blockTargetLevel (blockTargetSettings(), channel, type, segmentBlockIndex, currentGain, level, scratch);
}

Loudness::BlockTargetSettings Loudness::blockTargetSettings() const
{
    BlockTargetSettings settings;
    settings.ranges = rangeSettings (false);
    // Uses the ranges stored on the line before, so the two assignments must keep their order;
    // otherwise the mapping would be read against default ranges.
    settings.mapping = LoudnessTargetLevel::Settings::read (*this, settings.ranges, &reference);
    settings.lookaheadMode = getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2);
    settings.lookaheadBlocks = lookaheadBlockCount();
    settings.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    settings.optimized = isOptimized();
    settings.softLimiting = getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE) == LoudnessGainStage::softLimiting;

    // Without soft limiting the curve keeps its default state. That is enough because
    // blockTargetLevel looks at the curve only behind the same flag.
    if (settings.softLimiting)
        settings.softCurve = LoudnessSoftLimitCurve::read (*this);

    return settings;
}

void Loudness::cacheRanges (BlockTargetSettings& settings, int channels) const noexcept
{
    // A negative channel count caches nothing, and a count above cachedRangeRows stops there: with
    // 12 channels, rows 0 to 7 are cached and channels 8 to 11 are read on demand. The rows are
    // copies made from settings.ranges, so they must be cached again after those ranges change.
    settings.rangeRows = std::clamp (channels, 0, BlockTargetSettings::cachedRangeRows);

    for (const auto type : measurementTypeOrder)
        for (int c = 0; c < settings.rangeRows; ++c)
            settings.rowRanges[static_cast<std::size_t> (type)][static_cast<std::size_t> (c)]
                = LoudnessBlockTarget::Ranges::read (*this, settings.ranges, type, c);
}

float Loudness::blockTargetLevel (const BlockTargetSettings& settings, int channel, MeasurementType type,
                                  int segmentBlockIndex, float currentGain, float& level, std::vector<float>& scratch)
{
    // The window below may point at this local mapping and does point at the engine's timeline, so
    // neither the window nor anything that keeps its pointers may outlive this call.
    const LoudnessTargetLevel mapping (distribution, settings.mapping);

    LoudnessLookaheadWindow window;
    window.timeline = &timeline;
    window.first = segmentBlockIndex;
    window.type = type;
    window.channel = channel;
    window.valueIndex = LoudnessTimelineEntry::source;
    // A null pointer tells the look-ahead that there are no mapped targets to work with, which is
    // the case while the engine is not optimised.
    window.targets = settings.optimized ? &mapping : nullptr;

    // Both indices are checked from below as well, since they are cast to unsigned before the
    // array access. With rangeRows 2, channel 1 takes its cached row and channel 2 is read
    // directly; both paths use the same read function and the same settings.
    const auto cached = channel >= 0 && channel < settings.rangeRows && type >= 0 && type < LOUDNESS_TYPE_COUNT;
    const auto ranges = cached ? settings.rowRanges[static_cast<std::size_t> (type)][static_cast<std::size_t> (channel)]
                               : LoudnessBlockTarget::Ranges::read (*this, settings.ranges, type, channel);
    // This call has to run even when soft limiting discards its result: level is passed by
    // reference, and the curve below is evaluated at whatever the call leaves in it.
    const auto target = LoudnessBlockTarget::blockTargetLevel (window, settings.lookaheadMode, settings.lookaheadBlocks,
                                                               settings.lowLevelType, ranges, currentGain, level, scratch);

    // Soft limiting aims at its own curve rather than at the mapped distribution.
    if (settings.softLimiting)
        return settings.softCurve.levelFor (level);

    return target;
}
