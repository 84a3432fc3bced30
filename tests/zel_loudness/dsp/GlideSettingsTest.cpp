/*
 * Checks the arithmetic that moves one value towards a target, with the small helpers for
 * quantising, comparing and log scales beside it. The caller keeps both the value and its
 * increment and passes them back on every call. Proportional modes work out the increment anew
 * from the distance left, while constant-rate modes keep it as long as it points the right way.
 */
#include "dsp/GlideSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Each result becomes the next start and the increment is carried along, so constant-rate modes
// can reuse it. Ten of 100 steps per call make the first move 0.1.
std::vector<float> glideFromZeroToOne (int mode, int calls)
{
    const GlideSettings settings { 10, 100, 100, mode };
    float increment = 0.0f;
    float value = 0.0f;
    std::vector<float> values;

    for (int i = 0; i < calls; ++i)
        values.push_back (value = glideStep (increment, settings, value, 1.0f));

    return values;
}
} // namespace

TEST (GlideSettings, ProportionalModesApproachExponentially)
{
    for (const int mode : { 0, 1 })
    {
        // Each call closes a tenth of what is left: 0.1, then 0.1 + 0.09 = 0.19, then 0.19 + 0.081
        // = 0.271.
        const auto v = glideFromZeroToOne (mode, 3);
        EXPECT_FLOAT_EQ (v[0], 0.1f) << "mode " << mode;
        EXPECT_FLOAT_EQ (v[1], 0.19f) << "mode " << mode;
        EXPECT_FLOAT_EQ (v[2], 0.271f) << "mode " << mode;
    }
}

TEST (GlideSettings, ConstantRateModesKeepTheirIncrement)
{
    for (const int mode : { 2, 3 })
    {
        const auto v = glideFromZeroToOne (mode, 11);

        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR (v[static_cast<std::size_t> (i)], 0.1f * static_cast<float> (i + 1), 1e-6f) << "mode " << mode;

        // The tenth call must land exactly on the target despite the rounding of the sums, and the
        // next one stays there.
        EXPECT_EQ (v[9], 1.0f) << "mode " << mode;
        EXPECT_EQ (v[10], 1.0f) << "mode " << mode;
    }

    // The kept increment belongs to the direction of travel: a fall after a rise is not held
    // back by the rising increment, and never passes its target.
    const GlideSettings settings { 10, 100, 100, 2 };
    // A rising increment is left over while the value has to fall, so a new one is made: -1 / 100,
    // times 10 steps, gives 0.9.
    float increment = 0.05f;
    EXPECT_FLOAT_EQ (glideStep (increment, settings, 1.0f, 0.0f), 0.9f);
    EXPECT_FLOAT_EQ (increment, -0.01f);
    // Ten steps of -0.5 would go 5 down and past the target, so the value stops at 0.5.
    increment = -0.5f;
    EXPECT_EQ (glideStep (increment, settings, 1.0f, 0.5f), 0.5f);
}

TEST (GlideSettings, JumpsWhenThereIsNothingToGlide)
{
    struct Case
    {
        const char* name;
        GlideSettings settings;
        float current, target;
    };

    const Case cases[] = {
        { "distance below 0.001", { 10, 100, 100, 0 }, 0.0f, 0.0005f },
        { "negative distance below 0.001", { 10, 100, 100, 2 }, 1.0f, 0.9995f },
        { "no fall steps", { 10, 0, 100, 0 }, 1.0f, 0.0f },
        { "no rise steps", { 10, 100, 0, 2 }, 0.0f, 1.0f },
        { "no steps per call", { 0, 100, 100, 0 }, 0.0f, 1.0f },
        { "equal", { 10, 100, 100, 0 }, 3.0f, 3.0f },
    };

    for (const auto& c : cases)
    {
        // Starts nonzero to show that a jump also clears the increment.
        float increment = 0.25f;
        EXPECT_EQ (glideStep (increment, c.settings, c.current, c.target), c.target) << c.name;
        EXPECT_EQ (increment, 0.0f) << c.name;
    }

    // A single call that would overshoot stops at the target.
    float increment = 0.0f;
    EXPECT_EQ (glideStep (increment, { 200, 100, 100, 0 }, 0.0f, 1.0f), 1.0f);
    // 200 steps of 0.01 would reach 2. The value is limited, but the increment is kept, unlike in
    // a jump.
    EXPECT_FLOAT_EQ (increment, 0.01f);
}

TEST (GlideSettings, QuantisationNeedsAStepAndAQuantisingMode)
{
    struct Case
    {
        int mode;
        float step;
        bool active;
    };

    // Modes 1 and 3 never quantise; the others shown do, provided the step is above zero.
    const Case cases[] = { { 0, 1.0f, true },  { 2, 0.5f, true },  { 1, 1.0f, false }, { 3, 1.0f, false },
                           { 0, 0.0f, false }, { 2, -1.0f, false }, { 4, 1.0f, true } };

    for (const auto& c : cases)
        EXPECT_EQ (isQuantisationActive (c.mode, c.step), c.active) << c.mode << " " << c.step;
}

TEST (GlideSettings, SameFiveValuesAllowsAThousandth)
{
    const float a[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        int index;
        float value;
        bool same;
    };

    const Case cases[] = { { 0, 1.0f, true },    { 2, 3.0009f, true }, { 4, 5.0011f, false },
                           { 1, 1.998f, false }, { 3, inf, false } };

    for (const auto& c : cases)
    {
        float b[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
        b[c.index] = c.value;
        EXPECT_EQ (sameFiveValues (a, b), c.same) << c.index << " " << c.value;
    }

    // Infinity minus infinity is NaN, so a difference alone cannot show that equal infinities
    // match.
    const float infinite[5] = { -inf, 0.0f, 0.0f, 0.0f, 0.0f };
    EXPECT_TRUE (sameFiveValues (infinite, infinite));
}

TEST (GlideSettings, LogScaleHelpers)
{
    EXPECT_FLOAT_EQ (safeLog2 (8.0f), 3.0f);
    // Inputs of zero or below are raised to 1.0e-6 first, which keeps the logarithm finite at
    // about -19.93.
    EXPECT_FLOAT_EQ (safeLog2 (0.0f), std::log2 (1.0e-6f));
    EXPECT_FLOAT_EQ (safeLog2 (-5.0f), std::log2 (1.0e-6f));
    EXPECT_FLOAT_EQ (exp2Of (3.0f), 8.0f);
    EXPECT_FLOAT_EQ (exp2Of (safeLog2 (440.0f)), 440.0f);
}
