/*
 * Checks the model that turns a probability into a normalised position between -1 and 1 and gives
 * the density at such a position. The fixture tests set the skew as an engine parameter and read
 * it back through the model the engine owns, which takes up a changed skew during an evaluation.
 * Fields such as the cumulative values and the mass are therefore read after a quantile or density
 * call. The later tests build a model without an engine and write its fields directly, to reach
 * states that the parameter route does not set up.
 */
#include "engine/Loudness.h"
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessDistributionType.h"
#include "params/PluginParameterIndex.h"

#include "AllocationCounter.h"

#include <boost/math/distributions/normal.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Negated, this is the quantile's answer when there is no position to give. Infinities compare
// equal to themselves, so EXPECT_EQ works on it, which it would not for NaN.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The engine's own model, its skew set through the engine's parameter.
class LoudnessDistributionModel : public testing::Test
{
protected:
    void setSkew (float skew) { engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, false, skew); }

    // Midpoint rule over the unit interval of positions, in f = (v + 1) / 2.
    float unitIntegral (int type)
    {
        // Midpoints stay off the edges: the first position is 0.5 / 4000 * 2 - 1 = -0.99975 and
        // the last 0.99975. Densities are per unit of f, not of v, so the plain mean of the
        // samples is the integral.
        constexpr int steps = 4000;
        double sum = 0.0;

        for (int i = 0; i < steps; ++i)
            sum += model().density (type, ((i + 0.5) / steps) * 2.0 - 1.0);

        return static_cast<float> (sum / steps);
    }

    // Returns a reference, so a field written through it changes the engine's own model and stays
    // changed for later calls in the same test.
    LoudnessDistribution& model() { return engine.getDistribution(); }

    // GoogleTest builds a new fixture for each test, so a skew or a field set in one test does not
    // reach the next.
    Loudness engine;
};

TEST_F (LoudnessDistributionModel, WithoutSkewTheNormalTypeIsTheNormalTruncatedToTheRange)
{
    setSkew (0.0f);
    auto& m = model();

    EXPECT_NEAR (0.0f, m.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f), 1e-6f);
    EXPECT_NEAR (-m.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.75f),
                 m.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.25f), 1e-5f);

    // Location 0.5 and scale 0.5 make the normalised position the standard normal z between
    // -1 and 1: q(p) = Phi^-1 (Phi (-1) + (Phi (1) - Phi (-1)) p).
    const boost::math::normal_distribution<double> standard;
    // Phi (-1) is about 0.1587 and the mass between -1 and 1 about 0.6827. For p = 0.3 the
    // expected position is Phi^-1 (0.1587 + 0.2048), about -0.349.
    const auto lowTail = boost::math::cdf (standard, -1.0);
    const auto unitMass = boost::math::cdf (standard, 1.0) - lowTail;

    for (const auto p : { 0.01f, 0.1f, 0.3f, 0.6f, 0.9f, 0.99f })
        EXPECT_NEAR (boost::math::quantile (standard, lowTail + unitMass * p),
                     m.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, p), 2e-5)
            << "p " << p;

    // The quantile calls above have already brought these fields up to date for skew 0. The zero
    // in the name is f = 0, the lower end of the range, which is v = -1 and not the centre.
    EXPECT_FLOAT_EQ (static_cast<float> (lowTail), m.cdfAtZero);
    EXPECT_FLOAT_EQ (static_cast<float> (unitMass), m.mass);
}

TEST_F (LoudnessDistributionModel, SkewTiltsTheMassAndMirrorsWithItsSign)
{
    for (const auto skew : { 0.5f, 2.0f, 10.0f })
    {
        float upper[5];
        const float ps[5] = { 0.05f, 0.25f, 0.5f, 0.75f, 0.95f };

        // The model holds one shape at a time, so all positions for the positive skew are stored
        // before the sign is flipped.
        setSkew (skew);
        for (int i = 0; i < 5; ++i)
            upper[i] = model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, ps[i]);

        EXPECT_GT (upper[2], 0.0f) << "a positive skew moves the middle block up, skew " << skew;

        setSkew (-skew);
        for (int i = 0; i < 5; ++i)
        {
            // Mirroring swaps the tails: the position at p = 0.05 under skew 2 must be the
            // negative of the one at 0.95 under skew -2.
            EXPECT_NEAR (-upper[i], model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 1.0f - ps[i]), 1e-4f)
                << "skew " << skew << " p " << ps[i];
            EXPECT_LT (std::abs (upper[i]), 1.0f);
        }
    }
}

TEST_F (LoudnessDistributionModel, TheDensitiesIntegrateToOneOverTheRange)
{
    for (const auto skew : { -10.0f, -3.0f, -0.5f, 0.0f, 0.5f, 3.0f, 10.0f })
    {
        setSkew (skew);
        EXPECT_NEAR (1.0f, unitIntegral (LOUDNESS_DISTRIBUTION_NORMAL), 1e-4f) << "skew " << skew;
    }

    // A constant density of 1 sums to 4000 over 4000 steps, so the flat types get a tighter
    // tolerance than the curved normal, whose midpoint sum is an approximation.
    EXPECT_NEAR (1.0f, unitIntegral (LOUDNESS_DISTRIBUTION_UNIFORM), 1e-6f);
    EXPECT_NEAR (1.0f, unitIntegral (LOUDNESS_DISTRIBUTION_SOURCE), 1e-6f);
}

TEST_F (LoudnessDistributionModel, QuantilesOfEveryTypeAtTheEdgesAndOutsideTheUnitInterval)
{
    // Both limits follow from clamping p first and then mapping it by 2 p - 1. The reference type
    // clamps to 0 and 1 instead, so its cases reach exactly -1 and 1.
    constexpr float lowest = 2.0f * LoudnessDistribution::minimumProbability - 1.0f;
    constexpr float highest = 2.0f * LoudnessDistribution::maximumProbability - 1.0f;

    struct Case
    {
        int type;
        float p;
        float expected;
    };

    // The normal type is left to the loop below because its result depends on the skew, which is
    // not set here. Type 7 stands for a number outside the named types and must still follow the
    // linear map: 2 * 0.75 - 1 = 0.5.
    const Case cases[] = {
        { LOUDNESS_DISTRIBUTION_REFERENCE, -0.2f, -1.0f },
        { LOUDNESS_DISTRIBUTION_REFERENCE, 1.5f, 1.0f },
        { LOUDNESS_DISTRIBUTION_REFERENCE, 0.25f, -0.5f },
        { LOUDNESS_DISTRIBUTION_REFERENCE, -inf, -1.0f },
        { LOUDNESS_DISTRIBUTION_REFERENCE, inf, 1.0f },
        { LOUDNESS_DISTRIBUTION_UNIFORM, 0.5f, 0.0f },
        { LOUDNESS_DISTRIBUTION_UNIFORM, 0.0f, lowest },
        { LOUDNESS_DISTRIBUTION_UNIFORM, 1.0f, highest },
        { LOUDNESS_DISTRIBUTION_UNIFORM, -3.0f, lowest },
        { LOUDNESS_DISTRIBUTION_SOURCE, 0.5f, 0.0f },
        { LOUDNESS_DISTRIBUTION_SOURCE, 0.0f, lowest },
        { LOUDNESS_DISTRIBUTION_SOURCE, inf, highest },
        { 7, 0.75f, 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.expected, model().normalisedQuantile (c.type, c.p)) << "type " << c.type << " p " << c.p;

    // The clamped probabilities keep the ends of the unit interval inside the range; positions
    // beyond it (blocks outside the ranked range) reach past it, but only so far.
    for (const auto skew : { -10.0f, 0.0f, 10.0f })
    {
        setSkew (skew);

        for (const auto p : { 0.0f, 1.0f })
        {
            const auto q = model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, p);
            EXPECT_GT (q, -1.0f) << "skew " << skew << " p " << p;
            EXPECT_LT (q, 1.0f) << "skew " << skew << " p " << p;
        }

        // Only the order is required here, so an infinite p may give the same position as the end
        // of the unit interval or one further out.
        EXPECT_LE (model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, -inf),
                   model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.0f));
        EXPECT_GE (model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, inf),
                   model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 1.0f));

        for (const auto p : { -1.0f, 2.0f, -inf, inf })
            EXPECT_LT (std::abs (model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, p)), 5.0f)
                << "skew " << skew << " p " << p;
    }

    // A position that is not a number has no place in the target range.
    for (const auto type : { 0, 1, 2, 3, 7 })
        EXPECT_EQ (-inf, model().normalisedQuantile (type, nan)) << "type " << type;
}

TEST_F (LoudnessDistributionModel, DensitiesInsideAndOutsideTheRange)
{
    setSkew (1.5f);

    for (const auto v : { -1.5f, -1.0f, 0.0f, 0.999f, 1.0f, 2.0f, inf })
    {
        // Both ends belong to the range: v = 1 still has a density, v = 2 has none. The reference
        // type ignores this and answers 1 everywhere, even at infinity.
        const auto inside = v >= -1.0f && v <= 1.0f;
        EXPECT_EQ (1.0f, model().density (LOUDNESS_DISTRIBUTION_REFERENCE, v)) << v;
        EXPECT_EQ (inside ? 1.0f : 0.0f, model().density (LOUDNESS_DISTRIBUTION_UNIFORM, v)) << v;

        if (inside)
            EXPECT_GT (model().density (LOUDNESS_DISTRIBUTION_NORMAL, v), 0.0f) << v;
        else
            EXPECT_EQ (0.0f, model().density (LOUDNESS_DISTRIBUTION_NORMAL, v)) << v;
    }

    for (const auto type : { 0, 1, 3 })
        EXPECT_EQ (0.0f, model().density (type, nan)) << "type " << type;
}

TEST_F (LoudnessDistributionModel, QuantileInRangeMapsOntoTheRangeAndGivesItsCentre)
{
    // p = 0.25 gives the normalised position -0.5. With centre -20 and half width 10 that lands on
    // -20 - 0.5 * 10 = -25.
    const auto r = model().quantileInRange (LOUDNESS_DISTRIBUTION_REFERENCE, 0.25f, -30.0f, -10.0f);
    EXPECT_FLOAT_EQ (-25.0f, r.first);
    EXPECT_FLOAT_EQ (-20.0f, r.second);

    // The centre depends only on the two range ends, so it stays valid when the position itself
    // has no answer.
    const auto none = model().quantileInRange (LOUDNESS_DISTRIBUTION_NORMAL, nan, -30.0f, -10.0f);
    EXPECT_EQ (-inf, none.first);
    EXPECT_FLOAT_EQ (-20.0f, none.second);
}

TEST_F (LoudnessDistributionModel, TheShapeIsRecomputedOnlyWhenTheSkewChanges)
{
    setSkew (2.0f);
    model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f);
    EXPECT_EQ (2.0f, model().lastShape);
    EXPECT_EQ (2.0f, model().shape);

    // A value the update would never write shows whether it ran again.
    model().cdfAtZero = 0.25f;
    // The skew is still 2, so neither kind of evaluation may recompute the shape and overwrite the
    // planted 0.25.
    model().density (LOUDNESS_DISTRIBUTION_NORMAL, 0.0f);
    model().normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f);
    EXPECT_EQ (0.25f, model().cdfAtZero);

    setSkew (3.0f);
    // Even a uniform evaluation, whose result does not depend on the skew, has to take up the new
    // value.
    model().density (LOUDNESS_DISTRIBUTION_UNIFORM, 0.0f);
    EXPECT_EQ (3.0f, model().lastShape);
    EXPECT_NE (0.25f, model().cdfAtZero);
    EXPECT_FLOAT_EQ (model().cdfAtOne - model().cdfAtZero, model().mass);
}

TEST_F (LoudnessDistributionModel, EvaluationsAllocateNothing)
{
    setSkew (-4.0f);
    float sum = 0.0f;
    // Counting starts after the skew is set, so the parameter change is left out while the first
    // evaluation under the new skew is included.
    ScopedAllocationCounter counter;

    for (const auto type : { 0, 1, 2, 3 })
        for (int i = 0; i <= 10; ++i)
            sum += model().normalisedQuantile (type, i / 10.0f) + model().density (type, i / 5.0f - 1.0f);

    // The sum gives the results a use, and its finite check also covers p = 0 and 1 and v = -1 and
    // 1 for the four types.
    EXPECT_EQ (0u, counter.count());
    EXPECT_TRUE (std::isfinite (sum));
}

//==================================================================================================
TEST (LoudnessDistributionWithoutEngine, StartsAsConstructedAndTakesSkewZero)
{
    LoudnessDistribution model (nullptr, nullptr);
    EXPECT_EQ (-inf, model.cdfAtZero);
    EXPECT_EQ (inf, model.cdfAtOne);
    EXPECT_EQ (1.0f, model.mass);
    // No finite skew equals minus infinity, so the first evaluation sees a change and computes the
    // shape, even for skew 0. The last check of this test shows that it did.
    EXPECT_EQ (-inf, model.lastShape);
    EXPECT_EQ (0.0f, model.currentSkew());

    EXPECT_NEAR (0.0f, model.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f), 1e-6f);
    EXPECT_EQ (0.0f, model.lastShape);
}

// Skews and parameters no parameter store holds: the model refuses what it cannot use, keeps
// what it had, and every evaluation still answers with a defined value instead of throwing.
TEST (LoudnessDistributionWithoutEngine, HostileSkewsAndParametersGiveDefinedValues)
{
    const float skews[] = { 1e-40f, 1e6f, -1e6f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(), inf, -inf, nan };

    for (const auto skew : skews)
    {
        LoudnessDistribution model (nullptr, nullptr);
        // Gives the model a known good shape first, so that a refused skew can be seen to leave 0
        // in lastShape and the cumulative values finite.
        model.updateShape (0.0f);
        const auto finite = std::isfinite (skew);

        EXPECT_EQ (finite, model.updateShape (skew)) << skew;
        EXPECT_EQ (finite ? skew : 0.0f, model.lastShape) << skew;
        EXPECT_TRUE (std::isfinite (model.cdfAtZero) && std::isfinite (model.cdfAtOne) && model.mass > 0.0f) << skew;

        // Without an engine the skew is 0, so the hostile shape is put in place by hand.
        model.shape = skew;
        // Matches the skew of 0 that a model without an engine reports, so the evaluations below
        // see no change and work with the planted shape instead of replacing it.
        model.lastShape = 0.0f;

        for (const auto p : { 0.0f, 0.3f, 0.5f, 1.0f, nan })
        {
            float q = 0.0f;
            EXPECT_NO_THROW (q = model.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, p)) << skew;
            // Two answers are allowed: minus infinity for no position, or a value within the
            // range. NaN fails both comparisons and so fails the test.
            EXPECT_TRUE (q == -inf || (q >= -1.0f && q <= 1.0f)) << "skew " << skew << " p " << p << " q " << q;
        }

        // A probability below 0 may lead past the range, so only the absence of an exception is
        // required.
        EXPECT_NO_THROW (model.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, -2.0f));

        for (const auto v : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            float d = 0.0f;
            EXPECT_NO_THROW (d = model.density (LOUDNESS_DISTRIBUTION_NORMAL, v)) << skew;
            EXPECT_TRUE (std::isfinite (d) && d >= 0.0f) << "skew " << skew << " v " << v << " d " << d;
        }
    }

    struct Broken
    {
        float lower, upper, location, scale;
    };

    // In order: an empty range with zero scale, a reversed range with negative scale, NaN,
    // infinite values, and an infinite lower end with a tiny positive scale.
    const Broken broken[] = {
        { 0.5f, 0.5f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.5f, -1.0f }, { nan, 1.0f, nan, nan },
        { 0.0f, inf, inf, inf },    { -inf, 1.0f, 0.5f, 1e-45f },
    };

    for (const auto& b : broken)
    {
        LoudnessDistribution model (nullptr, nullptr);
        model.lower = b.lower;
        model.upper = b.upper;
        model.location = b.location;
        model.scale = b.scale;

        EXPECT_EQ (-inf, model.normalisedQuantile (LOUDNESS_DISTRIBUTION_UNIFORM, 0.5f));
        EXPECT_EQ (0.0f, model.density (LOUDNESS_DISTRIBUTION_SOURCE, 0.0f));

        // True for the first four rows. The last has a positive finite scale and a finite
        // location, so whether its update succeeds is left open and only the general checks below
        // apply.
        if (! (b.scale > 0.0f && std::isfinite (b.scale) && std::isfinite (b.location)))
        {
            EXPECT_FALSE (model.updateShape (1.0f));
            EXPECT_EQ (-inf, model.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f));
        }

        const auto q = model.normalisedQuantile (LOUDNESS_DISTRIBUTION_NORMAL, 0.5f);
        EXPECT_TRUE (q == -inf || (q >= -1.0f && q <= 1.0f)) << q;
        EXPECT_TRUE (std::isfinite (model.density (LOUDNESS_DISTRIBUTION_NORMAL, 0.0f)));
    }
}
} // namespace
