#pragma once

// Per-channel extremum over the last N pushed values, kept as a monotonic queue of
// (value, index) pairs: each push drops the pairs at the back that the new value supersedes, so
// the front always holds the extremum of the window and every pair is removed at most once.
// Order decides what "supersedes" means and which value stands for "none" (see SlidingMaximum
// and SlidingMinimum). Besides the window it keeps the extremum of everything pushed since the
// last reset.
//
// Every ring has room for exactly the window length, which is all a window can ever hold, so a
// push allocates nothing; construction, resize and setWindowLength allocate. Not synchronised.
// Channel indices are not checked.

#include "util/PluginRingTouch.h"

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

template <typename Order>
class SlidingExtremum
{
public:
    struct Entry
    {
        float value;
        std::uint64_t index; // 1 for the first value pushed after a reset
    };

    SlidingExtremum() = default;

    SlidingExtremum (int channelCount, std::uint64_t length)
    {
        resize (channelCount, length);
    }

    // Re-creates channelCount empty channels with room for length entries each.
    void resize (int channelCount, std::uint64_t length)
    {
        channels.clear();
        channels.shrink_to_fit();
        channels.resize (static_cast<std::size_t> (std::max (0, channelCount)));
        windowLength = length;

        for (auto& channel : channels)
            channel.ring.set_capacity (toCapacity (length));
    }

    // Empties every channel as if nothing had been pushed; capacities stay.
    void reset() noexcept
    {
        for (auto& channel : channels)
        {
            channel.ring.clear();
            channel.count = 0;
            channel.allTime = Order::none();
        }
    }

    // Writes every channel's free ring room, or its first places (touchRingRoom), the pairs kept
    // as they are.
    void touchStorage (std::size_t places = std::numeric_limits<std::size_t>::max()) noexcept
    {
        for (auto& channel : channels)
            touchRingRoom (channel.ring, places);
    }

    // A shorter window first drops the pairs that are now too old; the pairs that stay keep
    // their order, so lengthening a window again brings nothing back.
    void setWindowLength (std::uint64_t length)
    {
        if (length == windowLength)
            return;

        for (auto& channel : channels)
        {
            if (length < windowLength)
                dropOlderThan (channel, length);

            channel.ring.set_capacity (toCapacity (length));
        }

        windowLength = length;
    }

    // Returns the number of pairs the channel keeps afterwards.
    std::size_t push (int channel, float value) noexcept
    {
        return push (channel, value, windowLength);
    }

    // The same over a window of its own, for owners that vary the window per series of pushes
    // without reallocating; it must not exceed the capacity, or the ring loses its oldest pair.
    std::size_t push (int channel, float value, std::uint64_t window) noexcept
    {
        auto& entry = channelAt (channel);
        const auto index = ++entry.count;

        if (Order::supersedes (value, entry.allTime))
            entry.allTime = value;

        auto& ring = entry.ring;

        while (! ring.empty() && Order::supersedes (value, ring.back().value))
            ring.pop_back();

        ring.push_back ({ value, index });
        dropOlderThan (entry, window);
        return ring.size();
    }

    // The newest value still kept (the last pushed one unless the window is 0), or none.
    float getLatest (int channel) const noexcept
    {
        const auto& ring = channelAt (channel).ring;
        return ring.empty() ? Order::none() : ring.back().value;
    }

    // The extremum of the window, or none when the channel keeps nothing.
    float getExtremum (int channel) const noexcept
    {
        const auto& ring = channelAt (channel).ring;
        return ring.empty() ? Order::none() : ring.front().value;
    }

    float getAllTimeExtremum (int channel) const noexcept { return channelAt (channel).allTime; }
    std::uint64_t getPushCount (int channel) const noexcept { return channelAt (channel).count; }
    const boost::circular_buffer<Entry>& getEntries (int channel) const noexcept { return channelAt (channel).ring; }
    std::uint64_t getWindowLength() const noexcept { return windowLength; }
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }

private:
    struct Channel
    {
        boost::circular_buffer<Entry> ring;
        std::uint64_t count = 0;
        float allTime = Order::none();
    };

    // A capacity beyond std::size_t could never be allocated; it saturates so that the ring
    // reports the length error.
    static std::size_t toCapacity (std::uint64_t length) noexcept
    {
        return static_cast<std::size_t> (std::min<std::uint64_t> (length, std::numeric_limits<std::size_t>::max()));
    }

    static void dropOlderThan (Channel& channel, std::uint64_t window) noexcept
    {
        auto& ring = channel.ring;

        while (! ring.empty() && channel.count - ring.front().index >= window)
            ring.pop_front();
    }

    Channel& channelAt (int channel) noexcept { return channels[static_cast<std::size_t> (channel)]; }
    const Channel& channelAt (int channel) const noexcept { return channels[static_cast<std::size_t> (channel)]; }

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;
};
