#include "audiofile/StreamingResampler.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
struct RatePair
{
    double source;
    double destination;
};

// Rate pairs with a short and a long period of the ratio, upsampling and downsampling.
const RatePair ratePairs[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 },
                               { 22050.0, 96000.0 }, { 48000.0, 96000.0 } };

// Feeds signal in pieces of chunk samples (cycling through a few lengths when chunk is 0), then
// silence until count outputs have come out.
std::vector<double> convert (StreamingResampler& resampler, const std::vector<double>& signal, size_t count,
                             int chunk)
{
    static const int varied[] = { 1, 700, 4096, 33, 2048, 129 };
    std::vector<double> out;
    const std::vector<double> zeros (4096, 0.0);
    size_t position = 0;
    int piece = 0;

    while (out.size() < count)
    {
        const auto length = chunk > 0 ? chunk : varied[piece++ % 6];
        const auto* input = zeros.data();
        auto n = static_cast<size_t> (length);

        if (position < signal.size())
        {
            n = std::min (n, signal.size() - position);
            input = signal.data() + position;
        }

        position += n;
        const double* produced = nullptr;
        const auto made = resampler.process (input, static_cast<int> (n), produced);
        out.insert (out.end(), produced, produced + made);
    }

    out.resize (count);
    return out;
}

size_t peakIndex (const std::vector<double>& x)
{
    return static_cast<size_t> (std::max_element (x.begin(), x.end(), [] (double a, double b)
                                                  { return std::abs (a) < std::abs (b); })
                                - x.begin());
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = a.size() == b.size() ? 0.0 : 1.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

std::vector<double> impulseAt (size_t position, size_t length)
{
    std::vector<double> x (length, 0.0);
    x[position] = 1.0;
    return x;
}
} // namespace

TEST (StreamingResampler, ImpulseComesOutAtItsRoundedPosition)
{
    for (const auto& rates : ratePairs)
    {
        const auto ratio = rates.destination / rates.source;

        for (const size_t position : { size_t { 0 }, size_t { 1000 }, size_t { 12346 } })
        {
            for (const int chunk : { 0, 512 })
            {
                StreamingResampler resampler (rates.source, rates.destination, 4096);
                const auto expected = static_cast<size_t> (std::lround (static_cast<double> (position) * ratio));
                const auto out = convert (resampler, impulseAt (position, 20000), expected + 1000, chunk);

                EXPECT_EQ (peakIndex (out), expected)
                    << rates.source << " -> " << rates.destination << ", impulse at " << position << ", chunk " << chunk;
            }
        }
    }
}

TEST (StreamingResampler, InputBoundAlwaysSufficesForTheOutputPosition)
{
    for (const auto& rates : ratePairs)
    {
        StreamingResampler resampler (rates.source, rates.destination, 4096);
        const std::vector<double> zeros (4096, 0.0);
        std::int64_t fed = 0, produced = 0;

        for (std::int64_t outputPosition = 0; outputPosition < 100000; outputPosition += 997)
        {
            const auto needed = resampler.getInputLengthBeforeOutputPosition (outputPosition);

            while (fed < needed)
            {
                const auto n = static_cast<int> (std::min<std::int64_t> (4096, needed - fed));
                const double* out = nullptr;
                produced += resampler.process (zeros.data(), n, out);
                fed += n;
            }

            ASSERT_GT (produced, outputPosition) << rates.source << " -> " << rates.destination;
        }

        EXPECT_EQ (resampler.getInputLengthBeforeOutputPosition (-1), 0);
    }
}

TEST (StreamingResampler, ClearStartsAStreamThatMatchesAFreshConverter)
{
    std::vector<double> first (50000), second (30000);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = 0.9 * std::sin (0.01 * static_cast<double> (i));
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = 0.5 * std::sin (0.0321 * static_cast<double> (i) + 1.0) + (i == 300 ? 0.4 : 0.0);

    // The last pair has no whole-numbered ratio: the converter starts anew there.
    std::vector<RatePair> pairs (std::begin (ratePairs), std::end (ratePairs));
    pairs.push_back ({ 44100.5, 48000.0 });

    for (const auto& rates : pairs)
    {
        const auto count = static_cast<size_t> (30000 * rates.destination / rates.source);

        StreamingResampler fresh (rates.source, rates.destination, 4096);
        const auto expected = convert (fresh, second, count, 777);


        StreamingResampler reused (rates.source, rates.destination, 4096);
        convert (reused, first, 20000, 1000);
        reused.clear();
        reused.clear();
        EXPECT_LT (largestDifference (convert (reused, second, count, 0), expected), 1.0e-11)
            << rates.source << " -> " << rates.destination;
    }
}

TEST (StreamingResampler, StopBandAttenuatesMoreThan150dB)
{
    // Tones between the output's Nyquist frequency (22050 Hz) and the input's.
    for (const double frequency : { 24000.0, 30000.0, 46000.0 })
    {
        std::vector<double> tone (96000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::sin (2.0 * 3.14159265358979323846 * frequency * static_cast<double> (i) / 96000.0);

        StreamingResampler resampler (96000.0, 44100.0, 4096);
        const auto out = convert (resampler, tone, 40000, 0);

        double energy = 0.0;
        for (size_t i = 5000; i < 40000; ++i)
            energy += out[i] * out[i];

        const auto rms = std::sqrt (energy / 35000.0);
        EXPECT_LT (20.0 * std::log10 (rms / std::sqrt (0.5)), -150.0) << frequency << " Hz";
    }
}

TEST (StreamingResampler, ProcessingAndClearingAllocateNothing)
{
    StreamingResampler resampler (44100.0, 48000.0, 4096);
    const std::vector<double> input (4096, 0.25);
    const double* out = nullptr;

    ScopedAllocationCounter allocations;

    for (int i = 0; i < 500; ++i)
    {
        resampler.process (input.data(), 1 + (i * 7919) % 4096, out);
        if (i % 50 == 0)
            resampler.clear();
    }

    EXPECT_EQ (allocations.count(), 0u);
}

TEST (StreamingResampler, RejectsUnusableSettingsAndLengths)
{
    EXPECT_THROW (StreamingResampler (0.0, 48000.0, 512), std::invalid_argument);
    EXPECT_THROW (StreamingResampler (44100.0, std::nan (""), 512), std::invalid_argument);
    EXPECT_THROW (StreamingResampler (44100.0, 48000.0, 0), std::invalid_argument);

    StreamingResampler resampler (44100.0, 48000.0, 512);
    const std::vector<double> input (513, 0.0);
    const double* out = nullptr;

    EXPECT_EQ (resampler.process (input.data(), 513, out), 0);
    EXPECT_EQ (resampler.process (input.data(), 0, out), 0);
    EXPECT_EQ (resampler.process (nullptr, 10, out), 0);
}
