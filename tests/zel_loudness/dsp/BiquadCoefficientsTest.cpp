#include "dsp/BiquadCoefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

double gainDbAt (const BiquadCoefficients& c, double sampleRate, double frequency)
{
    return 20.0 * std::log10 (sectionMagnitude (c, 2.0 * pi * frequency / sampleRate));
}

void expectSame (const BiquadCoefficients& x, const BiquadCoefficients& y)
{
    EXPECT_DOUBLE_EQ (x.b0, y.b0);
    EXPECT_DOUBLE_EQ (x.b1, y.b1);
    EXPECT_DOUBLE_EQ (x.b2, y.b2);
    EXPECT_DOUBLE_EQ (x.a1, y.a1);
    EXPECT_DOUBLE_EQ (x.a2, y.a2);
}
} // namespace

TEST (BiquadCoefficients, SectionsHaveTheirDefiningGains)
{
    constexpr double rate = 48000.0;
    BiquadCoefficients c;

    designFirstOrderLowPass (c, rate, 1000.0f);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 0.0, 1e-12);
    EXPECT_NEAR (gainDbAt (c, rate, 1000.0), -3.0103, 1e-3);
    EXPECT_NEAR (sectionMagnitude (c, pi), 0.0, 1e-12);
    EXPECT_EQ (c.b2, 0.0);
    EXPECT_EQ (c.a2, 0.0);

    designFirstOrderHighPass (c, rate, 1000.0f);
    EXPECT_NEAR (sectionMagnitude (c, 0.0), 0.0, 1e-12);
    EXPECT_NEAR (gainDbAt (c, rate, 1000.0), -3.0103, 1e-3);
    EXPECT_NEAR (gainDbAt (c, rate, 24000.0), 0.0, 1e-9);

    designLowPass (c, rate, 2000.0f, 0.70710678f);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 0.0, 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 2000.0), -3.0103, 1e-3);

    designHighPass (c, rate, 2000.0f, 0.70710678f);
    EXPECT_NEAR (gainDbAt (c, rate, 24000.0), 0.0, 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 2000.0), -3.0103, 1e-3);

    designBandPass (c, rate, 3000.0f, 2.0f);
    EXPECT_NEAR (gainDbAt (c, rate, 3000.0), 0.0, 1e-9);
    EXPECT_LT (gainDbAt (c, rate, 300.0), -20.0);

    designNotch (c, rate, 3000.0f, 2.0f);
    EXPECT_LT (sectionMagnitude (c, 2.0 * pi * 3000.0 / rate), 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 0.0, 1e-9);

    designPeak (c, rate, 1000.0f, 1.0f, 6.0f);
    EXPECT_NEAR (gainDbAt (c, rate, 1000.0), 6.0, 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 0.0, 1e-9);

    designHighShelf (c, rate, 4000.0f, 1.0f, -9.0f);
    EXPECT_NEAR (gainDbAt (c, rate, 24000.0), -9.0, 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 0.0, 1e-9);
}

TEST (BiquadCoefficients, PeakWithoutGainIsTransparent)
{
    BiquadCoefficients c;
    designPeak (c, 44100.0, 800.0f, 3.0f, 0.0f);

    EXPECT_DOUBLE_EQ (c.b0, 1.0);
    EXPECT_DOUBLE_EQ (c.b1, c.a1);
    EXPECT_DOUBLE_EQ (c.b2, c.a2);
}

TEST (BiquadCoefficients, VanishingQStaysFinite)
{
    BiquadCoefficients c;
    designLowPass (c, 48000.0, 1000.0f, 0.0f);

    for (const auto v : { c.b0, c.b1, c.b2, c.a1, c.a2 })
        EXPECT_TRUE (std::isfinite (v));

    BiquadCoefficients tiny;
    designLowPass (tiny, 48000.0, 1000.0f, 1.0e-5f);
    expectSame (c, tiny);
}

TEST (BiquadCoefficients, LowShelfSlopeIsLimited)
{
    constexpr double rate = 48000.0;
    BiquadCoefficients c;
    designLowShelf (c, rate, 100.0f, 1.0f, 6.0f);
    EXPECT_NEAR (gainDbAt (c, rate, 0.0), 6.0, 1e-9);
    EXPECT_NEAR (gainDbAt (c, rate, 24000.0), 0.0, 1e-3);

    // At +6 dB the steepest usable slope is h / (h - 2 + 0.0025), about 17.2.
    const auto a = std::pow (10.0, 6.0 / 40.0);
    const auto h = a + 1.0 / a;
    const auto steepest = h / (h - 2.0 + 0.0025);
    EXPECT_NEAR (steepest, 17.2, 0.1);

    BiquadCoefficients steep, limited;
    designLowShelf (steep, rate, 100.0f, 20.0f, 6.0f);
    designLowShelf (limited, rate, 100.0f, static_cast<float> (steepest), 6.0f);
    EXPECT_NEAR (steep.b0, limited.b0, 1e-7);
    EXPECT_NEAR (steep.b1, limited.b1, 1e-7);
    EXPECT_NEAR (steep.b2, limited.b2, 1e-7);
    EXPECT_NEAR (steep.a1, limited.a1, 1e-7);
    EXPECT_NEAR (steep.a2, limited.a2, 1e-7);

    // Below 0.01 the slope acts as 0.01 (the float 0.01f lies a hair under it).
    BiquadCoefficients flat, floor;
    designLowShelf (flat, rate, 100.0f, 0.001f, 6.0f);
    designLowShelf (floor, rate, 100.0f, 0.01f, 6.0f);
    EXPECT_NEAR (flat.b0, floor.b0, 1e-8);
    EXPECT_NEAR (flat.b1, floor.b1, 1e-8);
    EXPECT_NEAR (flat.b2, floor.b2, 1e-8);
    EXPECT_NEAR (flat.a1, floor.a1, 1e-8);
    EXPECT_NEAR (flat.a2, floor.a2, 1e-8);
    EXPECT_NEAR (gainDbAt (flat, rate, 0.0), 6.0, 1e-9);
}

TEST (BiquadCoefficients, FloatVariantsStoreTheDoubleDesign)
{
    constexpr double rate = 96000.0;
    BiquadCoefficients d;
    BiquadCoefficientsF f;

    const auto expectFloat = [&] {
        const auto expected = toFloatCoefficients (d);
        EXPECT_EQ (f.b0, expected.b0);
        EXPECT_EQ (f.b1, expected.b1);
        EXPECT_EQ (f.b2, expected.b2);
        EXPECT_EQ (f.a1, expected.a1);
        EXPECT_EQ (f.a2, expected.a2);
        EXPECT_EQ (expected.b0, static_cast<float> (d.b0));
    };

    designFirstOrderLowPass (d, rate, 500.0f);
    designFirstOrderLowPassF (f, rate, 500.0f);
    expectFloat();
    designFirstOrderHighPass (d, rate, 500.0f);
    designFirstOrderHighPassF (f, rate, 500.0f);
    expectFloat();
    designLowPass (d, rate, 500.0f, 0.9f);
    designLowPassF (f, rate, 500.0f, 0.9f);
    expectFloat();
    designHighPass (d, rate, 500.0f, 0.9f);
    designHighPassF (f, rate, 500.0f, 0.9f);
    expectFloat();
    designBandPass (d, rate, 500.0f, 0.9f);
    designBandPassF (f, rate, 500.0f, 0.9f);
    expectFloat();
    designPeak (d, rate, 500.0f, 0.9f, -4.0f);
    designPeakF (f, rate, 500.0f, 0.9f, -4.0f);
    expectFloat();
    designLowShelf (d, rate, 500.0f, 0.9f, -4.0f);
    designLowShelfF (f, rate, 500.0f, 0.9f, -4.0f);
    expectFloat();
    designHighShelf (d, rate, 500.0f, 0.9f, -4.0f);
    designHighShelfF (f, rate, 500.0f, 0.9f, -4.0f);
    expectFloat();
}

TEST (BiquadCoefficients, SplitFilterOrderGivesButterworthQs)
{
    struct Case
    {
        int order;
        bool firstOrder;
        std::vector<float> qs;
    };
    const Case cases[] = {
        { -1, false, {} },
        { 0, false, {} },
        { 1, true, {} },
        { 2, false, { 0.7071f } },
        { 3, true, { 1.0f } },
        { 4, false, { 0.5412f, 1.3066f } },
        { 5, true, { 0.6180f, 1.6180f } },
        { 6, false, { 0.5176f, 0.7071f, 1.9319f } },
        { 8, false, { 0.5098f, 0.6013f, 0.9000f, 2.5629f } },
        { 10, false, {} }, // more sections than qs can hold
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        float qs[maxCutSections + 1] = { 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f, -1.0f };
        int count = -1;
        bool firstOrder = ! c.firstOrder;
        splitFilterOrder (c.order, qs, count, firstOrder);

        EXPECT_EQ (firstOrder, c.firstOrder);
        ASSERT_EQ (count, static_cast<int> (c.qs.size()));
        for (std::size_t i = 0; i < c.qs.size(); ++i)
            EXPECT_NEAR (qs[i], c.qs[i], 1e-4f);
        EXPECT_EQ (qs[maxCutSections], -1.0f);
    }
}

TEST (BiquadCoefficients, ProportionalQWidensWithGain)
{
    EXPECT_NEAR (proportionalQ (true, 1.0f, 12.0f), std::pow (10.0f, 12.0f / 26.0f), 1e-5f);
    EXPECT_NEAR (proportionalQ (true, 1.0f, 12.0f), 2.89f, 0.01f);
    EXPECT_NEAR (proportionalQ (true, 1.0f, -12.0f), 2.89f, 0.01f);
    EXPECT_FLOAT_EQ (proportionalQ (true, 10.0f, 12.0f), 20.0f);
    EXPECT_FLOAT_EQ (proportionalQ (false, 50.0f, 0.0f), 20.0f);
    EXPECT_FLOAT_EQ (proportionalQ (false, 0.01f, 30.0f), 0.2f);
    EXPECT_FLOAT_EQ (proportionalQ (false, 3.0f, 30.0f), 3.0f);
}

TEST (BiquadCoefficients, CutoffAndRangeClamps)
{
    EXPECT_FLOAT_EQ (clampCutoffFraction (30000.0f, 48000.0, 0.99f), 23760.0f);
    EXPECT_FLOAT_EQ (clampCutoffFraction (10.0f, 48000.0, 0.5f), 20.0f);
    EXPECT_FLOAT_EQ (clampCutoffFraction (30000.0f, 48000.0, 2.0f), 23976.0f);
    EXPECT_FLOAT_EQ (clampCutoffFraction (30000.0f, 0.0, 0.5f), 30000.0f);
    EXPECT_FLOAT_EQ (clampCutoffFraction (1000.0f, 48000.0, -1.0f), 0.0f);

    EXPECT_EQ (clampToRange (-1, 0, 4), 0);
    EXPECT_EQ (clampToRange (5, 0, 4), 4);
    EXPECT_DOUBLE_EQ (clampToRange (2.5, 0.0, 4.0), 2.5);
}

TEST (BiquadCoefficients, PoleZeroHelpers)
{
    EXPECT_DOUBLE_EQ (matchedPole (2.0 * pi * 1000.0, 48000.0), std::exp (-2.0 * pi / 48.0));

    BiquadCoefficients c;
    sectionFromRoots (c, 0.5, -0.25, 1.0, -1.0, 2.0);
    EXPECT_DOUBLE_EQ (c.b0, 2.0);
    EXPECT_DOUBLE_EQ (c.b1, 0.0);
    EXPECT_DOUBLE_EQ (c.b2, -2.0);
    EXPECT_DOUBLE_EQ (c.a1, -0.25);
    EXPECT_DOUBLE_EQ (c.a2, -0.125);

    // 1 / (1 - 0.5 z^-1): 2 at DC, 2/3 at Nyquist.
    const BiquadCoefficients onePole { 1.0, 0.0, 0.0, -0.5, 0.0 };
    EXPECT_NEAR (sectionMagnitude (onePole, 0.0), 2.0, 1e-12);
    EXPECT_NEAR (sectionMagnitude (onePole, pi), 2.0 / 3.0, 1e-12);

    // A pole on the unit circle at DC gives no finite magnitude there.
    const BiquadCoefficients integrator { 1.0, 0.0, 0.0, -1.0, 0.0 };
    EXPECT_EQ (sectionMagnitude (integrator, 0.0), 0.0);
}

TEST (BiquadCoefficients, NearestStandardRate)
{
    const std::pair<double, int> cases[] = {
        { 47000.0, 3 }, { 38050.0, 1 }, { 38051.0, 2 }, { 8000.0, 0 }, { 22050.0, 0 }, { 50000.0, 3 },
        { 40000.0, 2 }, { 92100.0, 4 }, { 176400.0, 6 }, { 184200.0, 6 }, { 384000.0, 7 },
    };

    for (const auto& [rate, index] : cases)
        EXPECT_EQ (nearestStandardRate (rate), index) << rate;
}
