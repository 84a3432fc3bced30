#pragma once

// Sample counts and durations in whole blocks of the engine's block size (at least 32 samples,
// as the parameter store gives it; every function expects a block size of at least 1). The
// block processing turns source positions into block indexes, the self-test path sizes its
// look-ahead from the two budgets, and fast analysis reads audio in chunks of whole blocks.

#include <cstdint>

class LoudnessBlockCounts
{
public:
    // The nearest block index, halves away from zero; -1 ("no position") gives 0. Saturates at
    // the limits of an int.
    static std::int32_t samplesToBlocks (std::int64_t samples, int blockSize) noexcept;

    // The index of the block that holds sample (rounded towards minus infinity). Saturates at
    // the limits of an int.
    static std::int32_t blockContaining (std::int64_t sample, int blockSize) noexcept;

    // The blocks that cover the look-ahead budget plus the attack budget, in samples (negative
    // budgets count as 0).
    static std::int32_t budgetBlocks (int lookaheadBudgetSamples, int attackBudgetSamples, int blockSize) noexcept;

    // sampleRate × seconds + one block, truncated and rounded up to whole blocks. unrounded, when
    // given, receives the sample count before truncation.
    static std::int32_t analysisChunkSamples (float sampleRate, float seconds, int blockSize,
                                              float* unrounded = nullptr) noexcept;
};
