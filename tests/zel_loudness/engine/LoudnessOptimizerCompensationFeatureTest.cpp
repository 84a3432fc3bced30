/*
 * Checks the gain that moves the mean of the measured values to the mean of the centres, limited
 * to 12 dB either way: -20 and -24 average -22, so centres of -23 give -1.
 */
#include "engine/LoudnessOptimizerCompensationFeature.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST (LoudnessOptimizerCompensationFeature, TheGainMovesTheMeanMeasurementToTheMeanCentreWithin12dB)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        std::vector<float> measured;
        // A pair with a non-finite side is dropped whole: leaving out just the NaN centre would
        // average -20 and -30 and give 2, not -3.
        std::vector<float> centres;
        float gain;
    };

    const Case cases[] {
        { { -21.0f }, { -23.0f }, -2.0f },
        { { -3.0f }, { -23.0f }, -12.0f },
        { { -43.0f }, { -23.0f }, 12.0f },
        { { -20.0f, -24.0f }, { -23.0f, -23.0f }, -1.0f },
        { { -20.0f, -inf }, { -23.0f, -23.0f }, -3.0f },
        { { -20.0f, -30.0f }, { -23.0f, nan }, -3.0f },
        { { -inf }, { -23.0f }, 0.0f },
        { {}, {}, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (LoudnessOptimizerCompensationFeature::gainTowardsCentres (c.measured, c.centres), c.gain)
            << c.measured.size();
}
