#include "engine/LoudnessGlobals.h"

#include <gtest/gtest.h>

namespace
{
// A settings object on a store of its own in memory, so that the process's settings file stays
// out of it; the switches themselves are process-wide and go back to their defaults afterwards.
class LoudnessGlobalsSettings : public testing::Test
{
protected:
    void TearDown() override
    {
        LoudnessGlobals::setResetOnPresetLoad (false);
        LoudnessGlobals::setLoadPresetVisuals (true);
        LoudnessGlobals::setLoadPresetRanges (false);
    }

    PluginGlobalsStore store { juce::File(), "LoudnessGlobalsTest" };
    LoudnessGlobals globals { nullptr, store };
};
} // namespace

TEST_F (LoudnessGlobalsSettings, ReadsTheSwitchesWithTheirDefaults)
{
    struct Case
    {
        const char* stored[3]; // resetOnPresetLoad, loadPresetVisuals, loadPresetRanges; null: absent
        bool expected[3];
    };

    // clang-format off
    const Case cases[] = {
        { { nullptr, nullptr, nullptr }, { true,  true,  false } }, // a first start
        { { "1",     "0",     "1"     }, { true,  false, true  } },
        { { "0",     nullptr, "1"     }, { false, true,  true  } },
    };
    // clang-format on

    const char* keys[] = { "resetOnPresetLoad", "loadPresetVisuals", "loadPresetRanges" };

    for (const auto& c : cases)
    {
        // A first read of a fresh store: keys it lacks are not written back before the read.
        PluginGlobalsStore fresh (juce::File(), "LoudnessGlobalsTest");
        for (int k = 0; k < 3; ++k)
            if (c.stored[k] != nullptr)
                fresh.properties.setValue (keys[k], c.stored[k]);

        LoudnessGlobals::setResetOnPresetLoad (! c.expected[0]);
        LoudnessGlobals::setLoadPresetVisuals (! c.expected[1]);
        LoudnessGlobals::setLoadPresetRanges (! c.expected[2]);
        LoudnessGlobals reader (nullptr, fresh);
        reader.synchroniseMode2();

        EXPECT_EQ (c.expected[0], LoudnessGlobals::getResetOnPresetLoad());
        EXPECT_EQ (c.expected[1], LoudnessGlobals::getLoadPresetVisuals());
        EXPECT_EQ (c.expected[2], LoudnessGlobals::getLoadPresetRanges());
    }
}

TEST_F (LoudnessGlobalsSettings, WritesTheSwitchesAndSeesTheirChanges)
{
    globals.synchroniseMode2();
    EXPECT_FALSE (globals.hasUnsavedChanges());

    LoudnessGlobals::setResetOnPresetLoad (true);
    LoudnessGlobals::setLoadPresetRanges (true);
    EXPECT_TRUE (globals.hasUnsavedChanges());

    const auto values = globals.collectValues();
    EXPECT_EQ (juce::String ("1"), values["resetOnPresetLoad"]);
    EXPECT_EQ (juce::String ("1"), values["loadPresetVisuals"]);
    EXPECT_EQ (juce::String ("1"), values["loadPresetRanges"]);

    globals.saveIfChanged();
    EXPECT_FALSE (globals.hasUnsavedChanges());
    EXPECT_EQ (juce::String ("1"), store.properties.getValue ("resetOnPresetLoad"));
}

TEST_F (LoudnessGlobalsSettings, TheManualVisualRangeBelongsToEachObject)
{
    LoudnessGlobals other (nullptr, store);
    globals.setManualVisualRange (true);

    EXPECT_TRUE (globals.isManualVisualRange());
    EXPECT_FALSE (other.isManualVisualRange());
    EXPECT_STREQ ("LoudnessGlobals", globals.getName());
}
