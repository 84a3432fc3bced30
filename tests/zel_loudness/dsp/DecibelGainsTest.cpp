#include "dsp/DecibelGains.h"

#include "dsp/LoudnessConversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// How many of the converted gains differ in any bit from one conversion each; the first few are
// reported.
int countDifferences (const std::vector<float>& decibels)
{
    std::vector<float> gains (decibels.size(), 7.0f);
    dbToGainsF (decibels.data(), gains.data(), static_cast<int> (decibels.size()));

    int differences = 0;
    for (std::size_t i = 0; i < decibels.size(); ++i)
    {
        const auto expected = dbToGainF (false, decibels[i]);

        if (bitsOf (gains[i]) != bitsOf (expected) && ++differences <= 5)
            ADD_FAILURE() << std::hexfloat << decibels[i] << " dB: " << gains[i] << " against " << expected;
    }

    return differences;
}
} // namespace

TEST (DecibelGains, EveryGainIsTheOneConversionsBitForBit)
{
    // Every 251st bit pattern of the floats, negative and positive, infinite and NaN among them
    // (every pattern, which takes minutes, was compared once). A logarithm of the base that is off
    // by a few thousand units in its last place changes dozens of these. Odd batch lengths leave
    // gains after the last full vector.
    constexpr std::uint64_t stride = 251;
    constexpr std::size_t batch = 65537;
    std::vector<float> decibels;
    decibels.reserve (batch);
    int differences = 0;

    for (std::uint64_t bits = 0; bits < (std::uint64_t { 1 } << 32); bits += stride)
    {
        decibels.push_back (fromBits (static_cast<std::uint32_t> (bits)));

        if (decibels.size() == batch)
        {
            differences += countDifferences (decibels);
            decibels.clear();
        }
    }

    differences += countDifferences (decibels);
    EXPECT_EQ (differences, 0);
}

TEST (DecibelGains, GainsAtTheEdgesOfTheVectorStepsAreTheOneConversions)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    // No gain, infinite and NaN gains, zeros of both signs, the smallest and largest floats, and
    // the gains around ±758.6 dB, where |y·log2 10| crosses 126 and the steps end, each in every
    // lane of a vector, alone and beside ordinary gains.
    std::vector<float> special { -infinity, infinity, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f,
                                 std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::max(), -6.0f, 12.5f };

    for (const auto edge : { 758.5f, -758.5f, 758.7f, -758.7f, 765.0f, -765.0f, 903.1f, -903.1f })
    {
        auto below = edge;
        auto above = edge;
        for (int step = 0; step < 64; ++step)
        {
            special.push_back (below);
            special.push_back (above);
            below = std::nextafter (below, -infinity);
            above = std::nextafter (above, infinity);
        }
    }

    for (std::size_t offset = 0; offset < 4; ++offset)
        for (std::size_t length = 0; length <= 9; ++length)
        {
            std::vector<float> decibels (offset, -3.0f);
            for (std::size_t i = 0; i < special.size(); ++i)
            {
                decibels.push_back (special[i]);
                decibels.insert (decibels.end(), length, static_cast<float> (i) * -0.7f);
            }
            SCOPED_TRACE (testing::Message() << "offset " << offset << ", gap " << length);
            EXPECT_EQ (countDifferences (decibels), 0);
        }

    // Nothing is written beyond the count.
    std::vector<float> gains (6, 7.0f);
    const float decibels[] = { -6.0f, -6.0f, -6.0f, -6.0f, -6.0f };
    dbToGainsF (decibels, gains.data(), 5);
    EXPECT_EQ (gains[5], 7.0f);
    dbToGainsF (decibels, gains.data() + 5, 0);
    EXPECT_EQ (gains[5], 7.0f);
}
