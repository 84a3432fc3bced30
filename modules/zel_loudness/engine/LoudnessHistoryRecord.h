#pragma once

// The short history of one timeline value (Source, Normal, Target or Output) of one measurement
// type: per channel a ring of the most recent block values with its push count and the extremes
// of the finite values since the last reset, and over the same window a running sum, a sliding
// maximum and a sliding minimum that the meters and the history view read.
//
// The rings are sized by resize and setChannelLength, outside the audio path; a push into a full
// ring replaces its oldest value and allocates nothing. Not synchronised: the owner holds the
// engine's histogram mutex. push does not check its channel index.

#include "engine/LoudnessHistoryStats.h"
#include "util/PluginRunningSum.h"
#include "util/SlidingMaximum.h"

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class LoudnessHistoryRecord
{
public:
    struct ChannelRing
    {
        boost::circular_buffer<float> values; // oldest first
        std::int64_t pushCount = 0;           // pushes since the last reset
        float maximum = -std::numeric_limits<float>::infinity();
        float minimum = std::numeric_limits<float>::infinity();
    };

    // Gives the record channels empty rings of capacity length, and its running sum and sliding
    // extremes a window of length. A record that already has that shape is only reset.
    void resize (int channels, int length);

    // Brings one channel's ring to exactly length values, dropping the oldest or filling with
    // minus infinity ahead of them, and moves every channel's windows to length.
    void setChannelLength (int channel, int length);

    // Empties every ring, window and extreme; capacities stay.
    void reset();

    // Writes the room the next places pushes fill in every ring, running sum and sliding extreme
    // at the present length (their values kept), so that those pushes take no first-write fault.
    // Off the audio thread.
    void touchStorage (std::size_t places) noexcept;

    void resetChannelExtremes (int channel) noexcept;
    void resetAllExtremes() noexcept;

    // Adds one block value to a channel. Returns the number of values the channel's sliding
    // minimum keeps in its window.
    std::size_t push (int channel, float value) noexcept;

    // Counts values that passed through a channel's ring without being stored, as values pushed
    // before the next ones and displaced by them would: they add to the push count and, where
    // finite, to the extremes (maximum and minimum are the finite extremes of those values).
    // Spares a caller that knows which values the ring keeps from pushing all the others.
    void countDisplaced (int channel, std::int64_t count, float maximum, float minimum) noexcept;

    int getNumChannels() const noexcept { return static_cast<int> (rings.size()); }

    // Null for a channel the record does not have.
    ChannelRing* getRing (int channel) noexcept;
    const ChannelRing* getRing (int channel) const noexcept;

    int getWindowLength() const noexcept { return window; }
    const PluginRunningSum& getRunningSum() const noexcept { return runningSum; }
    const SlidingMaximum& getSlidingMaximum() const noexcept { return slidingMaximum; }
    const LoudnessHistoryStats& getSlidingMinimum() const noexcept { return slidingMinimum; }

private:
    std::vector<ChannelRing> rings;
    PluginRunningSum runningSum;
    SlidingMaximum slidingMaximum;
    std::int32_t window = 0;
    LoudnessHistoryStats slidingMinimum;
};
