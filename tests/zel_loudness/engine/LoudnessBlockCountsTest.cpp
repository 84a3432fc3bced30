#include "engine/LoudnessBlockCounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST (LoudnessBlockCounts, SamplesToBlocksRoundsToTheNearestBlock)
{
    const struct Case
    {
        std::int64_t samples;
        int blockSize;
        std::int32_t blocks;
    } cases[] = {
        { 767, 512, 1 },
        { 768, 512, 2 }, // a half rounds up
        { 255, 512, 0 },
        { 256, 512, 1 },
        { 0, 512, 0 },
        { -1, 512, 0 }, // no position
        { -1, 32, 0 },
        { -48, 32, -2 }, // a negative half rounds away from zero
        { 48000, 64, 750 },
        { std::int64_t { 1 } << 40, 32, std::numeric_limits<std::int32_t>::max() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessBlockCounts::samplesToBlocks (c.samples, c.blockSize), c.blocks)
            << c.samples << " samples in blocks of " << c.blockSize;
}

// The block a sample lies in: a block start and the sample before it fall into neighbours, for
// odd block sizes and negative positions too.
TEST (LoudnessBlockCounts, BlockContainingRoundsDown)
{
    const struct Case
    {
        std::int64_t sample;
        int blockSize;
        std::int32_t block;
    } cases[] = {
        { 0, 33, 0 },
        { 32, 33, 0 },
        { 33, 33, 1 },
        { 3154, 33, 95 }, // past the middle of its block: the nearest block would be 96
        { 767, 512, 1 },
        { -1, 32, -1 },
        { -32, 32, -1 },
        { -33, 32, -2 },
        { std::int64_t { 5600000 } * 48 + 47, 48, 5600000 },
        { std::int64_t { 1 } << 40, 32, std::numeric_limits<std::int32_t>::max() },
        { -(std::int64_t { 1 } << 40), 32, std::numeric_limits<std::int32_t>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessBlockCounts::blockContaining (c.sample, c.blockSize), c.block)
            << "sample " << c.sample << " in blocks of " << c.blockSize;
}

// Long recordings: every block start, and the samples either side of each half block, map to
// their own block exactly at 1 h, 2 h and 24 h, at the engine's rates and a range of block sizes.
TEST (LoudnessBlockCounts, SamplesToBlocksIsExactForDayLongRecordings)
{
    for (const std::int64_t rate : { 44100, 48000, 96000, 192000 })
        for (const int blockSize : { 32, 44, 48, 441, 512, 1000, 4096 })
            for (const std::int64_t hours : { 1, 2, 24 })
            {
                const auto end = rate * 3600 * hours;
                const auto lastBlock = end / blockSize;

                for (auto block = lastBlock - 3; block <= lastBlock; ++block)
                {
                    const auto start = block * blockSize;
                    const auto half = (blockSize + 1) / 2; // the first sample that rounds up
                    const auto expected = static_cast<std::int32_t> (block);

                    ASSERT_EQ (expected, LoudnessBlockCounts::samplesToBlocks (start, blockSize))
                        << start << " in blocks of " << blockSize;
                    ASSERT_EQ (expected, LoudnessBlockCounts::samplesToBlocks (start + half - 1, blockSize))
                        << start + half - 1 << " in blocks of " << blockSize;
                    ASSERT_EQ (expected + 1, LoudnessBlockCounts::samplesToBlocks (start + half, blockSize))
                        << start + half << " in blocks of " << blockSize;
                }
            }
}

TEST (LoudnessBlockCounts, BudgetBlocksCoverBothBudgets)
{
    const struct Case
    {
        int lookahead;
        int attack;
        int blockSize;
        std::int32_t blocks;
    } cases[] = {
        { 0, 0, 512, 0 },
        { 513, 0, 512, 2 },
        { 300, 213, 512, 2 },
        { 512, 0, 512, 1 },
        { 1, 0, 512, 1 },
        { 0, 600, 512, 2 },
        { -100, 512, 512, 1 }, // a negative budget counts as none
        { 512, -600, 512, 1 },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 32, 134217728 }, // no overflow
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessBlockCounts::budgetBlocks (c.lookahead, c.attack, c.blockSize), c.blocks)
            << c.lookahead << " + " << c.attack << " in blocks of " << c.blockSize;
}

TEST (LoudnessBlockCounts, AnalysisChunksAreWholeBlocksWithOneBlockToSpare)
{
    const struct Case
    {
        float sampleRate;
        float seconds;
        int blockSize;
        float unrounded;
        std::int32_t samples;
    } cases[] = {
        { 48000.0f, 3.0f, 512, 144512.0f, 144896 }, // 283 blocks
        { 44100.0f, 0.5f, 1024, 23074.0f, 23552 },
        { 48000.0f, 0.5f, 64, 24064.0f, 24064 }, // already whole blocks
        { 48000.0f, 0.0f, 32, 32.0f, 32 },
        { 48000.0f, -32.0f / 48000.0f, 32, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        float unrounded = -1.0f;
        EXPECT_EQ (LoudnessBlockCounts::analysisChunkSamples (c.sampleRate, c.seconds, c.blockSize, &unrounded), c.samples)
            << c.sampleRate << " Hz, " << c.seconds << " s, blocks of " << c.blockSize;
        EXPECT_FLOAT_EQ (unrounded, c.unrounded);
    }

    EXPECT_EQ (LoudnessBlockCounts::analysisChunkSamples (48000.0f, 3.0f, 512), 144896);
}
