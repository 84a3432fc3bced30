/*
 * Turns probabilities into positions on a scale from -1 to 1, and positions into densities, for
 * several distribution types. The distributions themselves live on the unit interval, so results
 * are mapped by 2x - 1 on the way out and positions by (v + 1) / 2 on the way in. The skew normal
 * is cut to that interval using cached values of its cumulative function at 0 and 1. Both
 * normalisedQuantile and density first call followSkew, which refreshes that cache when the
 * owner's skew has changed.
 */
#include "engine/LoudnessDistribution.h"

#include "engine/Loudness.h"
#include "engine/LoudnessDistributionType.h"
#include "params/PluginParameterIndex.h"

#include <boost/math/distributions/skew_normal.hpp>
#include <boost/math/distributions/uniform.hpp>

#include <algorithm>
#include <cmath>

namespace
{
namespace policies = boost::math::policies;

// Every error of the statistical functions comes back as a result instead of an exception.
using QuietPolicy = policies::policy<policies::domain_error<policies::ignore_error>,
                                     policies::pole_error<policies::ignore_error>,
                                     policies::overflow_error<policies::ignore_error>,
                                     policies::underflow_error<policies::ignore_error>,
                                     policies::denorm_error<policies::ignore_error>,
                                     policies::evaluation_error<policies::ignore_error>,
                                     policies::rounding_error<policies::ignore_error>,
                                     policies::indeterminate_result_error<policies::ignore_error>>;

using SkewNormal = boost::math::skew_normal_distribution<float, QuietPolicy>;
using Uniform = boost::math::uniform_distribution<float, QuietPolicy>;

// Marks a result that does not exist; being infinite, it is caught by the same std::isfinite test
// that catches a failed calculation.
constexpr float noValue = -std::numeric_limits<float>::infinity();

// std::clamp passes a NaN through, which the callers test for.
float clampProbability (float p) noexcept
{
    return std::clamp (p, LoudnessDistribution::minimumProbability, LoudnessDistribution::maximumProbability);
}
} // namespace

LoudnessDistribution::LoudnessDistribution (Loudness* owner, PluginLookAndFeelManager* ownerLookAndFeel) noexcept
    : LoudnessInterfaceObserver ("LoudnessDistribution")
{
    bind (owner, ownerLookAndFeel, "LoudnessDistribution");
}

LoudnessDistribution::~LoudnessDistribution() = default;

float LoudnessDistribution::currentSkew() const noexcept
{
    const auto* owner = getInterfaces().engine;
    return owner != nullptr ? owner->getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW) : 0.0f;
}

// Computes everything into locals and stores it only once it has proved usable, so a failed update
// leaves the last good shape together with the bounds and mass that belong to it.
bool LoudnessDistribution::updateShape (float s) noexcept
{
    // Written as a negated comparison so that a NaN scale is refused too; scale <= 0 would let it
    // through.
    if (! (scale > 0.0f) || ! std::isfinite (scale) || ! std::isfinite (location) || ! std::isfinite (s))
        return false;

    const SkewNormal distribution (location, scale, s);
    const auto atZero = boost::math::cdf (distribution, 0.0f);
    const auto atOne = boost::math::cdf (distribution, 1.0f);
    // The share of the distribution that falls between 0 and 1. If nearly all of it lies outside,
    // the two float values can come out equal, and density would then divide by zero.
    const auto unitMass = atOne - atZero;

    if (! std::isfinite (atZero) || ! std::isfinite (atOne) || ! (unitMass > 0.0f))
        return false;

    shape = s;
    cdfAtZero = atZero;
    cdfAtOne = atOne;
    mass = unitMass;
    lastShape = s;
    return true;
}

void LoudnessDistribution::followSkew() noexcept
{
    const auto s = currentSkew();

    // Only the skew is compared, so code that changes location or scale has to call updateShape
    // itself to bring the cache in line. After a failed update lastShape keeps its old value, and
    // the next call tries again.
    if (s != lastShape)
        updateShape (s);
}

bool LoudnessDistribution::uniformBoundsValid() const noexcept
{
    return std::isfinite (lower) && std::isfinite (upper) && lower < upper;
}

float LoudnessDistribution::skewNormalQuantile (float p) const noexcept
{
    if (! (p > 0.0f && p < 1.0f) || ! (scale > 0.0f) || ! std::isfinite (scale) || ! std::isfinite (location)
        || ! std::isfinite (shape))
        return noValue;

    // The root search inside the library's quantile reports a failed search through the
    // library's default policy, whatever policy the distribution carries.
    try
    {
        // Uses the stored shape, not the owner's present skew, so that the quantile matches the
        // cached bounds even after a refused update. The function is noexcept, so an
        // evaluation_error that got past the catch would end the program.
        return boost::math::quantile (SkewNormal (location, scale, shape), p);
    }
    catch (const boost::math::evaluation_error&)
    {
        return noValue;
    }
}

float LoudnessDistribution::normalisedQuantile (int type, float p) noexcept
{
    followSkew();

    if (std::isnan (p))
        return noValue;

    switch (type)
    {
        case LOUDNESS_DISTRIBUTION_REFERENCE:
            if (p < 0.0f)
                return -1.0f;

            if (p > 1.0f)
                return 1.0f;

            return 2.0f * p - 1.0f;

        // Squeezes p into the part of the cumulative range that lies within the unit interval.
        // With 0.1 at zero and 0.9 at one, p = 0.25 asks for the quantile of 0.1 + 0.8 * 0.25 =
        // 0.3.
        case LOUDNESS_DISTRIBUTION_NORMAL:
        {
            // Before the first successful shape update the cached bounds are infinite and the
            // probability NaN, which has no quantile.
            const auto x = skewNormalQuantile (clampProbability (cdfAtZero + (cdfAtOne - cdfAtZero) * p));
            return std::isfinite (x) ? 2.0f * x - 1.0f : noValue;
        }

        case LOUDNESS_DISTRIBUTION_UNIFORM:
        case LOUDNESS_DISTRIBUTION_SOURCE:
        {
            if (! uniformBoundsValid())
                return noValue;

            // Bounds of 0.25 and 0.75 with p = 0.5 give q = 0.5, which maps to 0, the middle of
            // the scale.
            const auto q = boost::math::quantile (Uniform (lower, upper), clampProbability (p));
            return std::isfinite (q) ? 2.0f * q - 1.0f : noValue;
        }

        default:
            // Unlike the reference case, this does not limit p: 1.5 gives 2 here and 1 there.
            return 2.0f * p - 1.0f;
    }
}

std::pair<float, float> LoudnessDistribution::quantileInRange (int type, float p, float minimum, float maximum) noexcept
{
    const auto q = normalisedQuantile (type, p);
    const auto centre = (minimum + maximum) / 2.0f;

    if (! std::isfinite (q))
        return { noValue, centre };

    // For a range of -60 to 0 and q = 0.5 this gives 30 * 0.5 - 30 = -15. The centre is returned
    // in either case, so a caller still has it when there is no quantile.
    return { (maximum - minimum) / 2.0f * q + centre, centre };
}

float LoudnessDistribution::density (int type, float v) noexcept
{
    followSkew();

    // The densities below are per unit of f, not of v: a uniform from 0.25 to 0.75 yields 2
    // between its bounds, although that stretch is 1 wide in v.
    const auto f = (v + 1.0f) / 2.0f;

    switch (type)
    {
        case LOUDNESS_DISTRIBUTION_REFERENCE:
            return 1.0f;

        case LOUDNESS_DISTRIBUTION_NORMAL:
        {
            if (! (f >= 0.0f && f <= 1.0f) || ! (scale > 0.0f) || ! std::isfinite (scale)
                || ! std::isfinite (location) || ! std::isfinite (shape) || ! (mass > 0.0f) || ! std::isfinite (mass))
                return 0.0f;

            // Dividing by mass makes up for the tails cut off outside the unit interval, so the
            // density still integrates to 1 over it. With a mass of 0.8, a raw density of 1.2
            // becomes 1.5.
            const auto d = boost::math::pdf (SkewNormal (location, scale, shape), f) / mass;
            return std::isfinite (d) ? d : 0.0f;
        }

        default:
        {
            // A NaN or infinite position gets density 0 here, before it reaches the library.
            if (! uniformBoundsValid() || ! std::isfinite (f))
                return 0.0f;

            const auto d = boost::math::pdf (Uniform (lower, upper), f);
            return std::isfinite (d) ? d : 0.0f;
        }
    }
}
