#pragma once

// Per-channel sum over the last N pushed samples, kept incrementally so that a mean over the
// window costs one division, plus the sum and count of everything pushed since the last reset.
//
// Non-finite samples (NaN, infinities) are stored and counted but never summed; push skips them,
// pushUnchecked trusts its caller and sums whatever it gets. restartWindow lets the window start
// over on the newest samples without dropping the older ones: those stay stored but outside the
// window and age out without being subtracted.
//
// reset and resize allocate; everything else allocates nothing. Not synchronised. Channel
// indices are not checked.

#include <boost/circular_buffer.hpp>

#include <cstdint>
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

    // Restarts every window on its newest n stored samples; the totals then cover just those,
    // counted as n samples.
    void restartWindow (std::uint64_t n);

    void push (int channel, double x) noexcept;
    void pushUnchecked (int channel, double x) noexcept;

    double getSum (int channel) const noexcept;
    double getMean (int channel) const noexcept;
    double getTotalMean (int channel) const noexcept;

    std::uint64_t getWindowLength() const noexcept { return windowLength; }
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    std::size_t getCapacity (int channel) const noexcept;
    std::size_t getStoredCount (int channel) const noexcept;

    static bool isFinite (double x) noexcept;

private:
    struct Channel
    {
        boost::circular_buffer<double> ring;
        double windowSum = 0.0;
        double totalSum = 0.0;
        double totalCount = 0.0;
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
