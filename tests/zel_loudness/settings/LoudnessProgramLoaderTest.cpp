/*
 * Drives LoudnessProgramLoader against a real engine and the shared preset store holding its
 * factory lists. A test selects a program or theme, or loads a preset object, then reads the
 * engine's parameters back and asks which list entry they now match. The store and the preset-load
 * switches belong to the whole process, so the fixture reloads the lists and restores the saved
 * settings around each test. Program numbers equal list positions, while a matching theme is
 * reported as its position plus one.
 */
#include "settings/LoudnessProgramLoader.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using Presets = LoudnessPresets<PRESET_TYPE_PRESET>;
using Themes = LoudnessPresets<PRESET_TYPE_THEME>;
using Colours = std::array<float, 12>;

// Every parameter value of an engine, for comparing whole states.
struct ParameterValues
{
    // Copies the values, so a snapshot stays as it was while the engine changes.
    explicit ParameterValues (const Loudness& engine)
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            floats.push_back (engine.getFloat (i));
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            ints.push_back (engine.getInt (i));
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            bools.push_back (engine.getBool (i));
    }

    bool operator== (const ParameterValues& other) const
    {
        // Floats are compared exactly: a load that changes nothing must leave the very same
        // values.
        return floats == other.floats && ints == other.ints && bools == other.bools;
    }

    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<bool> bools;
};

// An engine with the factory lists in the store; the process-wide preset-load settings are set
// per test and put back afterwards.
class LoudnessProgramLoaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before setSwitches, or TearDown would restore the test's own switches.
        LoudnessGlobals::writeSettingsValues (savedSettings);
        loadFactory();
        setSwitches (false, true, true);
    }

    void TearDown() override
    {
        loadFactory();
        LoudnessGlobals::readSettingsValues (savedSettings, false);
    }

    static void loadFactory()
    {
        // An empty property set holds no saved lists, so the store is left with the factory ones.
        const juce::PropertySet none;
        store().loadFromSettings (none);
    }

    static void setSwitches (bool reset, bool visuals, bool ranges)
    {
        LoudnessGlobals::setResetOnPresetLoad (reset);
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        LoudnessGlobals::setLoadPresetRanges (ranges);
    }

    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }

    // Reads twelve consecutive float parameters from source red onwards, in the same order as
    // themeColours, so the two arrays can be compared directly.
    Colours colours() const
    {
        Colours values {};
        for (int i = 0; i < 12; ++i)
            values[static_cast<std::size_t> (i)] = engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i);
        return values;
    }

    // The twelve colour channels a theme of the store gives.
    static Colours themeColours (const juce::var& theme)
    {
        // A channel the theme does not give reads as 0, because a missing JSON property converts
        // to zero.
        Colours values {};
        const auto floats = theme["parametersFloat"];
        for (int i = 0; i < 12; ++i)
            values[static_cast<std::size_t> (i)] =
                static_cast<float> (floats[floatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_R + i)]);
        return values;
    }

    // Zero-based position of the first theme with this name, or -1 when there is none.
    static int themePosition (const juce::String& name)
    {
        const auto list = store().getList (PRESET_TYPE_THEME);
        for (int i = 0; i < list.size(); ++i)
            if (list[i]["name"].toString() == name)
                return i;
        return -1;
    }

    // The engine serves as both a preset list and a theme list, with members of the same names.
    // Going through one of these references settles which list is asked.
    Presets& presets() { return engine; }
    Themes& themes() { return engine; }

    juce::PropertySet savedSettings;
    Loudness engine;
};
} // namespace

TEST_F (LoudnessProgramLoaderTest, EveryFactoryProgramLoadsWithItsThemeAndIsTheCurrentProgramAfterwards)
{
    const auto list = store().getList (PRESET_TYPE_PRESET);
    ASSERT_EQ (36, list.size());
    ASSERT_EQ (juce::String ("Full Reset"), list[0]["name"].toString());

    for (const bool reset : { false, true })
    {
        setSwitches (reset, true, true);

        // Starts at 1 because program 0 is the full reset. The engine is not renewed between
        // programs, so with reset off each one must still be recognised on top of what the
        // previous one left.
        for (int program = 1; program < list.size(); ++program)
        {
            const auto name = list[program]["name"].toString();
            SCOPED_TRACE (testing::Message() << reset << " " << program << " " << name);

            EXPECT_EQ (program, LoudnessProgramLoader::selectProgram (engine, program));
            EXPECT_EQ (program, presets().currentIndex);
            EXPECT_EQ (name, presets().currentName);

            const auto hint = list[program]["themeNameHint"].toString();
            const int theme = themePosition (hint);
            // Stops here if the hinted theme is missing, since the colour comparison below would
            // have nothing real to compare with.
            ASSERT_GE (theme, 0) << hint;
            EXPECT_EQ (themeColours (store().findTheme (hint)), colours());
            EXPECT_EQ (theme + 1, themes().findMatchingEntry());
        }
    }
}

TEST_F (LoudnessProgramLoaderTest, ProgramZeroResetsEveryParameterAndUnknownProgramsChangeNothing)
{
    const ParameterValues defaults (engine);

    LoudnessProgramLoader::selectProgram (engine, 34);
    // Program 34 has to move something away from the defaults, or the reset below would prove
    // nothing.
    ASSERT_FALSE (ParameterValues (engine) == defaults);

    // The reset preset itself is never the match: the defaults are those of one other program.
    EXPECT_EQ (3, LoudnessProgramLoader::selectProgram (engine, 0));
    EXPECT_EQ (juce::String ("Mixing & Mastering - Focus (look-ahead)"), store().getProgramName (3));
    EXPECT_TRUE (ParameterValues (engine) == defaults);

    // A state no program matches reads as the first program.
    const auto attack = engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    // One changed parameter is enough to break the match with program 3.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, attack + 1.0f);
    EXPECT_EQ (0, presets().findMatchingEntry());
    EXPECT_EQ (0, presets().currentIndex);

    LoudnessProgramLoader::selectProgram (engine, 12);
    const ParameterValues loaded (engine);

    // The valid programs are 0 to 35, so 36 is the first one past the end. The return value is the
    // program still current, not the one asked for.
    for (const int outside : { -1, 36, 1000 })
    {
        SCOPED_TRACE (outside);
        EXPECT_EQ (12, LoudnessProgramLoader::selectProgram (engine, outside));
        EXPECT_TRUE (ParameterValues (engine) == loaded);
    }
}

TEST_F (LoudnessProgramLoaderTest, TheHintedThemeComesFirstAndOnlyWhilePresetsLoadTheirVisuals)
{
    // Gives one colour and one other value, so the remaining eleven colours can only come from the
    // hinted theme.
    const auto preset = juce::JSON::parse (R"({ "name": "Mine", "themeNameHint": "ZEL Green",
                                               "options": { "version": 2 },
                                               "parametersFloat": { "sourceR": 7, "dryWet": 40 } })");
    const auto green = themeColours (store().findTheme ("ZEL Green"));
    const auto defaults = colours();
    ASSERT_NE (green, defaults);

    // The preset's own colour wins over its theme's.
    LoudnessProgramLoader::loadPresetWithTheme (engine, preset);
    auto expected = green;
    // Channel 0 is source red. Were the theme applied after the preset, it would hold the green
    // theme's value instead of 7.
    expected[0] = 7.0f;
    EXPECT_EQ (expected, colours());
    EXPECT_EQ (40.0f, engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET));

    // Without visuals neither the theme nor the preset's colours load.
    Loudness other;
    setSwitches (false, false, true);
    // A new engine is needed because the first already has the green colours. Here even the
    // preset's own source red of 7 must leave the default in place, while dry/wet still loads.
    LoudnessProgramLoader::loadPresetWithTheme (other, preset);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (defaults[static_cast<std::size_t> (i)], other.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i)) << i;
    EXPECT_EQ (40.0f, other.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET));
}

TEST_F (LoudnessProgramLoaderTest, WithResetOnPresetLoadWhatThePresetLeavesOutReturnsToItsDefault)
{
    const auto preset = store().findPreset ("Broadcast - EBU R 128 Programme");
    ASSERT_TRUE (preset.isObject());
    const auto defaultDryWet = engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET);

    for (const bool reset : { false, true })
    {
        SCOPED_TRACE (reset);
        setSwitches (reset, true, true);
        // Set again in each round. This preset does not give dry/wet, so 25 survives without the
        // reset and falls back to the default with it. The distribution minimum is in the preset
        // and loads either way.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DRY_WET, false, nullptr, 25.0f);

        LoudnessProgramLoader::loadPresetWithTheme (engine, preset);

        EXPECT_EQ (reset ? defaultDryWet : 25.0f, engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET));
        EXPECT_EQ (-23.5f, engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN));
    }

    // A void entry goes through every step without a change.
    const ParameterValues before (engine);
    // The loop's last round leaves reset-on-load switched on, so the void entry is tried in the
    // mode that could otherwise clear values.
    LoudnessProgramLoader::loadPresetWithTheme (engine, {});
    EXPECT_TRUE (ParameterValues (engine) == before);
}

TEST_F (LoudnessProgramLoaderTest, ThemesAreSelectedByNameOrPositionAndTouchOnlyTheColours)
{
    const auto list = store().getList (PRESET_TYPE_THEME);
    ASSERT_EQ (25, list.size());
    // A value no theme should touch; it is read again after all 25 themes have been selected
    // twice.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DRY_WET, false, nullptr, 25.0f);

    for (int position = 0; position < list.size(); ++position)
    {
        const auto name = list[position]["name"].toString();
        SCOPED_TRACE (name);
        const auto expected = themeColours (list[position]);

        // Moves to the neighbouring theme first, so that the call under test has colours to
        // change. The modulo lets the last theme, at position 24, use the first as its neighbour.
        LoudnessProgramLoader::selectTheme (engine, (position + 1) % list.size());
        LoudnessProgramLoader::selectThemeByName (engine, name);
        EXPECT_EQ (expected, colours());
        EXPECT_EQ (position + 1, themes().findMatchingEntry());

        LoudnessProgramLoader::selectTheme (engine, (position + 1) % list.size());
        LoudnessProgramLoader::selectTheme (engine, position);
        EXPECT_EQ (expected, colours());
    }

    EXPECT_EQ (25.0f, engine.getFloat (PLUGIN_PARAM_FLOAT_DRY_WET));

    const auto before = colours();
    LoudnessProgramLoader::selectThemeByName (engine, "No Such Theme");
    LoudnessProgramLoader::selectTheme (engine, -1);
    // Positions run from 0 to 24, so 25 is just past the end, although 25 is also what
    // findMatchingEntry reports for the last theme.
    LoudnessProgramLoader::selectTheme (engine, 25);
    EXPECT_EQ (before, colours());
}
