// Shared entry of the unit-test programs: every run gets a fresh, empty HOME so that nothing
// reads or writes the user's real settings, and the framework is initialised as in the program.
#include <juce_events/juce_events.h>

#include "CrashStacks.h"
#include "ExpectedJuceAssertions.h"
#include "TolerantXErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
std::string makeTemporaryHome()
{
    std::string pattern = "/tmp/zel-test-home-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    printThreadStacksOnCrash();

    const auto home = makeTemporaryHome();
    if (home.empty() || setenv ("HOME", home.c_str(), 1) != 0)
    {
        std::fprintf (stderr, "Could not create a temporary HOME for the tests\n");
        return 1;
    }

    if (std::getenv ("DISPLAY") != nullptr)
        tolerateXErrors();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest (&argc, argv);
        ExpectedJuceAssertions::installLogger();
        result = RUN_ALL_TESTS();
        ExpectedJuceAssertions::removeLogger();
    }

    juce::File (juce::String (home)).deleteRecursively();
    return result;
}
