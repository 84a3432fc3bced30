#pragma once

// The engine's limiter meter: per channel, how many dB of gain the look-ahead limiter is taking
// away, and per processed block the largest of those readings for the visualisation.
//
// The block processing's live calls are the only writers, one at a time (the engine mutex, or
// among the calls of other streams than the engine's default one the lead mutex); the one value
// another thread reads, the published block maximum, is an atomic float. The readings grow to
// the largest channel index ever seen and then stay that size, so once they have been sized for
// a format (ensureIndex with the highest channel index) no operation allocates.

#include <atomic>
#include <vector>

class LoudnessLimiterMeterFeature
{
public:
    LoudnessLimiterMeterFeature() = default;

    LoudnessLimiterMeterFeature (const LoudnessLimiterMeterFeature&) = delete;
    LoudnessLimiterMeterFeature& operator= (const LoudnessLimiterMeterFeature&) = delete;

    //==============================================================================
    // Appends readings of 0 until index is held; a negative index does nothing.
    void ensureIndex (int index);

    // Starts a channel of a block: the limiter counts as inactive until told otherwise.
    void begin (int index, float plannedGain);

    void clearIndex (int index);

    // The channel's new reading from the guard's worst margin, the gain the limiter stage left
    // and the gain reached at the end of the block; stored and returned. A negative index is
    // computed against a reading of 0 and stores nothing.
    float update (int index, float worstMargin, float limitedGain, float reachedGain);

    //==============================================================================
    // Per-block bookkeeping of the block processing: startBlock before the first channel,
    // endChannel after each update with its reading, publishBlock after the last channel (with
    // no channel at all this publishes 0). A channel whose reached gain is not finite is
    // cleared and left out of the maximum.
    void startBlock() noexcept;
    void endChannel (int index, float reading, float reachedGain);
    void publishBlock() noexcept;

    // Back to the initial state, keeping the number of readings (all 0). Must not run while a
    // block is being processed.
    void reset() noexcept;

    //==============================================================================
    int getNumReadings() const noexcept { return static_cast<int> (readings.size()); }
    // 0 for an index that is not held.
    float getReading (int index) const noexcept;

    int getCurrentChannel() const noexcept { return currentChannel; }
    float getPlannedGain() const noexcept { return plannedGain; }

    bool isLimiterActive() const noexcept { return limiterActive; }
    void setLimiterActive (bool active) noexcept { limiterActive = active; }

    float getBlockMaximum() const noexcept { return blockMaximum; }

    // Safe from any thread.
    float getPublishedMaximum() const noexcept { return publishedMaximum.load (std::memory_order_relaxed); }

private:
    std::vector<float> readings;
    int currentChannel = -1;
    float plannedGain = 0.0f;
    bool limiterActive = false;
    float blockMaximum = 0.0f;
    std::atomic<float> publishedMaximum { 0.0f };

    static_assert (std::atomic<float>::is_always_lock_free, "the published maximum must not lock");
};
