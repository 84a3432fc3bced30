/*
 * Checks how theme colours stored as engine parameters reach the look-and-feel manager, and which
 * manager an engine uses. A write with the internal flag set is stored without being shown until
 * the next prepareToPlay, while one with the flag clear is forwarded at once. The fixture relies
 * on this: it stores a whole theme silently, and the tests then prepare the engine to load it. The
 * sharing test changes process-wide state, the application factory and the published manager, and
 * restores both at the end.
 */
#include "LoudnessTestEngine.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

namespace
{
// Relies on the colour parameters lying in a row, red, green and blue for role after role. Role 3
// therefore starts 9 past the first index.
void storeRgb (Loudness& engine, int role, juce::Colour c, bool internal)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role, internal, c.getRed());
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1, internal, c.getGreen());
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2, internal, c.getBlue());
}

class LoudnessTheme : public testing::Test
{
protected:
    // Everything is written with the internal flag set, so the manager still has its earlier
    // colours when a test begins.
    void SetUp() override
    {
        storeRgb (engine, 0, juce::Colour (0, 90, 200), true);
        storeRgb (engine, 1, juce::Colour (240, 240, 235), true);
        storeRgb (engine, 2, juce::Colour (30, 160, 90), true);
        storeRgb (engine, 3, juce::Colour (20, 20, 20), true);
        // The argument order differs from setFloat: here the value comes before the internal flag,
        // so this stores false internally.
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, true);
    }

    SettledTestEngine engine;
    // Bound to the engine above while the fixture is constructed, so it must stay declared after
    // it.
    PluginLookAndFeelManager& manager = engine.getLookAndFeelManager();
};
} // namespace

TEST_F (LoudnessTheme, EachEngineHasItsOwnManagerLoadedWhenItsFormatIsPrepared)
{
    SettledTestEngine other;
    EXPECT_NE (&other.getLookAndFeelManager(), &manager);

    // Written with the flag set, the theme reaches the manager only with the next format.
    EXPECT_NE (manager.baseColourFor (1), juce::Colour (240, 240, 235));
    engine.prepareToPlay (2, 2, true, 48000.0);
    EXPECT_EQ (manager.baseColourFor (1), juce::Colour (240, 240, 235));
    // With dark mode off, the colour shown for a role is the stored one.
    EXPECT_EQ (manager.colourFor (0), juce::Colour (0, 90, 200));
}

TEST_F (LoudnessTheme, ChangesWithTheFlagClearAreForwarded)
{
    engine.prepareToPlay (2, 2, true, 48000.0);
    auto& laf = manager.getLookAndFeel (3);
    // Taken after the format is prepared, so that loading the theme can't account for the later
    // increase.
    const int counter = laf.getChangeCounter();

    // Replaces the green part of (20, 20, 20) and leaves the other two as they were.
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_G, false, 99.0f);
    EXPECT_EQ (manager.colourFor (3), juce::Colour (20, 99, 20));
    EXPECT_GT (laf.getChangeCounter(), counter);

    engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, true, false);
    EXPECT_LT (manager.backgroundColour().getBrightness(), 0.5f);
    EXPECT_FALSE (laf.isLightPalette());

    // The flag set: stored, not shown.
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_G, true, 7.0f);
    // Reads the base colour because dark mode is on by now and may alter the colour shown; the 99
    // of the earlier forwarded write must still stand.
    EXPECT_EQ (manager.baseColourFor (3).getGreen(), 99);
}

TEST_F (LoudnessTheme, SyncedDarkThemeIsWhatWasShownAfterDarkModeGoesOff)
{
    engine.prepareToPlay (2, 2, true, 48000.0);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, true, false);
    // Keeps copies of the colours dark mode displays, since the sync and the switch below both act
    // on the manager that supplies them.
    std::array<juce::Colour, 4> shown;
    for (int role = 0; role < 4; ++role)
        shown[static_cast<size_t> (role)] = manager.colourFor (role);

    // Every one of the twelve writes makes the engine re-read a half-written theme.
    manager.syncColours (engine);
    // Without dark mode the stored colours are shown directly, so they match the copies only if
    // the sync wrote the dark colours into the parameters.
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, false);

    for (int role = 0; role < 4; ++role)
    {
        const auto c = shown[static_cast<size_t> (role)];
        EXPECT_EQ (manager.colourFor (role), c) << role;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role), c.getRed()) << role;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1), c.getGreen()) << role;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2), c.getBlue()) << role;
    }
}

namespace
{
// Its address serves as a factory that isn't null, which is what makes engines count as belonging
// to the standalone program in the test below.
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// Puts the process's application factory and published manager back, whatever the test does.
struct ProgramIdentityRestorer
{
    ~ProgramIdentityRestorer()
    {
        juce::JUCEApplicationBase::createInstance = factory;
        PluginLookAndFeelManager::publishShared (shared);
    }

    // Both fields read the current global state when the object is constructed, so it has to exist
    // before a test changes either one.
    decltype (juce::JUCEApplicationBase::createInstance) factory = juce::JUCEApplicationBase::createInstance;
    PluginLookAndFeelManager* shared = PluginLookAndFeelManager::getShared();
};
} // namespace

TEST (LoudnessThemeSharing, EnginesOfTheStandaloneProgramUseItsPublishedManager)
{
    // Declared before the managers, so it is destroyed after them and the published pointer is put
    // back once they are gone.
    const ProgramIdentityRestorer restorer;
    PluginLookAndFeelManager published;
    PluginLookAndFeelManager::publishShared (&published);

    {
        // Not the program: every engine keeps its own manager.
        SettledTestEngine plugin;
        EXPECT_NE (&plugin.getLookAndFeelManager(), &published);
    }

    // Must be set before the engines below are constructed: the engine made earlier, with the same
    // manager published, kept its own.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    {
        SettledTestEngine first, second;
        EXPECT_EQ (&first.getLookAndFeelManager(), &published);
        EXPECT_EQ (&second.getLookAndFeelManager(), &published);
    }

    // Withdrawn by someone else's manager: the pointer stays; by its own: cleared.
    PluginLookAndFeelManager other;
    PluginLookAndFeelManager::withdrawShared (&other);
    EXPECT_EQ (PluginLookAndFeelManager::getShared(), &published);
    PluginLookAndFeelManager::withdrawShared (&published);
    EXPECT_EQ (PluginLookAndFeelManager::getShared(), nullptr);
    {
        // The factory is still set here. With no manager published, the engine falls back to one
        // of its own.
        SettledTestEngine alone;
        EXPECT_NE (&alone.getLookAndFeelManager(), &published);
    }
}
