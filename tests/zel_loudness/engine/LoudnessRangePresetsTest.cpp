/*
 * Checks how range presets travel from a JSON list into the engine's parameters and back:
 * applyRangePreset writes what an entry asks for, and findMatchingRangePreset compares the current
 * parameters with the list and names the entry they fit. Matches are positions counted from 1,
 * with 0 for none, while getRangePreset takes an index from 0. The fixture's engine uses the
 * factory lists; tests that need other lists build a StoredRangePresets, whose own settings act on
 * that same engine. Source presets also read the analysis histograms and fill the source range
 * cache, which the last tests check together with its locking.
 */
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
constexpr int sourceList = LoudnessRangePresets::sourceList;
constexpr int targetList = LoudnessRangePresets::targetList;
constexpr int visualList = LoudnessRangePresets::visualList;
constexpr int referenceSplList = LoudnessRangePresets::referenceSplList;
constexpr int targetSplList = LoudnessRangePresets::targetSplList;

juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

// Collects what is written to the log while it is installed.
class CapturingLogger : public juce::Logger
{
public:
    // JUCE keeps only the pointer and does not own the logger, so the destructor has to uninstall
    // it before the object goes away.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

// A prepared stereo engine with the factory range presets. Reading other settings touches the
// process-wide user settings, which are put back afterwards.
class LoudnessRangePresetsTest : public testing::Test
{
protected:
    // The settings are saved before the engine is prepared, so that nothing the test does can
    // enter the saved copy.
    void SetUp() override
    {
        LoudnessGlobals::writeSettingsValues (savedSettings);
        engine.prepareStereo (48000.0);
    }

    // GoogleTest also calls this after a failed ASSERT, so the settings are put back for the next
    // test in either case.
    void TearDown() override { LoudnessGlobals::readSettingsValues (savedSettings, false); }

    float f (int index) const { return engine.getFloat (index); }

    // Takes a position as the preset box counts it: position 1 is index 0. Position 0 becomes
    // index -1, which yields a void entry, and applying that changes nothing.
    void apply (int list, int position) { engine.applyRangePreset (engine.getRangePreset (list, position - 1), list); }

    // Source levels of the analysis histograms: count entries from level upward in 0.1 dB steps.
    void addSource (int channel, MeasurementType type, float level, int count)
    {
        // The histogram mutex is held for the whole series, so other users of the histograms that
        // take it see all of the entries or none.
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        auto& set = engine.getHistory().getAnalysisSet();
        // With level -30 and count 100 the entries run from about -30.0 to -20.1. The added 0.001
        // keeps each value clear of the exact 0.1 dB step, where float rounding could put it on
        // either side.
        for (int i = 0; i < count; ++i)
            set.addValue (channel, type, 0, level + 0.1f * static_cast<float> (i) + 0.001f);
    }

    juce::PropertySet savedSettings;
    Loudness engine;
};

// Range presets read from settings of their own, bound to the fixture's engine.
class StoredRangePresets
{
public:
    StoredRangePresets (Loudness& engine, std::initializer_list<std::pair<const char*, const char*>> values)
        : globals (&engine, store)
    {
        for (const auto& [key, value] : values)
            store.properties.setValue (key, value);
        // Synchronising comes after the values are in the store, so that it finds them there.
        globals.synchroniseMode2();
    }

    void reload (const char* key, const char* value)
    {
        // Replaces one key and reads again. The other keys and the lists read so far stay in
        // place, which is what the tests on damaged text rely on.
        store.properties.setValue (key, value);
        globals.synchroniseMode2();
    }

    // The store must be declared before globals: members are built in this order and destroyed in
    // reverse, and globals is constructed with the store. The empty juce::File names no file on
    // disk.
    PluginGlobalsStore store { juce::File(), "LoudnessRangePresetsTest" };
    LoudnessGlobals globals;
};
} // namespace

//==================================================================================================
// Lists

TEST_F (LoudnessRangePresetsTest, TheFactoryListsHoldTheShippedEntries)
{
    struct Case
    {
        int list;
        std::vector<const char*> names;
    };

    const Case cases[] = {
        { sourceList, { "Full", "LRA" } },
        { targetList,
          { "Spotify Loud (-11, -2)", "Spotify/SoundCloud/Tidal/YouTube (-14, -1)", "Amazon Music (-14, -2)",
            "Deezer (-15, -1)", "Apple/Social/Podcast (-16, -1)", "Podcast (Mono) (-19, -1)", "ACX Chapter (-20.5, -3)",
            "EBU R128, Broadcast (-23, -1)", "ATSC A/85, US TV (-24, -2)", "Netflix (-27, -2)" } },
        { visualList,
          { "Auto Range (Global)", "Auto Range (Per Panel)", "Standard Reference (>= -60)", "Full Range (>= -70)",
            "Custom Range ..." } },
        { referenceSplList, {} },
        { targetSplList, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list);
        const int n = static_cast<int> (c.names.size());
        // The count is checked first, so an additional entry fails too and the loop below stays
        // within the list. A failure here ends the whole test, including the lists that follow.
        ASSERT_EQ (n, engine.getNumRangePresets (c.list));

        for (int i = 0; i < n; ++i)
            EXPECT_EQ (juce::String (c.names[static_cast<std::size_t> (i)]),
                       engine.getRangePreset (c.list, i)["name"].toString());

        // An index just outside either end gives a void entry instead of an error. For the two
        // empty SPL lists the upper one is index 0.
        EXPECT_TRUE (engine.getRangePreset (c.list, -1).isVoid());
        EXPECT_TRUE (engine.getRangePreset (c.list, n).isVoid());
    }

    // A number that names no list behaves like an empty list.
    EXPECT_EQ (0, engine.getNumRangePresets (5));
    EXPECT_TRUE (engine.getRangePreset (-1, 0).isVoid());
}

TEST_F (LoudnessRangePresetsTest, AStoredListReplacesTheFactoryOneWholeAndADamagedOneIsReportedAndKept)
{
    // The logger must be installed before the presets are built, because the damaged text is
    // already read in their constructor.
    CapturingLogger log;
    StoredRangePresets stored (engine, { { "target", "not json {" } });

    // The first load finds nothing usable: the list stays empty, the others are the factory's.
    EXPECT_EQ (0, stored.globals.getNumRangePresets (targetList));
    // Nothing is stored under "source", so its two factory entries are in use. The damage in one
    // list does not spread to another.
    EXPECT_EQ (2, stored.globals.getNumRangePresets (sourceList));
    // The message has to name the key of the list that could not be read.
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("\"target\""));

    stored.reload ("target", R"({ "target": [ { "name": "Mine", "targetLUFS": -18.0 } ] })");
    // One entry, not eleven: a stored list is not merged with the ten factory targets.
    ASSERT_EQ (1, stored.globals.getNumRangePresets (targetList));
    EXPECT_EQ (juce::String ("Mine"), stored.globals.getRangePreset (targetList, 0)["name"].toString());

    // Later damage keeps the list read before.
    stored.reload ("target", "[");
    // The text "[" does not parse, just like the first one, but now there is an earlier list to
    // keep, so the count is 1 and not 0.
    ASSERT_EQ (1, stored.globals.getNumRangePresets (targetList));
    EXPECT_EQ (juce::String ("Mine"), stored.globals.getRangePreset (targetList, 0)["name"].toString());

    // JSON without a list of entries is no list.
    stored.reload ("source", R"({ "visual": [] })");
    // This text parses, so it is not treated as damage: the two factory entries are replaced by an
    // empty list instead of being kept.
    EXPECT_EQ (0, stored.globals.getNumRangePresets (sourceList));
}

//==================================================================================================
// Visual ranges

TEST_F (LoudnessRangePresetsTest, VisualEntriesSetTheirModesAndTheBoxMatchesThemBack)
{
    // The steps run on one engine without a reset, so each starts from the modes the one before
    // left behind. Their order matters: entry 2 after entry 5, for example, shows that an
    // automatic mode clears the manual one.
    struct Step
    {
        int position; // applied; 0 applies nothing
        bool rangeAuto;
        bool perPanel;
        bool manual;
        int match;
    };

    // clang-format off
    const Step steps[] = {
        { 2, true,  true,  false, 2 },
        { 1, true,  false, false, 1 },
        { 5, false, false, true,  5 },
        { 3, false, false, false, 3 },
        { 4, false, false, false, 4 },
        { 5, false, false, true,  5 },
        { 2, true,  true,  false, 2 },
    };
    // clang-format on

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.position);
        apply (visualList, step.position);
        EXPECT_EQ (step.rangeAuto, engine.getRangeAuto());
        EXPECT_EQ (step.perPanel, engine.getRangePerPanel());
        EXPECT_EQ (step.manual, engine.isManualVisualRange());
        EXPECT_EQ (step.match, engine.findMatchingRangePreset (visualList));
        // Returns the result that the search on the line above recorded, so it has to be read
        // after that search.
        EXPECT_EQ (step.match, engine.getLastRangePresetMatch (visualList));
    }

    // A fixed entry, from -60 to 0, is the starting point for moving the range by hand below.
    apply (visualList, 3);
    EXPECT_EQ (-60.0f, f (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN));
    EXPECT_EQ (0.0f, f (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX));

    // Any other visual range falls back to the custom entry, which marks the range as manual; it
    // then keeps matching while the range is moved by hand.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, false, nullptr, -50.0f);
    // Moving the minimum does not set the manual mark by itself. The search does that when it
    // falls back to the custom entry, so findMatchingRangePreset changes state and the three
    // checks here depend on their order.
    EXPECT_FALSE (engine.isManualVisualRange());
    EXPECT_EQ (5, engine.findMatchingRangePreset (visualList));
    EXPECT_TRUE (engine.isManualVisualRange());
    // The range becomes -70 to 0, exactly that of entry 4. The manual mark set above takes
    // precedence over the values, so the match stays at 5.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, false, nullptr, -70.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, false, nullptr, 0.0f);
    EXPECT_EQ (5, engine.findMatchingRangePreset (visualList));

    // The manual visual range is no reason for the source and target boxes to show nothing.
    apply (targetList, 2);
    EXPECT_EQ (2, engine.findMatchingRangePreset (targetList));

    // Choosing entry 4 explicitly clears the manual mark. The same -70 to 0 that matched entry 5
    // above now matches entry 4.
    apply (visualList, 4);
    EXPECT_EQ (-70.0f, f (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN));
    EXPECT_EQ (4, engine.findMatchingRangePreset (visualList));
}

TEST_F (LoudnessRangePresetsTest, AnAutoModeCountsByPresenceWhenAppliedAndByValueWhenMatched)
{
    // The entry has the key "autoGlobal" with the value false. Applying looks only at whether the
    // key is there and turns the automatic range on. Matching compares the value, false against an
    // automatic range that is on, and finds nothing. This list has no custom entry to fall back
    // to, so the result is 0.
    StoredRangePresets stored (engine, { { "visual", R"({ "visual": [ { "name": "Off", "autoGlobal": false } ] })" } });

    stored.globals.applyRangePreset (stored.globals.getRangePreset (visualList, 0), visualList);
    EXPECT_TRUE (engine.getRangeAuto());
    EXPECT_FALSE (engine.getRangePerPanel());
    EXPECT_EQ (0, stored.globals.findMatchingRangePreset (visualList));
}

//==================================================================================================
// Target ranges

TEST_F (LoudnessRangePresetsTest, TargetEntriesSetTheDistributionAndTheLimiterAndMatchThemselves)
{
    struct Case
    {
        // The minimum and maximum lie symmetrically around the entry's target: entry 7 aims at
        // -20.5 with 2.5 to each side, which gives -23 and -18. The ceiling is the second number
        // in the entry's name.
        int position;
        float minimum;
        float maximum;
        float ceiling;
    };

    // clang-format off
    const Case cases[] = {
        { 1,  -15.5f, -6.5f,  -2.0f }, // no "rangeLUFS": 4.5
        { 2,  -15.0f, -13.0f, -1.0f },
        { 3,  -15.0f, -13.0f, -2.0f },
        { 4,  -16.0f, -14.0f, -1.0f },
        { 5,  -17.0f, -15.0f, -1.0f },
        { 6,  -20.0f, -18.0f, -1.0f },
        { 7,  -23.0f, -18.0f, -3.0f },
        { 8,  -23.5f, -22.5f, -1.0f },
        { 9,  -26.0f, -22.0f, -2.0f },
        { 10, -29.0f, -25.0f, -2.0f },
    };
    // clang-format on

    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    // The limiter has to run, as the ceiling takes part in matching only then. Entries 2 and 3
    // share the centre -14 and differ only in the ceiling, so without it entry 3 would be reported
    // as 2.
    engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        // Moved away from 3 before each entry, so that the check below shows that this very entry
        // wrote the look-ahead.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, 10.0f);
        apply (targetList, c.position);

        EXPECT_FLOAT_EQ (c.minimum, f (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN));
        EXPECT_FLOAT_EQ (c.maximum, f (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX));
        // One ceiling value of the entry sets both the limiter's threshold and its ceiling.
        EXPECT_EQ (c.ceiling, f (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD));
        EXPECT_EQ (c.ceiling, f (PLUGIN_PARAM_FLOAT_LIMITER_CEILING));
        EXPECT_EQ (3.0f, f (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
        EXPECT_EQ (c.position, engine.findMatchingRangePreset (targetList));
    }

    // The other form of the distribution range: centre and width.
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 1, false);
    // Entry 8 covers -23.5 to -22.5. In this form the same range is stored as its centre -23 and
    // its full width 1, and it still has to match itself.
    apply (targetList, 8);
    EXPECT_FLOAT_EQ (-23.0f, f (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS));
    EXPECT_FLOAT_EQ (1.0f, f (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE));
    EXPECT_EQ (8, engine.findMatchingRangePreset (targetList));
}

TEST_F (LoudnessRangePresetsTest, TargetsMatchByCentreAndCeilingOnlyAndTheCeilingOnlyWhileTheLimiterRuns)
{
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);

    // The parameters are set directly here and no entry is applied. The centre is the mean of
    // minimum and maximum: -20 and -8 give -14, the target of entries 2 and 3, although their own
    // range is only 2 wide. With equal centres the ceiling decides while the limiter runs in mode
    // 1 or 2. In mode 0 the first entry in list order wins. A centre of -14.02 is already too far
    // from -14.
    struct Case
    {
        int limiterMode;
        float minimum;
        float maximum;
        float ceiling;
        int match;
    };

    // clang-format off
    const Case cases[] = {
        { 1, -20.0f, -8.0f,  -1.0f, 2 },  // the width is not compared
        { 2, -20.0f, -8.0f,  -2.0f, 3 },
        { 1, -20.0f, -8.0f,  -5.0f, 0 },
        { 0, -20.0f, -8.0f,  -2.0f, 2 },  // without the limiter the first centred entry
        { 0, -14.5f, -13.5f, -1.0f, 2 },
        { 1, -14.0f, -14.0f, -1.0f, 2 },
        { 1, -14.04f, -14.0f, -1.0f, 0 }, // centre 0.02 away
        { 0, -60.0f, -50.0f, -1.0f, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.limiterMode << " " << c.minimum << " " << c.maximum << " " << c.ceiling);
        engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, c.limiterMode, false);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, nullptr, c.ceiling);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, c.minimum);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, c.maximum);
        EXPECT_EQ (c.match, engine.findMatchingRangePreset (targetList));
        // The recorded match follows each search, also when the result is 0.
        EXPECT_EQ (c.match, engine.getLastRangePresetMatch (targetList));
    }
}

//==================================================================================================
// SPL values

TEST_F (LoudnessRangePresetsTest, SplEntriesSetTheirLevelWithEightyThreeForAMissingOne)
{
    // Without entries nothing ever matches.
    EXPECT_EQ (0, engine.findMatchingRangePreset (referenceSplList));
    EXPECT_EQ (0, engine.findMatchingRangePreset (targetSplList));

    // The single key "spl" feeds both the reference and the target list. Each list is applied to a
    // parameter of its own, so the two can match different entries at the same time.
    StoredRangePresets stored (engine,
                               { { "spl", R"({ "spl": [ { "name": "Cinema", "spl": 79 }, { "name": "Plain" } ] })" } });
    auto& g = stored.globals;

    g.applyRangePreset (g.getRangePreset (referenceSplList, 0), referenceSplList);
    // Index 1 is "Plain", which has no level and therefore sets 83. It matches as position 2
    // below.
    g.applyRangePreset (g.getRangePreset (targetSplList, 1), targetSplList);
    EXPECT_EQ (79.0f, f (PLUGIN_PARAM_FLOAT_REFERENCE_SPL));
    EXPECT_EQ (83.0f, f (PLUGIN_PARAM_FLOAT_TARGET_SPL));
    EXPECT_EQ (1, g.findMatchingRangePreset (referenceSplList));
    EXPECT_EQ (2, g.findMatchingRangePreset (targetSplList));

    // Matching allows a small deviation: 78.995 is 0.005 below the 79 of the first entry and still
    // counts, while 80 fits no entry.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 78.995f);
    EXPECT_EQ (1, g.findMatchingRangePreset (referenceSplList));
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 80.0f);
    EXPECT_EQ (0, g.findMatchingRangePreset (referenceSplList));
    // A search without a result overwrites the recorded 1 with 0, so an earlier match does not
    // linger.
    EXPECT_EQ (0, g.getLastRangePresetMatch (referenceSplList));
}

// The reference level lists are read by the reader of reference level lists: an element without a
// name is no entry, one without a level has the default level, and a text that is JSON but holds
// no level list gives an empty list.
TEST_F (LoudnessRangePresetsTest, SplListsAreReadAsReferenceLevelListsThatSkipUnnamedEntries)
{
    StoredRangePresets stored (engine, { { "spl", R"({ "spl": [ { "name": "Cinema", "spl": 79 }, { "name": "", "spl": 85 },
                                                               { "name": "Plain" } ] })" } });
    auto& g = stored.globals;

    for (const int list : { referenceSplList, targetSplList })
    {
        // Three elements are stored but two are counted. The one with the empty name is dropped,
        // so "Plain" moves up from index 2 to index 1, and positions count only the entries that
        // remain.
        ASSERT_EQ (2, g.getNumRangePresets (list));
        EXPECT_EQ (juce::String ("Cinema"), g.getRangePreset (list, 0)["name"].toString());
        EXPECT_EQ (79.0, static_cast<double> (g.getRangePreset (list, 0)["spl"]));
        EXPECT_EQ (juce::String ("Plain"), g.getRangePreset (list, 1)["name"].toString());
        EXPECT_EQ (83.0, static_cast<double> (g.getRangePreset (list, 1)["spl"]));
    }

    g.applyRangePreset (g.getRangePreset (referenceSplList, 1), referenceSplList);
    EXPECT_EQ (83.0f, f (PLUGIN_PARAM_FLOAT_REFERENCE_SPL));

    // The text is valid JSON but "spl" holds a string, so the list becomes empty. Only text that
    // does not parse would keep the entries read before.
    stored.reload ("spl", R"({ "spl": "none" })");
    EXPECT_EQ (0, g.getNumRangePresets (referenceSplList));
}

TEST_F (LoudnessRangePresetsTest, VoidEntriesAndUnknownListsChangeNothing)
{
    // One source parameter stands as the witness for both calls: a void entry for a known list,
    // and a usable entry for a list number that does not exist.
    const auto before = f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    engine.applyRangePreset ({}, sourceList);
    engine.applyRangePreset (engine.getRangePreset (targetList, 0), 7);
    EXPECT_EQ (before, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    EXPECT_EQ (0, engine.findMatchingRangePreset (7));

    // A settings object bound to no engine answers nothing.
    PluginGlobalsStore store (juce::File(), "LoudnessRangePresetsTest");
    // Without an engine there are no parameters to write or compare, so applying has to return
    // quietly and matching gives 0.
    LoudnessGlobals unbound (nullptr, store);
    unbound.applyRangePreset (engine.getRangePreset (targetList, 0), targetList);
    EXPECT_EQ (0, unbound.findMatchingRangePreset (targetList));
}

//==================================================================================================
// Source ranges

TEST_F (LoudnessRangePresetsTest, PercentileEntriesStoreEachChannelsRangeOrChannelZerosForALinkedType)
{
    struct Case
    {
        MeasurementType type;
        // Each pair holds the low and the high expected in that row of the range cache.
        float row0[2];
        float row1[2];
    };

    // "LRA": the 10th entry and the entry after the 95th.
    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, { -29.1f, -20.5f }, { -39.1f, -30.5f } },
        { LOUDNESS_TYPE_MOMENTARY_LINKED, { -39.1f, -30.5f }, { -39.1f, -30.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);

        // A new type sizes the histograms of an engine that is not analysed anew. Then channel 0
        // holds -30.0 to -20.1 dB, channel 1 -40.0 to -30.1 dB, 100 entries each; the linked
        // type holds channel 1's levels on channel 0.
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.type, false);
        addSource (0, LOUDNESS_TYPE_MOMENTARY, -30.0f, 100);
        addSource (1, LOUDNESS_TYPE_MOMENTARY, -40.0f, 100);
        addSource (0, LOUDNESS_TYPE_MOMENTARY_LINKED, -40.0f, 100);

        apply (sourceList, 2);

        EXPECT_NEAR (10.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE), 0.0001f);
        EXPECT_NEAR (95.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE), 0.0001f);

        const auto& ranges = engine.getSourceRanges();
        ASSERT_EQ (2, ranges.getNumRows());
        // The tolerance leaves room for the 0.001 offset but is far below the 0.1 dB step, so
        // picking the neighbouring entry would fail.
        EXPECT_NEAR (c.row0[0], ranges.getMin (c.type, 0), 0.011f);
        EXPECT_NEAR (c.row0[1], ranges.getMax (c.type, 0), 0.011f);
        EXPECT_NEAR (c.row1[0], ranges.getMin (c.type, 1), 0.011f);
        EXPECT_NEAR (c.row1[1], ranges.getMax (c.type, 1), 0.011f);
        EXPECT_EQ (2, engine.findMatchingRangePreset (sourceList));

        // "Full" covers the percentiles 0 to 100. Applying it also shows that the match moves on
        // from "LRA".
        apply (sourceList, 1);
        EXPECT_EQ (0.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE));
        EXPECT_EQ (100.0f, f (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE));
        EXPECT_EQ (1, engine.findMatchingRangePreset (sourceList));
    }
}

TEST_F (LoudnessRangePresetsTest, ASourceRangeReadsWithinZeroToMinusSeventyAndIsRefreshedOnlyOnceAnalysed)
{
    Loudness unprepared;
    // Both start at 1, a value outside the readable range, so the checks show that the call wrote
    // them.
    float minimum = 1.0f, maximum = 1.0f;
    unprepared.computeSourceRange (minimum, maximum, LOUDNESS_TYPE_MOMENTARY, -1, 0.0f, 1.0f);
    // With nothing to measure the result is inverted, the minimum at 0 and the maximum at -70.
    // Callers must not assume that the minimum is the lower of the two.
    EXPECT_EQ (0.0f, minimum);
    EXPECT_EQ (-70.0f, maximum);

    addSource (0, LOUDNESS_TYPE_MOMENTARY, -30.0f, 100);
    addSource (1, LOUDNESS_TYPE_MOMENTARY, -40.0f, 100);
    // The percentiles are fractions from 0 to 1 here, while updateSourceRangesIfAnalysed takes
    // them as 10 and 95. Row -1 takes the lowest minimum and the highest maximum of the channels:
    // -39.1 from channel 1 and -20.5 from channel 0. Pooling all 200 entries would put the 10
    // percent point near -38.1 instead.
    engine.computeSourceRange (minimum, maximum, LOUDNESS_TYPE_MOMENTARY, -1, 0.1f, 0.95f);
    EXPECT_NEAR (-39.1f, minimum, 0.011f);
    EXPECT_NEAR (-20.5f, maximum, 0.011f);

    auto& ranges = engine.getSourceRanges();
    // Writes -5 to both rows as a marker that no level added here can produce, so a refreshed row
    // is easy to tell from an untouched one.
    ranges.setMin (LOUDNESS_TYPE_MOMENTARY, -5.0f);

    engine.updateSourceRangesIfAnalysed (LOUDNESS_TYPE_MOMENTARY, 1, 10.0f, 95.0f);
    // Nothing has been analysed yet, so the call must leave the marker alone.
    EXPECT_EQ (-5.0f, ranges.getMin (LOUDNESS_TYPE_MOMENTARY, 1));

    // The qualified name calls the base class's own function directly, whatever Loudness itself
    // may declare under that name.
    engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    engine.updateSourceRangesIfAnalysed (LOUDNESS_TYPE_MOMENTARY, 1, 10.0f, 95.0f);
    EXPECT_NEAR (-39.1f, ranges.getMin (LOUDNESS_TYPE_MOMENTARY, 1), 0.011f);
    // Only the requested row 1 is refreshed; channel 0 still holds the marker.
    EXPECT_EQ (-5.0f, ranges.getMin (LOUDNESS_TYPE_MOMENTARY, 0));
    engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
}

// An optimisation job copies the range cache under the timeline mutex: a percentile reaction
// writes it only once it holds that mutex too, so that a ranking never takes half a change.
TEST_F (LoudnessRangePresetsTest, APercentileReactionWritesTheSourceRangesOnlyUnderTheTimelineMutex)
{
    addSource (0, LOUDNESS_TYPE_MOMENTARY, -30.0f, 100);
    addSource (1, LOUDNESS_TYPE_MOMENTARY, -40.0f, 100);
    auto& ranges = engine.getSourceRanges();
    ranges.setMin (LOUDNESS_TYPE_MOMENTARY, -5.0f);
    // The state must be set before the thread starts. Otherwise the reaction would write nothing,
    // and the marker would survive for the wrong reason.
    engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    std::atomic<bool> written { false };
    float whileHeld = 0.0f;
    {
        // Taken exclusively before the thread is created, so the reaction cannot get in first.
        std::unique_lock<std::shared_mutex> timeline (engine.getTimelineMutex());
        // The lambda captures by reference, so the thread must be joined before the locals it uses
        // go out of scope.
        std::thread reaction ([&]
                              {
                                  engine.updateSourceRangesIfAnalysed (LOUDNESS_TYPE_MOMENTARY, 1, 10.0f, 95.0f);
                                  written.store (true);
                              });
        // A reaction that does not wait for the mutex is done long before this.
        for (int i = 0; i < 200 && ! written.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Read while this thread still holds the mutex. The loop above ends as soon as the
        // reaction reports that it is done; one that waits as it should uses up all 200 rounds,
        // and the marker is then still there.
        whileHeld = ranges.getMin (LOUDNESS_TYPE_MOMENTARY, 1);
        // The mutex has to be released before the join: the reaction waits for it, and joining
        // first would block both threads for good.
        timeline.unlock();
        reaction.join();
    }

    EXPECT_EQ (-5.0f, whileHeld);
    // Once the mutex is free the waiting reaction completes, so its refresh is delayed and not
    // dropped.
    EXPECT_NEAR (-39.1f, ranges.getMin (LOUDNESS_TYPE_MOMENTARY, 1), 0.011f);
    engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
}
