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
// shorter window uses part of it as a ring of the window's own length, so shrinking a window and
// growing it back allocates nothing. A ring holds at most the window's length: a window grown
// covers what the shorter one held, then fills. reset and reserve allocate, and so may assign and
// a resize beyond the storage; everything else allocates nothing. Not synchronised. Channel
// indices are not checked.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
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

    // Grows every channel's storage to hold a window of length samples, so that a later resize
    // up to that length allocates nothing; windows, samples and sums stay.
    void reserve (std::uint64_t length);

    // Writes the pages of every channel's ring at the present window length that its next places
    // pushes write (by default the whole ring; its samples stay), so that those pushes take no
    // first-write fault; the room beyond, reserved for longer windows, stays unmapped until a
    // window reaches it.
    void touchWindow (std::size_t places = std::numeric_limits<std::size_t>::max()) noexcept;

    // Writes the pages of every channel's whole storage, the room reserved for longer windows
    // included (its samples stay), so that a window grown into it on the audio thread takes no
    // first-write fault there.
    void touchStorage() noexcept;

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

    // The stored samples of a channel, oldest first (inside the window or not, at most the window
    // length of them): the one at index, and start plus those of [first, last) added one after
    // another.
    double getStored (int channel, std::size_t index) const noexcept
    {
        return channelAt (channel).at (index, static_cast<std::size_t> (windowLength));
    }
    double sumStored (int channel, std::size_t first, std::size_t last, double start) const noexcept;

    // How many of the newest samples the window sum covers: the window length once that many were
    // pushed since the last clear or restart, fewer before.
    std::uint64_t getCoveredCount (int channel) const noexcept { return windowLength - channelAt (channel).fill; }

    static bool isFinite (double x) noexcept;

private:
    // Leaves the samples it makes uninitialised: a storage is written before it is read, and
    // zeroing it first would cost a pass over every long window's memory at each reset.
    template <typename T>
    struct UninitialisedAllocator : std::allocator<T>
    {
        template <typename U>
        struct rebind
        {
            using other = UninitialisedAllocator<U>;
        };

        UninitialisedAllocator() = default;
        template <typename U>
        UninitialisedAllocator (const UninitialisedAllocator<U>&) noexcept {}

        template <typename U>
        void construct (U* place) noexcept
        {
            ::new (static_cast<void*> (place)) U;
        }

        template <typename U, typename... Args>
        void construct (U* place, Args&&... args)
        {
            ::new (static_cast<void*> (place)) U (std::forward<Args> (args)...);
        }
    };

    // The ring of a window of n samples is the first n places of the storage, its stored samples
    // running from oldest on, round the ring.
    struct Channel
    {
        std::vector<double, UninitialisedAllocator<double>> storage;
        std::size_t oldest = 0;
        std::size_t stored = 0;
        double windowSum = 0.0;
        double totalSum = 0.0;
        double totalCount = 0.0;
        // Summed samples in the window that are not zero.
        std::uint64_t nonZero = 0;
        // Pushes left before the window is full: the window length less the samples it covers.
        std::uint64_t fill = 0;

        // The stored sample index places after the oldest, in a ring of length places.
        double at (std::size_t index, std::size_t length) const noexcept
        {
            const auto place = oldest + index;
            return storage[place < length ? place : place - length];
        }

        // Appends x to a ring of length places, over the oldest sample when it is full.
        void append (double x, std::size_t length) noexcept;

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

        // length samples of values take the places of the samples in slots, which leave the
        // window. A leaving sample is read before its place is written.
        void slide (double* slots, const double* values, std::size_t length) noexcept;

        // Adds the gathered change of count pushes to the channel's sums.
        void addTo (Channel& entry, std::size_t count) const noexcept;

        Pair change0 {}, change1 {};
        Pair added0 {}, added1 {};
        PairCount nonZeroGain0 {}, nonZeroGain1 {};
        std::int64_t nonZeroChange = 0;
    };

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;
};

//==================================================================================================
// Inline, so that the sample loops of callers compile into tight loops.
inline void PluginRunningSum::Channel::append (double x, std::size_t length) noexcept
{
    if (stored < length)
    {
        const auto place = oldest + stored;
        storage[place < length ? place : place - length] = x;
        ++stored;
        return;
    }

    storage[oldest] = x;
    oldest = oldest + 1 < length ? oldest + 1 : 0;
}

template <bool checked>
inline void PluginRunningSum::pushSample (Channel& entry, double x) noexcept
{
    // A window of no samples holds nothing, so its sum stays 0.
    if (windowLength == 0)
    {
        if (! checked || isFinite (x))
            entry.totalSum += x;

        entry.totalCount += 1.0;
        return;
    }

    const auto length = static_cast<std::size_t> (windowLength);

    if (entry.fill > 0)
    {
        --entry.fill;
    }
    else
    {
        // A full window fills its ring; the oldest sample leaves.
        const auto old = entry.storage[entry.oldest];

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
    entry.append (x, length);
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
    const auto length = static_cast<std::size_t> (windowLength);
    auto* const storage = entry.storage.data();

    // Until the window is full nothing leaves it: the samples are appended as a run and summed
    // one after another, in the order single pushes would sum them. (Pushed one by one, the
    // first seconds of a long window cost more than the minutes after them.)
    while (count > 0 && entry.fill > 0 && entry.stored < length)
    {
        const auto end = entry.oldest + entry.stored;
        const auto place = end < length ? end : end - length;
        const auto run = std::min ({ count, static_cast<std::size_t> (entry.fill), length - entry.stored, length - place });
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
        entry.stored += run;
        std::copy (values, values + run, storage + place);
        values += run;
        count -= run;
    }

    // What is left of the filling, sample by sample.
    while (count > 0 && (entry.fill > 0 || windowLength == 0))
    {
        pushSample<false> (entry, *values++);
        --count;
    }

    // From then on the window is full, its ring too, and each sample pushed takes the place of
    // the one that leaves the window, the oldest.
    while (count > 0)
    {
        const auto piece = std::min (count, length);
        const auto inFirst = std::min (piece, length - entry.oldest);
        Lanes lanes;
        lanes.slide (storage + entry.oldest, values, inFirst);

        if (inFirst < piece)
            lanes.slide (storage, values + inFirst, piece - inFirst);

        // The replaced samples become the newest: the ring turns.
        const auto oldest = entry.oldest + piece;
        entry.oldest = oldest < length ? oldest : oldest - length;
        lanes.addTo (entry, piece);
        values += piece;
        count -= piece;
    }
}

inline void PluginRunningSum::Lanes::slide (double* slots, const double* values, std::size_t length) noexcept
{
    std::size_t i = 0;

    for (; i + 4 <= length; i += 4)
    {
        Pair old0, old1, x0, x1;
        __builtin_memcpy (&old0, slots + i, sizeof (old0));
        __builtin_memcpy (&old1, slots + i + 2, sizeof (old1));
        __builtin_memcpy (&x0, values + i, sizeof (x0));
        __builtin_memcpy (&x1, values + i + 2, sizeof (x1));
        __builtin_memcpy (slots + i, &x0, sizeof (x0));
        __builtin_memcpy (slots + i + 2, &x1, sizeof (x1));

        change0 += x0 - old0;
        change1 += x1 - old1;
        added0 += x0;
        added1 += x1;
        nonZeroGain0 += (old0 != 0.0) - (x0 != 0.0);
        nonZeroGain1 += (old1 != 0.0) - (x1 != 0.0);
    }

    for (; i < length; ++i)
    {
        const auto old = slots[i];
        const auto x = values[i];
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
