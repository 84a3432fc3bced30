#include "dsp/PluginMinimumPhase.h"

#include "AllocationCounter.h"
#include "BitHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::complex<double> response (const std::vector<double>& h, double frequency, double rate)
{
    std::complex<double> sum;
    for (size_t k = 0; k < h.size(); ++k)
        sum += h[k] * std::polar (1.0, -2.0 * pi * frequency * static_cast<double> (k) / rate);
    return sum;
}

std::vector<double> windowedSinc (int length, double cutoff, bool highPass)
{
    std::vector<double> h (static_cast<size_t> (length));
    const auto centre = (length - 1) / 2;
    for (int i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i - centre);
        const auto sinc = t == 0.0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        const auto window = 0.54 - 0.46 * std::cos (2.0 * pi * i / (length - 1));
        h[static_cast<size_t> (i)] = (highPass ? (i == centre ? 1.0 : 0.0) - sinc : sinc) * window;
    }
    return h;
}

double energyUpTo (const std::vector<double>& h, size_t count)
{
    double e = 0.0;
    for (size_t k = 0; k < count && k < h.size(); ++k)
        e += h[k] * h[k];
    return e;
}
} // namespace

TEST (PluginMinimumPhase, TransformLengthIsFourTimesTheKernelRoundedUp)
{
    for (const auto& [n, m] : std::vector<std::pair<int, int>> { { 1, 4 }, { 2, 8 }, { 3, 16 }, { 101, 512 }, { 128, 512 }, { 129, 1024 } })
        EXPECT_EQ (PluginMinimumPhase::fftSizeFor (n), m) << n;

    PluginMinimumPhase converter;
    converter.setup (101);
    EXPECT_EQ (converter.getKernelLength(), 101);
    EXPECT_EQ (converter.getFftSize(), 512);
    converter.setup (0);
    EXPECT_EQ (converter.getFftSize(), 0);
}

TEST (PluginMinimumPhase, KeepsTheMagnitudeAtOneKilohertzAndMovesEnergyForward)
{
    constexpr double rate = 48000.0;

    struct Case
    {
        const char* name;
        std::vector<double> kernel;
    };
    std::vector<double> delayed (101, 0.0);
    delayed[50] = 0.7;
    const Case cases[] = {
        { "delayed impulse", delayed },
        { "low-pass at 4 kHz", windowedSinc (101, 4000.0 / rate, false) },
        { "high-pass at 300 Hz", windowedSinc (201, 300.0 / rate, true) },
        { "low-pass at 800 Hz", windowedSinc (151, 800.0 / rate, false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto n = static_cast<int> (c.kernel.size());
        PluginMinimumPhase converter;
        converter.setup (n);

        auto h = c.kernel;
        converter.convert (h.data(), n, rate, 1000.0);

        EXPECT_NEAR (std::abs (response (h, 1000.0, rate)), std::abs (response (c.kernel, 1000.0, rate)),
                     1.0e-9 * std::abs (response (c.kernel, 1000.0, rate)) + 1.0e-12);
        EXPECT_NEAR (PluginMinimumPhase::magnitudeAt (h.data(), n, 1000.0, rate), std::abs (response (h, 1000.0, rate)), 1.0e-9);

        // The magnitude elsewhere stays within a fraction of a decibel where there is signal.
        for (const auto f : { 100.0, 2000.0, 3000.0, 6000.0, 15000.0 })
        {
            const auto before = std::abs (response (c.kernel, f, rate));
            if (before > 0.1)
            {
                EXPECT_NEAR (20.0 * std::log10 (std::abs (response (h, f, rate)) / before), 0.0, 0.2) << f;
            }
        }

        // Minimum phase: every leading part holds at least as much energy as the original's.
        const auto total = energyUpTo (c.kernel, c.kernel.size());
        for (size_t count = 1; count < h.size(); count += 10)
            EXPECT_GE (energyUpTo (h, count), energyUpTo (c.kernel, count) - 1.0e-3 * total) << count;
    }

    // The delayed impulse becomes an impulse at the start.
    PluginMinimumPhase converter;
    converter.setup (101);
    auto h = delayed;
    converter.convert (h.data(), 101, rate, 1000.0);
    EXPECT_NEAR (h[0], 0.7, 1.0e-5);
    for (size_t k = 1; k < h.size(); ++k)
        EXPECT_NEAR (h[k], 0.0, 1.0e-5) << k;
}

TEST (PluginMinimumPhase, EdgeCasesLeaveKernelsDefined)
{
    PluginMinimumPhase converter;
    converter.setup (4);

    // A zero kernel stays (practically) zero: the floor keeps the logarithm finite.
    std::vector<double> zeros (4, 0.0);
    converter.convert (zeros.data(), 4, 48000.0, 1000.0);
    for (const auto v : zeros)
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_LT (std::abs (v), 1.0e-15);
    }

    // Without a rate there is no reference to rescale to, but the conversion still runs.
    std::vector<double> h { 0.0, 0.0, 2.0, 0.0 };
    converter.convert (h.data(), 4, 0.0, 1000.0);
    EXPECT_NEAR (h[0], 2.0, 1.0e-4);

    // Kernels longer than the set-up length, or empty ones, are left alone.
    std::vector<double> tooLong (5, 1.0);
    converter.convert (tooLong.data(), 5, 48000.0, 1000.0);
    EXPECT_EQ (tooLong, std::vector<double> (5, 1.0));
    converter.convert (tooLong.data(), 0, 48000.0, 1000.0);
    EXPECT_EQ (tooLong, std::vector<double> (5, 1.0));

    PluginMinimumPhase unprepared;
    unprepared.convert (tooLong.data(), 1, 48000.0, 1000.0);
    EXPECT_EQ (tooLong, std::vector<double> (5, 1.0));
}

// A kernel may be converted on the audio thread (a contour rebuilt while it plays), so no
// transform size may allocate there; and every size must give the bits it always gave, which the
// filters' renders are hashed on. The kernel fills a quarter of the transform, the most a set-up
// length allows.
TEST (PluginMinimumPhase, EveryTransformSizeKeepsItsBitsAndAllocatesNothing)
{
    struct Case
    {
        int fftSize;
        std::uint64_t hash;
    };

    const Case cases[] = {
        { 4, 18157445933112783805ull },
        { 8, 16802440511178941678ull },
        { 16, 3088320440523551843ull },
        { 32, 17460142610950719003ull },
        { 64, 7858241077237949823ull },
        { 128, 12120101675009422619ull },
        { 256, 6149233698336791122ull },
        { 512, 2866281449187644442ull },
        { 1024, 12104625315320971338ull },
        { 4096, 16985100698096548039ull },
        { 32768, 13709364811275930507ull },
        { 131072, 14152053493562304391ull },
        { 262144, 11192179981043709601ull },
    };

    for (const auto& c : cases)
    {
        const auto n = c.fftSize / 4;
        std::vector<double> h (static_cast<size_t> (n));
        for (int k = 0; k < n; ++k)
            h[static_cast<size_t> (k)] = std::sin (0.37 * k + 1.0) * std::exp (-3.0 * k / n) + (k == n / 3 ? 0.5 : 0.0);

        PluginMinimumPhase converter;
        converter.setup (n);
        ASSERT_EQ (converter.getFftSize(), c.fftSize);

        {
            const ScopedAllocationCounter counter;
            converter.convert (h.data(), n, 48000.0, 1000.0);
            EXPECT_EQ (counter.count(), 0u) << c.fftSize;
        }

        EXPECT_EQ (bitHash (h.data(), h.size() * sizeof (double)), c.hash) << c.fftSize;
    }
}
