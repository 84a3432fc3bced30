#include "engine/LoudnessGainStage.h"

#include "dsp/LargestMagnitudes.h"
#include "dsp/LoudnessConversions.h"
#include "engine/GainBallistics.h"
#include "engine/Loudness.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "engine/LoudnessTimeline.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
constexpr float noLevel = -std::numeric_limits<float>::infinity();
constexpr float infinity = std::numeric_limits<float>::infinity();

// How close the vibe check's gain must come to the end of its swing before it turns.
constexpr float vibeArrival = 0.01f;

// A seam between two blocks' gains smaller than this is left as it is.
constexpr float seamToleranceDb = 0.001f;

bool isFinite (float value) noexcept
{
    return std::isfinite (value);
}
} // namespace

//==================================================================================================
// The gain law

float LoudnessGainStage::gainBeforeCompensation (const Settings& settings, bool bypass, bool vibeDown, float level,
                                                 float target) noexcept
{
    if (isVibeActive (settings, bypass))
        return vibeSwing (vibeDown);

    if (! isFinite (level) || ! isFinite (target) || bypass)
        return 0.0f;

    const auto difference = target - level;

    switch (settings.dynamicsType)
    {
        case compressionDownward:
        case expansionDownward:
            return std::max (difference, settings.maxRangeNegative);

        case compressionUpward:
        case expansionUpward:
            return std::min (difference, settings.maxRangePositive);

        default:
            return difference;
    }
}

float LoudnessGainStage::targetGain (const Settings& settings, bool bypass, float gainDb) noexcept
{
    if (bypass)
        return 0.0f;

    if (settings.optimizerCompensationMode != 0 && isFinite (gainDb) && isFinite (settings.compensationDb))
        return gainDb + settings.compensationDb;

    return gainDb;
}

bool LoudnessGainStage::nextVibeHalf (bool vibeDown, float currentDb, float targetDb, float swingDb) noexcept
{
    if (vibeDown)
        return ! (currentDb <= std::max (targetDb, swingDb) + vibeArrival);

    return currentDb >= std::min (targetDb, swingDb) - vibeArrival;
}

//==================================================================================================
// The look-ahead limiter

MeasurementType LoudnessGainStage::limiterType (int limiterMode, MeasurementType loudnessType) noexcept
{
    const auto truePeak = limiterMode == limiterTruePeak;

    if (LoudnessTimeline::isPerChannel (loudnessType))
        return truePeak ? LOUDNESS_TYPE_TRUE_PEAK : LOUDNESS_TYPE_PEAK;

    return truePeak ? LOUDNESS_TYPE_TRUE_PEAK_LINKED : LOUDNESS_TYPE_PEAK_LINKED;
}

void LoudnessGainStage::planLimiter (LookaheadGuard& guard, LookaheadGuard::TimelineCursor cursor, MeasurementType type,
                                     int channel, float currentGainDb, float& targetDb, const Settings& settings)
{
    const auto blocks = cursor.timeline != nullptr ? cursor.timeline->getBlockCount() : 0;

    if (! cursor.wrap)
        cursor.startBlock = blocks > 0 ? std::clamp (cursor.startBlock, 0, blocks - 1) : 0;

    // The guard adds the change from its previous ceiling to the gain: from the threshold to the
    // ceiling, the limiter's make-up. Its level offset is the gain the block starts from.
    guard.setPreviousCeiling (settings.limiterThreshold);
    guard.setCeiling (settings.limiterCeiling);
    guard.setLevelOffset (currentGainDb);

    // No window behind the block: the sliding maximum spans the block ahead and the one before
    // (whose measurement shows the peaks of its last samples). A block that straddles two
    // analysed blocks spans one more.
    const auto window = cursor.straddling ? 2.0f * static_cast<float> (settings.blockSize) : 0.0f;
    guard.evaluate (cursor, type, channel, targetDb, settings.limiterLookaheadSamples, window, settings.blockSize,
                    settings.sidechain);
}

template <typename Sample>
void LoudnessGainStage::joinPreviousBlock (Sample* out, int count, float previousDb, float curveStartDb,
                                          float highestStartDb) noexcept
{
    if (count <= 0 || ! isFinite (curveStartDb))
        return;

    const auto startDb = std::min (previousDb, highestStartDb);
    auto offsetDb = startDb - curveStartDb;

    // Written so that an unknown start (NaN) joins nothing.
    if (! (std::abs (offsetDb) > seamToleranceDb) || ! isFinite (offsetDb))
        return;

    applyGainRampDb (out, out, count, offsetDb, 0.0f, -offsetDb / static_cast<float> (count));
}

template void LoudnessGainStage::joinPreviousBlock (float*, int, float, float, float) noexcept;
template void LoudnessGainStage::joinPreviousBlock (double*, int, float, float, float) noexcept;

//==================================================================================================
// Gain-change dither and holds

void LoudnessGainStage::ditherTarget (DitherState& dither, int channel, std::uint64_t outputBlockCount,
                                      float ditherStrength, float currentDb, float& targetDb) noexcept
{
    const auto step = 0.25f * ditherStrength;

    if (! (step > 0.0f))
        return;

    drawDitherOffset (dither, static_cast<std::intptr_t> (outputBlockCount), channelDitherSeed (channel), step);
    targetDb = quantiseTowards (currentDb, targetDb, step, dither.offset);
}

int LoudnessGainStage::holdInSamples (int units, float samples, float ms, float lookaheadPercent, float lookaheadMs,
                                      float sampleRate) noexcept
{
    auto hold = 0.0f;

    switch (units)
    {
        case holdSamples: hold = samples; break;
        case holdMs: hold = ms * sampleRate / 1000.0f; break;
        case holdLookahead: hold = std::abs (0.01f * lookaheadPercent * lookaheadMs) * sampleRate / 1000.0f; break;
        default: break; // beats: a hold has no beats form
    }

    // Written so that NaN holds nothing; beyond the int range the hold is as good as endless.
    hold = std::ceil (hold);

    if (! (hold > 0.0f))
        return 0;

    return hold < static_cast<float> (std::numeric_limits<int>::max()) ? static_cast<int> (hold)
                                                                        : std::numeric_limits<int>::max();
}

int LoudnessGainStage::attackHoldSamples (const Settings& settings) noexcept
{
    return holdInSamples (settings.attackUnits, settings.attackHold, settings.attackHoldMs,
                          settings.attackHoldLookaheadPercent, settings.lookaheadMs, settings.sampleRate);
}

int LoudnessGainStage::releaseHoldSamples (const Settings& settings) noexcept
{
    return holdInSamples (settings.releaseUnits, settings.releaseHold, settings.releaseHoldMs,
                          settings.releaseHoldLookaheadPercent, settings.lookaheadMs, settings.sampleRate);
}

//==================================================================================================
// Output

template <typename Sample>
void LoudnessGainStage::mixOutput (const Settings& settings, bool bypass, const Sample* dry, Sample* out,
                                   int count) noexcept
{
    if (settings.outputType == outputDelta)
    {
        if (dry != nullptr)
            for (int i = 0; i < count; ++i)
                out[i] -= dry[i];

        return;
    }

    if (settings.outputType != outputNormal || bypass)
        return;

    const auto wet = static_cast<Sample> (settings.dryWetPercent) * Sample (0.01);
    Sample gain;

    if constexpr (std::is_same_v<Sample, float>)
        gain = dbToGainF (false, settings.outputGainDb);
    else
        gain = dbToGain (false, static_cast<double> (settings.outputGainDb));

    if (dry == nullptr)
    {
        for (int i = 0; i < count; ++i)
            out[i] = wet * out[i] * gain;

        return;
    }

    const auto dryShare = Sample (1) - wet;

    for (int i = 0; i < count; ++i)
        out[i] = (wet * out[i] + dryShare * dry[i]) * gain;
}

template <typename Sample>
float LoudnessGainStage::peakDb (const Sample* samples, int count) noexcept
{
    MagnitudeLanes<Sample> lanes;
    gatherLargestMagnitudes (samples, static_cast<std::size_t> (std::max (count, 0)), lanes);
    auto peak = Sample (0);

    for (const auto lane : lanes.values)
        peak = std::max (peak, lane);

    return count > 0 ? gainToDb (false, static_cast<float> (peak)) : noLevel;
}

template void LoudnessGainStage::mixOutput (const Settings&, bool, const float*, float*, int) noexcept;
template void LoudnessGainStage::mixOutput (const Settings&, bool, const double*, double*, int) noexcept;
template float LoudnessGainStage::peakDb (const float*, int) noexcept;
template float LoudnessGainStage::peakDb (const double*, int) noexcept;

//==================================================================================================
// The engine's gain stage

LoudnessGainStage::Settings Loudness::gainStageSettings() const
{
    LoudnessGainStage::Settings s;

    s.blockSize = getBlockSizeSamples();
    s.sampleRate = getSampleRate();

    const auto type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    s.loudnessType = type >= 0 && type < LOUDNESS_TYPE_COUNT ? static_cast<MeasurementType> (type) : LOUDNESS_TYPE_MOMENTARY;
    s.engineChannels = getSrcChannelCount();
    s.sidechain = getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    s.gainChangeSmoothing = getGainChangeSmoothing();

    s.outputType = getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE);
    s.vibeCheck = getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    s.dynamicsType = getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    s.maxRangePositive = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE);
    s.maxRangeNegative = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE);
    s.optimizerCompensationMode = getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE);
    s.compensationDb = optimizerCompensation.getGainDeltaDb();
    s.measuringPreLimiter = optimizerCompensation.isMeasuringPreLimiter();

    s.limiterMode = getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    s.limiterThreshold = getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    // With the threshold link the ceiling is the threshold; the store learns it from the message
    // thread (applyDistributionSettings), the block uses it at once.
    s.limiterCeiling = getFloat (getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK) ? PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD
                                                                           : PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    s.limiterLookaheadSamples = static_cast<float> (getLimiterLookaheadSamples());

    s.ditherStrength = getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    s.ballisticsType = getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE);
    s.rateMode = getInt (PLUGIN_PARAM_INT_RATE_MODE);
    s.attackRate = getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE);
    s.releaseRate = getFloat (PLUGIN_PARAM_FLOAT_RELEASE_RATE);
    s.attackSamples = static_cast<float> (getAttackSamples());
    s.releaseSamples = static_cast<float> (getReleaseSamples());

    s.attackUnits = getInt (PLUGIN_PARAM_INT_ATTACK_UNITS);
    s.attackHold = getFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD);
    s.attackHoldMs = getFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS);
    s.attackHoldLookaheadPercent = getFloat (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT);
    s.releaseUnits = getInt (PLUGIN_PARAM_INT_RELEASE_UNITS);
    s.releaseHold = getFloat (PLUGIN_PARAM_FLOAT_RELEASE_HOLD);
    s.releaseHoldMs = getFloat (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS);
    s.releaseHoldLookaheadPercent = getFloat (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT);
    s.lookaheadMs = getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);

    s.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    s.dryWetPercent = getFloat (PLUGIN_PARAM_FLOAT_DRY_WET);
    s.outputGainDb = getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    return s;
}

void Loudness::prepareGainStage (LoudnessStreamContext& stream, int channels)
{
    reserveGainStage (stream);

    // The limiter readings are the engine's, which the live call writes under the timeline mutex
    // (shared with other streams' calls that leave them alone): a stream prepared by its owner
    // alone must not resize them under a block of another.
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    LoudnessLimiterMeterFeature::ensureIndex (channels - 1);
}

void Loudness::reserveGainStage (LoudnessStreamContext& stream)
{
    // The look-ahead statistics look at |count| + 1 blocks, count being the look-ahead in whole
    // blocks; reserving for the longest look-ahead the parameter takes keeps a later change of
    // it from allocating on the audio thread.
    const auto& range = floatParameterInfo (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    const auto longestMs = std::max ({ std::abs (range.hostMin), std::abs (range.hostMax),
                                       std::abs (getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2)) });
    const auto blocks = std::ceil (static_cast<double> (longestMs) * getSampleRate() / 1000.0
                                   / std::max (1, getBlockSizeSamples()));

    stream.gainStageScratch.reserve (static_cast<std::size_t> (std::min (blocks, 16777216.0)) + 2);
    stream.gainRampMemo.reserve (getBlockSizeSamples());
}

template <typename Sample>
void Loudness::runGainStage (LoudnessStreamContext& stream, const LoudnessGainStage::Settings& settings,
                             const BlockTargetSettings& targetSettings, int segmentBlockIndex, const LookaheadGuard::TimelineCursor& limiterCursor,
                             bool discontinuous, bool bypass, bool live,
                             LoudnessProcessingRows<Sample>& inputRows, LoudnessProcessingRows<Sample>& outputRows,
                             LoudnessBlockHistoryWriter::Block* meteredLater)
{
    using Stage = LoudnessGainStage;

    auto& block = stream.blockState;
    auto& states = stream.channelRecords;
    const auto* detectorMeter = stream.getMeterSet (LoudnessStreamContext::sidechainSlot);
    auto* outputMeter = stream.getMeterSet (LoudnessStreamContext::outputSlot);
    const auto loudnessType = settings.loudnessType;
    const auto blockSize = std::max (0, settings.blockSize);
    const auto stateCount = static_cast<int> (states.size());

    // 1. The targets of every type and channel, from the detector levels of the block being output.
    {
        const auto optimised = targetSettings.optimized;
        const auto jump = (discontinuous && jumpOnDiscontinuity()) || (block.resetPending && jumpOnReset());
        // On an optimised engine the block target applies soft limiting's curve itself.
        const auto softLimitLevels = ! optimised && settings.dynamicsType == Stage::softLimiting;
        const auto softCurve = softLimitLevels ? LoudnessSoftLimitCurve::read (*this) : LoudnessSoftLimitCurve {};

        for (const auto type : measurementTypeOrder)
        {
            const auto channels = LoudnessTimeline::isPerChannel (type) ? settings.engineChannels : 1;
            const auto enabled = detectorMeter != nullptr && detectorMeter->hasLoudnessType (type);

            for (int c = 0; c < channels; ++c)
            {
                auto measured = noLevel;

                if (enabled)
                    if (const auto* ringEntry = stream.ringTimeline.findEntry (block.ringPosition, type, c))
                        measured = ringEntry->values[LoudnessTimelineEntry::source];

                auto level = measured;
                auto target = measured;

                // Only the loudness type's look-ahead target is ever read: every other type's
                // current entry is replaced by its predicted output once the block is through
                // (updateCurrentEntries), and its state's source level is read for no other type.
                // Its target would cost far more than the rest of the block's bookkeeping.
                if (optimised && type == loudnessType)
                {
                    const auto currentGain = c < stateCount ? states[static_cast<std::size_t> (c)].gainDb : 0.0f;
                    target = blockTargetLevel (targetSettings, c, type, segmentBlockIndex, currentGain, level,
                                               stream.gainStageScratch);
                }
                else if (softLimitLevels)
                {
                    target = softCurve.levelFor (level);
                }

                // A current block shaped for other channels keeps nothing; the states still follow.
                LoudnessTimelineEntry unheld;
                auto* entry = block.currentBlock.findEntry (0, type, c);

                LoudnessBlockTarget::applyTypeTarget (LoudnessBlockTarget::typeTarget (level, target, bypass), measured,
                                                      type, type == loudnessType, jump, states, c,
                                                      entry != nullptr ? *entry : unheld, jumpOnReset());
            }
        }

        block.resetPending = false;

        if (live)
            LoudnessLimiterMeterFeature::startBlock();
    }

    // 2. Every output channel.
    const auto outChannels = std::max (0, std::min ({ block.settings.channels, block.settings.outputChannels, stateCount,
                                                      outputRows.getNumRows() }));
    const auto perChannelType = LoudnessTimeline::isPerChannel (loudnessType);
    const auto vibe = Stage::isVibeActive (settings, bypass);
    const auto limiting = ! bypass && settings.limiterMode != Stage::limiterDisabled && ! settings.measuringPreLimiter;
    const auto limitedType = Stage::limiterType (settings.limiterMode, loudnessType);
    const auto softPeakGuard = ! bypass && settings.dynamicsType == Stage::softLimiting
                               && LookaheadGuard::isPeakType (loudnessType);
    const auto softPeakCurve = softPeakGuard ? LoudnessSoftLimitCurve::read (*this) : LoudnessSoftLimitCurve {};
    const auto softPeakLookahead = softPeakGuard ? static_cast<float> (getLookaheadSamples()) : 0.0f;
    auto& peaks = history.getWindowSet();
    auto& kept = stream.historyBacklog;
    auto reportedGain = 0.0f;

    for (int j = 0; j < outChannels; ++j)
    {
        const auto k = perChannelType && settings.engineChannels > 0 ? j % settings.engineChannels : 0;
        // The state of the loudness type's channel; a channel the states do not cover keeps its own.
        auto& typeState = states[static_cast<std::size_t> (k < stateCount ? k : j)];
        auto& state = states[static_cast<std::size_t> (j)];

        auto level = noLevel;
        auto target = noLevel;

        if (const auto* current = block.currentBlock.findEntry (0, loudnessType, k))
        {
            level = current->values[LoudnessTimelineEntry::source];
            target = current->values[LoudnessTimelineEntry::target];
        }

        // The delayed block; a row that holds less reads as silence.
        const Sample* dry = nullptr;

        if (j < inputRows.getNumRows() && inputRows.getUnreadCount (j) >= blockSize)
        {
            const auto& row = inputRows.getRow (j);
            dry = row.samples.data() + row.readOffset;
        }

        auto* out = outputRows.addItem (j, blockSize);

        const auto swing = Stage::vibeSwing (state.vibeDown);
        const auto gainDb = Stage::gainBeforeCompensation (settings, bypass, state.vibeDown, level, target);
        auto targetDb = Stage::targetGain (settings, bypass, gainDb);

        if (live)
            LoudnessLimiterMeterFeature::begin (j, targetDb);

        auto& guard = block.guard;
        guard.clearEvaluation();

        // The block target alone does not hold a peak: the gain falls to it through the attack.
        // The guard, with the threshold for its ceiling, pulls the gain under it at once for the
        // block at the output, whose own reading is the ring's entry at the output position (the
        // stream delays by that one block), and on an optimised engine also starts it falling in
        // time for the analysed blocks ahead within the look-ahead.
        if (softPeakGuard)
        {
            auto soft = settings;
            soft.limiterThreshold = softPeakCurve.threshold;
            soft.limiterCeiling = softPeakCurve.threshold;
            soft.limiterLookaheadSamples = static_cast<float> (blockSize);
            const LookaheadGuard::TimelineCursor outputBlock { &stream.ringTimeline, block.ringPosition, true, 0 };
            Stage::planLimiter (guard, outputBlock, loudnessType, perChannelType ? j : 0, state.gainDb, targetDb, soft);

            if (segmentBlockIndex >= 0)
            {
                soft.limiterLookaheadSamples = softPeakLookahead;
                Stage::planLimiter (guard, limiterCursor, loudnessType, perChannelType ? j : 0, state.gainDb, targetDb,
                                    soft);
            }
        }

        if (limiting)
        {
            if (live)
            {
                LoudnessLimiterMeterFeature::setLimiterActive (true);
                limiterCeilingDb.store (settings.limiterCeiling, std::memory_order_relaxed);
            }

            Stage::planLimiter (guard, limiterCursor, limitedType, perChannelType ? j : 0,
                                state.gainDb, targetDb, settings);
        }
        else if (live)
        {
            limiterCeilingDb.store (noLevel, std::memory_order_relaxed);
        }

        const auto immediateReduction = guard.getWorstMargin();
        auto cur = state.gainDb + immediateReduction;

        if (Stage::isDitheredBallistics (settings.ballisticsType) && ! bypass && isFinite (targetDb) && isFinite (cur))
            Stage::ditherTarget (typeState.dither, k, block.outputBlockCount, settings.ditherStrength, cur, targetDb);

        state.expectedOutputDb = level + gainDb;

        auto attack = settings.attackSamples;
        auto release = settings.releaseSamples;

        if (! settings.vibeCheck)
        {
            const auto x = typeState.sourceLevelByType[static_cast<std::size_t> (loudnessType)];
            const auto m = getSourceRangeMin (loudnessType, j);

            if (settings.lowLevelType == LoudnessBlockTarget::lowLevelBypass)
            {
                if (m > x)
                {
                    attack = infinity;
                    release = infinity;
                }
            }
            else if (settings.lowLevelType == LoudnessBlockTarget::lowLevelGate)
            {
                state.gate.applyReleaseTime (*this, attack, x, m);
                state.gate.applyAttackTime (*this, release, x, m);
            }
        }

        GainBallisticsSettings ballistics;
        ballistics.ballisticsType = settings.ballisticsType;
        ballistics.rateMode = settings.rateMode;
        ballistics.fallingTime = attack;
        ballistics.risingTime = release;
        ballistics.fallingHold = Stage::attackHoldSamples (settings);
        ballistics.risingHold = Stage::releaseHoldSamples (settings);
        ballistics.attackRate = settings.attackRate;
        ballistics.releaseRate = settings.releaseRate;
        ballistics.sampleRate = settings.sampleRate;

        // Without a delayed block the ramp runs over the silence addItem wrote. The channels of a
        // linked type ramp alike, so a single-precision ramp reuses the factors of the channel
        // before it.
        const auto curveStart = cur;
        const auto* curveInput = dry != nullptr ? dry : out;
        const auto now = static_cast<double> (block.samplesProcessed);
        float slope;

        if constexpr (std::is_same_v<Sample, float>)
            slope = applyGainCurve (state.ballistics, curveInput, out, blockSize, cur, targetDb, guard.getMaximumSlope(),
                                    now, ballistics, &stream.gainRampMemo);
        else
            slope = applyGainCurve (state.ballistics, curveInput, out, blockSize, cur, targetDb, guard.getMaximumSlope(),
                                    now, ballistics);

        // A curve that moved at once (a slope that is not finite) holds its new gain over the block.
        if (limiting)
            Stage::joinPreviousBlock (out, blockSize, state.outputGainDb, isFinite (slope) ? curveStart : cur,
                                      state.gainDb + guard.getOutputMargin());

        const auto reached = isFinite (cur);

        if (live)
        {
            gainSlope.store (slope, std::memory_order_relaxed);

            // A change that is not finite would stay in the smoothed value for good.
            const auto change = (targetDb - cur) * 0.5f;

            if (isFinite (change))
            {
                const auto a = settings.gainChangeSmoothing;
                breathLevel.store (change * a + (1.0f - a) * breathLevel.load (std::memory_order_relaxed),
                                          std::memory_order_relaxed);
            }

            const auto reading = LoudnessLimiterMeterFeature::update (j, immediateReduction, targetDb, cur);
            LoudnessLimiterMeterFeature::endChannel (j, reading, cur);
            setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, true, nullptr, reached ? cur : 0.0f);
        }

        reportedGain = reached ? cur : 0.0f;

        Stage::mixOutput (settings, bypass, dry, out, blockSize);

        // A call that found the history read keeps the peak for its next call.
        if (live && kept.isKeeping())
            kept.pushWindowPeak (j, Stage::peakDb (out, blockSize));
        else if (live && j < peaks.getNumChannels())
            peaks.push (j, Stage::peakDb (out, blockSize));

        if (outputMeter != nullptr)
        {
            if (meteredLater != nullptr)
                meteredLater->keepOutput (j, out, blockSize);
            else if constexpr (std::is_same_v<Sample, float>)
                outputMeter->process (j, out, blockSize);
            else
                outputMeter->processDouble (j, out, blockSize);
        }

        state.gainDb = cur;
        state.outputGainDb = cur;

        if (vibe && reached)
            state.vibeDown = Stage::nextVibeHalf (state.vibeDown, cur, targetDb, swing);
    }

    // 3. What the block publishes.
    if (live)
    {
        LoudnessLimiterMeterFeature::publishBlock();
        lastGainDb.store (reportedGain, std::memory_order_relaxed);

        if (vibe && outChannels > 0)
            vibeCheckPhase.store (Stage::vibeSwing (states[static_cast<std::size_t> (outChannels - 1)].vibeDown),
                                  std::memory_order_relaxed);

        if (outChannels == 0)
            setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, true, nullptr, 0.0f);
    }
}

template void Loudness::runGainStage (LoudnessStreamContext&, const LoudnessGainStage::Settings&,
                                      const BlockTargetSettings&, int,
                                      const LookaheadGuard::TimelineCursor&, bool, bool, bool,
                                      LoudnessProcessingRows<float>&, LoudnessProcessingRows<float>&,
                                      LoudnessBlockHistoryWriter::Block*);
template void Loudness::runGainStage (LoudnessStreamContext&, const LoudnessGainStage::Settings&,
                                      const BlockTargetSettings&, int,
                                      const LookaheadGuard::TimelineCursor&, bool, bool, bool,
                                      LoudnessProcessingRows<double>&, LoudnessProcessingRows<double>&,
                                      LoudnessBlockHistoryWriter::Block*);
