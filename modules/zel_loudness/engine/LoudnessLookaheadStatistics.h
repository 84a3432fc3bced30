#pragma once

// The look-ahead statistics of lookaheadModeV2: what a block is judged by once the engine is
// optimised, computed over a window of the analysed blocks ahead of it (or behind it, for a
// negative count). A window of count spans |count| + 1 blocks, block i at offset i × sign(count);
// values that are not finite are skipped, and a window without a finite value gives minus
// infinity. The same statistic runs over the blocks' levels and over their targets.
//
// Every statistic gives two results; they differ only for Pctile, whose first result is the
// mean of the 80th to 95th percentile ranks and whose second the mean of the 5th to 20th.
//
// Runs on the audio thread: nothing allocates as long as scratch holds |count| + 1 values of
// capacity, and nothing throws.

#include "engine/LoudnessLookaheadWindow.h"

#include <vector>

class LoudnessLookaheadStatistics
{
public:
    enum Mode
    {
        off = 0,             // "Look-ahead: OFF" (and any other value): the first block
        offset = 1,          // "Look-ahead: Offset": the block at offset count
        average = 2,         // "Look-ahead: Avg"
        peak = 3,            // "Look-ahead: Peak"
        floor = 4,           // "Look-ahead: Floor"
        percentile = 5,      // "Look-ahead: Pctile"
        trimmedMean = 6,     // "Look-ahead: TrMean": 10 % trimmed at each end
        weightedAverage = 7, // "Look-ahead: WtdAvg": the nearer blocks weigh less
        trend = 8,           // "Look-ahead: Trend": the least-squares line's value at count
    };

    struct Result
    {
        float first;
        float second;
    };

    // The level statistic and the target statistic of one window.
    struct Results
    {
        Result level;
        Result target;
    };

    // The statistic of mode over the window's values, and over its targets.
    static Result lookaheadStatistic (int mode, int count, const LoudnessLookaheadWindow& window,
                                      std::vector<float>& scratch);
    static Result lookaheadTargetStatistic (int mode, int count, const LoudnessLookaheadWindow& window,
                                            std::vector<float>& scratch);

    // Both statistics of mode over the window of count blocks.
    static Results evaluateLookahead (int mode, int count, const LoudnessLookaheadWindow& window,
                                      std::vector<float>& scratch);

private:
    static Result statistic (int mode, int count, const LoudnessLookaheadWindow& window, std::vector<float>& scratch,
                             bool targets);
};
