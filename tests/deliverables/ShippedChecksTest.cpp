// What the built deliverables keep of the checks, read from their symbol tables. Built as they
// ship, neither the plug-in module nor the stand-alone program calls the C library's assert
// handler, holds the ARA SDK's validation of its partner's calls (with the register of document
// controllers that every validated call looks up while a document made or destroyed on another
// thread changes it), or routes the SDK's internal asserts to the framework's logger: no failed
// check can stop the user's host or cost the audio thread a lookup. The checked configuration
// (ZEL_CHECKED_BUILD) keeps every one of them, which also shows that the reading finds them.
#include "ShellCommandRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct Check
{
    const char* what;
    const char* symbol;
};

// Mangled where they are C++: the register is a static of the SDK's plug-in library.
constexpr Check checks[] {
    { "a plain assert", "__assert_fail" },
    { "the ARA SDK's API validation", "ARAValidationFailure" },
    { "the ARA SDK's register of document controllers", "_ZN3ARA6PlugInL20_documentControllersE" },
    { "the ARA SDK's internal asserts", "_ZN4juce18handleARAAssertionEPKciS1_" },
    { "the framework's assertion log", "_ZN4juce12logAssertionEPKci" },
};

// Every symbol the binary names, defined or imported (without the version an import asks for).
juce::StringArray symbolsOf (const juce::File& binary)
{
    const auto run = runShellCommand ("nm --format=just-symbols " + binary.getFullPathName().quoted ('\''), 120000);
    EXPECT_TRUE (run.finished && run.exitCode == 0) << run.output;
    juce::StringArray symbols;
    for (const auto& line : juce::StringArray::fromLines (run.output))
        symbols.add (line.upToFirstOccurrenceOf ("@", false, false));
    return symbols;
}

void expectTheChecksOfTheConfiguration (const juce::File& binary)
{
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    const auto symbols = symbolsOf (binary);
    ASSERT_GT (symbols.size(), 1000) << "the binary keeps its symbol table";

    for (const auto& check : checks)
        EXPECT_EQ (symbols.contains (check.symbol), ZEL_CHECKED_BUILD != 0)
            << binary.getFileName() << (ZEL_CHECKED_BUILD != 0 ? " lacks " : " holds ") << check.what << " (" << check.symbol
            << ")";
}
} // namespace

TEST (ShippedChecks, ThePlugInModuleHoldsNoAssertAndNoARAValidationUnlessBuiltChecked)
{
    expectTheChecksOfTheConfiguration (juce::File (juce::String (ZEL_VST3_MODULE)));
}

TEST (ShippedChecks, TheStandaloneProgramHoldsNoAssertAndNoARAValidationUnlessBuiltChecked)
{
    expectTheChecksOfTheConfiguration (juce::File (juce::String (ZEL_STANDALONE_PROGRAM)));
}
