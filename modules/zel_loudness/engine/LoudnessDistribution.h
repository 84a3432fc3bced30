#pragma once

// The engine's target distribution: where in the target range a block lands, given its position
// (0 to 1) in the source distribution. The uniform and source types spread positions evenly
// between lower and upper, the normal type follows a skew-normal distribution (location, scale,
// shape) truncated to the unit interval, the reference type passes the position through. The
// shape follows the engine's distributionSkew; the distribution function at 0 and 1 and the mass
// between them are cached for the shape they were computed for (lastShape, minus infinity until
// the first update), so that a quantile costs one root search and a density a few operations.
//
// The evaluations run on the audio thread and on the threads that rebuild the target
// histograms. They allocate nothing and never throw: the statistical functions report their
// errors through their results, inputs are checked before use, and what cannot be evaluated
// gives the no-value results below (minus infinity for a quantile, 0 for a density). A shape
// update that fails its checks leaves the model as it was.
//
// The model takes no lock: every thread that updates the shape reads the same parameter and
// writes the same values. The engine owns one instance, bound to itself for its whole life;
// without an engine the skew is 0.

#include "engine/LoudnessInterfaceObserver.h"

#include <limits>
#include <utility>

class LoudnessDistribution : public LoudnessInterfaceObserver
{
public:
    // Probabilities are kept this far inside (0, 1), so that the quantiles stay finite.
    static constexpr float minimumProbability = 0.000001f;
    static constexpr float maximumProbability = 0.999999f;

    LoudnessDistribution (Loudness* owner, PluginLookAndFeelManager* ownerLookAndFeel) noexcept;
    ~LoudnessDistribution() override;

    // The owning engine's distributionSkew; 0 without an engine.
    float currentSkew() const noexcept;

    // Takes skew s as the shape and caches the distribution function at 0 and 1 and the mass of
    // the unit interval for it. Refused, changing nothing, unless scale is positive and finite,
    // location and s finite, and the cached values come out finite with a positive mass.
    // Answers whether it took s.
    bool updateShape (float s) noexcept;

    // The position in the target range, -1 to 1, of source position p under the distribution of
    // type (a LoudnessDistributionType; other values map 2p - 1). Minus infinity for a NaN p and
    // where the distribution cannot be evaluated.
    float normalisedQuantile (int type, float p) noexcept;

    // normalisedQuantile mapped onto [minimum, maximum], and the range's centre. The first is
    // minus infinity where the quantile has no value.
    std::pair<float, float> quantileInRange (int type, float p, float minimum, float maximum) noexcept;

    // The density of type at position v (-1 to 1) of the target range: 1 everywhere for the
    // reference type, the truncated skew-normal density for the normal type (0 outside the
    // range), the uniform density for every other type. 0 where there is no value.
    float density (int type, float v) noexcept;

    //==============================================================================================
    float lower = 0.0f;
    float upper = 1.0f;

    float location = 0.5f;
    float scale = 0.5f;
    float shape = 0.0f;

    float cdfAtZero = -std::numeric_limits<float>::infinity();
    float cdfAtOne = std::numeric_limits<float>::infinity();
    float mass = 1.0f;
    float lastShape = -std::numeric_limits<float>::infinity();

private:
    // Updates the shape when the engine's skew differs from lastShape.
    void followSkew() noexcept;

    bool uniformBoundsValid() const noexcept;
    float skewNormalQuantile (float p) const noexcept;
};
