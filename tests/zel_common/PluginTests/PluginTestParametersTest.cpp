/*
 * Runs the two parameter reset checks on the normal setup, which must pass, and then on seeded
 * faults, whose exact messages must come back. The exclusion faults are interceptors handed to the
 * check. The coverage faults are processors whose store holds a different range from the host's,
 * or none, and there the message must name the first float that the host knows.
 */
#include "PluginTests/PluginTestParameters.h"

#include "SuiteFailure.h"

#include "params/PluginParameterIndex.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
bool excludeEveryFloat (int kind, int)
{
    // The index is ignored, so the veto covers a whole kind and also hits parameters that the
    // reset must still reach.
    return kind == 1;
}

// The first float that has a host parameter, and its identifier.
int firstRegisteredFloat (const PluginAudioProcessor& processor)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (processor.getHostFloatParameter (i) != nullptr)
            return i;
    // No parameter has this index, so callers must assert that the result is at least 0 before
    // they use it.
    return -1;
}

// A processor whose store is a second, bare one: the host parameters' ranges never reach it.
class DetachedStoreProcessor : public PluginAudioProcessor
{
public:
    // Both overloads must return the same member, or const and non-const callers would look at
    // different stores.
    PluginParams& getParams() override { return detached; }
    const PluginParams& getParams() const override { return detached; }

private:
    PluginParams detached;
};
} // namespace

TEST (PluginTestParametersTest, TheCommonStorePassesBothChecks)
{
    EXPECT_FALSE (runSuiteCheck ([] { PluginTest().runParameterResetExclusionTest(); }).failed);

    const auto coverage = runSuiteCheck ([] { PluginTest().runParameterResetCoverageTest(); });
    EXPECT_FALSE (coverage.failed) << coverage.what;
}

TEST (PluginTestParametersTest, ExclusionFaultsAreReportedWithTheirText)
{
    const struct
    {
        const char* name;
        PluginParams::ResetInterceptor interceptor;
        const char* message;
    } cases[] = {
        { "no interceptor", nullptr, "expected reset exclusions to preserve excluded parameters" },
        { "every float vetoed", excludeEveryFloat, "expected reset exclusions not to suppress other parameters" },
    };

    for (const auto& c : cases)
    {
        const auto failure = runSuiteCheck ([&] { PluginTestParameters::checkResetExclusions (c.interceptor); });
        EXPECT_TRUE (failure.failed) << c.name;
        EXPECT_EQ (failure.what, c.message) << c.name;
        // These failures throw their message alone and record no text with file and line, unlike
        // those reported through expect.
        EXPECT_EQ (failure.failureText, "") << c.name;
    }
}

TEST (PluginTestParametersTest, AStoreRangeThatNoLongerMirrorsTheHostIsNamed)
{
    PluginAudioProcessor processor;
    const auto index = firstRegisteredFloat (processor);
    ASSERT_GE (index, 0);

    float min = 0.0f, max = 0.0f, step = 0.0f;
    ASSERT_TRUE (processor.getParams().getFloatRange (index, min, max, step));
    // Only the maximum moves, and only in the store: a range of 0 to 1 would read 0 to 2 there
    // while the host still has 0 to 1.
    processor.getParams().setFloatRange (index, min, max + 1.0f, step);

    const auto failure = runSuiteCheck ([&] { PluginTestParameters::checkResetCoverage (processor); });
    EXPECT_EQ (failure.what, std::string ("expected matching float range for ") + floatParameterId (index));
}

TEST (PluginTestParametersTest, AStoreWithoutRangeOverridesFailsBeforeAnyWrite)
{
    DetachedStoreProcessor processor;
    const auto index = firstRegisteredFloat (processor);
    ASSERT_GE (index, 0);

    const auto failure = runSuiteCheck ([&] { PluginTestParameters::checkResetCoverage (processor); });
    // The wording tells the two faults apart: "mirrored" when the store has no range for the
    // parameter, "matching" when it has one that differs.
    EXPECT_EQ (failure.what, std::string ("expected mirrored float range for ") + floatParameterId (index));
}
