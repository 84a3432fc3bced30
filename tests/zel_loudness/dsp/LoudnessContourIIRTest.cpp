#include "dsp/LoudnessContourIIR.h"

#include "dsp/Ecma418Tables.h"
#include "dsp/Itu468Prototypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace
{
using Section = LoudnessContourIIR::Section;

double gainDb (const LoudnessContourIIR& f, double frequency)
{
    return 20.0 * std::log10 (f.getMagnitude (frequency));
}

double largestPoleRadius (const std::vector<Section>& sections)
{
    double largest = 0.0;

    for (const auto& s : sections)
    {
        const auto root = std::sqrt (std::complex<double> (s.a1 * s.a1 - 4.0 * s.a2));
        largest = std::max ({ largest, std::abs ((-s.a1 + root) / 2.0), std::abs ((-s.a1 - root) / 2.0) });
    }

    return largest;
}

void expectSameSection (const Section& x, const double* y)
{
    EXPECT_EQ (x.b0, y[0]);
    EXPECT_EQ (x.b1, y[1]);
    EXPECT_EQ (x.b2, y[2]);
    EXPECT_EQ (x.a1, y[3]);
    EXPECT_EQ (x.a2, y[4]);
}
} // namespace

TEST (LoudnessContourIIR, ExplicitSectionMagnitudeAndOutput)
{
    LoudnessContourIIR filter;
    filter.setSections (2, { { 1.0, 0.0, 0.0, -0.5, 0.0 } }, 48000.0);
    EXPECT_NEAR (filter.getMagnitude (0.0), 2.0, 1e-12);
    EXPECT_NEAR (filter.getMagnitude (24000.0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR (filter.getMagnitude (30000.0), 2.0 / 3.0, 1e-12);

    const float in[] = { 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const std::vector<double> expected { 1.0, 2.0, 0.5, 1.0, 0.25, 0.5 };
    std::vector<double> out (6);
    filter.processInterleaved (in, out.data(), 3, 1.0);
    EXPECT_EQ (out, expected);

    filter.reset();
    std::vector<double> again (6);
    filter.processInterleaved (in, again.data(), 3, 1.0);
    EXPECT_EQ (again, expected);
}

TEST (LoudnessContourIIR, SetSectionsNeedsChannelsAndRate)
{
    const std::vector<Section> one { { 0.5, 0.0, 0.0, 0.0, 0.0 } };
    LoudnessContourIIR filter;

    filter.setSections (0, one, 48000.0);
    EXPECT_TRUE (filter.getSections().empty());
    EXPECT_EQ (filter.getNumChannels(), 0);

    filter.setSections (2, one, 0.0);
    EXPECT_TRUE (filter.getSections().empty());
    EXPECT_EQ (filter.getSampleRate(), 0.0);
    EXPECT_EQ (filter.getMagnitude (100.0), 1.0);

    // Its own list may be passed back in.
    filter.setSections (2, one, 48000.0);
    filter.setSections (3, filter.getSections(), 44100.0);
    ASSERT_EQ (filter.getSections().size(), 1u);
    EXPECT_EQ (filter.getSections()[0].b0, 0.5);
    EXPECT_EQ (filter.getNumChannels(), 3);
}

TEST (LoudnessContourIIR, CascadeWithoutSectionsPassesTheScaledInput)
{
    LoudnessContourIIR filter;
    filter.setSections (2, {}, 48000.0);

    const double in[] = { 1.0, -2.0, 4.0, 8.0 };
    float out[4] = {};
    filter.processInterleaved (in, out, 2, 2.0);

    EXPECT_EQ (out[0], 0.5f);
    EXPECT_EQ (out[1], -1.0f);
    EXPECT_EQ (out[2], 2.0f);
    EXPECT_EQ (out[3], 4.0f);
    EXPECT_EQ (filter.getMagnitude (1000.0), 1.0);
}

TEST (LoudnessContourIIR, InvalidDesignsLeaveAnEmptyCascade)
{
    using Designer = void (LoudnessContourIIR::*) (int, double);
    const Designer designers[] = { &LoudnessContourIIR::designEcma418, &LoudnessContourIIR::designItu468,
                                   &LoudnessContourIIR::designAWeighting, &LoudnessContourIIR::designCWeighting };

    for (const auto design : designers)
    {
        for (const auto& [channels, rate] : { std::pair { 0, 48000.0 }, std::pair { 2, 0.0 }, std::pair { -1, 48000.0 }, std::pair { 1, -48000.0 } })
        {
            LoudnessContourIIR filter;
            (filter.*design) (2, 48000.0);
            ASSERT_FALSE (filter.getSections().empty());

            (filter.*design) (channels, rate);
            EXPECT_TRUE (filter.getSections().empty());
            EXPECT_EQ (filter.getNumChannels(), 0);
            EXPECT_EQ (filter.getSampleRate(), 0.0);
        }
    }
}

TEST (LoudnessContourIIR, Ecma418TablesFollowTheCurveAtEveryRate)
{
    // Stated response of the weighting (dB) with a margin of 0.15 dB for the fit.
    struct Check
    {
        double frequency, lo, hi;
    };
    const Check checks[] = { { 20.0, -24.4, -22.6 }, { 100.0, -11.1, -11.1 }, { 1000.0, -0.11, 0.11 }, { 3000.0, 4.9, 5.0 },
                             { 4000.0, 6.5, 6.5 }, { 8000.0, -8.9, -8.8 }, { 10000.0, -10.7, -10.0 } };
    constexpr double margin = 0.15;

    for (int i = 0; i < standardRateCount; ++i)
    {
        SCOPED_TRACE (standardRates[i]);
        LoudnessContourIIR filter;
        filter.designEcma418 (1, standardRates[i]);
        ASSERT_EQ (filter.getSections().size(), static_cast<std::size_t> (ecma418SectionCount));
        EXPECT_LT (largestPoleRadius (filter.getSections()), 1.0);

        for (const auto& c : checks)
        {
            const auto db = gainDb (filter, c.frequency);
            EXPECT_GE (db, c.lo - margin) << c.frequency;
            EXPECT_LE (db, c.hi + margin) << c.frequency;
        }
    }
}

TEST (LoudnessContourIIR, Ecma418UsesTheNearestTableUnchanged)
{
    const double row1[] = { 0.9963662768, -1.989239003, 0.9928753995, -1.989227672, 0.9892530074 };
    const double row2[] = { 0.9915011469, -1.976147951, 0.9846524378, -1.976147951, 0.9761535846 };
    const double row22[] = { 0.3911382496, 0.4844120163, 0.1723184648, -0.0898218112, 0.1376905418 };

    LoudnessContourIIR filter;
    filter.designEcma418 (2, 50000.0);
    const auto& sections = filter.getSections();
    ASSERT_EQ (sections.size(), 22u);
    expectSameSection (sections[0], row1);
    expectSameSection (sections[1], row2);
    expectSameSection (sections[21], row22);

    const auto* table = ecma418Table (3);
    for (std::size_t i = 0; i < sections.size(); ++i)
        expectSameSection (sections[i], table + 5 * i);

    EXPECT_EQ (ecma418Table (-1), nullptr);
    EXPECT_EQ (ecma418Table (standardRateCount), nullptr);
}

TEST (LoudnessContourIIR, Itu468IsZeroDecibelsAtOneKilohertzAtEveryRate)
{
    for (int i = 0; i < standardRateCount; ++i)
    {
        SCOPED_TRACE (standardRates[i]);
        LoudnessContourIIR filter;
        filter.designItu468 (1, standardRates[i]);
        ASSERT_EQ (filter.getSections().size(), 5u);
        EXPECT_LT (largestPoleRadius (filter.getSections()), 1.0);
        EXPECT_NEAR (gainDb (filter, 6300.0), 12.2, 1e-6);
        EXPECT_NEAR (gainDb (filter, 1000.0), 0.0, 0.05);
        EXPECT_NEAR (gainDb (filter, 100.0), -19.9, 0.1);
        EXPECT_NEAR (gainDb (filter, 31.5), -29.9, 0.1);
        EXPECT_NEAR (filter.getMagnitude (0.0), 0.0, 1e-6);
    }
}

TEST (LoudnessContourIIR, Itu468UsesTheNearestRowUnchanged)
{
    // The poles of one section, mapped back through the bilinear transform at the actual rate,
    // give the row's values: no correction for the distance to the row's rate.
    struct Case
    {
        double rate;
        int row;
        std::size_t section; // 1 holds c1 ± j c2, 2 holds c3 ± j c4
    };
    const Case cases[] = { { 50000.0, 3, 1 }, { 40000.0, 2, 2 }, { 38050.0, 1, 1 }, { 38051.0, 2, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        LoudnessContourIIR filter;
        filter.designItu468 (1, c.rate);
        const auto& s = filter.getSections()[c.section];
        const auto z = (-s.a1 + std::sqrt (std::complex<double> (s.a1 * s.a1 - 4.0 * s.a2))) / 2.0;
        const auto pole = 2.0 * c.rate * (z - 1.0) / (z + 1.0);

        const auto* row = itu468Prototype (c.row);
        const auto re = row[2 * c.section - 1], im = std::abs (row[2 * c.section]);
        EXPECT_NEAR (pole.real(), re, 1e-6 * std::abs (re));
        EXPECT_NEAR (std::abs (pole.imag()), im, 1e-6 * im);
    }
}

TEST (LoudnessContourIIR, AAndCWeightingAreZeroDecibelsAtOneKilohertz)
{
    for (const auto rate : { 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        LoudnessContourIIR a, c;
        a.designAWeighting (1, rate);
        c.designCWeighting (1, rate);
        EXPECT_EQ (a.getSections().size(), 3u);
        EXPECT_EQ (c.getSections().size(), 2u);
        EXPECT_NEAR (a.getMagnitude (1000.0), 1.0, 1e-12);
        EXPECT_NEAR (c.getMagnitude (1000.0), 1.0, 1e-12);
        EXPECT_NEAR (a.getMagnitude (0.0), 0.0, 1e-12);
        EXPECT_NEAR (c.getMagnitude (0.0), 0.0, 1e-12);
    }
}
