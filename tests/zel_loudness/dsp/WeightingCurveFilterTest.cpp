/*
 * Checks the frequency weighting filter from two sides: the gain it reports through getMagnitude
 * and the gain that a sine actually gets when run through it. A filter is prepared with a channel
 * count, curve, normalisation flag and sample rate, after which the curve can be swapped while the
 * rest stays; a failed prepare or clear leaves it empty. The parameterised tests run once per
 * curve and compare separately prepared filters sample by sample, because each filter carries
 * state from one call to the next.
 */
#include "dsp/WeightingCurveFilter.h"

#include "ReferenceSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Gain in dB of a sine run through channel 0 of a freshly prepared filter, after it settled.
double sineGainDb (int curve, double rate, double frequency)
{
    WeightingCurveFilter filter;
    EXPECT_TRUE (filter.prepare (1, curve, false, rate));

    // The first quarter second is left out so that the start-up transient has died down. The
    // window holds whole cycles, rounded to samples, because a cut cycle would bias the power:
    // 31.5 Hz gives ceil (7.875) = 8 cycles, which is 12190 samples at 48 kHz.
    const auto settle = static_cast<std::size_t> (0.25 * rate);
    const auto cycles = std::ceil (0.25 * frequency);
    const auto window = static_cast<std::size_t> (std::lround (cycles * rate / frequency));
    std::vector<double> in (settle + window), out (in.size());

    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (2.0 * pi * frequency * static_cast<double> (i) / rate);

    filter.processChannel (0, in.data(), out.data(), static_cast<int> (in.size()), 1.0);

    double inPower = 0.0, outPower = 0.0;
    for (auto i = settle; i < in.size(); ++i)
    {
        inPower += in[i] * in[i];
        outPower += out[i] * out[i];
    }

    // A ratio of powers needs a factor of 10, not 20, and cancels the input's own level.
    return 10.0 * std::log10 (outPower / inPower);
}


std::string curveTestName (const testing::TestParamInfo<int>& curve)
{
    // Indexed by the curve number, so the order has to follow the WEIGHTING_CURVE constants.
    // GoogleTest allows letters, digits and underscores in these names, which rules out the
    // hyphenated ids.
    const char* names[] = { "K", "Ecma418", "Itu468", "A", "C" };
    return names[curve.param];
}

WeightingCurveFilter prepared (int channels, int curve, double rate = 48000.0)
{
    WeightingCurveFilter filter;
    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE (filter.prepare (channels, curve, false, rate));
    return filter;
}

// Describes a filter with no channels: a gain of exactly 1 and process calls that do nothing. The
// output is filled with 3.0 beforehand, so writing zeros or passing the input through would both
// be noticed.
void expectEmpty (WeightingCurveFilter& filter)
{
    EXPECT_EQ (filter.getNumChannels(), 0);
    EXPECT_EQ (filter.getSampleRate(), 0.0);
    EXPECT_EQ (filter.getMagnitude (1000.0), 1.0);

    const std::vector<float> in (8, 1.0f);
    std::vector<double> out (8, 3.0);
    filter.processInterleaved (in.data(), out.data(), 4, 1.0);
    filter.processChannel (0, in.data(), out.data(), 8, 1.0);
    EXPECT_EQ (out, std::vector<double> (8, 3.0));
}
} // namespace

TEST (WeightingCurveFilter, ResponsesAtTheCheckFrequencies)
{
    struct Row
    {
        int curve;
        double rate, frequency, expectedDb, tolerance;
    };
    std::vector<Row> rows;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The unnormalised K curve has a slightly different gain at 1 kHz for each sample rate.
        // The exact comparisons work because rate comes from the same literals.
        const auto kAtOneKilohertz = rate == 44100.0 ? 0.700 : (rate == 48000.0 ? 0.698 : 0.680);
        rows.push_back ({ WEIGHTING_CURVE_K, rate, 1000.0, kAtOneKilohertz, 0.0015 });

        // The tolerance of 1e-9 marks 1 kHz as the point where the A and C curves are fixed at 0
        // dB; the ITU-R 468 curve is held just as firmly at 12.2 dB at 6300 Hz. The wider
        // tolerances elsewhere allow for the distance between the digital filter and the tabulated
        // values.
        rows.push_back ({ WEIGHTING_CURVE_A, rate, 1000.0, 0.0, 1e-9 });
        rows.push_back ({ WEIGHTING_CURVE_A, rate, 100.0, -19.15, 0.02 });
        rows.push_back ({ WEIGHTING_CURVE_A, rate, 31.5, -39.5, 0.06 });

        rows.push_back ({ WEIGHTING_CURVE_C, rate, 1000.0, 0.0, 1e-9 });
        rows.push_back ({ WEIGHTING_CURVE_C, rate, 100.0, -0.31, 0.02 });
        rows.push_back ({ WEIGHTING_CURVE_C, rate, 31.5, -3.0, 0.06 });

        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 20.0, -23.5, 1.05 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 100.0, -11.1, 0.15 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 1000.0, 0.0, 0.11 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 3000.0, 4.95, 0.2 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 4000.0, 6.5, 0.15 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 8000.0, -8.85, 0.2 });
        rows.push_back ({ WEIGHTING_CURVE_ECMA418, rate, 10000.0, -10.35, 0.5 });
    }

    // The ITU-R 468 curve, at 32 kHz only where the warping near Nyquist leaves it alone.
    for (const auto rate : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 6300.0, 12.2, 1e-6 });
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 1000.0, 0.0, 0.05 });
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 100.0, -19.9, 0.1 });
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 31.5, -29.9, 0.1 });
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 2000.0, 5.6, 0.15 });
        rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 10000.0, 8.0, 0.2 });

        // At 32 kHz, 16000 Hz is the Nyquist frequency itself: the sampled sine is practically
        // zero at each sample, which would leave sineGainDb without input power to divide by.
        if (rate > 32000.0)
        {
            rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 12500.0, 0.0, 0.3 });
            rows.push_back ({ WEIGHTING_CURVE_ITU468, rate, 16000.0, -11.7, 0.3 });
        }
    }

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << weightingCurveName (row.curve) << " at " << row.rate << " Hz, " << row.frequency << " Hz");
        const auto filter = prepared (1, row.curve, row.rate);
        EXPECT_NEAR (20.0 * std::log10 (filter.getMagnitude (row.frequency)), row.expectedDb, row.tolerance);
        // The measured gain gets a tolerance of at least 0.01 dB, since a finite window with a
        // rounded length cannot reach the 1e-9 that the calculated response is held to.
        EXPECT_NEAR (sineGainDb (row.curve, row.rate, row.frequency), row.expectedDb, std::max (row.tolerance, 0.01));
    }
}

TEST (WeightingCurveFilter, KWeightingNormalisation)
{
    WeightingCurveFilter filter;
    ASSERT_TRUE (filter.prepare (2, WEIGHTING_CURVE_K, true, 48000.0));
    EXPECT_TRUE (filter.isNormalised());
    // Normalised, the gain is exactly 1 at 1 kHz, and it is 0 at 0 Hz. Frequencies above half the
    // sample rate are clamped, so 30000 Hz answers as 24000 Hz does.
    EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0, 1e-12);
    EXPECT_NEAR (filter.getMagnitude (0.0), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ (filter.getMagnitude (30000.0), filter.getMagnitude (24000.0));

    ASSERT_TRUE (filter.prepare (2, WEIGHTING_CURVE_K, false, 48000.0));
    // This is the 0.698 dB of the response table as a factor: 10 to the power 0.698 / 20 = 1.0837.
    // Preparing the same object again must also drop the earlier normalisation.
    EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0837, 1e-4);
}

TEST (WeightingCurveFilter, FreshAndInvalidPreparations)
{
    // A new filter already holds the K curve's filter object, though without channels or a rate,
    // so the curve query and the pointer are usable before prepare.
    WeightingCurveFilter fresh;
    EXPECT_EQ (fresh.getCurve(), WEIGHTING_CURVE_K);
    ASSERT_NE (fresh.getFourthOrderFilter(), nullptr);
    expectEmpty (fresh);

    struct Case
    {
        int channels, curve;
        double rate;
    };
    // One argument is wrong in each row: a curve beyond either end, a channel count of zero or
    // less, or a rate that is zero, negative or NaN.
    const Case cases[] = { { 2, 5, 48000.0 }, { 2, -1, 48000.0 }, { 0, 0, 48000.0 }, { -2, 1, 48000.0 },
                           { 2, 2, 0.0 }, { 2, 3, -44100.0 }, { 2, 4, std::numeric_limits<double>::quiet_NaN() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, curve " << c.curve << ", " << c.rate << " Hz");
        // Starts from a working filter so that the failed call has something to discard.
        // Afterwards even a valid curve cannot be emplaced, because the channel count and rate it
        // would need are gone.
        auto filter = prepared (2, WEIGHTING_CURVE_ECMA418);
        EXPECT_FALSE (filter.prepare (c.channels, c.curve, false, c.rate));
        expectEmpty (filter);
        EXPECT_FALSE (filter.emplaceCurve (WEIGHTING_CURVE_A));
    }
}

// Switching the curve has to carry over the three channels and the 44.1 kHz rate. The A and K
// curves live in different filter types, so which of the two getters returns a pointer changes
// with the curve.
TEST (WeightingCurveFilter, EmplaceCurveSwitchesTheHeldFilter)
{
    auto filter = prepared (3, WEIGHTING_CURVE_K, 44100.0);

    ASSERT_TRUE (filter.emplaceCurve (WEIGHTING_CURVE_A));
    EXPECT_EQ (filter.getCurve(), WEIGHTING_CURVE_A);
    ASSERT_NE (filter.getContourFilter(), nullptr);
    EXPECT_EQ (filter.getContourFilter()->getNumChannels(), 3);
    EXPECT_EQ (filter.getContourFilter()->getSampleRate(), 44100.0);
    EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0, 1e-12);

    // An unknown curve is refused and the filter in use stays, unlike a failed prepare, which
    // empties it.
    EXPECT_FALSE (filter.emplaceCurve (5));
    EXPECT_EQ (filter.getCurve(), WEIGHTING_CURVE_A);

    ASSERT_TRUE (filter.emplaceCurve (WEIGHTING_CURVE_K));
    ASSERT_NE (filter.getFourthOrderFilter(), nullptr);
    // The value of 0.700 dB is the one for 44.1 kHz, so it also shows that the rate survived both
    // switches.
    EXPECT_NEAR (20.0 * std::log10 (filter.getMagnitude (1000.0)), 0.700, 0.0015);

    filter.clear();
    expectEmpty (filter);
    EXPECT_FALSE (filter.emplaceCurve (WEIGHTING_CURVE_C));
}

// The parameter is the curve number. 257 frames is an odd count, so code that worked in pairs or
// larger groups would have a remainder to handle.
class WeightingCurveProcessing : public testing::TestWithParam<int>
{
protected:
    static constexpr int channels = 3;
    static constexpr int frames = 257;
};

// Passing one buffer as input and output works if each sample is read before its place is
// overwritten. The result must equal that of a second filter run channel by channel, exactly, for
// double and for float.
TEST_P (WeightingCurveProcessing, InterleavedInPlaceEqualsPerChannel)
{
    const auto input = ReferenceSignals::whiteNoise<double> (static_cast<std::size_t> (channels * frames), 7);

    auto interleaved = prepared (channels, GetParam());
    auto perChannel = prepared (channels, GetParam());
    auto inPlace = input;
    interleaved.processInterleaved (inPlace.data(), inPlace.data(), frames, 1.5);

    std::vector<float> inPlaceFloat (input.begin(), input.end());
    auto interleavedFloat = prepared (channels, GetParam());
    interleavedFloat.processInterleaved (inPlaceFloat.data(), inPlaceFloat.data(), frames, 1.5);
    auto perChannelFloat = prepared (channels, GetParam());

    for (int c = 0; c < channels; ++c)
    {
        std::vector<double> in (frames), out (frames);
        std::vector<float> inF (frames), outF (frames);

        for (std::size_t i = 0; i < in.size(); ++i)
        {
            // Frame i of channel c sits at i * 3 + c. Running the channels one after another is
            // equivalent because each keeps its own state.
            in[i] = input[i * channels + static_cast<std::size_t> (c)];
            inF[i] = static_cast<float> (in[i]);
        }

        perChannel.processChannel (c, in.data(), out.data(), frames, 1.5);
        perChannelFloat.processChannel (c, inF.data(), outF.data(), frames, 1.5);

        for (std::size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_EQ (out[i], inPlace[i * channels + static_cast<std::size_t> (c)]) << c << ", " << i;
            ASSERT_EQ (outF[i], inPlaceFloat[i * channels + static_cast<std::size_t> (c)]) << c << ", " << i;
        }
    }
}

// Widening float to double loses nothing, so both inputs must give identical doubles. The float
// output must equal the double result narrowed at the end, which would fail if the filter's state
// were rounded to float along the way.
TEST_P (WeightingCurveProcessing, FormatPairsShareOneDoublePath)
{
    const auto input = ReferenceSignals::whiteNoise<double> (frames, 11);
    const std::vector<float> inputF (input.begin(), input.end());
    const std::vector<double> widened (inputF.begin(), inputF.end());

    auto a = prepared (1, GetParam());
    auto b = prepared (1, GetParam());
    auto c = prepared (1, GetParam());
    std::vector<double> fromFloat (frames), fromDouble (frames);
    std::vector<float> narrowed (frames);
    a.processChannel (0, inputF.data(), fromFloat.data(), frames, 1.0);
    b.processChannel (0, widened.data(), fromDouble.data(), frames, 1.0);
    c.processInterleaved (widened.data(), narrowed.data(), frames, 1.0);

    for (std::size_t i = 0; i < fromFloat.size(); ++i)
    {
        ASSERT_EQ (fromFloat[i], fromDouble[i]) << i;
        ASSERT_EQ (narrowed[i], static_cast<float> (fromDouble[i])) << i;
    }
}

TEST_P (WeightingCurveProcessing, ResetAndRedesignClearTheState)
{
    // A single 1 followed by zeros makes the output depend on the coefficients and the state
    // alone, so leftovers from the noise would show at once.
    std::vector<double> impulse (128, 0.0), fresh (128), afterReset (128), afterRedesign (128);
    impulse[0] = 1.0;

    auto reference = prepared (2, GetParam());
    reference.processChannel (1, impulse.data(), fresh.data(), 128, 1.0);

    auto filter = prepared (2, GetParam());
    const auto dirt = ReferenceSignals::whiteNoise<double> (2 * 500, 3);
    std::vector<double> scratch (dirt.size());
    filter.processInterleaved (dirt.data(), scratch.data(), 500, 1.0);

    filter.reset();
    filter.processChannel (1, impulse.data(), afterReset.data(), 128, 1.0);
    EXPECT_EQ (afterReset, fresh);

    // The run just before left the impulse's tail in the state, so redesign has something of its
    // own to clear.
    filter.redesign();
    filter.processChannel (1, impulse.data(), afterRedesign.data(), 128, 1.0);
    EXPECT_EQ (afterRedesign, fresh);

    for (const auto v : fresh)
        EXPECT_TRUE (std::isfinite (v));
}

// Doubling the samples and dividing by 2 are exact in binary floating point, which is why the
// outputs can be compared for equality. A scale such as 3 could differ in the last bit.
TEST_P (WeightingCurveProcessing, ScaleDividesTheInput)
{
    const auto input = ReferenceSignals::whiteNoise<double> (300, 5);
    std::vector<double> doubled (input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        doubled[i] = 2.0 * input[i];

    auto a = prepared (1, GetParam());
    auto b = prepared (1, GetParam());
    std::vector<double> plain (input.size()), scaled (input.size());
    a.processChannel (0, input.data(), plain.data(), 300, 1.0);
    b.processChannel (0, doubled.data(), scaled.data(), 300, 2.0);
    EXPECT_EQ (plain, scaled);
}

TEST_P (WeightingCurveProcessing, InvalidCallsLeaveOutputUntouched)
{
    auto filter = prepared (2, GetParam());
    const std::vector<double> in (16, 0.5);
    const std::vector<double> untouched (16, 9.0);
    auto out = untouched;

    filter.processChannel (2, in.data(), out.data(), 16, 1.0);
    filter.processChannel (-1, in.data(), out.data(), 16, 1.0);
    // The cast gives the null pointer an element type, so the compiler can tell which version of
    // the call is meant.
    filter.processChannel (0, static_cast<const double*> (nullptr), out.data(), 16, 1.0);
    filter.processChannel (0, in.data(), out.data(), 0, 1.0);
    filter.processChannel (0, in.data(), out.data(), 16, 0.0);
    filter.processChannel (0, in.data(), out.data(), 16, std::numeric_limits<double>::quiet_NaN());
    filter.processInterleaved (in.data(), static_cast<double*> (nullptr), 8, 1.0);
    filter.processInterleaved (in.data(), out.data(), -1, 1.0);
    filter.processInterleaved (in.data(), out.data(), 8, 0.0);
    EXPECT_EQ (out, untouched);

    // None of those calls moved the state.
    auto reference = prepared (2, GetParam());
    std::vector<double> expected (16), actual (16);
    reference.processChannel (0, in.data(), expected.data(), 16, 1.0);
    filter.processChannel (0, in.data(), actual.data(), 16, 1.0);
    EXPECT_EQ (actual, expected);
}

// Each TEST_P above runs five times, and curveTestName supplies the ending, such as K or Itu468,
// so a failing curve can be seen from the test's name.
INSTANTIATE_TEST_SUITE_P (AllCurves, WeightingCurveProcessing,
                          testing::Values (WEIGHTING_CURVE_K, WEIGHTING_CURVE_ECMA418, WEIGHTING_CURVE_ITU468,
                                           WEIGHTING_CURVE_A, WEIGHTING_CURVE_C),
                          curveTestName);

TEST (WeightingCurve, IdentifiersAndNames)
{
    const char* ids[] = { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" };
    const char* names[] = { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };

    // The loop runs up to WEIGHTING_CURVE_COUNT, so both arrays need an entry for each curve, in
    // numeric order. The ids are the names stored in JSON and have to stay as they are for saved
    // analyses to be read; the second list is the display form.
    for (int curve = 0; curve < WEIGHTING_CURVE_COUNT; ++curve)
    {
        EXPECT_STREQ (weightingCurveId (curve), ids[curve]);
        EXPECT_STREQ (weightingCurveName (curve), names[curve]);
    }

    // Out of range gives an empty string and not a null pointer, which EXPECT_STREQ tells apart.
    // Writing a record with an unknown contour relies on that.
    EXPECT_STREQ (weightingCurveId (WEIGHTING_CURVE_COUNT), "");
    EXPECT_STREQ (weightingCurveId (-1), "");
}
