#pragma once

// The parameters of the engine's target distribution: a uniform part between two bounds and a
// skew-normal part, plus the distribution values, normalising factor and distributionSkew value
// that the model cached last (a skew of minus infinity: nothing cached yet). The model that
// evaluates them belongs to the block processing; the engine owns one instance, bound to itself
// for its whole life.

#include "engine/LoudnessInterfaceObserver.h"

#include <limits>

class LoudnessDistribution : public LoudnessInterfaceObserver
{
public:
    LoudnessDistribution (Loudness* owner, PluginLookAndFeelManager* ownerLookAndFeel) noexcept;
    ~LoudnessDistribution() override;

    float uniformLower = 0.0f;
    float uniformUpper = 1.0f;

    float skewLocation = 0.5f;
    float skewScale = 0.5f;
    float skewShape = 0.0f;

    float cachedLow = -std::numeric_limits<float>::infinity();
    float cachedHigh = std::numeric_limits<float>::infinity();
    float normalisingFactor = 1.0f;
    float cachedSkew = -std::numeric_limits<float>::infinity();
};
