#include "engine/SlewLimiter.h"

#include <gtest/gtest.h>

namespace
{
struct SlewCase
{
    const char* name;
    float fallingTime, risingTime;
    int elapsed;
    float target, current;
    float expected;
};

// clang-format off
const SlewCase slewCases[] = {
    { "rise by the elapsed share",               4.0f, 10.0f,  2, 10.0f, 0.0f,  2.0f },
    { "fall by the elapsed share",               4.0f, 10.0f,  1,  0.0f, 8.0f,  6.0f },
    { "rise stops at the target",                4.0f, 10.0f, 20, 10.0f, 0.0f, 10.0f },
    { "fall stops at the target",                4.0f, 10.0f, 20, -3.0f, 5.0f, -3.0f },
    { "at the target nothing moves",             0.0f,  0.0f,  5,  1.0f, 1.0f,  1.0f },
    { "zero time with time elapsed: full step",  4.0f,  0.0f,  1, 10.0f, 0.0f, 10.0f },
    { "zero time without time elapsed: no move", 0.0f,  0.0f,  0, 10.0f, 0.0f,  0.0f },
    { "negative time counts as zero",           -4.0f, 10.0f,  1,  0.0f, 8.0f,  0.0f },
    { "negative elapsed time moves nothing",     4.0f, 10.0f, -2, 10.0f, 0.0f,  0.0f },
};
// clang-format on
} // namespace

TEST (SlewLimiterTest, Cases)
{
    for (const auto& c : slewCases)
    {
        SlewLimiter slew;
        slew.fallingTime = c.fallingTime;
        slew.risingTime = c.risingTime;
        slew.elapsed = c.elapsed;

        EXPECT_FLOAT_EQ (slew.step (c.target, c.current), c.expected) << c.name;
    }
}
