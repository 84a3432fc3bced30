#pragma once

// The optimiser's loudness compensation of one engine: the gain, in dB, that the last
// compensated render measured and that the gain stage adds to every target while a
// compensation mode is selected, and whether a measuring pass is running, during which the
// limiter stands aside so that the output is measured before limiting.
//
// Written by the optimisation and export jobs, read by the block processing on the audio
// thread: both values are lock-free atomics.

#include <atomic>
#include <vector>

class Loudness;

class LoudnessOptimizerCompensationFeature
{
public:
    LoudnessOptimizerCompensationFeature() = default;

    LoudnessOptimizerCompensationFeature (const LoudnessOptimizerCompensationFeature&) = delete;
    LoudnessOptimizerCompensationFeature& operator= (const LoudnessOptimizerCompensationFeature&) = delete;

    // 0 while no compensation applies.
    float getGainDeltaDb() const noexcept { return compensationGainDb.load (std::memory_order_relaxed); }
    void setGainDeltaDb (float gainDb) noexcept { compensationGainDb.store (gainDb, std::memory_order_relaxed); }

    bool isMeasuringPreLimiter() const noexcept { return measuringCompensation.load (std::memory_order_relaxed); }
    void setMeasuringPreLimiter (bool measuring) noexcept { measuringCompensation.store (measuring, std::memory_order_relaxed); }

    //==============================================================================================
    // The compensation gain itself, computed between the passes of a compensated render

    // The gain that moves what engine's default stream measured at its output to the centre of
    // the target range of the loudness type: with mode 1 (Average) the running mean of that type,
    // with mode 2 (Integrated) the integrated loudness (linked for a linked type). Channels the
    // layout excludes (LFE) and channels without a finite value or range centre do not count.
    // Reads the output meter under the default stream's mutex. 0 for any other mode.
    static float computeGainDeltaDb (Loudness& engine, int mode);

    // The mean of the centres less the mean of the measured values over the pairs where both are
    // finite, clamped to -12..+12 dB; 0 without such a pair.
    static float gainTowardsCentres (const std::vector<float>& measured, const std::vector<float>& centres);

    static constexpr float maximumGainDb = 12.0f;

private:
    std::atomic<float> compensationGainDb { 0.0f };
    std::atomic<bool> measuringCompensation { false };

    static_assert (std::atomic<float>::is_always_lock_free, "the audio thread must not lock");
};
