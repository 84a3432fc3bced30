/*
 * Checks how the process-wide user settings are read from a settings store, written back and given
 * defaults. The tests follow one pattern: put known values in the static settings, let a
 * LoudnessGlobals object read a store through synchroniseMode2(), then compare the static getters
 * with what was expected. Starting from values that differ from the expected ones shows that the
 * read really set them. The last test covers the default preset, which lives in
 * LoudnessPresetStore and is mirrored in the settings under its own key.
 */
#include "engine/LoudnessGlobals.h"

#include "ScopedTempFolder.h"
#include "engine/LoudnessPresetStore.h"

#include <gtest/gtest.h>

namespace
{
// Collects what is written to the log while it is installed.
class CapturingLogger : public juce::Logger
{
public:
    // JUCE keeps only a plain pointer to the current logger and does not own it, so the destructor
    // must clear it before this object goes away.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

// Every user setting at once, to set and compare them together.
struct UserSettings
{
    // The member order matters: current(), changed and firstStartDefaults() fill the struct by
    // position, so a new member must be added in the same place in all three, and in makeCurrent()
    // and operator== as well.
    int renderBpp;
    bool velocity;
    bool reset;
    bool visuals;
    bool ranges;
    juce::String axis;
    juce::String files[4];
    bool external[4];
    juce::String exportDirectory;
    juce::String exportPattern;

    static UserSettings current()
    {
        // The two empty braces stand for files and external, which the loop below fills per
        // texture.
        UserSettings s { LoudnessGlobals::getRenderBPP(),
                         LoudnessGlobals::getVelocitySensitiveKnobs(),
                         LoudnessGlobals::getResetOnPresetLoad(),
                         LoudnessGlobals::getLoadPresetVisuals(),
                         LoudnessGlobals::getLoadPresetRanges(),
                         LoudnessGlobals::getScaleFactorAxis(),
                         {},
                         {},
                         LoudnessGlobals::getExportDirectory(),
                         LoudnessGlobals::getExportPattern() };

        for (int t = 0; t < 4; ++t)
        {
            s.files[t] = LoudnessGlobals::getTextureFilename (t);
            s.external[t] = LoudnessGlobals::isTextureExternal (t);
        }
        return s;
    }

    // Changes only the static values. Nothing reaches a store until a LoudnessGlobals object
    // writes it.
    void makeCurrent() const
    {
        LoudnessGlobals::setRenderBPP (renderBpp);
        LoudnessGlobals::setVelocitySensitiveKnobs (velocity);
        LoudnessGlobals::setResetOnPresetLoad (reset);
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        LoudnessGlobals::setLoadPresetRanges (ranges);
        LoudnessGlobals::setScaleFactorAxis (axis);
        for (int t = 0; t < 4; ++t)
        {
            LoudnessGlobals::setTextureFilename (t, files[t]);
            LoudnessGlobals::setTextureExternal (t, external[t]);
        }
        LoudnessGlobals::setExportDirectory (exportDirectory);
        LoudnessGlobals::setExportPattern (exportPattern);
    }

    bool operator== (const UserSettings& o) const
    {
        // Built-in arrays cannot be compared by value with ==, so the textures are compared one by
        // one.
        for (int t = 0; t < 4; ++t)
            if (files[t] != o.files[t] || external[t] != o.external[t])
                return false;

        return renderBpp == o.renderBpp && velocity == o.velocity && reset == o.reset && visuals == o.visuals
               && ranges == o.ranges && axis == o.axis && exportDirectory == o.exportDirectory
               && exportPattern == o.exportPattern;
    }
};

// Unlike every default.
const UserSettings changed { 16,   true, false, false, true, "120%", { "/m.png", "/p.png", "/s.png", "/b.png" },
                             { true, false, true, true }, "/exports", "%filename%-loud" };

// The empty braces give four empty filenames and four false flags. The export directory depends on
// the machine, so it is looked up rather than written out.
UserSettings firstStartDefaults()
{
    return { 8,
             false,
             true,
             true,
             false,
             "100%",
             {},
             {},
             juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName(),
             "%filename%-optimized" };
}

// The user settings are process-wide: each test starts from and leaves them as it found them,
// and the preset store with its factory lists.
class LoudnessGlobalsUserSettings : public testing::Test
{
protected:
    // The current values are kept in memory as key and value pairs, in the same form that TearDown
    // reads back, so no settings file is involved.
    void SetUp() override { LoudnessGlobals::writeSettingsValues (saved); }

    void TearDown() override
    {
        LoudnessGlobals::readSettingsValues (saved, false);
        // The settings keys written by SetUp do not include the default preset, so the preset
        // store needs its own reset. Otherwise a preset set by one test would still be there in
        // the next.
        const juce::PropertySet none;
        LoudnessPresetStore::instance().loadFromSettings (none);
    }

    // A first read from a settings object on a fresh store holding the given keys.
    static void readFresh (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // An empty juce::File means no file behind the store, so the reader sees just the keys
        // given here.
        PluginGlobalsStore fresh (juce::File(), "LoudnessGlobalsUserSettingsTest");
        for (const auto& [key, value] : values)
            fresh.properties.setValue (key, value);
        LoudnessGlobals reader (nullptr, fresh);
        // The reader and its store end with this function, but the values read stay in the static
        // settings, where the tests look at them.
        reader.synchroniseMode2();
    }

    juce::PropertySet saved;
};
} // namespace

TEST_F (LoudnessGlobalsUserSettings, AFirstStartReadsTheDefaultsAndResetsBeforePresetLoads)
{
    // Since changed differs from each default, a setting that the read left alone would make the
    // comparison fail.
    changed.makeCurrent();
    readFresh ({});
    EXPECT_TRUE (UserSettings::current() == firstStartDefaults());

    // Every key is written, in the file's order.
    juce::PropertySet written;
    LoudnessGlobals::writeSettingsValues (written);
    const auto keys = written.getAllProperties().getAllKeys();
    const juce::StringArray expected { "renderBPP",          "velocitySensitiveKnobs", "resetOnPresetLoad",
                                       "loadPresetVisuals",  "loadPresetRanges",       "scaleFactorAxis",
                                       "meterFilename",      "panelFilename",          "sliderFilename",
                                       "backgroundFilename", "meterExternal",          "panelExternal",
                                       "sliderExternal",     "backgroundExternal",     "exportDirectory",
                                       "exportPattern" };
    // StringArray equality takes order into account, so a moved key fails here as well as a
    // missing one.
    EXPECT_EQ (expected, keys);
    EXPECT_EQ (juce::String ("8"), written.getValue ("renderBPP"));
    EXPECT_EQ (juce::String ("1"), written.getValue ("resetOnPresetLoad"));
}

TEST_F (LoudnessGlobalsUserSettings, ResetOnPresetLoadDefaultsToTrueOnlyOnAFirstStart)
{
    ScopedTempFolder folder ("LoudnessGlobalsUserSettings");
    const auto existing = folder.file ("existing.settings");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay turns off the timed save, so the values reach the disk through the
        // explicit save().
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile file (existing, options);
        // An unrelated key, so the file exists but says nothing about the reset switch.
        file.setValue ("scaleFactor", "100%");
        ASSERT_TRUE (file.save());
    }

    struct Case
    {
        const char* name;
        juce::File file;
        const char* storedKey;
        const char* storedValue;
        bool expected;
    };

    // The order matters: "file without the key" must come before "file with the key on", because
    // the latter adds resetOnPresetLoad to the same existing file. A first start needs both no
    // file and none of the three switch keys. It is the presence of a key that counts, not its
    // value: loadPresetRanges stored as "0" still makes the result false. A path to a file that
    // does not exist counts as no file.
    const Case cases[] = {
        { "no file, no keys", {}, nullptr, nullptr, true },
        { "no file, visuals chosen", {}, "loadPresetVisuals", "1", false },
        { "no file, ranges chosen", {}, "loadPresetRanges", "0", false },
        { "no file, stored off", {}, "resetOnPresetLoad", "0", false },
        { "file without the key", existing, nullptr, nullptr, false },
        { "file with the key on", existing, "resetOnPresetLoad", "1", true },
        { "missing file", folder.file ("missing.settings"), nullptr, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts from the opposite value, so a read that did nothing would fail.
        LoudnessGlobals::setResetOnPresetLoad (! c.expected);

        PluginGlobalsStore store (c.file, "LoudnessGlobalsUserSettingsTest");
        if (c.storedKey != nullptr)
        {
            // Stored in the file itself when there is one, so that the read finds it there.
            if (c.file.existsAsFile())
            {
                juce::PropertiesFile::Options options;
                options.storageFormat = juce::PropertiesFile::storeAsXML;
                options.millisecondsBeforeSaving = -1;
                juce::PropertiesFile file (c.file, options);
                file.setValue (c.storedKey, c.storedValue);
                ASSERT_TRUE (file.save());
            }
            else
            {
                store.properties.setValue (c.storedKey, c.storedValue);
            }
        }

        LoudnessGlobals reader (nullptr, store);
        reader.synchroniseMode2();
        EXPECT_EQ (c.expected, LoudnessGlobals::getResetOnPresetLoad());
    }

    // Reading must not create the file.
    EXPECT_FALSE (folder.file ("missing.settings").exists());
}

TEST_F (LoudnessGlobalsUserSettings, EveryKeyRoundTripsThroughTheSettingsFile)
{
    ScopedTempFolder folder ("LoudnessGlobalsUserSettings");
    const auto file = folder.file ("global.settings");

    {
        PluginGlobalsStore store (file, "LoudnessGlobalsUserSettingsTest");
        LoudnessGlobals writer (nullptr, store);
        // Read first, then change: a read replaces the static values, so it would undo changed if
        // it came after.
        writer.synchroniseMode2();
        changed.makeCurrent();
        writer.synchroniseMode0();
    }

    ASSERT_TRUE (file.existsAsFile());
    // Back to the defaults, so that the values compared below can only have come from the file.
    firstStartDefaults().makeCurrent();

    // A new store holds nothing from the writer's memory.
    PluginGlobalsStore store (file, "LoudnessGlobalsUserSettingsTest");
    LoudnessGlobals reader (nullptr, store);
    reader.synchroniseMode2();

    EXPECT_TRUE (UserSettings::current() == changed);
    EXPECT_EQ (juce::String ("16"), store.properties.getValue ("renderBPP"));
    EXPECT_EQ (juce::String ("0"), store.properties.getValue ("loadPresetVisuals"));
    EXPECT_EQ (juce::String ("/exports"), store.properties.getValue ("exportDirectory"));
    EXPECT_FALSE (reader.hasUnsavedChanges());
    // "120%" becomes the factor 1.2, compared with a tolerance because it is a float.
    EXPECT_NEAR (1.2f, LoudnessGlobals::getAxisScaleFactor(), 0.0001f);
}

TEST_F (LoudnessGlobalsUserSettings, ADamagedValueIsReportedAndOnlyItsKeyFallsBackToItsDefault)
{
    struct Case
    {
        const char* key;
        const char* value;
    };

    const Case damaged[] = {
        { "renderBPP", "lots" },
        { "velocitySensitiveKnobs", "maybe" },
        { "loadPresetRanges", "yes please" },
        { "scaleFactorAxis", "big" },
        { "sliderExternal", "" },
    };

    // Must be installed before the read, which is when the damaged values are reported.
    CapturingLogger log;
    changed.makeCurrent();
    readFresh ({ { "renderBPP", "lots" },
                 { "velocitySensitiveKnobs", "maybe" },
                 { "resetOnPresetLoad", "1" },
                 { "loadPresetVisuals", "false" },
                 { "loadPresetRanges", "yes please" },
                 { "scaleFactorAxis", "big" },
                 { "meterExternal", "true" },
                 { "sliderExternal", "" },
                 { "exportPattern", "%filename%-mine" } });

    // The default 8, not the 16 that changed had set: a damaged value does not leave the earlier
    // one in place.
    EXPECT_EQ (8, LoudnessGlobals::getRenderBPP());
    EXPECT_FALSE (LoudnessGlobals::getVelocitySensitiveKnobs());
    EXPECT_FALSE (LoudnessGlobals::getLoadPresetRanges());
    EXPECT_EQ (juce::String ("100%"), LoudnessGlobals::getScaleFactorAxis());
    EXPECT_FALSE (LoudnessGlobals::isTextureExternal (LoudnessGlobals::textureSlider));

    // The keys beside them are read as stored.
    EXPECT_TRUE (LoudnessGlobals::getResetOnPresetLoad());
    // Booleans stored as words are accepted beside "0" and "1".
    EXPECT_FALSE (LoudnessGlobals::getLoadPresetVisuals());
    EXPECT_TRUE (LoudnessGlobals::isTextureExternal (LoudnessGlobals::textureMeter));
    EXPECT_EQ (juce::String ("%filename%-mine"), LoudnessGlobals::getExportPattern());

    // Exactly one message per damaged key. Keys that are simply absent, such as panelFilename, are
    // not reported.
    ASSERT_EQ (5, log.messages.size()) << log.messages.joinIntoString ("\n");
    for (const auto& c : damaged)
        EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("\"" + juce::String (c.key) + "\"")) << c.key;
}

TEST_F (LoudnessGlobalsUserSettings, StoredValuesOfTheirTypesAreAccepted)
{
    struct Case
    {
        const char* key;
        const char* value;
        // A plain function pointer is enough because the lambdas capture nothing and read the
        // static getters.
        bool (*check)();
    };

    // Spaces around a number and the case of a boolean word do not matter, and "2" counts as true.
    // A number that is not a supported depth, such as "12", gives 8. The axis text is kept as
    // stored, space included, while "300%" yields a factor of 1.
    const Case cases[] = {
        { "renderBPP", "32", [] { return LoudnessGlobals::getRenderBPP() == 32; } },
        { "renderBPP", " 16 ", [] { return LoudnessGlobals::getRenderBPP() == 16; } },
        { "renderBPP", "12", [] { return LoudnessGlobals::getRenderBPP() == 8; } },
        { "velocitySensitiveKnobs", "TRUE", [] { return LoudnessGlobals::getVelocitySensitiveKnobs(); } },
        { "velocitySensitiveKnobs", "2", [] { return LoudnessGlobals::getVelocitySensitiveKnobs(); } },
        { "scaleFactorAxis", "85 %", [] { return LoudnessGlobals::getScaleFactorAxis() == "85 %"; } },
        { "scaleFactorAxis", "300%", [] { return LoudnessGlobals::getAxisScaleFactor() == 1.0f; } },
        { "exportDirectory", "", [] { return LoudnessGlobals::getExportDirectory().isEmpty(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.key << " = '" << c.value << "'");
        // Set again for each case, so that no case sees what the one before it read.
        changed.makeCurrent();
        readFresh ({ { c.key, c.value } });
        EXPECT_TRUE (c.check());
    }
}

TEST_F (LoudnessGlobalsUserSettings, TheDefaultPresetIsWrittenToTheSettingsWhenSetAndWhenCleared)
{
    PluginGlobalsStore store (juce::File(), "LoudnessGlobalsUserSettingsTest");
    LoudnessGlobals globals (nullptr, store);
    globals.synchroniseMode2();

    const auto preset = juce::JSON::parse (R"({ "name": "Mine", "parametersFloat": { "dryWet": 40 } })");
    globals.setDefaultPreset (preset);

    EXPECT_EQ (juce::String ("Mine"), LoudnessPresetStore::instance().getDefaultPreset()["name"].toString());
    EXPECT_TRUE (store.properties.getValue ("defaultPreset").contains ("\"Mine\""));
    // Setting the preset has already put it in the store, so nothing is left to save.
    EXPECT_FALSE (globals.hasUnsavedChanges());

    // The store keeps a copy of its own.
    preset.getDynamicObject()->setProperty ("name", "Changed");
    // A juce::var shares its object by reference when copied, so without a deep copy the new name
    // would show up here.
    EXPECT_EQ (juce::String ("Mine"), LoudnessPresetStore::instance().getDefaultPreset()["name"].toString());

    globals.clearDefaultPreset();
    EXPECT_TRUE (LoudnessPresetStore::instance().getDefaultPreset().isVoid());
    // getValue also returns an empty string for a missing key, so this holds whether the key is
    // removed or emptied.
    EXPECT_TRUE (store.properties.getValue ("defaultPreset").isEmpty());
}
