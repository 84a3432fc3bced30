#include "dsp/LoudnessConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Case
{
    bool loudness;
    double x;
    double expected;
    double tolerance;
};

// Compares double and float versions with the same expectation; infinities and NaN must match exactly.
void expectBoth (double (*doubleVersion) (bool, double), float (*floatVersion) (bool, float), const Case& c)
{
    const auto d = doubleVersion (c.loudness, c.x);
    const auto f = static_cast<double> (floatVersion (c.loudness, static_cast<float> (c.x)));

    for (const auto value : { d, f })
    {
        if (std::isnan (c.expected))
        {
            EXPECT_TRUE (std::isnan (value)) << c.loudness << " " << c.x;
        }
        else if (std::isinf (c.expected))
        {
            EXPECT_EQ (value, c.expected) << c.loudness << " " << c.x;
        }
        else
        {
            EXPECT_NEAR (value, c.expected, c.tolerance) << c.loudness << " " << c.x;
        }
    }
}
} // namespace

TEST (LoudnessConversions, DbToGain)
{
    const Case cases[] = {
        { false, 0.0, 1.0, 1e-7 },
        { false, -6.0206, 0.5, 1e-5 },
        { false, 20.0, 10.0, 1e-5 },
        { false, -infinity, 0.0, 0.0 },
        { false, notANumber, 0.0, 0.0 },
        { true, -0.691, 1.0, 1e-7 },
        { true, -3.701, std::sqrt (0.5), 1e-4 }, // a full-scale sine's RMS
        { true, -infinity, 0.0, 0.0 },
        { true, notANumber, notANumber, 0.0 },
    };

    for (const auto& c : cases)
        expectBoth ([] (bool l, double x) { return dbToGain (l, x); }, [] (bool l, float x) { return dbToGainF (l, x); }, c);
}

TEST (LoudnessConversions, GainToDb)
{
    const Case cases[] = {
        { false, 1.0, 0.0, 1e-7 },
        { false, 0.5, -6.0206, 1e-4 },
        { false, 0.0, -infinity, 0.0 },
        { false, -1.0, -infinity, 0.0 },
        { false, notANumber, -infinity, 0.0 },
        { true, 1.0, -0.691, 1e-6 },
        { true, -1.0, -0.691, 1e-6 }, // the sign does not matter on the loudness scale
        { true, 0.0, -infinity, 0.0 },
        { true, std::sqrt (0.5), -3.701, 1e-3 },
    };

    for (const auto& c : cases)
        expectBoth ([] (bool l, double x) { return gainToDb (l, x); }, [] (bool l, float x) { return gainToDb (l, x); }, c);
}

TEST (LoudnessConversions, LoudnessScaleRoundTrips)
{
    for (const auto lufs : { -70.0, -23.0, -0.691, 0.0, 6.0 })
    {
        EXPECT_NEAR (gainToDb (true, dbToGain (true, lufs)), lufs, 1e-12);
        EXPECT_NEAR (gainToDb (true, dbToGainF (true, static_cast<float> (lufs))), static_cast<float> (lufs), 1e-4f);
        EXPECT_NEAR (gainToDb (false, dbToGain (false, lufs)), lufs, 1e-12);
    }
}

TEST (LoudnessConversions, LufsAndDbDifferByTheLoudnessOffset)
{
    const Case toDb[] = { { true, -23.0, -22.309, 1e-6 }, { false, -23.0, -23.0, 0.0 } };
    const Case toLufs[] = { { true, -22.309, -23.0, 1e-6 }, { false, -23.0, -23.0, 0.0 } };

    for (const auto& c : toDb)
        expectBoth ([] (bool l, double x) { return lufsToDb (l, x); }, [] (bool l, float x) { return lufsToDb (l, x); }, c);

    for (const auto& c : toLufs)
        expectBoth ([] (bool l, double x) { return dbToLufs (l, x); }, [] (bool l, float x) { return dbToLufs (l, x); }, c);
}
