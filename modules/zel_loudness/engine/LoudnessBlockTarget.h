#pragma once

// What the gain stage needs per engine block, measurement type and channel: the level the block
// is judged by and the level it should have. Before the engine is optimised both are the
// measured level, so the gain stays where it is. Once it is optimised the level is the
// look-ahead statistic of the coming analysed blocks and the target that statistic of their
// mapped targets, with fixed rules outside the source range: above it the block keeps its
// distance from the target maximum, below it lowLevelTypeV3 decides.
//
// The per-type update then turns level and target into a gain and lets it jump, rather than
// ramp, at a discontinuity, after a reset and at the first valid block of a channel; for a
// linked type every channel jumps together. The update works on any channel-state record with
// the fields notReady, gainDb, levelByType and sourceLevelByType. A block's update is: on an
// optimised engine the target from blockTargetLevel (with the channel's current gain), which
// also gives the look-ahead level, else the measured level for both; then typeTarget and
// applyTypeTarget.
//
// Audio-thread code: nothing here allocates (given the scratch capacity the look-ahead
// statistics ask for), locks or throws.

#include "engine/LoudnessLookaheadStatistics.h"
#include "engine/LoudnessTimeline.h"
#include "engine/LoudnessTimelineEntry.h"

#include <cmath>
#include <limits>
#include <vector>

class LoudnessOptimizationState;
struct LoudnessRangeSettings;

class LoudnessBlockTarget
{
public:
    // The choices of lowLevelTypeV3: what a block below the source range aims at.
    enum LowLevelType
    {
        lowLevelMakeup = 0, // "Low-Level Makeup": as far below the target minimum as below the source minimum
        lowLevelHold = 1,   // "Low-Level Hold": its level plus the channel's current gain
        lowLevelBypass = 2, // "Low-Level Bypass": its own level
        lowLevelGate = 3,   // "Low-Level Gate": its own level, at most the gate level
    };

    static constexpr float gateLevel = -70.0f;

    // Source and target range of one type and channel.
    struct Ranges
    {
        float sourceMin = -70.0f;
        float sourceMax = 0.0f;
        float targetMin = -70.0f;
        float targetMax = 0.0f;

        // As the engine's range caches give them: the target range by distributionRangeType;
        // channel -1 takes the extremes over every channel.
        static Ranges read (const LoudnessOptimizationState& ranges, const LoudnessRangeSettings& rangeSettings,
                            int type, int channel) noexcept;
    };

    // The target of a block whose (look-ahead) level is level, its target statistic being
    // target: above the source range the target maximum plus the excess, below it by
    // lowLevelType (other values keep target), inside it target.
    static float applyRangeRules (float level, float target, float currentGain, int lowLevelType,
                                  const Ranges& ranges) noexcept;

    // The low-level part of the range rules, for a level below the source range.
    static float applyLowLevelRule (float level, float target, float currentGain, int lowLevelType,
                                    const Ranges& ranges) noexcept;

    // The target of the block the window starts at, on an optimised engine: both look-ahead
    // statistics of mode over count blocks (with Peak the larger, with Floor the smaller of their
    // two results, otherwise the first), then the range rules. level receives the level
    // statistic.
    static float blockTargetLevel (const LoudnessLookaheadWindow& window, int mode, int count, int lowLevelType,
                                   const Ranges& ranges, float currentGain, float& level, std::vector<float>& scratch);

    // Level and target of a block as the gain stage takes them.
    struct TypeTarget
    {
        float level;  // the look-ahead level, or the measured one before optimisation
        float target;
        float gain;   // target - level; 0 when bypassed
        bool valid;   // level and target are finite
    };

    // Inline: the gain stage takes one for every type and channel of each block.
    static TypeTarget typeTarget (float level, float target, bool bypass) noexcept
    {
        return { level, target, bypass ? 0.0f : target - level, std::isfinite (level) && std::isfinite (target) };
    }

    // Records the type target of channel's state: measured is the block's detector level, jump
    // whether the block is discontinuous or a reset is pending. Only for the engine's loudness
    // type is the gain touched: at a jump it becomes the target gain (0 and not ready when there
    // is none), otherwise only a state that is not ready takes a valid target gain, unless
    // firstTargetJumps is off (an engine whose jumps are off): then the state only becomes ready
    // and its gain moves from where it is through the ballistics. The current entry receives
    // (level, -inf, target, -inf). A channel outside states touches no state.
    template <typename ChannelState>
    static void applyTypeTarget (const TypeTarget& t, float measured, MeasurementType type, bool isLoudnessType,
                                 bool jump, std::vector<ChannelState>& states, int channel,
                                 LoudnessTimelineEntry& entry, bool firstTargetJumps = true) noexcept
    {
        constexpr auto noLevel = -std::numeric_limits<float>::infinity();
        entry.values = { { t.level, noLevel, t.target, noLevel } };

        if (channel < 0 || channel >= static_cast<int> (states.size()))
            return;

        auto& state = states[static_cast<std::size_t> (channel)];
        const auto linked = ! LoudnessTimeline::isPerChannel (type);

        // A linked type moves every channel's gain together.
        const auto each = [&] (auto&& change)
        {
            if (linked)
                for (auto& s : states)
                    change (s);
            else
                change (state);
        };

        if (isLoudnessType)
        {
            if (jump && t.valid)
            {
                // The other channels of a linked type stay not ready unless this one was.
                const auto wasNotReady = state.notReady;
                each ([&] (ChannelState& s)
                      {
                          s.gainDb = t.gain;
                          if (wasNotReady)
                              s.notReady = false;
                      });
                state.notReady = false;
            }
            else if (jump)
            {
                each ([] (ChannelState& s)
                      {
                          s.gainDb = 0.0f;
                          s.notReady = true;
                      });
            }
            else if (state.notReady && t.valid)
            {
                each ([&] (ChannelState& s)
                      {
                          if (firstTargetJumps)
                              s.gainDb = t.gain;

                          s.notReady = false;
                      });
            }
        }

        const auto index = static_cast<std::size_t> (type);
        state.levelByType[index] = measured;
        state.sourceLevelByType[index] = t.level;
    }
};
