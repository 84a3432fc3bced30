#pragma once

#include <cstdint>

// The choices of distributionType: how the optimised blocks spread over the target range. The
// underlying type is fixed so that any stored int is a value; values above 3 evaluate like the
// plain linear mapping.
enum LoudnessDistributionType : std::int32_t
{
    LOUDNESS_DISTRIBUTION_UNIFORM = 0,
    LOUDNESS_DISTRIBUTION_NORMAL = 1,
    LOUDNESS_DISTRIBUTION_REFERENCE = 2,
    LOUDNESS_DISTRIBUTION_SOURCE = 3,
};
