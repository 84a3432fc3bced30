#include "dsp/KernelResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
// Feeds signal, then zeros, until count output samples have come out.
std::vector<double> convert (KernelResampler& resampler, const std::vector<double>& signal, size_t count)
{
    std::vector<double> out;
    const double* produced = nullptr;
    auto n = resampler.process (signal.data(), static_cast<int> (signal.size()), produced);
    out.insert (out.end(), produced, produced + n);

    const std::vector<double> zeros (signal.size(), 0.0);
    while (out.size() < count)
    {
        n = resampler.process (zeros.data(), static_cast<int> (zeros.size()), produced);
        out.insert (out.end(), produced, produced + n);
    }
    out.resize (count);
    return out;
}

size_t peakIndex (const std::vector<double>& x)
{
    size_t peak = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[peak]))
            peak = i;
    return peak;
}
} // namespace

TEST (KernelResampler, OutputIsTimeAlignedWithTheInput)
{
    struct Case
    {
        double from, to;
        size_t impulseAt, expectedPeak;
    };
    const Case cases[] = {
        { 192000.0, 96000.0, 100, 50 },
        { 192000.0, 48000.0, 200, 50 },
        { 48000.0, 96000.0, 50, 100 },
        { 192000.0, 44100.0, 200, 46 }, // 200 × 44100 / 192000 = 45.9
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " to " << c.to);
        std::vector<double> impulse (2 * c.impulseAt + 1, 0.0);
        impulse[c.impulseAt] = 1.0;

        KernelResampler resampler (c.from, c.to, static_cast<int> (impulse.size()));
        const auto count = static_cast<size_t> (std::ceil (impulse.size() * c.to / c.from));
        const auto out = convert (resampler, impulse, count);
        EXPECT_EQ (peakIndex (out), c.expectedPeak);

        // After clear the same input gives the same output.
        resampler.clear();
        EXPECT_EQ (convert (resampler, impulse, count), out);
    }
}

TEST (KernelResampler, KeepsALowFrequencySine)
{
    // 1 kHz from 192 kHz to 96 kHz: away from the edges every sample is the sine at the new rate,
    // within the converter's pass-band ripple.
    constexpr int length = 4000;
    std::vector<double> sine (length);
    for (int i = 0; i < length; ++i)
        sine[static_cast<size_t> (i)] = std::sin (2.0 * 3.14159265358979323846 * 1000.0 * i / 192000.0);

    KernelResampler resampler (192000.0, 96000.0, length);
    const auto out = convert (resampler, sine, length / 2);
    for (size_t j = 500; j < out.size() - 500; ++j)
        EXPECT_NEAR (out[j], std::sin (2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double> (j) / 96000.0), 1.0e-5) << j;
}

TEST (KernelResampler, RejectsWhatItCannotConvert)
{
    EXPECT_THROW (KernelResampler (0.0, 48000.0, 10), std::invalid_argument);
    EXPECT_THROW (KernelResampler (48000.0, -1.0, 10), std::invalid_argument);
    EXPECT_THROW (KernelResampler (48000.0, std::nan (""), 10), std::invalid_argument);
    EXPECT_THROW (KernelResampler (48000.0, 96000.0, 0), std::invalid_argument);

    KernelResampler resampler (48000.0, 96000.0, 8);
    std::vector<double> input (9, 1.0);
    const double* produced = nullptr;
    EXPECT_EQ (resampler.process (input.data(), 9, produced), 0);
    EXPECT_EQ (resampler.process (input.data(), 0, produced), 0);
    EXPECT_EQ (resampler.process (nullptr, 4, produced), 0);
}
