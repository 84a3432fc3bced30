#include "util/PluginRunningSum.h"

#include "util/PluginPrefault.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The storage's size type is std::size_t; a length beyond it could never be allocated anyway,
// so it saturates and lets the storage report the length error.
std::size_t toCapacity (std::uint64_t length) noexcept
{
    return static_cast<std::size_t> (std::min<std::uint64_t> (length, std::numeric_limits<std::size_t>::max()));
}

struct FiniteSum
{
    double sum = 0.0;
    std::uint64_t nonZero = 0;
};

void addFinite (FiniteSum& result, double x) noexcept
{
    if (PluginRunningSum::isFinite (x))
    {
        result.sum += x;
        result.nonZero += static_cast<std::uint64_t> (x != 0.0);
    }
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
        entry.storage.resize (toCapacity (length));
        entry.fill = length;
    }
}

void PluginRunningSum::clear()
{
    for (auto& entry : channels)
    {
        entry.oldest = 0;
        entry.stored = 0;
        entry.windowSum = 0.0;
        entry.totalSum = 0.0;
        entry.totalCount = 0.0;
        entry.nonZero = 0;
        entry.fill = windowLength;
    }
}

void PluginRunningSum::resize (std::uint64_t length)
{
    const auto capacity = toCapacity (length);
    const auto oldLength = static_cast<std::size_t> (windowLength);

    for (auto& entry : channels)
    {
        // Only the newest (windowLength - fill) samples are in the window sum; a sample outside
        // the window was never added, so it is not subtracted either.
        const auto inWindow = static_cast<std::size_t> (windowLength - std::min (entry.fill, windowLength));
        const auto kept = std::min (inWindow, capacity);

        if (kept < inWindow)
        {
            FiniteSum leaving;

            for (auto i = entry.stored - inWindow; i < entry.stored - kept; ++i)
                addFinite (leaving, entry.at (i, oldLength));

            entry.windowSum -= leaving.sum;
            entry.nonZero -= leaving.nonZero;
        }

        // The ring changes its length: one turn of the old ring brings the newest samples the new
        // one holds to the start of the storage, the oldest of them first.
        const auto staying = std::min (entry.stored, capacity);
        const auto firstStaying = entry.oldest + entry.stored - staying;
        const auto turn = firstStaying < oldLength ? firstStaying : firstStaying - oldLength;

        if (staying > 0 && turn > 0)
            std::rotate (entry.storage.begin(), entry.storage.begin() + static_cast<std::ptrdiff_t> (turn),
                         entry.storage.begin() + static_cast<std::ptrdiff_t> (oldLength));

        entry.oldest = 0;
        entry.stored = staying;

        if (entry.storage.size() < capacity)
            entry.storage.resize (capacity);

        entry.fill = length - kept;
    }

    windowLength = length;
}

void PluginRunningSum::reserve (std::uint64_t length)
{
    const auto capacity = toCapacity (length);

    for (auto& entry : channels)
        if (entry.storage.size() < capacity)
            entry.storage.resize (capacity);
}

void PluginRunningSum::touchWindow (std::size_t places) noexcept
{
    const auto length = toCapacity (windowLength);

    for (auto& entry : channels)
    {
        const auto ring = std::min (entry.storage.size(), length);
        const auto count = std::min (places, ring);
        if (count == 0)
            continue;

        // As append writes: after the newest stored sample, or over the oldest once full.
        const auto next = entry.stored < ring ? (entry.oldest + entry.stored) % ring : entry.oldest;
        const auto toEnd = std::min (count, ring - next);
        PluginPrefault::touch (entry.storage.data() + next, toEnd * sizeof (double));
        PluginPrefault::touch (entry.storage.data(), (count - toEnd) * sizeof (double));
    }
}

void PluginRunningSum::touchStorage() noexcept
{
    for (auto& entry : channels)
        PluginPrefault::touch (entry.storage.data(), entry.storage.size() * sizeof (double));
}

void PluginRunningSum::assign (const PluginRunningSum& other)
{
    if (channels.size() != other.channels.size())
    {
        *this = other;
        return;
    }

    windowLength = other.windowLength;
    const auto length = static_cast<std::size_t> (windowLength);

    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& entry = channels[c];
        const auto& source = other.channels[c];

        if (entry.storage.size() != source.storage.size())
            entry.storage.resize (source.storage.size());

        // Copied oldest first, to the start of the storage.
        for (std::size_t i = 0; i < source.stored; ++i)
            entry.storage[i] = source.at (i, length);

        entry.oldest = 0;
        entry.stored = source.stored;
        entry.windowSum = source.windowSum;
        entry.totalSum = source.totalSum;
        entry.totalCount = source.totalCount;
        entry.nonZero = source.nonZero;
        entry.fill = source.fill;
    }
}

void PluginRunningSum::restartWindow (std::uint64_t n)
{
    const auto length = static_cast<std::size_t> (windowLength);

    for (auto& entry : channels)
    {
        const auto k = static_cast<std::size_t> (std::min<std::uint64_t> (n, entry.stored));
        FiniteSum newest;

        for (auto i = entry.stored - k; i < entry.stored; ++i)
            addFinite (newest, entry.at (i, length));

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
    return channelAt (channel).storage.size();
}

std::size_t PluginRunningSum::getStoredCount (int channel) const noexcept
{
    return channelAt (channel).stored;
}

double PluginRunningSum::sumStored (int channel, std::size_t first, std::size_t last, double start) const noexcept
{
    const auto& entry = channelAt (channel);
    const auto length = static_cast<std::size_t> (windowLength);
    // The stored samples before the ring's end, then those from its start.
    const auto beforeEnd = std::min (entry.stored, length - entry.oldest);
    const auto& storage = entry.storage;
    auto sum = start;

    for (auto i = first; i < std::min (last, beforeEnd); ++i)
        sum += storage[entry.oldest + i];

    for (auto i = std::max (first, beforeEnd); i < last; ++i)
        sum += storage[i - beforeEnd];

    return sum;
}
