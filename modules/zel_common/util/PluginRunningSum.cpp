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
    }
}

void PluginRunningSum::resize (std::uint64_t length)
{
    windowLength = length;
    const auto capacity = toCapacity (length);

    for (auto& entry : channels)
    {
        auto& ring = entry.ring;

        if (ring.capacity() == capacity)
            continue;

        const auto stored = ring.size();
        const auto kept = std::min (stored, capacity);
        const auto dropped = stored - kept;
        // Only the newest (capacity - fill) samples are in the window sum; a dropped sample
        // outside the window was never added, so it is not subtracted either.
        const auto inWindow = std::min<std::uint64_t> (stored, ring.capacity() - std::min<std::uint64_t> (entry.fill, ring.capacity()));
        const auto firstInWindow = stored - static_cast<std::size_t> (inWindow);

        if (firstInWindow < dropped)
        {
            const auto leaving = finiteSum (ring, firstInWindow, dropped);
            entry.windowSum -= leaving.sum;
            entry.nonZero -= leaving.nonZero;
        }

        ring.erase_begin (dropped);
        ring.set_capacity (capacity);

        const auto keptInWindow = std::min<std::uint64_t> (inWindow, kept);
        entry.fill = length > keptInWindow ? length - keptInWindow : 0;
    }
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
    }
}

void PluginRunningSum::restartWindow (std::uint64_t n)
{
    for (auto& entry : channels)
    {
        const auto stored = entry.ring.size();
        const auto k = static_cast<std::size_t> (std::min<std::uint64_t> (n, stored));

        const auto newest = finiteSum (entry.ring, stored - k, stored);
        entry.windowSum = newest.sum;
        entry.nonZero = newest.nonZero;
        entry.fill = windowLength > k ? windowLength - k : 0;
        entry.totalSum = entry.windowSum;
        entry.totalCount = static_cast<double> (n);
    }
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
    return channelAt (channel).ring.size();
}

double PluginRunningSum::sumStored (int channel, std::size_t first, std::size_t last, double start) const noexcept
{
    const auto& ring = channelAt (channel).ring;
    const auto one = ring.array_one();
    const auto two = ring.array_two();
    auto sum = start;

    for (auto i = first; i < std::min (last, one.second); ++i)
        sum += one.first[i];

    for (auto i = std::max (first, one.second); i < last; ++i)
        sum += two.first[i - one.second];

    return sum;
}
