// Starts the built stand-alone program: its window comes up and stays up, and the
// parameter-traits dump finishes before any window exists, with an honest exit code.

#include "ScopedTempFolder.h"
#include "params/PluginParameterCatalogue.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

Run runProgram (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    // The program takes relative paths against its working directory; ChildProcess has no such
    // option, so the shell's cd sets it, with every argument quoted.
    juce::String command = "cd " + workingDirectory.getFullPathName().quoted ('\'') + " && exec "
                           + juce::String (ZEL_STANDALONE_PROGRAM).quoted ('\'');
    for (const auto& argument : arguments)
        command << " " << argument.quoted ('\'');

    juce::ChildProcess child;
    Run run;
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return run;

    run.output = child.readAllProcessOutput();
    run.finished = child.waitForProcessToFinish (60000);
    run.exitCode = run.finished ? static_cast<int> (child.getExitCode()) : -1;
    return run;
}

int standaloneDeclared (HostExposure host) { return host == HostExposure::both || host == HostExposure::standaloneOnly; }

class ProgramTraitsDump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.isDirectory()); }

    const ScopedTempFolder scratch { "zel-traits" };
    const juce::File folder = scratch.get();
};
} // namespace

TEST (StandaloneProgram, StartsAndKeepsRunning)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { ZEL_STANDALONE_PROGRAM }, 0));

    // A program that fails at start-up is gone well within this time.
    juce::Thread::sleep (3000);
    EXPECT_TRUE (program.isRunning());

    program.kill();
    program.waitForProcessToFinish (5000);
}

TEST_F (ProgramTraitsDump, WritesTheDefaultFileInTheWorkingDirectory)
{
    const auto run = runProgram ({ "--dump-param-traits" }, folder);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto file = folder.getChildFile ("ZELVantorin-param-traits.json");
    ASSERT_TRUE (file.existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains ("Wrote parameter traits to file: " + file.getFullPathName()));
    EXPECT_TRUE (file.loadFileAsString().endsWith ("}\r\n"));
}

TEST_F (ProgramTraitsDump, DescribesTheProgramsParameters)
{
    const auto run = runProgram ({ "--dump-param-traits", "--dump-param-traits-path=out/traits.json" }, folder);
    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto document = juce::JSON::parse (folder.getChildFile ("out/traits.json"));
    auto* root = document.getDynamicObject();
    ASSERT_NE (root, nullptr);

    const char* expectedKeys[] = { "version",         "pluginName",       "pluginShortName", "generatedAtUtc", "floatEnumCount",
                                   "floatSupportedCount", "floatParams",  "intEnumCount",    "intSupportedCount", "intParams",
                                   "boolEnumCount",   "boolSupportedCount", "boolParams" };
    const auto& properties = root->getProperties();
    ASSERT_EQ (properties.size(), (int) std::size (expectedKeys));
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), expectedKeys[i]);

    EXPECT_EQ ((int) document["floatEnumCount"], 207);
    EXPECT_EQ ((int) document["intEnumCount"], 75);
    EXPECT_EQ ((int) document["boolEnumCount"], 87);
    EXPECT_EQ (document["pluginShortName"].toString(), "ZELVantorin");

    // The program's own declarations: gainChangeWrite and its mode, delayCompensation and
    // showCompanion belong to the plug-in only, playbackLoop to the program only.
    int floats = 0, ints = 0, bools = 0;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        floats += standaloneDeclared (floatParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ints += standaloneDeclared (intParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        bools += standaloneDeclared (boolParameterInfo (i).host);
    EXPECT_EQ (floats + ints + bools, 151);
    EXPECT_EQ ((int) document["floatSupportedCount"], floats);
    EXPECT_EQ ((int) document["intSupportedCount"], ints);
    EXPECT_EQ ((int) document["boolSupportedCount"], bools);

    const auto floatParams = document["floatParams"];
    const auto boolParams = document["boolParams"];
    ASSERT_EQ (floatParams.size(), 207);
    ASSERT_EQ (document["intParams"].size(), 75);
    ASSERT_EQ (boolParams.size(), 87);

    EXPECT_TRUE ((bool) floatParams[0]["latency"]);
    EXPECT_TRUE ((bool) floatParams[0]["latencyDeferred"]);
    EXPECT_TRUE ((bool) document["intParams"][41]["latency"]);
    EXPECT_FALSE ((bool) document["intParams"][41]["latencyDeferred"]);
    EXPECT_FALSE ((bool) floatParams[8]["latency"]);

    const auto attackMs = floatParams[18];
    EXPECT_EQ (attackMs["id"].toString(), "attackMs");
    EXPECT_NEAR ((double) attackMs["parameterSkew"], std::log (0.5) / std::log (400.0 / 3000.0), 1e-5);
    EXPECT_FALSE ((bool) attackMs["parameterSymmetricSkew"]);
    EXPECT_DOUBLE_EQ ((double) attackMs["defaultValue"], 50.0);

    EXPECT_FALSE ((bool) floatParams[196]["supported"]); // gainChangeWrite
    EXPECT_EQ (floatParams[196].getDynamicObject()->getProperties().size(), 5);
    EXPECT_TRUE ((bool) boolParams[39]["supported"]); // playbackLoop
    EXPECT_FALSE ((bool) boolParams[33]["cachedValue"]); // hostBPM resets to false in the program
}

TEST_F (ProgramTraitsDump, FailsWhenTheFolderCannotBeCreated)
{
    const auto blocker = folder.getChildFile ("a-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    const auto run = runProgram ({ "--dump-param-traits", "--dump-param-traits-path=a-file/sub/traits.json" }, folder);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("Failed to create parameter trait output directory: "
                                      + blocker.getChildFile ("sub").getFullPathName()))
        << run.output;
    EXPECT_FALSE (blocker.getChildFile ("sub/traits.json").exists());
}
