/*
 * Checks how the process-wide store of presets and themes builds its lists from a settings object,
 * looks entries up, replaces them and translates old parameter keys. The fixture loads an empty
 * settings object before and after a test, so the lists start as 36 presets and 25 themes; a test
 * then loads its own JSON text, calls the store and reads the result back. Entries come out as
 * shared juce::var objects, so several tests hold a list or an entry across a change and check
 * that it stays as it was.
 */
#include "engine/LoudnessPresetStore.h"

#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

namespace
{
// Collects what is written to the log while it is installed.
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    // JUCE keeps a plain pointer to the current logger and does not own it, so the pointer has to
    // be cleared before this object is gone.
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

// The store is process-wide: every test starts from, and leaves, the factory state (settings
// without any stored key).
class LoudnessPresetStoreTest : public testing::Test
{
protected:
    void SetUp() override { loadFactory(); }
    void TearDown() override { loadFactory(); }

    static void loadFactory()
    {
        const juce::PropertySet none;
        store().loadFromSettings (none);
    }

    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }

    // Keeps the list order, so a position in the result is also the position in the store's list
    // and, for presets, the program number.
    static juce::StringArray names (PresetType type)
    {
        juce::StringArray result;
        const auto list = store().getList (type);
        for (int i = 0; i < list.size(); ++i)
            result.add (list[i]["name"].toString());
        return result;
    }

    // Builds a fresh settings object with just the given keys. A key left out counts as not
    // stored, so its list comes out as the factory one, and nothing from an earlier call carries
    // over into the lists.
    static void loadSettings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::PropertySet settings;
        for (const auto& [key, value] : values)
            settings.setValue (key, value);
        store().loadFromSettings (settings);
    }
};
} // namespace

TEST_F (LoudnessPresetStoreTest, WithoutSettingsTheListsAreTheFactoryDocuments)
{
    const auto presets = names (PRESET_TYPE_PRESET);
    const auto themes = names (PRESET_TYPE_THEME);

    ASSERT_EQ (36, store().getNumPrograms());
    EXPECT_EQ (juce::String ("Full Reset"), store().getProgramName (0));
    EXPECT_EQ (juce::String ("Mixing & Mastering - Tight (look-ahead)"), presets[1]);
    EXPECT_EQ (juce::String ("Broadcast - ATSC A/85 Short Form"), presets[35]);
    ASSERT_EQ (25, themes.size());
    EXPECT_EQ (juce::String ("ZEL Default"), themes[0]);
    EXPECT_EQ (juce::String ("ZEL Crimson"), themes[24]);

    EXPECT_TRUE (store().getDefaultPreset().isVoid());
    EXPECT_TRUE (store().getFactoryDefaultPreset().isEmpty());
    // Programs run from 0 to 35, so 36 is the first position past the end. Both it and -1 give an
    // empty name instead of failing.
    EXPECT_TRUE (store().getProgramName (36).isEmpty());
    EXPECT_TRUE (store().getProgramName (-1).isEmpty());
}

TEST_F (LoudnessPresetStoreTest, FactoryEntriesHaveTheirDocumentedShape)
{
    const auto presets = store().getList (PRESET_TYPE_PRESET);
    const auto themes = names (PRESET_TYPE_THEME);
    int withoutScaling = 0;

    for (int i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets[i];
        const auto name = entry["name"].toString();

        EXPECT_EQ (2, static_cast<int> (entry["options"]["version"])) << name;
        // This one has to be an ASSERT, because the next line dereferences the same pointer.
        ASSERT_NE (nullptr, entry["parametersBool"].getDynamicObject()) << name;
        EXPECT_TRUE (entry["parametersBool"].getDynamicObject()->getProperties().isEmpty()) << name;
        EXPECT_TRUE (entry["description"].toString().isNotEmpty()) << name;

        if (entry.hasProperty ("themeNameHint"))
            EXPECT_TRUE (themes.contains (entry["themeNameHint"].toString())) << name;

        // Equality in both directions: a "Purpose" preset must force its ranges, and a preset of
        // another category must not.
        const bool isPurpose = entry["category"].toString() == "Purpose";
        EXPECT_EQ (isPurpose, LoudnessPresetStore::forceLoadPresetRanges (entry)) << name;

        // The test for the property comes first because a missing one reads as a void var, which
        // converts to false. Without it, presets that say nothing about scaling would be counted
        // too.
        if (entry["options"].hasProperty ("scaleLookahead") && ! static_cast<bool> (entry["options"]["scaleLookahead"]))
        {
            ++withoutScaling;
            // The two maximiser look-ahead presets keep their integers as integers.
            EXPECT_TRUE (entry["parametersFloat"]["lookaheadBudgetMs"].isInt()) << name;
            EXPECT_EQ (10, static_cast<int> (entry["parametersFloat"]["lookaheadBudgetMs"])) << name;
            EXPECT_TRUE (entry["parametersFloat"]["lookaheadMs"].isInt()) << name;
        }
    }

    EXPECT_EQ (2, withoutScaling);

    const auto red = store().findTheme ("ZEL Red");
    EXPECT_EQ (130, static_cast<int> (red["parametersFloat"]["sourceR"]));
    EXPECT_EQ (84, static_cast<int> (red["parametersFloat"]["outputR"]));
    EXPECT_EQ (12, red["parametersFloat"].getDynamicObject()->getProperties().size());
}

// A stored entry joins when it carries "user": true and its name is not already a factory name.
// One such entry makes 36 + 1 = 37 presets; a refused one leaves 36 with the last factory preset
// still at the end.
TEST_F (LoudnessPresetStoreTest, UserEntriesJoinAfterTheFactoryOnesOnlyWhenMarkedAndNamedApart)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* stored;
        int expectedCount;
        // Shows which entry survived as well as how many. In the theme row two marked entries are
        // stored, but "ZEL Red" is a factory name, so the count is 25 + 1 = 26 and "Mine" comes
        // last.
        const char* expectedLast;
    };

    // clang-format off
    const Case cases[] = {
        { "bare list",               "presets", R"([{"name": "Mine", "user": true}])",                 37, "Mine" },
        { "wrapped list",            "presets", R"({"presets": [{"name": "Mine", "user": true}]})",    37, "Mine" },
        { "named like a factory",    "presets", R"([{"name": "Full Reset", "user": true}])",           36, "Broadcast - ATSC A/85 Short Form" },
        { "not marked",              "presets", R"([{"name": "Mine"}])",                               36, "Broadcast - ATSC A/85 Short Form" },
        { "marked false",            "presets", R"([{"name": "Mine", "user": false}])",                36, "Broadcast - ATSC A/85 Short Form" },
        { "names compare exactly",   "presets", R"([{"name": "full reset", "user": true}])",           37, "full reset" },
        { "user theme",              "themes",  R"([{"name": "Mine", "user": true}, {"name": "ZEL Red", "user": true}])", 26, "Mine" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Every case reloads from the factory lists, so the counts do not add up from row to row.
        loadSettings ({ { c.key, c.stored } });
        const auto type = juce::String (c.key) == "themes" ? PRESET_TYPE_THEME : PRESET_TYPE_PRESET;
        const auto list = names (type);

        EXPECT_EQ (c.expectedCount, list.size()) << c.what;
        EXPECT_EQ (juce::String (c.expectedLast), list[list.size() - 1]) << c.what;
        EXPECT_EQ (juce::String (type == PRESET_TYPE_THEME ? "ZEL Default" : "Full Reset"), list[0]) << c.what;
    }

    // A factory name resolves to the factory entry.
    loadSettings ({ { "presets", R"([{"name": "Full Reset", "user": true, "description": "mine"}])" } });
    EXPECT_NE (juce::String ("mine"), store().findPreset ("Full Reset")["description"].toString());
}

// Damage in one key must not spoil another. The presets fall back to the 36 factory entries, while
// the intact themes key in the same settings still adds its user entry, giving 26.
TEST_F (LoudnessPresetStoreTest, ADamagedStoredListIsReportedAndIgnoredKeyByKey)
{
    struct Case
    {
        const char* what;
        const char* presets;
    };

    const Case cases[] = {
        { "cut off", R"([{"name": "Mine", "user": tr)" },
        { "not a list", "42" },
        { "no list inside", R"({"presets": "gone"})" },
    };

    for (const auto& c : cases)
    {
        // Installed before the load and scoped to one case, so the count below covers the messages
        // of this load alone. It is also detached if the ASSERT leaves the test early.
        CapturingLogger logger;
        loadSettings ({ { "presets", c.presets }, { "themes", R"([{"name": "Mine", "user": true}])" } });

        EXPECT_EQ (36, store().getNumPrograms()) << c.what;
        EXPECT_EQ (juce::String ("Full Reset"), store().getProgramName (0)) << c.what;
        EXPECT_EQ (26, names (PRESET_TYPE_THEME).size()) << c.what;

        ASSERT_EQ (1, logger.messages.size()) << c.what;
        EXPECT_TRUE (logger.messages[0].contains ("\"presets\"")) << c.what;
    }
}

TEST_F (LoudnessPresetStoreTest, MigrationTablesAndDefaultPresetFollowTheirOwnMergeRules)
{
    // The stored table holds a single name, so if it replaced the factory table, position 24 would
    // no longer exist and the lookup below would give -1. The unparsable default preset is dropped
    // without affecting the table.
    loadSettings ({ { "paramsMigration", R"({"paramsMigration": {"parametersFloat": ["attackMs"]}})" },
                    { "defaultPreset", "not json" } });

    // The factory table stays in force: float position 24 is sourceMinLUFS.
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, store().floatParameterIndex (1, "24"));
    EXPECT_TRUE (store().getDefaultPreset().isVoid());

    loadSettings ({ { "defaultPreset", R"({"name": "default", "parametersFloat": {"attackMs": 7}})" } });
    EXPECT_EQ (juce::String ("default"), store().getDefaultPreset()["name"].toString());

    loadSettings ({ { "defaultPreset", "" } });
    EXPECT_TRUE (store().getDefaultPreset().isVoid());
}

// A round trip: load a user preset, write, go back to the factory state, then read what was
// written.
TEST_F (LoudnessPresetStoreTest, WrittenSettingsReadBackToTheSameLists)
{
    loadSettings ({ { "presets", R"([{"name": "Mine", "user": true}])" }, { "shaders", R"({"shaders": {}})" } });

    juce::PropertySet written;
    store().writeToSettings (written);

    // With no default preset set, the key is still written, with an empty text. The "shaders" key
    // was in the loaded settings but is not carried through.
    EXPECT_TRUE (written.containsKey ("defaultPreset"));
    EXPECT_TRUE (written.getValue ("defaultPreset").isEmpty());
    EXPECT_FALSE (written.containsKey ("shaders"));
    EXPECT_TRUE (written.containsKey ("themes"));
    EXPECT_TRUE (written.containsKey ("paramsMigration"));
    // Multi-line JSON.
    EXPECT_TRUE (written.getValue ("presets").containsChar ('\n'));

    // Clears the user preset out of the store first, so that finding it again below proves it came
    // from the written settings and not from leftover state.
    loadFactory();
    ASSERT_EQ (36, store().getNumPrograms());

    store().loadFromSettings (written);
    EXPECT_EQ (37, store().getNumPrograms());
    // The user entry sits right behind the factory entries at 0 to 35.
    EXPECT_EQ (juce::String ("Mine"), store().getProgramName (36));
    EXPECT_EQ (25, names (PRESET_TYPE_THEME).size());
}

// Lookups respect case, and presets and themes are searched apart: a preset name finds nothing
// among the themes.
TEST_F (LoudnessPresetStoreTest, LookupsAreExactAndRenamingChangesOnlyTheStore)
{
    EXPECT_TRUE (store().findPreset ("full reset").isVoid());
    EXPECT_TRUE (store().findTheme ("Full Reset").isVoid());
    EXPECT_EQ (juce::String ("ZEL Red"), store().findTheme ("ZEL Red")["name"].toString());

    // A juce::var shares its object when copied. These two would change along with the store if
    // renaming wrote into the existing entry, so the store has to put a changed copy in its place.
    const auto before = store().getList (PRESET_TYPE_PRESET);
    const auto heldEntry = store().findPreset ("Full Reset");

    store().changeProgramName (0, "Start Over");
    // A position past the end is ignored; the count below stays at 36.
    store().changeProgramName (99, "Nowhere");

    EXPECT_EQ (juce::String ("Start Over"), store().getProgramName (0));
    EXPECT_EQ (juce::String ("Start Over"), store().findPreset ("Start Over")["name"].toString());
    EXPECT_TRUE (store().findPreset ("Full Reset").isVoid());
    EXPECT_EQ (36, store().getNumPrograms());

    // What was handed out before stays as it was.
    EXPECT_EQ (juce::String ("Full Reset"), before[0]["name"].toString());
    EXPECT_EQ (juce::String ("Full Reset"), heldEntry["name"].toString());

    // The next settings load rebuilds the list.
    loadFactory();
    EXPECT_EQ (juce::String ("Full Reset"), store().getProgramName (0));
}

TEST_F (LoudnessPresetStoreTest, ListsAreReplacedWholeAndResetToTheFactory)
{
    juce::Array<juce::var> mine;
    // The juce::var made two lines down takes shared ownership of the object through its reference
    // count, so there is no delete.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("name", "Only");
    mine.add (juce::var (entry));

    store().setList (PRESET_TYPE_PRESET, juce::var (mine));
    // The value 2 names neither list. Setting it must leave both lists alone, and reading it gives
    // a void value.
    store().setList (static_cast<PresetType> (2), juce::var (mine));
    EXPECT_EQ (1, store().getNumPrograms());
    EXPECT_TRUE (store().getList (static_cast<PresetType> (2)).isVoid());
    EXPECT_EQ (25, names (PRESET_TYPE_THEME).size());

    // Both lists hold one entry at this point, so each reset can be seen to restore its own list
    // and leave the other: presets go back to 36 while themes stay at 1 until their own reset.
    store().setList (PRESET_TYPE_THEME, juce::var (mine));
    store().resetPresetsToFactory();
    EXPECT_EQ (36, store().getNumPrograms());
    EXPECT_EQ (1, names (PRESET_TYPE_THEME).size());

    store().resetThemesToFactory();
    EXPECT_EQ (25, names (PRESET_TYPE_THEME).size());
}

// Replacement compares object identity, not content. That matters when two entries look alike, and
// it means the caller must pass the entry it got from the store, not a clone.
TEST_F (LoudnessPresetStoreTest, ReplacingAnEntryFindsItByIdentityAndCopiesTheList)
{
    const auto held = store().getList (PRESET_TYPE_PRESET);
    const auto original = store().findPreset ("Broadcast - EBU R 128 Programme");

    const juce::var replacement (new juce::DynamicObject());
    replacement.getDynamicObject()->setProperty ("name", "Replaced");

    // An equal copy is not the entry itself.
    store().replaceEntry (PRESET_TYPE_PRESET, original.clone(), replacement);
    EXPECT_TRUE (store().findPreset ("Replaced").isVoid());

    store().replaceEntry (PRESET_TYPE_PRESET, original, replacement);
    // The new entry takes the old one's position, 34, while the list fetched earlier still shows
    // the old name there. So the store swaps in a changed copy of the list and does not edit the
    // shared array.
    EXPECT_EQ (juce::String ("Replaced"), store().getProgramName (34));
    EXPECT_EQ (juce::String ("Broadcast - EBU R 128 Programme"), held[34]["name"].toString());
}

//==================================================================================================

TEST_F (LoudnessPresetStoreTest, KeysOfBothFormatsTranslateToCurrentIndices)
{
    // Version 1 reads a key as a decimal position in the old table of its kind and also accepts an
    // identifier; versions 2 and 3 take identifiers only. For example, "24" is a float parameter
    // under version 1 and -1 under version 2.
    struct Case
    {
        int version;
        int kind; // 0 int, 1 float, 2 bool
        const char* key;
        // The parameter's index today, or -1 when the key has no counterpart. Several old
        // positions may lead to one parameter, as 86 and 91 do. A number too large for an int must
        // give -1 and not wrap round to some valid position.
        int expected;
    };

    // clang-format off
    const Case cases[] = {
        { 1, 1, "24",        PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS },
        { 2, 1, "24",        -1 },
        { 1, 0, "2",         -1 },                                   // a reserved slot, no parameter
        { 1, 0, "15",        PLUGIN_PARAM_INT_DYNAMICS_TYPE },
        { 1, 0, "8",         PLUGIN_PARAM_INT_LOUDNESS_TYPE },
        { 1, 2, "6",         -1 },                                   // became a user setting
        { 1, 2, "5",         PLUGIN_PARAM_BOOL_RANGE_AUTO },
        { 1, 1, "86",        PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY },
        { 1, 1, "91",        PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY },
        { 1, 1, "11",        -1 },
        { 1, 1, "102",       PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS },
        { 1, 1, "103",       -1 },
        { 1, 1, "99999999999999999999", -1 },
        { 1, 1, "attackMs",  PLUGIN_PARAM_FLOAT_ATTACK_MS },
        { 2, 1, "attackMs",  PLUGIN_PARAM_FLOAT_ATTACK_MS },
        { 2, 1, "AttackMs",  -1 },
        { 2, 0, "loudnessTypeV2", PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 },
        { 2, 1, "loudnessTypeV2", -1 },                              // each kind has its own names
        { 3, 1, "24",        -1 },
        { 2, 1, "",          -1 },
        { 1, 1, "",          PLUGIN_PARAM_FLOAT_BLOCK_SIZE },        // the empty text is position 0
        { 1, 3, "attackMs",  -1 },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, store().parameterIndexByName (c.version, c.key, c.kind))
            << "version " << c.version << " kind " << c.kind << " key '" << c.key << "'";

    // The calls for a single kind must agree with the general one above.
    EXPECT_EQ (PLUGIN_PARAM_INT_DYNAMICS_TYPE, store().intParameterIndex (1, "15"));
    EXPECT_EQ (PLUGIN_PARAM_BOOL_RANGE_AUTO, store().boolParameterIndex (1, "5"));
}

// The key is rewritten in place on success: "1" picks the second of the two names. On failure the
// call returns false and leaves the key as it was.
TEST_F (LoudnessPresetStoreTest, LegacyKeysTranslateByTheirPositionOnly)
{
    const juce::StringArray names { "attackMs", "releaseMs" };
    juce::String key ("1");
    EXPECT_TRUE (LoudnessPresetStore::translateLegacyKey (names, key));
    EXPECT_EQ (juce::String ("releaseMs"), key);

    // One past the last position, an identifier instead of a number, and a negative position. An
    // identifier counts as untranslated here even though it is in the list.
    for (const char* untranslated : { "2", "attackMs", "-1" })
    {
        juce::String unchanged (untranslated);
        EXPECT_FALSE (LoudnessPresetStore::translateLegacyKey (names, unchanged)) << untranslated;
        EXPECT_EQ (juce::String (untranslated), unchanged);
    }

    EXPECT_FALSE (LoudnessPresetStore::translateLegacyKey ({}, key));
}
