#include "util/PluginRunningSum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The ring's capacity type is std::size_t; a length beyond it could never be allocated anyway,
// so it saturates and lets the ring report the length error.
std::size_t toCapacity (std::uint64_t length) noexcept
{
    return static_cast<std::size_t> (std::min<std::uint64_t> (length, std::numeric_limits<std::size_t>::max()));
}

struct FiniteSum
{
    double sum = 0.0;
    std::uint64_t nonZero = 0;
};

// Sum and non-zero count of the finite values among ring[first, last).
FiniteSum finiteSum (const boost::circular_buffer<double>& ring, std::size_t first, std::size_t last) noexcept
{
    FiniteSum result;

    for (auto i = first; i < last; ++i)
    {
        if (PluginRunningSum::isFinite (ring[i]))
        {
            result.sum += ring[i];
            result.nonZero += static_cast<std::uint64_t> (ring[i] != 0.0);
        }
    }

    return result;
}
} // namespace

void PluginRunningSum::reset (std::uint64_t length, int channelCount)
{
    channels.clear();
    channels.shrink_to_fit();
    windowLength = length;
    channels.resize (static_cast<std::size_t> (std::max (0, channelCount)));

    for (auto& entry : channels)
    {
        entry.ring.set_capacity (toCapacity (length));
        entry.fill = length;
    }
}

void PluginRunningSum::clear()
{
    for (auto& entry : channels)
    {
        entry.ring.clear();
        entry.windowSum = 0.0;
        entry.totalSum = 0.0;
        entry.totalCount = 0.0;
        entry.nonZero = 0;
        entry.fill = windowLength;
        entry.held = 0;
    }
}

void PluginRunningSum::resize (std::uint64_t length)
{
    const auto capacity = toCapacity (length);

    for (auto& entry : channels)
    {
        auto& ring = entry.ring;
        const auto stored = ring.size();
        // Only the newest (windowLength - fill) samples are in the window sum; a sample outside
        // the window was never added, so it is not subtracted either.
        const auto inWindow = static_cast<std::size_t> (windowLength - std::min (entry.fill, windowLength));
        const auto kept = std::min (inWindow, capacity);

        if (kept < inWindow)
        {
            const auto leaving = finiteSum (ring, stored - inWindow, stored - kept);
            entry.windowSum -= leaving.sum;
            entry.nonZero -= leaving.nonZero;
        }

        if (ring.capacity() < capacity)
            ring.set_capacity (capacity);

        entry.fill = length - kept;
        entry.held = std::min (entry.held, capacity);
    }

    windowLength = length;
}

void PluginRunningSum::assign (const PluginRunningSum& other)
{
    if (channels.size() != other.channels.size())
    {
        *this = other;
        return;
    }

    windowLength = other.windowLength;

    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& entry = channels[c];
        const auto& source = other.channels[c];

        entry.ring.clear();

        if (entry.ring.capacity() != source.ring.capacity())
            entry.ring.set_capacity (source.ring.capacity());

        entry.ring.insert (entry.ring.end(), source.ring.begin(), source.ring.end());
        entry.windowSum = source.windowSum;
        entry.totalSum = source.totalSum;
        entry.totalCount = source.totalCount;
        entry.nonZero = source.nonZero;
        entry.fill = source.fill;
        entry.held = source.held;
    }
}

void PluginRunningSum::restartWindow (std::uint64_t n)
{
    for (auto& entry : channels)
    {
        const auto stored = entry.ring.size();
        const auto k = static_cast<std::size_t> (std::min<std::uint64_t> (n, entry.held));

        const auto newest = finiteSum (entry.ring, stored - k, stored);
        entry.windowSum = newest.sum;
        entry.nonZero = newest.nonZero;
        entry.fill = windowLength > k ? windowLength - k : 0;
        entry.totalSum = entry.windowSum;
        entry.totalCount = static_cast<double> (n);
    }
}

std::size_t PluginRunningSum::slideShortWindow (Channel& entry, const double* values, std::size_t count) noexcept
{
    auto& ring = entry.ring;
    const auto window = static_cast<std::size_t> (windowLength);
    const auto full = ring.full();
    // At most a window's worth, so that every sample leaving was stored before the run.
    const auto piece = std::min (count, full ? window : std::min (window, ring.capacity() - ring.size()));
    const auto one = ring.array_one();
    const auto two = ring.array_two();
    const auto at = [&] (std::size_t index) { return index < one.second ? one.first + index : two.first + (index - one.second); };
    const auto runOf = [&] (std::size_t index) { return index < one.second ? one.second - index : one.second + two.second - index; };
    const auto firstLeaving = ring.size() - window;
    Lanes lanes;

    // Stretches in which both the leaving samples and the places written (the oldest stored
    // samples, while the ring is full) lie in one piece of the ring's storage. The leaving ones lie
    // at least as far into the ring as the places written.
    for (std::size_t done = 0; done < piece;)
    {
        auto length = std::min (piece - done, runOf (firstLeaving + done));

        if (full)
        {
            length = std::min (length, runOf (done));
            lanes.slide<true> (at (firstLeaving + done), at (done), values + done, length);
        }
        else
        {
            lanes.slide<false> (at (firstLeaving + done), nullptr, values + done, length);
        }

        done += length;
    }

    if (full)
        ring.rotate (ring.begin() + static_cast<std::ptrdiff_t> (piece)); // the window is shorter than the ring
    else
        ring.insert (ring.end(), values, values + piece);

    lanes.addTo (entry, piece);
    return piece;
}

double PluginRunningSum::getSum (int channel) const noexcept
{
    const auto& entry = channelAt (channel);
    return entry.nonZero > 0 ? entry.windowSum : 0.0;
}

double PluginRunningSum::getMean (int channel) const noexcept
{
    return getSum (channel) / static_cast<double> (windowLength);
}

double PluginRunningSum::getTotalMean (int channel) const noexcept
{
    const auto& entry = channelAt (channel);
    return entry.totalSum / entry.totalCount;
}

std::size_t PluginRunningSum::getCapacity (int channel) const noexcept
{
    return channelAt (channel).ring.capacity();
}

std::size_t PluginRunningSum::getStoredCount (int channel) const noexcept
{
    return channelAt (channel).held;
}

double PluginRunningSum::sumStored (int channel, std::size_t first, std::size_t last, double start) const noexcept
{
    const auto& entry = channelAt (channel);
    const auto& ring = entry.ring;
    const auto one = ring.array_one();
    const auto two = ring.array_two();
    const auto skipped = ring.size() - entry.held;
    first += skipped;
    last += skipped;
    auto sum = start;

    for (auto i = first; i < std::min (last, one.second); ++i)
        sum += one.first[i];

    for (auto i = std::max (first, one.second); i < last; ++i)
        sum += two.first[i - one.second];

    return sum;
}
