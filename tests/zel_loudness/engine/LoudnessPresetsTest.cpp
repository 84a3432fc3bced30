/*
 * Exercises a real engine through its two preset interfaces, one for presets and one for themes,
 * with entries taken from the process-wide store or parsed from JSON text. The first half applies
 * entries and reads the engine's parameters back, covering the load rules, old key formats, the
 * full reset and the analysis state. The second half sets parameters and asks which stored entry
 * they match. Engine and store are linked in both directions: building an engine loads settings
 * into the store, and applying an old preset updates its stored entry. The fixture therefore
 * reloads the factory lists after the engine exists and saves and restores the global load
 * switches.
 */
#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Presets = LoudnessPresets<PRESET_TYPE_PRESET>;
using Themes = LoudnessPresets<PRESET_TYPE_THEME>;

// Malformed text gives a void value, and applying a void entry does nothing. A typing error in a
// literal therefore shows up as unchanged parameters, not as a parse failure.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

// Counts what a preset load announces: parameter resets (to the parameter listeners) and
// engine resets that keep the parameters (to the engine listeners).
struct LoadCounter : public PluginParamsListener,
                     public LoudnessListener
{
    void parametersReset() override { ++parameterResets; }
    // Skips full resets, such as the ones the tests use to get back to a known state, so they do
    // not disturb the count.
    void aboutToReset (bool all, bool, bool) override { engineResets += all ? 0 : 1; }

    int parameterResets = 0;
    int engineResets = 0;
};

// An engine with the factory lists in the store; the process-wide preset-load settings are set
// per test (both on by default) and put back afterwards.
class LoudnessPresetsTest : public testing::Test
{
protected:
    // The engine is a member and already built here, and building one fills the store from the
    // settings file, so the factory lists have to be loaded now. The listeners are attached last
    // so that the preparation is not counted.
    void SetUp() override
    {
        // Must be read before setSwitches overwrites them, since TearDown puts these values back.
        visualsBefore = LoudnessGlobals::getLoadPresetVisuals();
        rangesBefore = LoudnessGlobals::getLoadPresetRanges();
        setSwitches (true, true);
        loadFactory();
        // The engine has an addListener for each listener type, and the counter is both types. The
        // qualifier and the cast pick the intended pair.
        engine.PluginParams::addListener (static_cast<PluginParamsListener&> (counter));
        engine.addListener (static_cast<LoudnessListener*> (&counter));
    }

    void TearDown() override
    {
        // Has to happen before the members are destroyed: the counter is declared after the
        // engine, so it goes first, and the engine would be left holding pointers to it.
        engine.removeListener (static_cast<LoudnessListener*> (&counter));
        engine.PluginParams::removeListener (static_cast<PluginParamsListener&> (counter));
        loadFactory();
        setSwitches (visualsBefore, rangesBefore);
    }

    static void loadFactory()
    {
        const juce::PropertySet none;
        store().loadFromSettings (none);
    }

    static void setSwitches (bool visuals, bool ranges)
    {
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        LoudnessGlobals::setLoadPresetRanges (ranges);
    }

    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }

    // The engine is both a preset and a theme loader through its base classes. These references
    // choose one side, which has its own currentName and currentIndex.
    Presets& presets() { return engine; }
    Themes& themes() { return engine; }

    float f (int index) const { return engine.getFloat (index); }
    int i (int index) const { return engine.getInt (index); }

    // The factory list followed by the given user entries.
    static void appendToPresets (std::initializer_list<const char*> entries)
    {
        auto list = store().getList (PRESET_TYPE_PRESET);
        // Works on a copy of the array, so lists fetched earlier stay as they are. The first added
        // entry lands at position 36, which findMatchingEntry reports as 37.
        juce::Array<juce::var> extended (*list.getArray());
        for (const auto* entry : entries)
            extended.add (parse (entry));
        store().setList (PRESET_TYPE_PRESET, juce::var (extended));
    }

    Loudness engine;
    LoadCounter counter;
    bool visualsBefore = true;
    bool rangesBefore = true;
};
} // namespace

//==================================================================================================
// Applying

TEST_F (LoudnessPresetsTest, TightLookAheadScalesItsLookAheadByTheWindowOfTheTypeItSets)
{
    const auto tight = store().findPreset ("Mixing & Mastering - Tight (look-ahead)");
    ASSERT_TRUE (tight.isObject());

    // The stored values are 0.03125 and 0.0625. With scaling they are multiplied by 400, giving
    // 12.5 and 25; without it they arrive as stored. Using the 3000 ms window of the type set
    // beforehand would give 93.75 and 187.5 instead, which is how the test catches a window read
    // too early.
    struct Case
    {
        bool scale;
        float lookaheadMs;
        float budgetMs;
    };

    for (const auto& c : { Case { true, 12.5f, 25.0f }, Case { false, 0.03125f, 0.0625f } })
    {
        // findPreset hands out the store's own entry, so changing the option on it directly would
        // change the stored preset as well.
        auto preset = tight.clone();
        preset["options"].getDynamicObject()->setProperty ("scaleLookahead", c.scale);

        engine.reset (true, true, false);
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 1, false); // short term: a 3000 ms window
        // Cleared after the preparation, so the check below shows that a whole load announces
        // itself exactly once, however many parameters it writes.
        counter.parameterResets = 0;

        presets().applyPreset (preset, true);

        EXPECT_FLOAT_EQ (c.lookaheadMs, f (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS)) << c.scale;
        EXPECT_FLOAT_EQ (c.budgetMs, f (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS)) << c.scale;
        EXPECT_EQ (1, counter.parameterResets);
    }

    // These values do not depend on the scaling option, so checking them once, after the last
    // case, is enough.
    EXPECT_EQ (5, i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    EXPECT_EQ (0, i (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_LOOKAHEAD_MODE));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_ATTACK_UNITS));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_RELEASE_UNITS));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE));
    EXPECT_EQ (0, i (PLUGIN_PARAM_INT_RATE_MODE));
    EXPECT_FLOAT_EQ (50.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_FLOAT_EQ (50.0f, f (PLUGIN_PARAM_FLOAT_RELEASE_MS));
    EXPECT_FLOAT_EQ (25.0f, f (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS));
    EXPECT_FLOAT_EQ (4.0f, f (PLUGIN_PARAM_FLOAT_DELTA_X));
    EXPECT_FLOAT_EQ (4.0f, f (PLUGIN_PARAM_FLOAT_DELTA_Y));
    EXPECT_FLOAT_EQ (4.0f, f (PLUGIN_PARAM_FLOAT_DELTA_T));
    EXPECT_EQ (juce::String ("Mixing & Mastering - Tight (look-ahead)"), presets().currentName);
    EXPECT_FALSE (presets().forceLoadPresetRanges);
}

TEST_F (LoudnessPresetsTest, ABroadcastPresetBringsItsRangesEvenWhileRangesDoNotLoad)
{
    // Ranges are switched off, yet this preset's range values must arrive, because it is one of
    // those that force their ranges.
    setSwitches (true, false);
    // Any colour would do here: it is read before the load to show that applying the preset does
    // not apply a theme along with it.
    const float sourceRBefore = f (PLUGIN_PARAM_FLOAT_SOURCE_R);

    presets().applyPreset (store().findPreset ("Broadcast - EBU R 128 Programme"), true);

    struct Expected
    {
        int index;
        float value;
    };

    const Expected floats[] = {
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -23.5f },   { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -22.5f },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, -23.5f },    { PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -22.5f },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, -23.5f },    { PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, -22.5f },
        { PLUGIN_PARAM_FLOAT_LIMITER_CEILING, -1.0f },     { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -1.0f },
        { PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f }, { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 5.0f },
        { PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 95.0f }, { PLUGIN_PARAM_FLOAT_ATTACK_MS, 50.0f },
        { PLUGIN_PARAM_FLOAT_RELEASE_MS, 50.0f },
    };

    for (const auto& e : floats)
        EXPECT_FLOAT_EQ (e.value, f (e.index)) << floatParameterId (e.index);

    EXPECT_EQ (6, i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    EXPECT_EQ (2, i (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE));
    EXPECT_EQ (0, i (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE));
    EXPECT_EQ (0, i (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE));
    EXPECT_EQ (1, i (PLUGIN_PARAM_INT_LIMITER_MODE));
    EXPECT_EQ (0, i (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3));
    EXPECT_TRUE (presets().forceLoadPresetRanges);
    // The theme it names is the load sequence's business, not the preset's.
    EXPECT_FLOAT_EQ (sourceRBefore, f (PLUGIN_PARAM_FLOAT_SOURCE_R));
}

TEST_F (LoudnessPresetsTest, TheLoadSettingsDecideWhatARuleRespectingLoadChanges)
{
    // Values unlike the defaults for one visual int, one visual float (sourceR), one range float
    // and one of each that always loads.
    const char* body = R"("parametersInt": {"deltaFieldType": 2, "distributionType": 0},
                          "parametersFloat": {"sourceR": 200, "sourceMinPercentile": 20, "attackMs": 77}})";

    struct Case
    {
        // The forced flag lifts the range switch but not the visual one, as the second row shows.
        // With respectRules false both switches are ignored, so the third row loads everything
        // although both are off.
        bool visuals, ranges, forced, respectRules;
        bool delta, sourceR, percentile; // whether each changes; the other two always do
    };

    // clang-format off
    const Case cases[] = {
        { false, false, false, true,  false, false, false },
        { false, false, true,  true,  false, false, true  },
        { false, false, false, false, true,  true,  true  },
        { true,  false, false, true,  true,  true,  false },
        { false, true,  false, true,  false, false, true  },
        { true,  true,  false, true,  true,  true,  true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Puts the parameters back first, so that values loaded by the previous case are not taken
        // for the starting values of this one.
        engine.reset (true, true, false);
        const int deltaBefore = i (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE);
        const float sourceRBefore = f (PLUGIN_PARAM_FLOAT_SOURCE_R);
        const float percentileBefore = f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);
        // The preset writes 2 and 0 to these parameters. If either already had that value, a load
        // that did nothing would look the same as one that worked.
        ASSERT_NE (2, deltaBefore);
        ASSERT_NE (0, i (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE));

        setSwitches (c.visuals, c.ranges);
        // The text is joined in three parts: the first opens the entry and its options, the "}, "
        // closes the options, and the body ends with the brace that closes the entry.
        const auto text = juce::String (R"({"name": "Rules", "options": {"version": 2, "forceLoadPresetRanges": )")
                          + (c.forced ? "true" : "false") + "}, " + body;
        presets().applyPreset (juce::JSON::parse (text), c.respectRules);

        const auto where = ::testing::Message() << "visuals " << c.visuals << " ranges " << c.ranges << " forced "
                                                << c.forced << " rules " << c.respectRules;
        EXPECT_EQ (c.delta ? 2 : deltaBefore, i (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE)) << where;
        EXPECT_FLOAT_EQ (c.sourceR ? 200.0f : sourceRBefore, f (PLUGIN_PARAM_FLOAT_SOURCE_R)) << where;
        EXPECT_FLOAT_EQ (c.percentile ? 20.0f : percentileBefore, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE)) << where;
        EXPECT_EQ (0, i (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE)) << where;
        EXPECT_FLOAT_EQ (77.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS)) << where;
    }
}

// Gain and target level are two views of one setting, and the mode decides which of them is
// written. Modes 0 and 3 store the gain, so a target of 80 becomes 83 - 80 = 3. Modes 1 and 2
// store the target, so a gain of 3 becomes 83 + 3 = 86. Mode 5 ignores both members.
TEST_F (LoudnessPresetsTest, TrueGainAndTargetSplAreWrittenThroughTheTrueGainMode)
{
    struct Case
    {
        int mode;
        const char* member;
        float value;
        // Gains are held to -48 to 48: a target of 200 gives 83 - 200 = -117 and ends at -48, and
        // a target of -40 gives 123 and ends at 48.
        float trueGain; // expected afterwards
        float targetSpl;
    };

    // Reference SPL 83 (from the preset's own earlier member); true gain and target SPL start at
    // 1 and 90.
    // clang-format off
    const Case cases[] = {
        { 0, "targetSPL",  200.0f, -48.0f, 90.0f  },
        { 0, "targetSPL",  80.0f,  3.0f,   90.0f  },
        { 3, "targetSPL",  -40.0f, 48.0f,  90.0f  },
        { 1, "targetSPL",  200.0f, 1.0f,   200.0f },
        { 2, "trueGainV3", 3.0f,   1.0f,   86.0f  },
        { 3, "trueGainV3", 3.0f,   3.0f,   90.0f  },
        { 5, "trueGainV3", 3.0f,   1.0f,   90.0f  },
        { 5, "targetSPL",  70.0f,  1.0f,   90.0f  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        engine.setIntChecked (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, c.mode, false);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, false, nullptr, 1.0f);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_SPL, false, nullptr, 90.0f);
        // Deliberately not the 83 in the preset. A load that used this old level would turn a
        // target of 80 into 60 - 80 = -20 instead of 3.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 60.0f);

        const auto text = juce::String (R"({"name": "SPL", "options": {"version": 2}, "parametersFloat": {"referenceSPL": 83, ")")
                          + c.member + "\": " + juce::String (c.value) + "}}";
        presets().applyPreset (juce::JSON::parse (text), true);

        const auto where = ::testing::Message() << "mode " << c.mode << " " << c.member << " " << c.value;
        EXPECT_FLOAT_EQ (c.trueGain, f (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)) << where;
        EXPECT_FLOAT_EQ (c.targetSpl, f (PLUGIN_PARAM_FLOAT_TARGET_SPL)) << where;
        EXPECT_EQ (c.mode, i (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2)) << where;
    }

    // A reference level later in the same object still counts: the second pass writes with it.
    engine.setIntChecked (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 0, false);
    // The first pass meets the target while the level is still 60 and the second meets it with 83
    // in place, so the final gain is 83 - 80 = 3. With a single pass the result would depend on
    // the order of the members.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 60.0f);
    presets().applyPreset (parse (R"({"name": "SPL", "options": {"version": 2},
                                      "parametersFloat": {"targetSPL": 80, "referenceSPL": 83}})"),
                           true);
    EXPECT_FLOAT_EQ (3.0f, f (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3));
}

// Parameters that report measurements are skipped even when the load rules are off.
TEST_F (LoudnessPresetsTest, MeasuredOutputsAreNeverLoaded)
{
    // Gives the output a known value that differs from the -9 in the preset, so an unwanted load
    // would show.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -2.0f);
    const float gainChange = f (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);

    presets().applyPreset (parse (R"({"name": "Outputs", "options": {"version": 2},
                                      "parametersFloat": {"gainReduction": -9, "gainChangeWrite": 5, "attackMs": 70}})"),
                           false);

    EXPECT_FLOAT_EQ (-2.0f, f (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));
    EXPECT_FLOAT_EQ (gainChange, f (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE));
    // Proves that the load itself took place and that the two members above were left out on
    // purpose.
    EXPECT_FLOAT_EQ (70.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
}

TEST_F (LoudnessPresetsTest, AFirstFormatPresetIsTranslatedInTheStoreAndNotInCopiesHeldElsewhere)
{
    // Without an options member the entry counts as the first format. Its keys may be a mix: "24"
    // and "17" are positions in the old float table, while "rmsWindowMs" is already an identifier.
    // The "5" under parametersBool is looked up in the separate bool table.
    appendToPresets ({ R"({"name": "Old", "user": true,
                          "parametersFloat": {"24": -33, "17": 12, "rmsWindowMs": 250},
                          "parametersBool": {"5": true}})" });

    // Fetched before the load, so it refers to the object the store held at that time. It is used
    // below to show that the translation was done on a copy.
    const auto held = store().findPreset ("Old");
    presets().applyPreset (held, false);

    EXPECT_FLOAT_EQ (-33.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    EXPECT_FLOAT_EQ (12.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_FLOAT_EQ (250.0f, f (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS));
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));

    // The copy the caller holds (and anyone else may be reading) is untouched ...
    EXPECT_FALSE (held.hasProperty ("options"));
    EXPECT_FALSE (held["parametersFloat"].hasProperty ("sourceMinLUFS"));

    // ... while the store's entry now carries the identifiers next to the old keys.
    const auto stored = store().findPreset ("Old");
    EXPECT_EQ (2, static_cast<int> (stored["options"]["version"]));
    EXPECT_EQ (-33, static_cast<int> (stored["parametersFloat"]["sourceMinLUFS"]));
    EXPECT_EQ (12, static_cast<int> (stored["parametersFloat"]["attackMs"]));
    // The old keys stay in the translated entry. They do no harm there, because the entry is now
    // marked version 2, under which decimal keys are not read.
    EXPECT_TRUE (stored["parametersFloat"].hasProperty ("24"));
    EXPECT_TRUE (static_cast<bool> (stored["parametersBool"]["rangeAuto"]));
    // The translated entry took the place of the old one and was not added as a 38th.
    EXPECT_EQ (37, store().getNumPrograms());

    // Applied again from the store, the identifier keys give the same values.
    engine.reset (true, true, false);
    // A round trip through the new format: the reset removes the values loaded before, so they can
    // only come from the identifier keys now.
    presets().applyPreset (stored, false);
    EXPECT_FLOAT_EQ (-33.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    EXPECT_FLOAT_EQ (12.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));
}

// Applying an old preset changes its stored entry while another thread may be turning the same
// entry into text. The test passes if nothing crashes or races, which holds as long as the store
// swaps in changed copies and leaves shared objects alone. A thread sanitizer makes it much
// sharper.
TEST_F (LoudnessPresetsTest, TranslatingAStoredEntryLeavesReadersOfTheStoreUndisturbed)
{
    // Kept as the base for every round, so the list is again 36 + 1 entries and does not grow.
    const auto factory = store().getList (PRESET_TYPE_PRESET);
    std::atomic<bool> done { false };

    // Another thread keeps serialising the store, as a settings save does.
    std::thread saver ([&]
    {
        while (! done.load())
        {
            juce::PropertySet settings;
            store().writeToSettings (settings);
            const auto list = store().getList (PRESET_TYPE_PRESET);
            for (int n = 0; n < list.size(); ++n)
                juce::ignoreUnused (juce::JSON::toString (list[n]));
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        // Each round puts a newly parsed, untranslated entry back. Once applied, the stored entry
        // is in the new format, and a second load of it would have nothing left to translate.
        juce::Array<juce::var> list (*factory.getArray());
        list.add (parse (R"({"name": "Old", "user": true, "parametersFloat": {"17": 12, "102": 30}})"));
        store().setList (PRESET_TYPE_PRESET, juce::var (list));

        presets().applyPreset (store().findPreset ("Old"), false);
    }

    // Must be set before the join, or the other thread would loop for good. No ASSERT may stand
    // between starting the thread and joining it either, since leaving the test with a joinable
    // thread ends the process.
    done = true;
    saver.join();

    EXPECT_FLOAT_EQ (12.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_EQ (2, static_cast<int> (store().findPreset ("Old")["options"]["version"]));
}

// Only version 1 gives decimal keys a meaning. For a version it does not know, the load still uses
// the identifiers, so "attackMs" arrives and "24" is passed over.
TEST_F (LoudnessPresetsTest, AnUnknownFormatVersionKeepsDecimalKeysUnread)
{
    const float before = f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    presets().applyPreset (parse (R"({"name": "Future", "options": {"version": 3},
                                      "parametersFloat": {"24": -33, "attackMs": 66}})"),
                           false);

    EXPECT_FLOAT_EQ (before, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    EXPECT_FLOAT_EQ (66.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
}

TEST_F (LoudnessPresetsTest, AVoidEntryChangesNothingAtAll)
{
    presets().currentName = "Kept";
    presets().applyPreset (juce::var(), true);
    themes().applyPreset (juce::var(), true);

    EXPECT_EQ (juce::String ("Kept"), presets().currentName);
    // A load that changes nothing must not tell the listeners that parameters were reset.
    EXPECT_EQ (0, counter.parameterResets);
}

TEST_F (LoudnessPresetsTest, FullResetRestoresTheDefaultsThenTheSavedDefaultPreset)
{
    // An untouched engine that supplies the default of every parameter, so the test needs no table
    // of defaults.
    Loudness reference;
    loadFactory(); // the second engine read the settings file into the store

    struct Case
    {
        const char* savedDefault; // null: none saved
        float attackMs;           // expected afterwards
        int rasterType;           // expected afterwards; -1: the default
        const char* name;
    };

    const float defaultAttack = reference.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);

    // clang-format off
    const Case cases[] = {
        { nullptr, defaultAttack, -1, "" },
        { R"({"name": "default", "options": {"version": 2}, "parametersFloat": {"attackMs": 33},
              "parametersInt": {"rasterType": 2}})", 33.0f, 2, "default" },
        // A default named like the reset itself must not lead back into the reset.
        { R"({"name": "Full Reset", "options": {"version": 2}, "parametersFloat": {"attackMs": 44}})", 44.0f, -1, "Full Reset" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        store().setDefaultPreset (c.savedDefault != nullptr ? parse (c.savedDefault) : juce::var());

        // Moves a colour, the block size, the loudness type and a bool off their defaults, so the
        // comparison below can tell a reset from a load that left them alone.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_R, false, nullptr, 3.0f);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 512.0f);
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 2, false);
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_RANGE_AUTO, ! reference.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO), false);
        counter.parameterResets = 0;

        presets().applyPreset (store().findPreset ("Full Reset"), true);

        const auto where = ::testing::Message() << (c.savedDefault != nullptr ? c.savedDefault : "no default");
        // Compares all parameters except the two that a saved default preset may change. Those are
        // checked on their own below, against the values in the case.
        for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
            if (index != PLUGIN_PARAM_FLOAT_ATTACK_MS)
                EXPECT_FLOAT_EQ (reference.getFloat (index), f (index)) << where << " float " << floatParameterId (index);
        for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
            if (index != PLUGIN_PARAM_INT_RASTER_TYPE)
                EXPECT_EQ (reference.getInt (index), i (index)) << where << " int " << intParameterId (index);
        for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
            EXPECT_EQ (reference.getBool (index), engine.getBool (index)) << where << " bool " << boolParameterId (index);

        EXPECT_FLOAT_EQ (c.attackMs, f (PLUGIN_PARAM_FLOAT_ATTACK_MS)) << where;
        EXPECT_EQ (c.rasterType >= 0 ? c.rasterType : reference.getInt (PLUGIN_PARAM_INT_RASTER_TYPE),
                   i (PLUGIN_PARAM_INT_RASTER_TYPE))
            << where;
        EXPECT_EQ (juce::String (c.name), presets().currentName) << where;
        EXPECT_FALSE (presets().forceLoadPresetRanges) << where;
        // The reset and the default preset applied on top of it count as one load for the
        // listeners.
        EXPECT_EQ (1, counter.parameterResets) << where;
    }

    store().setDefaultPreset ({});
}

TEST_F (LoudnessPresetsTest, ThemesChangeOnlyTheColoursUnlessTheLoadRulesAreOff)
{
    // A clone, because the two foreign members added below must not end up in the stored theme.
    auto red = store().findTheme ("ZEL Red").clone();
    red["parametersFloat"].getDynamicObject()->setProperty ("attackMs", 88);
    auto* ints = new juce::DynamicObject();
    ints->setProperty ("loudnessTypeV2", 7);
    red.getDynamicObject()->setProperty ("parametersInt", juce::var (ints));

    presets().currentName = "Preset";
    const float attackBefore = f (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    const int typeBefore = i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    // The theme carries 7, so the check that the type stays put means something only if it starts
    // out different.
    ASSERT_NE (7, typeBefore);

    themes().applyPreset (red, true);

    EXPECT_FLOAT_EQ (130.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_R));
    EXPECT_FLOAT_EQ (61.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_G));
    EXPECT_FLOAT_EQ (74.0f, f (PLUGIN_PARAM_FLOAT_OUTPUT_B));
    EXPECT_FLOAT_EQ (attackBefore, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_EQ (typeBefore, i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    EXPECT_EQ (juce::String ("ZEL Red"), themes().currentName);
    EXPECT_EQ (juce::String ("Preset"), presets().currentName);
    EXPECT_EQ (1, counter.parameterResets);

    // Colours load even while preset visuals do not: a theme is nothing but visuals.
    setSwitches (false, false);
    themes().applyPreset (store().findTheme ("ZEL Green"), true);
    EXPECT_FLOAT_EQ (61.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_R));

    // With the load rules off, the attack time and loudness type in the theme are written as well,
    // even though both load switches are off at this point.
    themes().applyPreset (red, false);
    EXPECT_FLOAT_EQ (88.0f, f (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_EQ (7, i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
}

// A preset changes the analysis when it alters something the finished measurement depends on: the
// window, the loudness type, the contour or the choice to analyse every type. While the analysis
// is still running there is no result to lose, so the answer is false.
TEST_F (LoudnessPresetsTest, OnlyAFinishedAnalysisMakesAPresetChangeIt)
{
    const float window = f (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS);
    const int type = i (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const int contour = i (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);

    const auto windowBy = [&] (float delta)
    {
        // Four decimals keep the small differences intact in the text; a change of 0.005 would
        // vanish with two.
        return juce::JSON::parse (R"({"name": "W", "options": {"version": 2}, "parametersFloat": {"momentaryWindowMs": )"
                                  + juce::String (window + delta, 4) + "}}");
    };

    const auto intPreset = [] (const char* key, int value)
    {
        return juce::JSON::parse (juce::String (R"({"name": "I", "options": {"version": 2}, "parametersInt": {")") + key
                                  + "\": " + juce::String (value) + "}}");
    };

    struct Case
    {
        const char* what;
        int state;
        // When every type has been measured, switching to another one needs no new analysis, so
        // the same preset that gives true without this flag gives false with it.
        bool analyzeAll;
        juce::var preset;
        // The window is compared with a tolerance: 0.005 is no change and 0.02 is one. Old keys
        // must be understood here too, both the earlier identifier "loudnessType" and position
        // "102" for the window.
        bool changes;
    };

    const Case cases[] = {
        { "window by 0.005", 3, false, windowBy (0.005f), false },
        { "window by 0.02", 3, false, windowBy (0.02f), true },
        { "window, still analysing", 2, false, windowBy (1.0f), false },
        { "window, optimised", 5, false, windowBy (1.0f), true },
        { "same type", 3, false, intPreset ("loudnessTypeV2", type), false },
        { "other type", 3, false, intPreset ("loudnessTypeV2", type == 5 ? 6 : 5), true },
        { "legacy type key", 3, false, intPreset ("loudnessType", type == 5 ? 6 : 5), true },
        { "other type, every type analysed", 3, true, intPreset ("loudnessTypeV2", type == 5 ? 6 : 5), false },
        { "other contour", 3, false, intPreset ("IIRContourTypeV2", contour == 0 ? 1 : 0), true },
        { "first-format window key", 3, false, parse (R"({"name": "Old", "parametersFloat": {"102": 1}})"), true },
        { "analyse every type", 3, false, parse (R"({"name": "A", "options": {"version": 2}, "parametersBool": {"analyzeAll": true}})"), true },
        { "full reset", 3, false, parse (R"({"name": "Full Reset", "parametersFloat": {"momentaryWindowMs": 1}})"), false },
        { "void", 3, false, juce::var(), false },
    };

    for (const auto& c : cases)
    {
        // The reset goes first so that it cannot undo the flag and the state set after it.
        engine.reset (true, true, false);
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, c.analyzeAll, false);
        engine.setOptimizationState (c.state);
        EXPECT_EQ (c.changes, presets().presetChangesAnalysis (c.preset)) << c.what;
    }

    // Applying a preset that changes the analysis resets the engine, keeping the parameters, before
    // it writes.
    for (const float delta : { 0.005f, 0.02f })
    {
        engine.reset (true, true, false);
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        counter.engineResets = 0;

        presets().applyPreset (windowBy (delta), true);

        EXPECT_EQ (delta > 0.01f ? 1 : 0, counter.engineResets) << delta;
        // The new window is written in both cases. The tolerance decides only whether the engine
        // is reset first, not whether the value arrives.
        EXPECT_NEAR (window + delta, f (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 0.001f) << delta;
    }
}

//==================================================================================================
// Matching

TEST_F (LoudnessPresetsTest, AStateThatMatchesNoPresetReadsAsTheFirstAndALoadedPresetMatchesItself)
{
    // Every factory preset but "Full Reset", which never matches, carries an attack of 50 ms.
    engine.reset (true, true, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 61.0f);
    // Set to something other than 0, so the check below shows that a failed search writes the
    // index.
    presets().currentIndex = 5;
    EXPECT_EQ (0, presets().findMatchingEntry());
    // The result is the position plus one, with 0 for no match, while currentIndex falls back to
    // 0. Index 0 alone therefore does not tell a match with the first entry from no match.
    EXPECT_EQ (0, presets().currentIndex);

    // The switches differ per case because matching has to pass over what loading passed over.
    // Otherwise a preset loaded without its visuals or ranges would not match itself.
    struct Case
    {
        const char* name;
        bool visuals, ranges;
    };

    const Case cases[] = {
        { "Mixing & Mastering - Tight (look-ahead)", true, true },
        { "Mixing & Mastering - Maximizer TP (look-ahead)", true, false },
        { "Mixing & Mastering - Deep HD (low-latency)", false, false },
        { "Broadcast - EBU R 128 Programme", true, false },
        { "Narration - ACX Chapter", false, true },
    };

    for (const auto& c : cases)
    {
        setSwitches (c.visuals, c.ranges);
        engine.reset (true, true, false);
        // Loaded under a short-term type, so that scaled look-ahead values would differ if
        // compared unscaled.
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 1, false);

        const auto preset = store().findPreset (c.name);
        presets().applyPreset (preset, true);

        // Looked up by name, so the cases do not depend on where a preset stands in the list.
        int position = -1;
        const auto list = store().getList (PRESET_TYPE_PRESET);
        for (int p = 0; p < list.size(); ++p)
            if (list[p]["name"].toString() == c.name)
                position = p;

        EXPECT_EQ (position + 1, presets().findMatchingEntry()) << c.name;
        EXPECT_EQ (position, presets().currentIndex) << c.name;

        // Attack is compared by every preset here: 0.02 away matches none.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 50.02f);
        EXPECT_EQ (0, presets().findMatchingEntry()) << c.name;
        // A difference of 0.005 is within the tolerance, so the match comes back after the 0.02
        // above broke it.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 50.005f);
        EXPECT_EQ (position + 1, presets().findMatchingEntry()) << c.name;
    }
}

// Both twins carry an attack of 61, which no factory preset has, so they are the only candidates.
// With several matches currentName decides, and if it names none of them the result is 0 rather
// than the first one found.
TEST_F (LoudnessPresetsTest, AmongEqualPresetsTheOneAppliedLastWins)
{
    appendToPresets ({ R"({"name": "Twin A", "user": true, "options": {"version": 2}, "parametersFloat": {"attackMs": 61}})",
                       R"({"name": "Twin B", "user": true, "options": {"version": 2}, "parametersFloat": {"attackMs": 61}})" });

    struct Case
    {
        const char* applied;
        const char* currentName; // set after applying
        // The twins stand at positions 36 and 37, so they are reported as 37 and 38.
        int expected;
    };

    const Case cases[] = {
        { "Twin B", "Twin B", 38 },
        { "Twin A", "Twin A", 37 },
        { "Twin B", "Someone else", 0 },
        { "Twin A", "", 0 },
    };

    for (const auto& c : cases)
    {
        presets().applyPreset (store().findPreset (c.applied), true);
        presets().currentName = c.currentName;
        EXPECT_EQ (c.expected, presets().findMatchingEntry()) << c.applied << " / " << c.currentName;
        EXPECT_EQ (std::max (c.expected - 1, 0), presets().currentIndex);
    }

    // A single match needs no name.
    auto list = store().getList (PRESET_TYPE_PRESET);
    juce::Array<juce::var> withoutB (*list.getArray());
    // Removes Twin B. The engine still holds the attack of 61 from the last case, so Twin A is now
    // the only match and is found although the name fits nothing.
    withoutB.removeLast();
    store().setList (PRESET_TYPE_PRESET, juce::var (withoutB));
    presets().currentName = "Someone else";
    EXPECT_EQ (37, presets().findMatchingEntry());
}

TEST_F (LoudnessPresetsTest, TrueGainIsComparedThroughTheTrueGainMode)
{
    appendToPresets ({ R"({"name": "Gain", "user": true, "options": {"version": 2}, "parametersFloat": {"trueGainV3": 3}})" });
    presets().currentName = "Gain";
    // No factory preset matches with this attack.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 61.0f);
    // With limits of -48 and 48 the gains used below, from 0 to 4, stay well clear of both ends.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, false, nullptr, -48.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, false, nullptr, 48.0f);

    struct Case
    {
        int mode;
        // In mode 1 the gain is worked out from the levels: 83 - 80 = 3 matches the preset
        // although the gain parameter is 0, and 84 - 80 = 4 does not although it is 3. In modes 0
        // and 3 the parameter itself counts and a target of 50 is ignored.
        float referenceSpl, targetSpl, trueGain;
        bool matches;
    };

    // clang-format off
    const Case cases[] = {
        { 1, 80.0f, 83.0f, 0.0f, true  },
        { 1, 80.0f, 84.0f, 3.0f, false },
        { 0, 80.0f, 50.0f, 3.0f, true  },
        { 3, 80.0f, 50.0f, 2.0f, false },
        { 0, 80.0f, 50.0f, 3.005f, true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        engine.setIntChecked (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, c.mode, false);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, nullptr, c.referenceSpl);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_SPL, false, nullptr, c.targetSpl);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, false, nullptr, c.trueGain);

        EXPECT_EQ (c.matches ? 37 : 0, presets().findMatchingEntry()) << "mode " << c.mode;
    }
}

TEST_F (LoudnessPresetsTest, ThemesMatchByTheirColoursAlone)
{
    themes().applyPreset (store().findTheme ("ZEL Red"), true);
    // The attack time is no part of a theme's match, so this change must not matter.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 99.0f);

    // "ZEL Red" is the second theme, at position 1, and is reported as 2.
    EXPECT_EQ (2, themes().findMatchingEntry());
    EXPECT_EQ (1, themes().currentIndex);

    // Changing a single colour is enough to lose the match, and currentIndex goes back to 0 with
    // it.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_B, false, nullptr, 115.0f);
    EXPECT_EQ (0, themes().findMatchingEntry());
    EXPECT_EQ (0, themes().currentIndex);
}
