#pragma once

// The largest block value of the last `window` samples (a monotonic queue of block maxima), the
// last value and the largest value since the last reset. A block is represented by the time at
// which it ended. Non-finite values are remembered as the last value but never held.
//
// The queue holds at most one entry per block that fits into the window, plus one; its capacity
// follows the shortest block seen, so it is reallocated only when a shorter block or a longer
// window arrives (and never on the audio thread, see updateCapacity), and its room is written
// then, as the queue moves through all of it. Not synchronised.

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

class LoudnessPeakHold
{
public:
    struct Entry
    {
        float value;
        std::int64_t time;
    };

    enum Statistic
    {
        statisticLast = 0,
        statisticShortTerm = 1,
        statisticRms = 2,
        statisticHeld = 3,
    };

    // Adds one block value lasting duration samples and returns the held value (or the value
    // itself when it is not finite). A duration below 1 changes nothing.
    float push (std::int64_t duration, float value);

    void setWindow (int samples);

    // The shortest block the queue expects (the meter's block): its capacity is sized for it now,
    // so that the first pushes of that length allocate nothing.
    void expectBlocksOf (std::int64_t samples);

    // The longest window the capacity makes room for, whatever the window in use, so that a
    // window set on the audio thread up to it keeps all its maxima. Takes effect with the next
    // sizing (expectBlocksOf, setWindow); kept by reset.
    void setReach (int samples) noexcept { reach = std::max (1, samples); }
    void reset();
    void resetHeld() noexcept;

    // statisticLast, statisticHeld, or for the two windowed kinds the largest value of the blocks
    // that ended within the given window; minus infinity for anything else.
    float statistic (int kind, std::int64_t windowSamples) const noexcept;

    std::optional<Entry> frontWithin (std::int64_t windowSamples) const noexcept;
    void popExpired (std::int64_t windowSamples) noexcept;

    int getWindow() const noexcept { return window; }
    std::int64_t getTime() const noexcept { return time; }
    float getLast() const noexcept { return last; }
    float getHeld() const noexcept { return held; }
    const boost::circular_buffer<Entry>& getEntries() const noexcept { return ring; }

private:
    std::int64_t expiryTime (std::int64_t windowSamples) const noexcept;
    void updateCapacity();

    boost::circular_buffer<Entry> ring;
    std::int64_t time = 0;
    int window = 1;
    int reach = 1;
    std::int64_t granularity = 0;
    float last = -std::numeric_limits<float>::infinity();
    float held = -std::numeric_limits<float>::infinity();
};
