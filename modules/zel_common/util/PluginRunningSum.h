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
// reset and resize allocate, and so may assign; everything else allocates nothing. Not
// synchronised. Channel indices are not checked.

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

    // Changes the window of every channel, keeping its newest samples; totals stay.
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

    // The stored samples of a channel, oldest first (inside the window or not): the one at index,
    // and start plus those of [first, last) added one after another.
    double getStored (int channel, std::size_t index) const noexcept { return channelAt (channel).ring[index]; }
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
        // Pushes left before the oldest stored sample is one of the window's: the free places
        // plus the stored samples that lie outside the window.
        std::uint64_t fill = 0;
    };

    Channel& channelAt (int channel) noexcept { return channels[static_cast<std::size_t> (channel)]; }
    const Channel& channelAt (int channel) const noexcept { return channels[static_cast<std::size_t> (channel)]; }

    template <bool checked>
    void pushSample (Channel& entry, double x) noexcept;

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
    if (ring.capacity() == 0)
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
    else if (! ring.empty())
    {
        const auto old = ring.front();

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
        ring.insert (ring.end(), values, values + run);
        values += run;
        count -= run;
    }

    // What is left of the filling, sample by sample.
    while (count > 0 && (entry.fill > 0 || ring.capacity() == 0 || ! ring.full()))
    {
        pushSample<false> (entry, *values++);
        --count;
    }

    // From then on each sample replaces the oldest one in place. The change of the window sum is
    // gathered in four partial sums, lane k taking every fourth sample, so that the additions do
    // not wait for one another. The lanes are held in pairs of two-lane vectors (the width every
    // x86-64 processor has), so the non-zero counts come from packed comparisons: a true one is -1
    // in its lane, so (old != 0) - (x != 0) is the lane's change of the count.
    typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));
    typedef std::int64_t PairCount __attribute__ ((vector_size (2 * sizeof (std::int64_t))));

    while (count > 0)
    {
        const auto piece = std::min (count, ring.size());
        Pair change[2] {};
        Pair added[2] {};
        PairCount nonZeroGain[2] {};
        std::int64_t nonZeroChange = 0;

        const auto replace = [&] (double* slots, std::size_t length)
        {
            std::size_t i = 0;

            for (; i + 4 <= length; i += 4)
            {
                for (std::size_t half = 0; half < 2; ++half)
                {
                    Pair old, x;
                    __builtin_memcpy (&old, slots + i + 2 * half, sizeof (old));
                    __builtin_memcpy (&x, values + i + 2 * half, sizeof (x));
                    __builtin_memcpy (slots + i + 2 * half, &x, sizeof (x));
                    change[half] += x - old;
                    added[half] += x;
                    nonZeroGain[half] += (old != 0.0) - (x != 0.0);
                }
            }

            for (; i < length; ++i)
            {
                const auto old = slots[i];
                const auto x = values[i];
                slots[i] = x;
                change[0][0] += x - old;
                added[0][0] += x;
                nonZeroChange += static_cast<std::int64_t> (x != 0.0) - static_cast<std::int64_t> (old != 0.0);
            }

            values += length;
        };

        const auto first = ring.array_one();
        const auto inFirst = std::min (piece, first.second);
        replace (first.first, inFirst);

        if (inFirst < piece)
            replace (ring.array_two().first, piece - inFirst);

        // The replaced samples become the newest: a full ring turns in constant time.
        if (piece < ring.size())
            ring.rotate (ring.begin() + static_cast<std::ptrdiff_t> (piece));

        entry.windowSum += (change[0][0] + change[0][1]) + (change[1][0] + change[1][1]);
        entry.totalSum += (added[0][0] + added[0][1]) + (added[1][0] + added[1][1]);
        entry.totalCount += static_cast<double> (piece);
        nonZeroChange += (nonZeroGain[0][0] + nonZeroGain[0][1]) + (nonZeroGain[1][0] + nonZeroGain[1][1]);
        entry.nonZero = static_cast<std::uint64_t> (static_cast<std::int64_t> (entry.nonZero) + nonZeroChange);
        count -= piece;
    }
}

inline bool PluginRunningSum::isFinite (double x) noexcept
{
    return std::abs (x) <= std::numeric_limits<double>::max();
}
