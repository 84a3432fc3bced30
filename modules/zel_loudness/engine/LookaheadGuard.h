#pragma once

// The look-ahead slope guard of one stream. While a stream plays with look-ahead, the levels of
// blocks that have not been output yet already sit in its ring timeline; before the block
// processing moves a channel's gain it asks the guard how fast the gain may rise (or how fast it
// must fall) so that, for every block inside the look-ahead, level plus gain stays below the
// ceiling. The answer is the lowest slope found, in dB per sample, kept in getMaximumSlope().
//
// The window maxima come from a sliding maximum whose ring is sized by reset (off the audio
// thread); evaluate allocates nothing and costs O(look-ahead + window) blocks. Not synchronised:
// the stream's mutex guards it.

#include "dsp/MeasurementType.h"
#include "util/SlidingMaximum.h"

#include <cstdint>
#include <limits>

class LoudnessTimeline;

class LookaheadGuard
{
public:
    // Which blocks of a ring timeline the guard looks at: from startBlock (the block being
    // output) on, with block indices wrapped around the ring (ringLength blocks, or the block
    // count when 0), or clamped into the block count. Offsets past lastOffset (the newest block a
    // ring has measured) read that block: what lies beyond it in a ring is from an earlier turn.
    struct TimelineCursor
    {
        const LoudnessTimeline* timeline = nullptr;
        int startBlock = 0;
        bool wrap = false;
        std::int64_t lastOffset = std::numeric_limits<std::int64_t>::max();
        std::int64_t ringLength = 0;
        // The block being output starts inside startBlock rather than at its start, so it
        // reaches into the block after it.
        bool straddling = false;
    };

    // Prepares for a window of n + 1 values: a fresh sliding maximum with room for n + 1 pairs,
    // and a cleared evaluation. Allocates, unless the window is the one it already has: then the
    // sliding maximum is only emptied.
    void reset (int n);

    // Level offset 0, worst margin 0, output margin and maximum slope plus infinity: the start
    // of a new series of evaluations.
    void clearEvaluation() noexcept;

    // Adds the change of the ceiling since the previous one to gain, then lowers the maximum
    // slope to what the blocks within lookaheadLength samples allow, the block j blocks ahead
    // judged by the loudest level from it to windowLength samples later, over a distance of j
    // blocks (at least one). blockSize is the engine block size in samples,
    // sidechain whether levels come from the sidechain ("Normal") value first. True when the
    // gain must fall: a negative slope was found, or, for a peak type, the block at the output
    // already exceeds the ceiling, which also records the worst margin and returns at once.
    bool evaluate (const TimelineCursor& cursor, MeasurementType type, int channel, float& gain,
                   float lookaheadLength, float windowLength, int blockSize, bool sidechain);

    // The level the guard judges block startBlock + offset by: minus infinity without blocks and
    // for a type or channel the timeline does not hold. Never throws.
    static float levelAt (const TimelineCursor& cursor, MeasurementType type, int channel,
                          std::int64_t offset, bool sidechain);

    static bool isPeakType (MeasurementType type) noexcept;

    //==============================================================================================
    float getCeiling() const noexcept { return ceiling; }
    void setCeiling (float newCeiling) noexcept { ceiling = newCeiling; }

    float getPreviousCeiling() const noexcept { return previousCeiling; }
    void setPreviousCeiling (float newCeiling) noexcept { previousCeiling = newCeiling; }

    // The gain already decided for the blocks ahead, added to every window maximum.
    float getLevelOffset() const noexcept { return levelOffset; }
    void setLevelOffset (float offset) noexcept { levelOffset = offset; }

    // Lowest margin of an immediate peak violation; only such a violation writes it.
    float getWorstMargin() const noexcept { return worstMargin; }

    // The margin of the block at the output (the first block ahead) in the last evaluation,
    // plus infinity before one: how far the level offset may rise before that block passes
    // the ceiling.
    float getOutputMargin() const noexcept { return outputMargin; }

    // Evaluations only lower it; the caller starts it where it wants.
    float getMaximumSlope() const noexcept { return maximumSlope; }
    void setMaximumSlope (float slope) noexcept { maximumSlope = slope; }

    std::int64_t getWindow() const noexcept { return window; }
    const SlidingMaximum& getMaxima() const noexcept { return maxima; }

private:
    float previousCeiling = 0.0f;
    float ceiling = 0.0f;
    std::int64_t window = 0;
    // One channel: the guard judges one channel at a time.
    SlidingMaximum maxima;
    float levelOffset = 0.0f;
    float worstMargin = 0.0f;
    float outputMargin = std::numeric_limits<float>::infinity();
    float maximumSlope = std::numeric_limits<float>::infinity();
};
