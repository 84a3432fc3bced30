/*
 * Checks a real transform of even size against a direct DFT, against circular convolution, and
 * against recorded hashes of its output. Data goes through forward into the transform's own
 * spectrum layout, which multiply and inverse work on; toCanonical reorders it into the layout
 * that magnitudes reads. Nothing is scaled on the way, so a round trip returns n times the signal.
 * Set-up has to come first: it does the planning under a shared mutex, while the transforms
 * themselves must not allocate.
 */
#include "dsp/FftConvolutionTransform.h"

#include "AllocationCounter.h"
#include "BitHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The same seed and length give the same signal. The hashes in the last test rest on it, so
// another generator, range or order of draws would change them all.
std::vector<double> randomSignal (int n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<double> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = value (generator);
    return x;
}

// The unscaled sum with a negative exponent, in n * n / 2 steps. Bins 0 to n / 2 are enough,
// because the upper bins of a real signal are conjugates of the lower ones. The angle is
// multiplied up in double from the left, so k * j is never formed as an int.
std::vector<std::complex<double>> dft (const std::vector<double>& x)
{
    const auto n = static_cast<int> (x.size());
    std::vector<std::complex<double>> bins (static_cast<size_t> (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        for (int j = 0; j < n; ++j)
            bins[static_cast<size_t> (k)] += x[static_cast<size_t> (j)] * std::polar (1.0, -2.0 * pi * k * j / n);
    return bins;
}
} // namespace

TEST (FftConvolutionTransform, CanonicalSpectrumAndMagnitudesMatchTheDft)
{
    for (const auto n : { 2, 4, 8, 256 })
    {
        SCOPED_TRACE (n);
        FftConvolutionTransform fft;
        fft.setup (n);
        ASSERT_EQ (fft.getSize(), n);
        EXPECT_EQ (fft.getBinCount(), n / 2 + 1);

        const auto x = randomSignal (n, static_cast<unsigned> (n));
        const auto expected = dft (x);

        std::vector<double> spectrum (static_cast<size_t> (n)), canonical (static_cast<size_t> (n));
        fft.forward (x.data(), spectrum.data());
        fft.toCanonical (spectrum.data(), canonical.data());

        // Bins 0 and n / 2 of a real signal have no imaginary part, so their real parts share the
        // first two places and the pairs follow from index 2. For n = 8 that is 2 values and 3
        // pairs, 8 doubles in all. For n = 2 there are no pairs.
        EXPECT_NEAR (canonical[0], expected[0].real(), 1.0e-9);
        EXPECT_NEAR (canonical[1], expected[static_cast<size_t> (n / 2)].real(), 1.0e-9);
        for (int k = 1; k < n / 2; ++k)
        {
            EXPECT_NEAR (canonical[static_cast<size_t> (2 * k)], expected[static_cast<size_t> (k)].real(), 1.0e-9) << k;
            EXPECT_NEAR (canonical[static_cast<size_t> (2 * k + 1)], expected[static_cast<size_t> (k)].imag(), 1.0e-9) << k;
        }

        std::vector<float> plain (static_cast<size_t> (n / 2 + 1)), normalised (plain.size());
        fft.magnitudes (canonical.data(), plain.data(), false);
        fft.magnitudes (canonical.data(), normalised.data(), true);
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto magnitude = std::abs (expected[static_cast<size_t> (k)]);
            // The edge bins occur once in the full spectrum, the others twice, so those are
            // doubled before the division by n. A sine of amplitude 1 centred on bin 1 of n = 8
            // has magnitude 4, and 4 * 2 / 8 gives 1 again.
            const auto edge = k == 0 || k == n / 2;
            EXPECT_NEAR (plain[static_cast<size_t> (k)], magnitude, 1.0e-5) << k;
            EXPECT_NEAR (normalised[static_cast<size_t> (k)], magnitude * (edge ? 1.0 : 2.0) / n, 1.0e-6) << k;
        }

        // The inverse is n times the signal.
        std::vector<double> back (static_cast<size_t> (n));
        // Takes the spectrum as forward wrote it, not the canonical copy.
        fft.inverse (spectrum.data(), back.data());
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (back[static_cast<size_t> (j)], n * x[static_cast<size_t> (j)], 1.0e-9);
    }
}

TEST (FftConvolutionTransform, ProductOfSpectraIsCircularConvolution)
{
    constexpr int n = 64;
    FftConvolutionTransform fft;
    fft.setup (n);

    const auto a = randomSignal (n, 1), b = randomSignal (n, 2);
    std::vector<double> sa (n), sb (n), product (n), result (n);
    fft.forward (a.data(), sa.data());
    fft.forward (b.data(), sb.data());

    // In place into one of the factors, scaled.
    product = sa;
    fft.multiply (product.data(), sb.data(), product.data(), 0.5);
    fft.inverse (product.data(), result.data());

    for (int j = 0; j < n; ++j)
    {
        double expected = 0.0;
        for (int k = 0; k < n; ++k)
            expected += a[static_cast<size_t> (k)] * b[static_cast<size_t> ((j - k + n) % n)];
        EXPECT_NEAR (result[static_cast<size_t> (j)] / n, 0.5 * expected, 1.0e-9) << j;
    }
}

TEST (FftConvolutionTransform, RunsOnUnalignedBuffersAndReleases)
{
    constexpr int n = 32;
    FftConvolutionTransform fft;
    fft.setup (n);

    // One double in: the buffers are no longer on the planner's alignment.
    std::vector<double> in (n + 1, 0.0), out (n + 1, 0.0);
    in[1] = 1.0;
    fft.forward (in.data() + 1, out.data() + 1);
    // An impulse at the start has real part 1 and imaginary part 0 in every bin. The 17 ones
    // followed by 15 zeros show forward's own layout: all real parts first, then the imaginary
    // parts.
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR (out[static_cast<size_t> (k + 1)], k <= n / 2 ? 1.0 : 0.0, 1.0e-12) << k;

    for (const auto size : { 0, 1, 3, 31 })
    {
        // The first round replaces a working set-up of 32, so a refused size must also drop the
        // earlier one. Afterwards forward writes nothing.
        fft.setup (size);
        EXPECT_EQ (fft.getSize(), 0) << size;
        EXPECT_EQ (fft.getBinCount(), 0);
        std::vector<double> untouched (n, 5.0), target = untouched;
        fft.forward (in.data(), target.data());
        EXPECT_EQ (target, untouched);
    }

    // Lengths are rounded up to a multiple of 32: 257 becomes 9 * 32 = 288.
    EXPECT_EQ (FftConvolutionTransform::paddedLength (2), 32);
    EXPECT_EQ (FftConvolutionTransform::paddedLength (256), 256);
    EXPECT_EQ (FftConvolutionTransform::paddedLength (257), 288);
}

TEST (FftConvolutionTransform, PlansOnSeveralThreadsAtOnce)
{
    // Plans are made under the process-wide planner mutex; concurrent set-ups must all work.
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own int, so the counts need
    // no lock. They are read after the joins.
    std::vector<int> ok (8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &ok]
                              {
                                  for (int i = 0; i < 20; ++i)
                                  {
                                      FftConvolutionTransform fft;
                                      // Sizes run from 2 to 512, and the offset by t makes the
                                      // threads begin with different ones.
                                      fft.setup (2 << ((t + i) % 9));
                                      std::vector<double> x (static_cast<size_t> (fft.getSize()), 1.0), s (x.size());
                                      fft.forward (x.data(), s.data());
                                      // The first bin is the plain sum of the input, so n ones
                                      // give exactly n, small enough for an exact comparison.
                                      ok[static_cast<size_t> (t)] += s[0] == static_cast<double> (x.size()) ? 1 : 0;
                                  }
                              });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (ok, std::vector<int> (8, 20));
}

// The contour filter runs both transforms for every block it plays, so no size may allocate
// there; and every size must give the bits it always gave, which the filter's renders are
// hashed on.
TEST (FftConvolutionTransform, EveryTransformSizeKeepsItsBitsAndAllocatesNothing)
{
    struct Case
    {
        int size;
        std::uint64_t hash;
    };

    const Case cases[] = {
        { 2, 3271879729297520790ull },
        { 8, 6445501536444923422ull },
        { 32, 2631173184149369463ull },
        { 64, 8745902302021695678ull },
        { 128, 9159485779846798666ull },
        { 256, 16731540480188389977ull },
        { 1024, 6450609668536422360ull },
        { 8192, 7919150941936042557ull },
        { 65536, 3692339148970205933ull },
        { 262144, 14698137016725957902ull },
    };

    for (const auto& c : cases)
    {
        FftConvolutionTransform fft;
        fft.setup (c.size);
        const auto x = randomSignal (c.size, static_cast<unsigned> (c.size));
        std::vector<double> spectrum (x.size()), back (x.size());

        {
            // The counter covers the two transforms alone; the set-up and the buffers above may
            // allocate.
            const ScopedAllocationCounter counter;
            fft.forward (x.data(), spectrum.data());
            fft.inverse (spectrum.data(), back.data());
            EXPECT_EQ (counter.count(), 0u) << c.size;
        }

        // The hash covers the raw bytes after the round trip, so a change in the last bit of a
        // rounding, in either direction of the transform, fails here.
        EXPECT_EQ (bitHash (back.data(), back.size() * sizeof (double)), c.hash) << c.size;
    }
}
