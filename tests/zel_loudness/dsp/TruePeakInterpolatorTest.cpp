// The oversampling true-peak estimate against a plain polyphase interpolator written out tap by
// tap, for the factors with their own loops and one without, and its independence of how the
// stream is cut into calls.
#include "dsp/TruePeakInterpolator.h"

#include "ReferenceSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// One list of (coefficient, delay) pairs per phase, from 49 Hann-windowed sinc taps; each
// channel has its own delay line of single-precision samples.
class PlainInterpolator
{
public:
    PlainInterpolator (uint32_t channelCount, uint32_t oversampling)
        : channels (channelCount), factor (oversampling), delay ((49 + oversampling - 1) / oversampling),
          phases (oversampling), lines (channelCount, std::vector<float> (delay, 0.0f))
    {
        for (int j = 0; j < 49; ++j)
        {
            const auto m = static_cast<double> (j - 24);
            auto c = std::abs (m) <= 1.0e-6 ? 1.0 : std::sin (m * pi / factor) / (m * pi / factor);
            c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / 48.0));

            if (std::abs (c) > 1.0e-6)
                phases[static_cast<std::size_t> (j) % factor].push_back ({ c, static_cast<uint32_t> (j) / factor });
        }
    }

    void process (const float* src, std::size_t frames, double scale, double* peaks)
    {
        for (std::size_t frame = 0; frame < frames; ++frame)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                lines[c][position] = static_cast<float> (static_cast<double> (src[frame * channels + c]) / scale);

                for (const auto& phase : phases)
                {
                    auto sum = 0.0;

                    for (const auto& tap : phase)
                        sum += lines[c][(position + delay - tap.index) % delay] * tap.coefficient;

                    peaks[c] = std::max (peaks[c], static_cast<double> (std::abs (static_cast<float> (sum))));
                }
            }

            position = (position + 1) % delay;
        }
    }

private:
    struct Tap
    {
        double coefficient;
        uint32_t index;
    };

    uint32_t channels, factor, delay;
    uint32_t position = 0;
    std::vector<std::vector<Tap>> phases;
    std::vector<std::vector<float>> lines;
};

// The peak of one call of a single-channel interpolator, raised from zero.
double peakOf (TruePeakInterpolator& interpolator, const std::vector<float>& samples, double scale)
{
    auto peak = 0.0;
    interpolator.process (samples.data(), samples.size(), scale, &peak);
    return peak;
}
} // namespace

TEST (TruePeakInterpolator, PeaksFollowThePlainInterpolatorPieceByPiece)
{
    // The peaks of every piece (reset before each) and of the whole run, for factors 4 and 2 and
    // a factor without its own loop; inter-sample overs of full-scale noise show any tap or
    // phase out of place.
    const std::size_t pieces[] = { 1, 3, 48, 13, 26, 2, 97, 8 };

    for (const uint32_t factor : { 4u, 2u, 3u })
    {
        for (uint32_t channels = 1; channels <= 3; ++channels)
        {
            for (const auto scale : { 1.0, 2.0 })
            {
                SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << channels << " channels, scale " << scale);
                TruePeakInterpolator interpolator;
                interpolator.prepare (channels, factor);
                ASSERT_EQ (interpolator.getFactor(), factor);
                PlainInterpolator plain (channels, factor);
                std::vector<double> whole (channels, 0.0), plainWhole (channels, 0.0);
                auto seed = 1u;

                for (const auto frames : pieces)
                {
                    const auto input = ReferenceSignals::whiteNoise<float> (frames * channels, seed++);
                    std::vector<double> peaks (channels, 0.0), expected (channels, 0.0);
                    interpolator.process (input.data(), frames, scale, peaks.data());
                    plain.process (input.data(), frames, scale, expected.data());

                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        // Only the order of the additions differs: far below a float's step.
                        EXPECT_NEAR (peaks[c], expected[c], 1.0e-6) << "piece of " << frames << ", channel " << c;
                        whole[c] = std::max (whole[c], peaks[c]);
                        plainWhole[c] = std::max (plainWhole[c], expected[c]);
                    }
                }

                for (uint32_t c = 0; c < channels; ++c)
                {
                    EXPECT_GT (whole[c], 1.0 / scale) << "noise at full scale overshoots between samples";
                    EXPECT_NEAR (whole[c], plainWhole[c], 1.0e-6);
                }
            }
        }
    }
}

TEST (TruePeakInterpolator, CallsCutAnywhereGiveTheSamePeaksAsOneCall)
{
    // Exactly the same, not just close: the arithmetic per output sample does not depend on
    // where a call starts or ends, and peaks already above the new ones stay.
    const std::size_t total = 200;

    for (const uint32_t factor : { 4u, 2u, 3u })
    {
        for (uint32_t channels = 1; channels <= 3; ++channels)
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << channels << " channels");
            const auto input = ReferenceSignals::whiteNoise<float> (total * channels, 7);
            TruePeakInterpolator once;
            once.prepare (channels, factor);
            std::vector<double> expected (channels, 0.0);
            once.process (input.data(), total, 1.0, expected.data());

            for (const std::size_t cut : { std::size_t (1), std::size_t (5), std::size_t (13), std::size_t (48) })
            {
                TruePeakInterpolator cutUp;
                cutUp.prepare (channels, factor);
                std::vector<double> peaks (channels, 0.0);

                for (std::size_t first = 0; first < total; first += cut)
                    cutUp.process (input.data() + first * channels, std::min (cut, total - first), 1.0, peaks.data());

                EXPECT_EQ (peaks, expected) << "cut every " << cut;
            }

            std::vector<double> higher (channels, 10.0);
            once.process (input.data(), total, 1.0, higher.data());
            EXPECT_EQ (higher, std::vector<double> (channels, 10.0));
        }
    }
}

TEST (TruePeakInterpolator, EachChannelOfAStreamPeaksExactlyAsItWouldAlone)
{
    // Channels are oversampled side by side (in pairs for the factors with their own loops):
    // every channel's peaks must be bit for bit those of the channel fed alone, whatever its
    // neighbours hold, at either scale and in pieces of any length. The last channel is silent,
    // the one before it ten times louder than the rest.
    const std::size_t pieces[] = { 1, 48, 7, 96, 13 };

    for (const uint32_t factor : { 4u, 2u, 3u })
    {
        for (uint32_t channels = 2; channels <= 5; ++channels)
        {
            for (const auto scale : { 1.0, 3.0 })
            {
                SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << channels << " channels, scale " << scale);
                TruePeakInterpolator together;
                together.prepare (channels, factor);
                std::vector<TruePeakInterpolator> alone (channels);

                for (auto& one : alone)
                    one.prepare (1, factor);

                auto seed = 11u;

                for (const auto frames : pieces)
                {
                    auto input = ReferenceSignals::whiteNoise<float> (frames * channels, seed++);

                    for (std::size_t i = 0; i < frames; ++i)
                    {
                        input[i * channels + channels - 1] = 0.0f;
                        input[i * channels + channels - 2] *= 10.0f;
                    }

                    std::vector<double> peaks (channels, 0.0);
                    together.process (input.data(), frames, scale, peaks.data());

                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        std::vector<float> own (frames);

                        for (std::size_t i = 0; i < frames; ++i)
                            own[i] = input[i * channels + c];

                        auto expected = 0.0;
                        alone[c].process (own.data(), frames, scale, &expected);
                        EXPECT_EQ (peaks[c], expected) << "piece of " << frames << ", channel " << c;
                    }

                    EXPECT_EQ (peaks[channels - 1], 0.0);
                }
            }
        }
    }
}

TEST (TruePeakInterpolator, ResetForgetsTheDelayLines)
{
    for (const uint32_t factor : { 4u, 2u, 3u })
    {
        SCOPED_TRACE (factor);
        const auto loud = ReferenceSignals::whiteNoise<float> (64, 3);
        const std::vector<float> quiet (64, 0.001f);

        TruePeakInterpolator used, fresh;
        used.prepare (1, factor);
        fresh.prepare (1, factor);
        peakOf (used, loud, 1.0);
        used.reset();

        const auto afterReset = peakOf (used, quiet, 1.0);
        EXPECT_EQ (afterReset, peakOf (fresh, quiet, 1.0));
        EXPECT_LT (afterReset, 0.01);
    }
}

TEST (TruePeakInterpolator, ASampleTooLargeForSinglePrecisionOnceScaledTakesEveryProduct)
{
    // Scaled by 0.5, 3e38 is infinite in the delay line. Every tap's product counts then, the
    // zero taps' too: a frame with the infinity at the oldest delay, whose taps are all zero, sums
    // to NaN in every phase and so peaks at nothing, however loud its other samples. Once the
    // infinity has left, the peaks are a fresh interpolator's again.
    for (const uint32_t factor : { 4u, 2u })
    {
        SCOPED_TRACE (factor);
        const auto oldest = static_cast<std::size_t> ((49 + factor - 1) / factor - 1);
        std::vector<float> input (oldest, 0.9f);
        input.front() = 3.0e38f;

        TruePeakInterpolator interpolator;
        interpolator.prepare (1, factor);
        EXPECT_TRUE (std::isinf (peakOf (interpolator, input, 0.5)));
        EXPECT_EQ (peakOf (interpolator, { 0.9f }, 0.5), 0.0);

        const auto after = ReferenceSignals::whiteNoise<float> (200, 5);
        const std::vector<float> settle (oldest, 0.0f);
        TruePeakInterpolator fresh;
        fresh.prepare (1, factor);
        peakOf (interpolator, settle, 0.5);
        peakOf (fresh, settle, 0.5);

        const auto peak = peakOf (interpolator, after, 0.5);
        EXPECT_EQ (peak, peakOf (fresh, after, 0.5));
        EXPECT_GT (peak, 0.0);
    }
}
