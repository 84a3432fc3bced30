#pragma once

// Per-channel sum over the last N pushed samples, kept incrementally so that a mean over the
// window costs one division, plus the sum and count of everything pushed since the last reset.
//
// Non-finite samples (NaN, infinities) are stored and counted but never summed; push skips them,
// pushUnchecked trusts its caller and sums whatever it gets. restartWindow lets the window start
// over on the newest samples without dropping the older ones: those stay stored but outside the
// window and age out without being subtracted. A window whose summed samples are all zero sums to
// exactly 0, whatever rounding the running sum gathered from the samples that left it.
//
// A channel's storage keeps the length of the longest window it had since its reset, and a
// shorter window uses the newest part of it, so shrinking a window and growing it back allocates
// nothing. What counts as stored is still what a ring of the window's own length would hold: a
// window grown covers what the shorter one held, then fills. reset allocates, and so may assign
// and a resize beyond the storage; everything else allocates nothing. Not synchronised. Channel
// indices are not checked.

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class PluginRunningSum
{
public:
    // Creates channelCount empty channels whose window and capacity are length samples.
    void reset (std::uint64_t length, int channelCount);

    // Empties every channel and zeroes its sums; capacities stay.
    void clear();

    // Changes the window of every channel, keeping its newest samples; totals stay. The storage
    // grows for a window longer than it and never shrinks.
    void resize (std::uint64_t length);

    // Becomes what other is: the same windows, samples and sums. Allocates nothing where the
    // channel counts and every channel's capacity already match.
    void assign (const PluginRunningSum& other);

    // Restarts every window on its newest n stored samples; the totals then cover just those,
    // counted as n samples.
    void restartWindow (std::uint64_t n);

    void push (int channel, double x) noexcept;
    void pushUnchecked (int channel, double x) noexcept;

    // count samples in a row into one channel, as many calls of pushUnchecked would.
    void pushUnchecked (int channel, const double* values, std::size_t count) noexcept;

    double getSum (int channel) const noexcept;
    double getMean (int channel) const noexcept;
    double getTotalMean (int channel) const noexcept;

    std::uint64_t getWindowLength() const noexcept { return windowLength; }
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    std::size_t getCapacity (int channel) const noexcept;
    std::size_t getStoredCount (int channel) const noexcept;

    // The stored samples of a channel, oldest first (inside the window or not, up to the capacity,
    // which is at least the window length): the one at index,
    // and start plus those of [first, last) added one after another.
    double getStored (int channel, std::size_t index) const noexcept
    {
        const auto& entry = channelAt (channel);
        return entry.ring[entry.ring.size() - entry.held + index];
    }
    double sumStored (int channel, std::size_t first, std::size_t last, double start) const noexcept;

    // How many of the newest samples the window sum covers: the window length once that many were
    // pushed since the last clear or restart, fewer before.
    std::uint64_t getCoveredCount (int channel) const noexcept { return windowLength - channelAt (channel).fill; }

    static bool isFinite (double x) noexcept;

private:
    struct Channel
    {
        boost::circular_buffer<double> ring;
        double windowSum = 0.0;
        double totalSum = 0.0;
        double totalCount = 0.0;
        // Summed samples in the window that are not zero.
        std::uint64_t nonZero = 0;
        // Pushes left before the window is full: the window length less the samples it covers.
        std::uint64_t fill = 0;
        // The newest stored samples that count as stored: at most the window length, so that a
        // window shrunk and grown again covers what a ring of the shorter window would have
        // kept. The ring itself may hold more.
        std::size_t held = 0;
    };

    Channel& channelAt (int channel) noexcept { return channels[static_cast<std::size_t> (channel)]; }
    const Channel& channelAt (int channel) const noexcept { return channels[static_cast<std::size_t> (channel)]; }

    template <bool checked>
    void pushSample (Channel& entry, double x) noexcept;

    // The change a run of pushes into a full window makes to its sums, gathered in four partial
    // sums, lane k taking every fourth sample of a stretch, so that the additions do not wait for
    // one another. The lanes are held in pairs of two-lane vectors (the width every x86-64
    // processor has), so the non-zero counts come from packed comparisons: a true one is -1 in
    // its lane, so (old != 0) - (x != 0) is the lane's change of the count.
    struct Lanes
    {
        typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));
        typedef std::int64_t PairCount __attribute__ ((vector_size (2 * sizeof (std::int64_t))));

        // length samples of values enter the window and those of leaving leave it; with writes,
        // slots takes the new ones in place. A leaving sample is read before its place is written.
        template <bool writes>
        void slide (const double* leaving, double* slots, const double* values, std::size_t length) noexcept;

        // Adds the gathered change of count pushes to the channel's sums.
        void addTo (Channel& entry, std::size_t count) const noexcept;

        Pair change0 {}, change1 {};
        Pair added0 {}, added1 {};
        PairCount nonZeroGain0 {}, nonZeroGain1 {};
        std::int64_t nonZeroChange = 0;
    };

    // Pushes the first samples of values (at most count) into a full window that is shorter than
    // the stored samples or whose ring has room left; returns how many it pushed.
    std::size_t slideShortWindow (Channel& entry, const double* values, std::size_t count) noexcept;

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;
};

//==================================================================================================
// Inline, so that the sample loops of callers compile into tight loops.
template <bool checked>
inline void PluginRunningSum::pushSample (Channel& entry, double x) noexcept
{
    auto& ring = entry.ring;

    // A window of no samples holds nothing, so its sum stays 0.
    if (windowLength == 0)
    {
        if (! checked || isFinite (x))
            entry.totalSum += x;

        entry.totalCount += 1.0;
        return;
    }

    if (entry.fill > 0)
    {
        --entry.fill;
    }
    else
    {
        // A full window covers the newest windowLength stored samples; the oldest of them leaves.
        const auto old = ring[ring.size() - static_cast<std::size_t> (windowLength)];

        if (! checked || isFinite (old))
        {
            entry.windowSum -= old;
            entry.nonZero -= static_cast<std::uint64_t> (old != 0.0);
        }
    }

    if (! checked || isFinite (x))
    {
        entry.windowSum += x;
        entry.totalSum += x;
        entry.nonZero += static_cast<std::uint64_t> (x != 0.0);
    }

    entry.totalCount += 1.0;
    ring.push_back (x);
    entry.held = std::min (entry.held + 1, static_cast<std::size_t> (windowLength));
}

inline void PluginRunningSum::push (int channel, double x) noexcept
{
    pushSample<true> (channelAt (channel), x);
}

inline void PluginRunningSum::pushUnchecked (int channel, double x) noexcept
{
    pushSample<false> (channelAt (channel), x);
}

inline void PluginRunningSum::pushUnchecked (int channel, const double* values, std::size_t count) noexcept
{
    auto& entry = channelAt (channel);
    auto& ring = entry.ring;

    // Until the window is full nothing leaves it: the samples are appended as a run and summed
    // one after another, in the order single pushes would sum them. (Pushed one by one, the
    // first seconds of a long window cost more than the minutes after them.)
    while (count > 0 && entry.fill > 0 && ring.capacity() > 0 && ! ring.full())
    {
        const auto run = std::min ({ count, static_cast<std::size_t> (entry.fill), ring.capacity() - ring.size() });
        auto windowSum = entry.windowSum;
        auto totalSum = entry.totalSum;
        auto nonZero = entry.nonZero;

        for (std::size_t i = 0; i < run; ++i)
        {
            windowSum += values[i];
            totalSum += values[i];
            nonZero += static_cast<std::uint64_t> (values[i] != 0.0);
        }

        entry.windowSum = windowSum;
        entry.totalSum = totalSum;
        entry.nonZero = nonZero;
        entry.totalCount += static_cast<double> (run);
        entry.fill -= run;
        entry.held = std::min (entry.held + run, static_cast<std::size_t> (windowLength));
        ring.insert (ring.end(), values, values + run);
        values += run;
        count -= run;
    }

    // What is left of the filling, sample by sample.
    while (count > 0 && (entry.fill > 0 || windowLength == 0))
    {
        pushSample<false> (entry, *values++);
        --count;
    }

    // From then on the window is full and each sample pushed takes the place in the window of the
    // one windowLength samples before it. Where the window spans the ring (the usual case), that
    // is also its place in the ring; a shorter window is left to slideShortWindow.
    while (count > 0)
    {
        if (ring.size() != windowLength || ! ring.full())
        {
            const auto piece = slideShortWindow (entry, values, count);
            values += piece;
            count -= piece;
            continue;
        }

        const auto piece = std::min (count, ring.size());
        Lanes lanes;
        const auto first = ring.array_one();
        const auto inFirst = std::min (piece, first.second);
        lanes.slide<true> (first.first, first.first, values, inFirst);

        if (inFirst < piece)
        {
            auto* const second = ring.array_two().first;
            lanes.slide<true> (second, second, values + inFirst, piece - inFirst);
        }

        // The replaced samples become the newest: a full ring turns in constant time.
        if (piece < ring.size())
            ring.rotate (ring.begin() + static_cast<std::ptrdiff_t> (piece));

        lanes.addTo (entry, piece);
        values += piece;
        count -= piece;
    }
}

template <bool writes>
inline void PluginRunningSum::Lanes::slide (const double* leaving, double* slots, const double* values, std::size_t length) noexcept
{
    std::size_t i = 0;

    for (; i + 4 <= length; i += 4)
    {
        Pair old0, old1, x0, x1;
        __builtin_memcpy (&old0, leaving + i, sizeof (old0));
        __builtin_memcpy (&old1, leaving + i + 2, sizeof (old1));
        __builtin_memcpy (&x0, values + i, sizeof (x0));
        __builtin_memcpy (&x1, values + i + 2, sizeof (x1));

        if constexpr (writes)
        {
            __builtin_memcpy (slots + i, &x0, sizeof (x0));
            __builtin_memcpy (slots + i + 2, &x1, sizeof (x1));
        }

        change0 += x0 - old0;
        change1 += x1 - old1;
        added0 += x0;
        added1 += x1;
        nonZeroGain0 += (old0 != 0.0) - (x0 != 0.0);
        nonZeroGain1 += (old1 != 0.0) - (x1 != 0.0);
    }

    for (; i < length; ++i)
    {
        const auto old = leaving[i];
        const auto x = values[i];

        if constexpr (writes)
            slots[i] = x;

        change0[0] += x - old;
        added0[0] += x;
        nonZeroChange += static_cast<std::int64_t> (x != 0.0) - static_cast<std::int64_t> (old != 0.0);
    }
}

inline void PluginRunningSum::Lanes::addTo (Channel& entry, std::size_t count) const noexcept
{
    entry.windowSum += (change0[0] + change0[1]) + (change1[0] + change1[1]);
    entry.totalSum += (added0[0] + added0[1]) + (added1[0] + added1[1]);
    entry.totalCount += static_cast<double> (count);
    const auto gain = nonZeroChange + (nonZeroGain0[0] + nonZeroGain0[1]) + (nonZeroGain1[0] + nonZeroGain1[1]);
    entry.nonZero = static_cast<std::uint64_t> (static_cast<std::int64_t> (entry.nonZero) + gain);
}

inline bool PluginRunningSum::isFinite (double x) noexcept
{
    return std::abs (x) <= std::numeric_limits<double>::max();
}
