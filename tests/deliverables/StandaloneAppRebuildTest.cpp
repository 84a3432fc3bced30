// The stand-alone application's rebuild of its processor, as the program's own application,
// window and holder classes do it (tests/deliverables/programs/StandaloneAppProbe.cpp): a rebuild
// keeps the processor's state or resets it, the action runs between the two processors, one start
// makes one processor and one editor, and without a window there is nothing to rebuild.

#include "ScopedTempFolder.h"
#include "MessageDispatch.h"
#include "ShellCommandRun.h"
#include "params/PluginParameterCatalogue.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
// Far above what the probe takes to start, rebuild and quit on loaded cores; the limit only ends a
// probe that never gets there.
constexpr int probeLimitMs = 120000;

struct ProbeRun : ShellCommandRun
{
    juce::StringPairArray facts;

    juce::String operator[] (const char* key) const { return facts[key]; }
};

// Starts the probe with its settings in home, which already holds the window position 40, 30.
ProbeRun runProbe (const juce::String& probe, const juce::File& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEL Vantorin Probe";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    {
        juce::PropertiesFile settings (home.getChildFile (".config/ZEL Vantorin Probe.settings"), options);
        settings.setValue ("windowX", 40);
        settings.setValue ("windowY", 30);
        EXPECT_TRUE (settings.save());
    }

    const auto command = "HOME=" + home.getFullPathName().quoted ('\'') + " exec "
                         + juce::String (ZEL_STANDALONE_APP_PROBE).quoted ('\'') + " --probe=" + probe;
    ProbeRun run { runShellCommand (command, probeLimitMs), {} };

    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.contains ("="))
            run.facts.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    return run;
}

class StandaloneAppRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";
    }

    // Every run starts the same way: one processor, one editor, the window where it was left, and
    // before the window a rebuild that fails with its reason and never runs the action.
    static void expectOneStart (const ProbeRun& run)
    {
        EXPECT_FALSE (run.output.containsIgnoreCase ("assert")) << run.output;
        EXPECT_EQ (run["withoutWindow"], "The standalone window is unavailable");
        EXPECT_EQ (run["withoutWindowActionRan"], "false");
        EXPECT_EQ (run["started.processors"], "1") << run.output;
        EXPECT_EQ (run["started.editors"], "1") << run.output;
        EXPECT_EQ (run["started.x"], "40");
        EXPECT_EQ (run["started.y"], "30");
        EXPECT_EQ (run["changed.remembered"], "true");
    }

    const ScopedTempFolder home { "zel-probe-home" };
    const float defaultAttackMs = floatParameterInfo (findFloatParameter ("attackMs")).defaultValue;
};
} // namespace

TEST_F (StandaloneAppRebuild, KeepsTheStateAndRunsTheActionBetweenTheProcessors)
{
    const auto run = runProbe ("keep", home.get());
    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.exitCode, 0) << run.output;
    expectOneStart (run);
    ASSERT_NE (run["changed.attackMs"].getFloatValue(), defaultAttackMs);

    // The action's text is the result; no processor and no editor existed while it ran.
    EXPECT_EQ (run["rebuilt.result"], "the action's text");
    EXPECT_EQ (run["action.sawProcessor"], "false");
    EXPECT_EQ (run["action.sawEditor"], "false");
    EXPECT_EQ (run["rebuilt.emptyActionOk"], "true");

    // Two rebuilds, a processor and an editor each; the old processors are gone, and the changed
    // parameter came through both.
    EXPECT_EQ (run["rebuilt.attackMs"], run["changed.attackMs"]);
    EXPECT_EQ (run["rebuilt.processors"], "3");
    EXPECT_EQ (run["rebuilt.processorsAlive"], "1");
    EXPECT_EQ (run["rebuilt.editors"], "3");
    EXPECT_EQ (run["rebuilt.hasEditor"], "true");
    EXPECT_EQ (run["rebuilt.pendingState"], "false");

    // The remembered state is forgotten; the window stays where it is.
    EXPECT_EQ (run["rebuilt.remembered"], "false");
    EXPECT_EQ (run["rebuilt.windowPositionKept"], "true");
    EXPECT_EQ (run["rebuilt.centred"], "false");
}

TEST_F (StandaloneAppRebuild, ResetToDefaultsForgetsTheStateAndThePosition)
{
    const auto run = runProbe ("reset", home.get());
    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.exitCode, 0) << run.output;
    expectOneStart (run);
    ASSERT_NE (run["changed.attackMs"].getFloatValue(), defaultAttackMs);

    EXPECT_FLOAT_EQ (run["rebuilt.attackMs"].getFloatValue(), defaultAttackMs) << run.output;
    EXPECT_EQ (run["rebuilt.processors"], "2");
    EXPECT_EQ (run["rebuilt.processorsAlive"], "1");
    EXPECT_EQ (run["rebuilt.editors"], "2");
    EXPECT_EQ (run["rebuilt.hasEditor"], "true");
    EXPECT_EQ (run["rebuilt.remembered"], "false");
    EXPECT_EQ (run["rebuilt.windowPositionKept"], "false");
    EXPECT_EQ (run["rebuilt.centred"], "true");
}
