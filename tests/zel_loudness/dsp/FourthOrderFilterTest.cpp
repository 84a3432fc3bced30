/*
 * Checks a fourth-order filter used for K-weighting: its coefficients and magnitude response
 * first, then the samples it produces. A design call sets the coefficients for a rate and a
 * channel count, and each channel then keeps its own recursive state from one processing call to
 * the next. The tests filter the same signal by separate routes, such as interleaved, in place,
 * one channel alone, or two filters side by side, and demand identical results. Filters that are
 * compared need the same design and the same history of calls.
 */
#include "dsp/FourthOrderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Magnitude in decibels; a magnitude of 0 gives minus infinity.
double gainDb (const FourthOrderFilter& f, double frequency)
{
    return 20.0 * std::log10 (f.getMagnitude (frequency));
}
} // namespace

TEST (FourthOrderFilter, KWeightingAt48kHzIsTheProductOfThePublishedStages)
{
    // ITU-R BS.1770, Annex 1, Tables 1 and 2.
    const double pb[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double pa[] = { 1.0, -1.69065929318241, 0.73248077421585 };
    const double rb[] = { 1.0, -2.0, 1.0 };
    const double ra[] = { 1.0, -1.99004745483398, 0.99007225036621 };

    FourthOrderFilter filter;
    filter.design (1, false, 48000.0);

    // Multiplying two polynomials of degree 2 gives the five coefficients of degree 4. For k = 1
    // the numerator is pb[0] * rb[1] + pb[1] * rb[0] = -3.07025 - 2.69170 = -5.76195.
    for (std::size_t k = 0; k < 5; ++k)
    {
        double b = 0.0, a = 0.0;

        for (std::size_t i = 0; i < 3; ++i)
        {
            // The indices are unsigned, so k >= i must be tested before k - i, which would
            // otherwise wrap round. For k = 4 only i = 2 passes.
            if (k >= i && k - i < 3)
            {
                b += pb[i] * rb[k - i];
                a += pa[i] * ra[k - i];
            }
        }

        EXPECT_NEAR (filter.getNumerator()[k], b, 1e-9) << k;
        EXPECT_NEAR (filter.getDenominator()[k], a, 1e-9) << k;
    }
}

TEST (FourthOrderFilter, GainAtOneKilohertz)
{
    struct Case
    {
        double rate;
        double expectedDb;
    };
    const Case cases[] = { { 44100.0, 0.700 }, { 48000.0, 0.698 }, { 96000.0, 0.680 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        FourthOrderFilter filter;
        filter.design (2, false, c.rate);
        EXPECT_NEAR (gainDb (filter, 1000.0), c.expectedDb, 0.0015);
        EXPECT_NEAR (filter.getMagnitude (0.0), 0.0, 1e-7); // the double zero of the high-pass
        // Frequencies above half the rate are held at half the rate. A digital response repeats at
        // the rate, so without the limit this would read the zero at 0 Hz.
        EXPECT_DOUBLE_EQ (filter.getMagnitude (c.rate), filter.getMagnitude (c.rate / 2.0));

        // With the flag set the response is normalised to a gain of 1 at 1 kHz.
        filter.design (2, true, c.rate);
        EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0, 1e-11);
    }

    FourthOrderFilter filter;
    filter.design (1, false, 48000.0);
    // The same gain as the 0.698 dB above, as a factor: 10^(0.698 / 20) = 1.0837.
    EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0837, 1e-4);
}

TEST (FourthOrderFilter, InvalidDesignLeavesAnEmptyFilter)
{
    FourthOrderFilter filter;
    filter.design (2, false, 48000.0);
    // The valid design before it matters: a refused one has to clear the earlier coefficients and
    // channels, not keep them.
    filter.design (0, false, 48000.0);
    EXPECT_EQ (filter.getNumChannels(), 0);
    EXPECT_EQ (filter.getMagnitude (1000.0), 1.0);

    filter.design (2, false, 48000.0);
    filter.design (2, false, 0.0);
    EXPECT_EQ (filter.getSampleRate(), 0.0);
    EXPECT_EQ (filter.getMagnitude (1000.0), 1.0);

    std::vector<double> out (4, 7.0);
    const std::vector<double> in (4, 1.0);
    // An empty filter reports a magnitude of 1 but does not copy its input: the output keeps its
    // sevens.
    filter.processChannel (0, in.data(), out.data(), 4, 1.0);
    filter.processInterleaved (in.data(), out.data(), 4, 1.0);
    EXPECT_EQ (out, std::vector<double> (4, 7.0));

    filter.designKWeighting (-3, false, 48000.0);
    EXPECT_EQ (filter.getNumChannels(), 0);
}

TEST (FourthOrderFilter, DirectFormOutputAndScale)
{
    FourthOrderFilter filter;
    filter.design (1, false, 48000.0);
    const auto& b = filter.getNumerator();
    const auto& a = filter.getDenominator();

    // Impulse response by the difference equation y[n] = Σ b x[n-k] - Σ a y[n-k].
    constexpr int n = 64;
    std::vector<double> x (n, 0.0), expected (n, 0.0);
    // An impulse of 2 with a scale of 2 acts as a unit impulse, since the scale divides the input.
    x[0] = 2.0;

    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < 5 && k <= i; ++k)
        {
            const auto ki = static_cast<std::size_t> (k);
            const auto at = static_cast<std::size_t> (i - k);
            // The feedback sum starts at k = 1, because a[0] is 1 and belongs to y[n] itself. The
            // k <= i in the loop stands for a filter that starts from silence.
            expected[static_cast<std::size_t> (i)] += b[ki] * x[at] / 2.0 - (k > 0 ? a[ki] * expected[at] : 0.0);
        }
    }

    std::vector<double> y (n);
    filter.processChannel (0, x.data(), y.data(), n, 2.0);

    for (std::size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR (y[i], expected[i], 1e-10) << i;
}

TEST (FourthOrderFilter, InterleavedRunsInAnyPiecesEqualEachChannelFilteredAlone)
{
    // Channels are filtered in pairs plus a single one; each keeps its own state across calls,
    // whatever the channel count, the piece lengths, the scale or whether the buffer is shared.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    // Together 144 frames, with single frames and odd lengths among them so that state has to
    // carry over at uneven places.
    const int pieces[] = { 1, 2, 3, 5, 48, 7, 64, 1, 13 };
    int total = 0;

    for (const auto piece : pieces)
        total += piece;

    // One to five channels cover a single one, one pair, a pair and a single one, two pairs, and
    // two pairs with a single one.
    for (int channels = 1; channels <= 5; ++channels)
    {
        for (const auto scale : { 1.0, 0.75 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, scale " << scale);
            const auto numChannels = static_cast<std::size_t> (channels);
            std::vector<float> input (static_cast<std::size_t> (total) * numChannels);

            for (auto& x : input)
                x = white (random);

            // Each route needs its own filter, because every call advances the state of the
            // channels it processes.
            FourthOrderFilter interleaved, inPlace, alone;
            interleaved.design (channels, false, 44100.0);
            inPlace.design (channels, false, 44100.0);
            alone.design (channels, false, 44100.0);

            std::vector<double> out (input.size());
            // Every float converts to double exactly, so the in-place run starts from the same
            // values as the float input.
            std::vector<double> shared (input.begin(), input.end());
            std::size_t offset = 0;

            for (const auto piece : pieces)
            {
                interleaved.processInterleaved (input.data() + offset, out.data() + offset, piece, scale);
                inPlace.processInterleaved (shared.data() + offset, shared.data() + offset, piece, scale);
                // A piece counts frames, the offset counts samples: 48 frames of 5 channels
                // advance it by 240.
                offset += static_cast<std::size_t> (piece) * numChannels;
            }

            for (std::size_t c = 0; c < numChannels; ++c)
            {
                std::vector<float> in (static_cast<std::size_t> (total));
                std::vector<double> expected (in.size());

                for (std::size_t i = 0; i < in.size(); ++i)
                    in[i] = input[i * numChannels + c];

                // One filter serves all channels here, as each channel has its own state, and it
                // takes all 144 frames in one call.
                alone.processChannel (static_cast<int> (c), in.data(), expected.data(), total, scale);

                for (std::size_t i = 0; i < in.size(); ++i)
                {
                    // Equality is exact. The filter feeds its output back, so one wrong sample
                    // would spoil those after it; ASSERT stops at the first.
                    ASSERT_EQ (out[i * numChannels + c], expected[i]) << "channel " << c << ", frame " << i;
                    ASSERT_EQ (shared[i * numChannels + c], expected[i]) << "in place, channel " << c << ", frame " << i;
                }
            }
        }
    }
}

TEST (FourthOrderFilter, AChannelPairOfTwoFiltersEqualsEachFilteredAloneAndNeedsTheSameCoefficients)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::vector<float> left (300), right (300);

    for (auto* channel : { &left, &right })
        for (auto& x : *channel)
            x = white (random);

    FourthOrderFilter first, second, firstAlone, secondAlone, otherRate;
    // The channel counts differ on purpose: only the coefficients have to agree, and these follow
    // from the flag and the rate.
    first.design (2, false, 48000.0);
    second.design (1, false, 48000.0);
    firstAlone.design (2, false, 48000.0);
    secondAlone.design (1, false, 48000.0);
    otherRate.design (1, false, 44100.0);

    std::vector<double> pairFirst (left.size()), pairSecond (left.size()), expectedFirst (left.size()), expectedSecond (left.size());

    // Channel 1 of one filter beside channel 0 of another, in pieces: each keeps its own state.
    for (const auto& [offset, count] : { std::pair { 0, 48 }, std::pair { 48, 1 }, std::pair { 49, 251 } })
    {
        ASSERT_TRUE (FourthOrderFilter::processChannelPair (first, 1, second, 0, left.data() + offset, right.data() + offset,
                                                            pairFirst.data() + offset, pairSecond.data() + offset, count));
        // The pair takes no scale and equals single channels run with a scale of 1.
        firstAlone.processChannel (1, left.data() + offset, expectedFirst.data() + offset, count, 1.0);
        secondAlone.processChannel (0, right.data() + offset, expectedSecond.data() + offset, count, 1.0);
    }

    EXPECT_EQ (expectedFirst, pairFirst);
    EXPECT_EQ (expectedSecond, pairSecond);

    // Refused, with nothing written: other coefficients, a missing channel, one channel twice.
    std::vector<double> untouched (left.size(), 7.0);
    auto out = untouched;
    // Both outputs may point to one buffer here, since a refused call writes nothing.
    EXPECT_FALSE (FourthOrderFilter::processChannelPair (first, 0, otherRate, 0, left.data(), right.data(), out.data(), out.data(), 10));
    EXPECT_FALSE (FourthOrderFilter::processChannelPair (first, 0, second, 1, left.data(), right.data(), out.data(), out.data(), 10));
    // One channel has a single state, which cannot follow two signals at once.
    EXPECT_FALSE (FourthOrderFilter::processChannelPair (first, 1, first, 1, left.data(), right.data(), out.data(), out.data(), 10));
    EXPECT_EQ (untouched, out);
}
