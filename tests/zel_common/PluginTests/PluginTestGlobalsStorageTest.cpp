/*
 * Runs the check of shared settings files as the suite does, then on two subclasses that each
 * break one rule, to prove that the check notices. Each faulty class is the template argument of
 * the check, which must then fail at the named expression. A private temporary directory surrounds
 * both tests and must be empty at the end, even after a failed check.
 */
#include "PluginTests/PluginTestGlobalsStorage.h"

#include "PrivateTempDirectory.h"
#include "SuiteFailure.h"

#include <gtest/gtest.h>

namespace
{
// Never reads "second" back, so a stale instance keeps its old value.
class ForgetfulGlobals : public PluginTestGlobals
{
public:
    using PluginTestGlobals::PluginTestGlobals;

protected:
    void loadSettings (const juce::PropertySet& properties) override
    {
        first = properties.getValue ("first", "default");
    }
};

// Writes a counter of its own with every save, so even an unchanged instance rewrites the file.
class RestlessGlobals : public PluginTestGlobals
{
public:
    using PluginTestGlobals::PluginTestGlobals;

protected:
    void saveSettings (juce::PropertySet& properties) const override
    {
        // The base writes its settings first, so the counter is the sole difference from a normal
        // save.
        PluginTestGlobals::saveSettings (properties);
        properties.setValue ("saves", juce::String (++saves));
    }

private:
    // Mutable because saveSettings is const. It differs with each save of an instance, so the file
    // cannot keep its earlier text.
    mutable int saves = 0;
};
} // namespace

TEST (PluginTestGlobalsStorageTest, SharedSettingsFilesStayInStep)
{
    const PrivateTempDirectory temp;
    const auto failure = runSuiteCheck ([] { PluginTest().runGlobalsStorageTest(); });
    EXPECT_FALSE (failure.failed) << failure.failureText;
    EXPECT_TRUE (temp.isEmpty());
}

TEST (PluginTestGlobalsStorageTest, SettingsFaultsAreReportedThroughExpect)
{
    const struct
    {
        const char* name;
        // A lambda without captures converts to this plain function pointer, which lets each row
        // name its own template argument.
        SuiteFailure (*run)();
        const char* expression;
    } cases[] = {
        { "stale value never reloaded", [] { return runSuiteCheck (&PluginTestGlobalsStorage::check<ForgetfulGlobals>); },
          "stale.second == \"saved\"" },
        { "unchanged instance rewrites", [] { return runSuiteCheck (&PluginTestGlobalsStorage::check<RestlessGlobals>); },
          "file.loadFileAsString() == before" },
    };

    const PrivateTempDirectory temp;

    for (const auto& c : cases)
    {
        const auto failure = c.run();
        EXPECT_EQ (failure.what, c.expression) << c.name;
        EXPECT_EQ (failure.failureText.rfind (std::string ("Test failure: ") + c.expression + "\n  File: ", 0), 0u) << failure.failureText;
        EXPECT_NE (failure.failureText.find ("\n  Func: runGlobalsStorageTest\n"), std::string::npos) << failure.failureText;
    }

    EXPECT_TRUE (temp.isEmpty()) << "a failed check leaves its folder behind";
}
