#pragma once

// The optimiser's loudness compensation of one engine: the gain, in dB, that the last
// compensated render measured and that the gain stage adds to every target while a
// compensation mode is selected, and whether a measuring pass is running, during which the
// limiter stands aside so that the output is measured before limiting.
//
// Written by the optimisation and export jobs, read by the block processing on the audio
// thread: both values are lock-free atomics.

#include <atomic>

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

private:
    std::atomic<float> compensationGainDb { 0.0f };
    std::atomic<bool> measuringCompensation { false };

    static_assert (std::atomic<float>::is_always_lock_free, "the audio thread must not lock");
};
