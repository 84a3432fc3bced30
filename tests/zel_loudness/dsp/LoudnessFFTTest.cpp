#include "dsp/LoudnessFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The modified Bessel function I0 by its power series.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

std::vector<float> sine (int size, double cyclesPerWindow, double amplitude)
{
    std::vector<float> samples (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        samples[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * pi * cyclesPerWindow * i / size + 0.3));
    return samples;
}
} // namespace

TEST (LoudnessFFT, WindowValues)
{
    constexpr int n = 1024;
    constexpr double m = n - 1;

    struct Case
    {
        const char* name;
        int type;
        float beta;
        double raw0;        // first value before scaling
        double rawSum;      // sum of the raw symmetric window
        bool scaledToSize;
    };
    const Case cases[] = {
        { "none", 0, 0.0f, 1.0, n, true },
        { "Hann", 1, 0.0f, 0.0, 0.5 * n - 0.5, true },
        { "Hamming", 2, 0.0f, 0.08, 0.54 * n - 0.46, true },
        { "Blackman", 3, 0.0f, 0.0, 0.42 * n - 0.42, true },
        { "unknown type", 7, 0.0f, 1.0, n, true },
    };

    LoudnessFFT fft;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fft.configure (n, c.type, c.beta);
        const auto* w = fft.getWindow();
        const auto scale = n / c.rawSum;

        EXPECT_NEAR (w[0], c.raw0 * scale, 1e-12);
        EXPECT_NEAR (w[n - 1], w[0], 1e-12);
        EXPECT_NEAR (fft.getNormaliser(), n, 1e-9);

        // The raw windows peak at 1 in the middle, i = m / 2.
        const auto middle = (std::max (w[n / 2 - 1], w[n / 2])) / scale;
        EXPECT_NEAR (middle, 1.0, 1e-5);

        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (w[i], w[n - 1 - i], 1e-12) << "symmetry at " << i;
    }

    // Kaiser stays unscaled: w[i] = I0(beta sqrt(1 - (2i / m - 1)^2)) / I0(beta), to the
    // precision of the framework's I0.
    for (const auto beta : { 0.0f, 6.0f, 12.5f })
    {
        SCOPED_TRACE (beta);
        fft.configure (n, 4, beta);
        const auto* w = fft.getWindow();
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto x = 2.0 * i / m - 1.0;
            const auto expected = besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta);
            ASSERT_NEAR (w[i], expected, 1e-7 * expected) << "i " << i;
            sum += expected;
        }
        EXPECT_NEAR (fft.getNormaliser(), sum, 1e-7 * sum);
    }
    EXPECT_NEAR (besselI0 (6.0), 67.23440697647797, 1e-10);
    fft.configure (n, 4, 6.0f);
    EXPECT_NEAR (fft.getWindow()[0], 1.0 / 67.23440697647797, 1e-9);
}

TEST (LoudnessFFT, SinePeakLandsInItsBin)
{
    struct Case
    {
        int size;
        int type;
        double cycles; // per window; the peak bin is the nearest whole number
        double amplitudeTolerance;
    };
    const Case cases[] = {
        { 128, 0, 10.0, 1e-6 },
        { 128, 1, 17.2, 0.2 },
        { 1024, 1, 100.0, 0.01 },
        { 2048, 2, 333.4, 0.2 },
        { 8192, 3, 1000.0, 0.01 },
        { 65536, 4, 12345.0, 0.01 },
        { 65536, 0, 30000.0, 1e-4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << " type " << c.type << " cycles " << c.cycles);
        LoudnessFFT fft;
        fft.configure (c.size, c.type, 6.0f);
        ASSERT_EQ (fft.getBinCount(), c.size / 2 + 1);

        const auto input = sine (c.size, c.cycles, 0.5);
        std::vector<float> magnitudes (static_cast<size_t> (fft.getBinCount()));
        fft.perform (input.data());
        fft.magnitudes (magnitudes.data(), true);

        const auto peak = std::max_element (magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
        EXPECT_EQ (peak, std::lround (c.cycles));
        EXPECT_NEAR (magnitudes[static_cast<size_t> (peak)], 0.5, 0.5 * c.amplitudeTolerance);
    }
}

TEST (LoudnessFFT, EdgeBinsAndScaling)
{
    constexpr int n = 256;
    LoudnessFFT fft;
    fft.configure (n, 0, 0.0f);

    // DC 0.25 plus a Nyquist tone of 0.5: edge bins read the amplitude with half the inner scale.
    std::vector<float> input (n);
    for (int i = 0; i < n; ++i)
        input[static_cast<size_t> (i)] = 0.25f + (i % 2 == 0 ? 0.5f : -0.5f);

    std::vector<float> normalised (n / 2 + 1), plain (n / 2 + 1);
    fft.perform (input.data());
    fft.magnitudes (normalised.data(), true);
    fft.magnitudes (plain.data(), false);

    EXPECT_NEAR (normalised[0], 0.25, 1e-6);
    EXPECT_NEAR (normalised[n / 2], 0.5, 1e-6);
    EXPECT_NEAR (plain[0], 0.25 * n, 1e-4);
    EXPECT_NEAR (plain[n / 2], 0.5 * n, 1e-4);
    for (int k = 1; k < n / 2; ++k)
        ASSERT_NEAR (normalised[static_cast<size_t> (k)], 0.0, 1e-6) << "bin " << k;
}

TEST (LoudnessFFT, ReconfiguringChangesOnlyWhatChanged)
{
    LoudnessFFT fft;
    EXPECT_EQ (fft.getSize(), 0);
    EXPECT_EQ (fft.getBinCount(), 0);

    fft.configure (512, 1, 3.0f);
    const auto* window = fft.getWindow();
    fft.configure (512, 4, 8.0f);
    EXPECT_EQ (fft.getWindow(), window); // same size: the buffers stay, the window is refilled
    EXPECT_EQ (fft.getWindowType(), 4);
    EXPECT_FLOAT_EQ (fft.getKaiserBeta(), 8.0f);
    EXPECT_NEAR (fft.getWindow()[0], 1.0 / besselI0 (8.0), 1e-9);

    fft.configure (4096, 4, 8.0f);
    EXPECT_EQ (fft.getSize(), 4096);
    EXPECT_EQ (fft.getBinCount(), 2049);

    fft.configure (0, 4, 8.0f);
    EXPECT_EQ (fft.getSize(), 0);
    EXPECT_EQ (fft.getBinCount(), 0);

    // A single point is a flat window, not a division by zero.
    fft.configure (1, 1, 0.0f);
    EXPECT_EQ (fft.getWindow()[0], 1.0);
    const float one = 0.75f;
    float magnitude = 0.0f;
    fft.perform (&one);
    fft.magnitudes (&magnitude, true);
    EXPECT_FLOAT_EQ (magnitude, 0.75f);
}

TEST (LoudnessFFT, TransformsArePlannedSafelyFromManyThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> peaks (8, -1);

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &peaks]
        {
            for (int round = 0; round < 20; ++round)
            {
                LoudnessFFT fft;
                const auto size = 256 << (round % 4);
                fft.configure (size, 1, 0.0f);
                const auto input = sine (size, 5 + t, 1.0);
                std::vector<float> magnitudes (static_cast<size_t> (fft.getBinCount()));
                fft.perform (input.data());
                fft.magnitudes (magnitudes.data(), true);
                peaks[static_cast<size_t> (t)] = static_cast<int> (std::max_element (magnitudes.begin(), magnitudes.end()) - magnitudes.begin());
            }
        });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (peaks[static_cast<size_t> (t)], 5 + t);
}
