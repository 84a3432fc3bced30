#include "engine/GainBallistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr double unset = std::numeric_limits<double>::infinity();

GainBallisticsSettings ballistics (int type, int rateMode, float fallingTime, float risingTime, int fallingHold = 0, int risingHold = 0)
{
    GainBallisticsSettings settings;
    settings.ballisticsType = type;
    settings.rateMode = rateMode;
    settings.fallingTime = fallingTime;
    settings.risingTime = risingTime;
    settings.fallingHold = fallingHold;
    settings.risingHold = risingHold;
    settings.attackRate = 48000.0f; // 1 dB per sample
    settings.releaseRate = 4800.0f; // 0.1 dB per sample
    settings.sampleRate = 48000.0f;
    return settings;
}

bool same (double actual, double expected)
{
    if (std::isnan (expected) || std::isinf (expected))
        return std::isnan (expected) ? std::isnan (actual) : actual == expected;
    return std::abs (actual - expected) <= 1.0e-4 * std::max (1.0, std::abs (expected));
}

struct CurveCase
{
    const char* name;
    GainBallisticsSettings settings;
    GainBallisticsState before;
    float current, target, maxSlope;
    int count;
    double now;

    float slope, currentAfter, targetAfter;
    std::vector<std::pair<int, float>> gainsDb; // sample index and the gain it got
    GainBallisticsState after;
};

// clang-format off
const CurveCase curveCases[] = {
    { "natural fall over 100 samples", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 64, 1000.0,
      -0.1f, -6.4f, -10.0f, { { 0, -0.1f }, { 63, -6.4f } }, { -0.1f, 1000.0, unset } },
    { "fixed attack rate reaches the target and stays", ballistics (1, 2, 100.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 64, 1000.0,
      -1.0f, -10.0f, -10.0f, { { 0, -1.0f }, { 8, -9.0f }, { 9, -10.0f }, { 63, -10.0f } }, { -1.0f, 1000.0, unset } },
    { "rate bound caps a fast rise", ballistics (0, 1, 100.0f, 10.0f), {}, -10.0f, 0.0f, infinity, 64, 1000.0,
      0.1f, -3.6f, 0.0f, { { 0, -9.9f }, { 63, -3.6f } }, { 0.1f, unset, 1000.0 } },
    { "rate bound leaves a slow fall", ballistics (0, 1, 200.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 64, 1000.0,
      -0.05f, -3.2f, -10.0f, { { 63, -3.2f } }, { -0.05f, 1000.0, unset } },
    { "unknown rate mode holds the gain", ballistics (0, 7, 100.0f, 100.0f), {}, -10.0f, 0.0f, infinity, 64, 1000.0,
      0.0f, -10.0f, 0.0f, { { 0, -10.0f }, { 63, -10.0f } }, { 0.0f, unset, 1000.0 } },
    { "unknown rate mode still obeys a forced fall", ballistics (0, 7, 100.0f, 100.0f), {}, 0.0f, 6.0f, -0.5f, 10, 1000.0,
      -0.5f, -5.0f, -5.0f, { { 0, -0.5f }, { 9, -5.0f } }, { -0.5f, unset, 1000.0 } },
    { "rise within the rising hold stays", ballistics (0, 0, 100.0f, 100.0f, 0, 1000), { 0.0f, 0.0, unset }, -10.0f, 0.0f, infinity, 64, 500.0,
      0.0f, -10.0f, 0.0f, { { 0, -10.0f }, { 63, -10.0f } }, { 0.0f, 0.0, 500.0 } },
    { "rise once the rising hold is over", ballistics (1, 0, 100.0f, 100.0f, 0, 1000), { 0.0f, 0.0, unset }, -10.0f, 0.0f, infinity, 64, 1000.0,
      0.1f, -3.6f, 0.0f, { { 63, -3.6f } }, { 0.1f, 0.0, 1000.0 } },
    { "unset reference counts as a request now", ballistics (0, 0, 100.0f, 100.0f, 0, 1000), {}, -10.0f, 0.0f, infinity, 64, 500.0,
      0.0f, -10.0f, 0.0f, { { 63, -10.0f } }, { 0.0f, unset, 500.0 } },
    { "fall within the falling hold stays", ballistics (0, 0, 100.0f, 100.0f, 200, 0), { 0.0f, unset, 900.0 }, 0.0f, -10.0f, infinity, 64, 1000.0,
      0.0f, 0.0f, -10.0f, { { 63, 0.0f } }, { 0.0f, 1000.0, 900.0 } },
    { "inertial rise keeps its pace in the hold", ballistics (2, 0, 100.0f, 100.0f, 0, 1000), { 0.05f, 0.0, unset }, -10.0f, 0.0f, infinity, 64, 500.0,
      0.05f, -6.8f, 0.0f, { { 63, -6.8f } }, { 0.05f, 0.0, 500.0 } },
    { "inertial hold after a fall gives 0", ballistics (2, 0, 100.0f, 100.0f, 0, 1000), { -0.2f, 0.0, unset }, -10.0f, 0.0f, infinity, 64, 500.0,
      0.0f, -10.0f, 0.0f, { { 63, -10.0f } }, { 0.0f, 0.0, 500.0 } },
    { "inertial fall never slows down", ballistics (3, 0, 100.0f, 100.0f), { -0.5f, unset, unset }, 0.0f, -10.0f, infinity, 64, 1000.0,
      -0.5f, -10.0f, -10.0f, { { 0, -0.5f }, { 19, -10.0f }, { 63, -10.0f } }, { -0.5f, 1000.0, unset } },
    { "inertial rise after a fall starts afresh", ballistics (2, 0, 100.0f, 100.0f), { -0.5f, unset, unset }, -10.0f, 0.0f, infinity, 64, 1000.0,
      0.1f, -3.6f, 0.0f, { { 63, -3.6f } }, { 0.1f, unset, 1000.0 } },
    { "unknown ballistics type holds the gain", ballistics (4, 0, 100.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 64, 1000.0,
      0.0f, 0.0f, -10.0f, { { 63, 0.0f } }, { 0.0f, 1000.0, unset } },
    { "level target with a forced fall", ballistics (0, 0, 100.0f, 100.0f), { 0.0f, 100.0, 200.0 }, 0.0f, 0.0f, -0.5f, 10, 1000.0,
      -0.5f, -5.0f, -5.0f, { { 0, -0.5f }, { 9, -5.0f } }, { -0.5f, 100.0, 200.0 } },
    { "level target under a positive bound holds", ballistics (0, 0, 100.0f, 100.0f), { 0.3f, 100.0, 200.0 }, -3.0f, -3.0f, 0.2f, 10, 1000.0,
      0.0f, -3.0f, -3.0f, { { 0, -3.0f }, { 9, -3.0f } }, { 0.0f, 100.0, 200.0 } },
    { "slope bound lowers the target of a rise", ballistics (0, 0, 100.0f, 10.0f), {}, 0.0f, 10.0f, 0.01f, 100, 1000.0,
      0.01f, 1.0f, 1.0f, { { 0, 0.01f }, { 99, 1.0f } }, { 0.01f, unset, 1000.0 } },
    { "negative bound turns a rise into a ramp down", ballistics (0, 0, 100.0f, 10.0f), {}, 0.0f, 10.0f, -0.1f, 10, 1000.0,
      -0.1f, -1.0f, -1.0f, { { 0, -0.1f }, { 4, -0.5f }, { 9, -1.0f } }, { -0.1f, unset, 1000.0 } },
    { "negative bound deepens a slow fall", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, -2.0f, -0.5f, 10, 1000.0,
      -0.5f, -5.0f, -5.0f, { { 0, -0.5f }, { 9, -5.0f } }, { -0.5f, 1000.0, unset } },
    { "difference below 0.001 dB snaps and resets", ballistics (0, 0, 100.0f, 100.0f), { 0.3f, 10.0, 20.0 }, 0.0f, -0.0005f, infinity, 8, 1000.0,
      0.0f, -0.0005f, -0.0005f, { { 0, -0.0005f }, { 7, -0.0005f } }, { 0.0f, unset, unset } },
    { "zero time moves at once and keeps the requests", ballistics (0, 0, 0.0f, 100.0f), { 0.0f, unset, 50.0 }, 0.0f, -10.0f, infinity, 64, 1000.0,
      -infinity, -10.0f, -10.0f, { { 0, -10.0f }, { 63, -10.0f } }, { -infinity, 1000.0, 50.0 } },
    { "negative time moves at once", ballistics (0, 0, -100.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 64, 1000.0,
      -infinity, -10.0f, -10.0f, { { 0, -10.0f }, { 63, -10.0f } }, { -infinity, 1000.0, unset } },
    { "NaN time moves at once", ballistics (0, 0, 100.0f, notANumber), {}, -10.0f, 0.0f, infinity, 64, 1000.0,
      infinity, 0.0f, 0.0f, { { 0, 0.0f } }, { infinity, unset, 1000.0 } },
    { "zero time under a rate bound ramps at the rate", ballistics (0, 1, 100.0f, 0.0f), {}, -10.0f, 0.0f, infinity, 64, 1000.0,
      0.1f, -3.6f, 0.0f, { { 63, -3.6f } }, { 0.1f, unset, 1000.0 } },
    { "minus infinite target silences", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, -infinity, infinity, 8, 1000.0,
      -infinity, -infinity, -infinity, { { 0, -infinity }, { 7, -infinity } }, { -infinity, 1000.0, unset } },
    { "infinite target writes silence", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, infinity, infinity, 8, 1000.0,
      infinity, infinity, infinity, { { 0, -infinity }, { 7, -infinity } }, { infinity, unset, 1000.0 } },
    { "NaN target writes silence", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, notANumber, infinity, 8, 1000.0,
      notANumber, notANumber, notANumber, { { 0, -infinity }, { 7, -infinity } }, { notANumber, 1000.0, unset } },
    { "minus infinite current gain jumps to the target", ballistics (0, 0, 100.0f, 100.0f), {}, -infinity, -6.0f, infinity, 8, 1000.0,
      infinity, -6.0f, -6.0f, { { 0, -6.0f }, { 7, -6.0f } }, { infinity, unset, 1000.0 } },
    { "forced fall of minus infinity silences", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, 0.0f, -infinity, 8, 1000.0,
      -infinity, -infinity, -infinity, { { 0, -infinity } }, { -infinity, unset, unset } },
    { "empty block keeps the current gain", ballistics (0, 0, 100.0f, 100.0f), {}, 0.0f, -10.0f, infinity, 0, 1000.0,
      -0.1f, 0.0f, -10.0f, {}, { -0.1f, 1000.0, unset } },
};
// clang-format on
} // namespace

TEST (GainBallisticsTest, CurveCases)
{
    for (const auto& c : curveCases)
    {
        SCOPED_TRACE (c.name);
        auto state = c.before;
        auto current = c.current;
        auto target = c.target;
        const std::vector<float> input (static_cast<std::size_t> (std::max (c.count, 1)), 1.0f);
        std::vector<float> output (input.size(), -99.0f);

        const auto slope = applyGainCurve (state, input.data(), output.data(), c.count, current, target, c.maxSlope, c.now, c.settings);

        EXPECT_TRUE (same (slope, c.slope)) << slope;
        EXPECT_TRUE (same (current, c.currentAfter)) << current;
        EXPECT_TRUE (same (target, c.targetAfter)) << target;
        for (const auto& [index, db] : c.gainsDb)
            EXPECT_TRUE (same (output[static_cast<std::size_t> (index)], std::pow (10.0, db / 20.0)))
                << "sample " << index << ": " << output[static_cast<std::size_t> (index)];

        EXPECT_TRUE (same (state.rate, c.after.rate)) << state.rate;
        EXPECT_EQ (state.lastFallingRequest, c.after.lastFallingRequest);
        EXPECT_EQ (state.lastRisingRequest, c.after.lastRisingRequest);
    }
}

TEST (GainBallisticsTest, RampScalesTheSamplesInPlace)
{
    GainBallisticsState state;
    auto current = 0.0f;
    auto target = -20.0f;
    std::vector<float> samples { 0.5f, -1.0f, 0.25f, 0.0f };

    applyGainCurve (state, samples.data(), samples.data(), 4, current, target, infinity, 0.0, ballistics (0, 0, 4.0f, 4.0f));

    const float expected[] = { 0.5f * 0.56234133f, -1.0f * 0.31622777f, 0.25f * 0.17782794f, 0.0f };
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR (samples[i], expected[i], 1.0e-6f) << "sample " << i;
    EXPECT_FLOAT_EQ (current, -20.0f);
}

TEST (GainBallisticsTest, SuccessiveBlocksContinueFromTheReachedGain)
{
    GainBallisticsState state;
    auto current = 0.0f;
    auto target = -10.0f;
    std::vector<float> samples (64, 1.0f);
    const auto settings = ballistics (0, 2, 100.0f, 100.0f);

    // A fixed rate of 1 dB per sample: four samples per block reach -4, then -8, then -10.
    const float reached[] = { -4.0f, -8.0f, -10.0f };
    for (int block = 0; block < 3; ++block)
    {
        applyGainCurve (state, samples.data(), samples.data(), 4, current, target, infinity, block * 4.0, settings);
        EXPECT_FLOAT_EQ (current, reached[block]) << "block " << block;
    }

    // At the target the next block snaps and forgets the requests.
    EXPECT_EQ (applyGainCurve (state, samples.data(), samples.data(), 4, current, target, infinity, 12.0, settings), 0.0f);
    EXPECT_EQ (state.lastFallingRequest, unset);
}

TEST (GainBallisticsTest, RampDirectionFollowsTheTarget)
{
    struct RampCase
    {
        float current, target, slope;
        float last; // gain of the fourth sample
    };

    // clang-format off
    const RampCase cases[] = {
        { 0.0f,   1.0f,  0.5f,  1.0f }, // rising, stopped at the target
        { 0.0f,  -1.0f, -0.5f, -1.0f }, // falling, stopped at the target
        { -3.0f, -3.0f,  0.0f, -3.0f }, // no slope keeps every sample at the start
        { 0.0f,  -9.0f, -0.5f, -2.0f }, // falling, short of the target
    };
    // clang-format on

    for (const auto& c : cases)
    {
        std::vector<float> samples (4, 1.0f);
        auto current = c.current;
        applyGainRampDb (samples.data(), samples.data(), 4, current, c.target, c.slope);

        EXPECT_FLOAT_EQ (current, c.last) << c.current << " to " << c.target;
        EXPECT_NEAR (samples[3], std::pow (10.0f, c.last / 20.0f), 1.0e-6f);
    }
}

TEST (GainBallisticsTest, EverySampleOfARampIsItsOwnGainUpToAndPastTheTarget)
{
    // Each sample takes the gain of its own position on the ramp, held at the target once the
    // ramp reaches it, in single and double precision: exactly, sample by sample, wherever in
    // the block the target is reached (first sample, middle, last, never), in either direction,
    // and for a target of no gain at all.
    struct RampCase
    {
        float current, target, slope;
    };

    // clang-format off
    const RampCase cases[] = {
        { -6.0f,   0.0f,  0.5f  }, // rising, reaches the target at the twelfth sample
        { -6.0f,   0.0f,  7.0f  }, // rising, past the target at the first sample
        {  3.0f,  -2.5f, -0.25f }, // falling, reaches it at the 22nd sample
        {  3.0f, -20.0f, -0.25f }, // falling, short of the target
        { -1.0f,  -0.9f,  0.01f }, // rising, passes it between the tenth and the eleventh sample
        {  0.0f, -std::numeric_limits<float>::infinity(), -1.0f }, // falling towards no gain, never reached
        // The gains are converted 64 at a time: the target reached at the 64th sample and passed
        // at the 65th, passed at the 64th, and reached at the last of 200 without passing it.
        { -64.0f,  0.0f,  1.0f  },
        { -63.0f,  0.0f,  1.0f  },
        { 100.0f, -100.0f, -1.0f },
    };
    // clang-format on
    constexpr int count = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.current << " to " << c.target << " by " << c.slope);
        std::vector<float> input (count);
        std::vector<double> inputDouble (count);

        for (int i = 0; i < count; ++i)
        {
            input[static_cast<std::size_t> (i)] = 0.25f + 0.03125f * static_cast<float> (i % 7) - 0.5f * static_cast<float> (i % 2);
            inputDouble[static_cast<std::size_t> (i)] = input[static_cast<std::size_t> (i)];
        }

        std::vector<float> output (count, 9.0f);
        std::vector<double> outputDouble (count, 9.0);
        auto current = c.current;
        auto currentDouble = c.current;
        applyGainRampDb (input.data(), output.data(), count, current, c.target, c.slope);
        applyGainRampDb (inputDouble.data(), outputDouble.data(), count, currentDouble, c.target, c.slope);

        const auto rising = c.target > c.current;
        auto expectedGain = c.current;
        auto expectedGainDouble = static_cast<double> (c.current);

        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<std::size_t> (i);
            const auto ramped = c.current + static_cast<float> (i + 1) * c.slope;
            expectedGain = rising ? std::min (ramped, c.target) : std::max (ramped, c.target);
            const auto factor = std::pow (10.0f, expectedGain * 0.05f);
            EXPECT_EQ (output[k], input[k] * factor) << "sample " << i;

            const auto rampedDouble = static_cast<double> (c.current) + static_cast<double> (i + 1) * static_cast<double> (c.slope);
            expectedGainDouble = rising ? std::min (rampedDouble, static_cast<double> (c.target))
                                        : std::max (rampedDouble, static_cast<double> (c.target));
            const auto factorDouble = std::pow (10.0, expectedGainDouble * 0.05);
            EXPECT_EQ (outputDouble[k], inputDouble[k] * factorDouble) << "sample " << i;
        }

        EXPECT_EQ (current, expectedGain);
        EXPECT_EQ (currentDouble, static_cast<float> (expectedGainDouble));

        // Through a memo, as the channels of a linked type ramp: the first converts the ramp and
        // leaves its factors, the next applies them to samples of its own. Both get every gain
        // above and end where the ramp ends; so does a ramp too long for the memo's room.
        std::vector<float> otherInput (input.rbegin(), input.rend());
        std::vector<float> otherExpected (count);
        auto otherCurrent = c.current;
        applyGainRampDb (otherInput.data(), otherExpected.data(), count, otherCurrent, c.target, c.slope);

        GainRampMemo memo;
        memo.reserve (count);
        GainRampMemo small;
        small.reserve (count - 1);

        for (auto* m : { &memo, &small })
        {
            std::vector<float> converted (count), reused (count);
            auto convertedGain = c.current;
            auto reusedGain = c.current;
            applyGainRampDb (input.data(), converted.data(), count, convertedGain, c.target, c.slope, m);
            EXPECT_EQ (m->holds (count, c.current, c.target, c.slope), m == &memo);
            applyGainRampDb (otherInput.data(), reused.data(), count, reusedGain, c.target, c.slope, m);

            EXPECT_EQ (converted, output);
            EXPECT_EQ (reused, otherExpected);
            EXPECT_EQ (convertedGain, current);
            EXPECT_EQ (reusedGain, current);
        }

        // Another ramp replaces the memo's.
        std::vector<float> moved (count);
        auto movedGain = c.current + 1.0f;
        applyGainRampDb (input.data(), moved.data(), count, movedGain, c.target, c.slope, &memo);
        EXPECT_FALSE (memo.holds (count, c.current, c.target, c.slope));
        EXPECT_TRUE (memo.holds (count, c.current + 1.0f, c.target, c.slope));
    }
}
