/*
 * Holds the preset-load switches and user settings shared by every LoudnessGlobals object, and
 * moves them between memory and the settings file. The values live in two function-local statics
 * guarded by one mutex, which the accessors take briefly, except the one whose name ends in
 * Locked. Loading parses the property set into local copies and swaps them in together; saving
 * copies them out before writing. The presetSkips functions turn the switches into an answer for
 * one parameter index. Default presets go to LoudnessPresetStore, while range presets work on the
 * engine.
 */
#include "engine/LoudnessGlobals.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

namespace
{
constexpr const char* observerName = "LoudnessGlobals";
// These strings are the names under which the values are stored, so renaming one makes existing
// settings files fall back to the default for it.
constexpr const char* resetOnPresetLoadKey = "resetOnPresetLoad";
constexpr const char* loadPresetVisualsKey = "loadPresetVisuals";
constexpr const char* loadPresetRangesKey = "loadPresetRanges";

bool within (int index, int first, int last) { return index >= first && index <= last; }

// The range ints of the preset-load settings; their visual classes are the engine's visual
// group, with the colours beginning at sourceR.
bool isPresetRangeInt (int index)
{
    return index == PLUGIN_PARAM_INT_DYNAMICS_TYPE || index == PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE;
}

// Works on switch values already copied by the caller, so it needs no lock. The forced flag
// overrides the range switch only: with both switches off, a forced load still brings in the
// dynamics type but leaves visual ints alone.
bool skipsInt (bool visuals, bool ranges, int index, bool forced)
{
    if (! visuals && isVisualInt (index))
        return true;
    return ! ranges && ! forced && isPresetRangeInt (index);
}

bool skipsFloat (bool visuals, bool ranges, int index, bool forced)
{
    if (! visuals && isVisualFloatOrSourceR (index))
        return true;
    return ! ranges && ! forced && isPresetRangeFloat (index);
}

//==================================================================================================
// User-settings keys other than the preset switches

constexpr const char* renderBppKey = "renderBPP";
constexpr const char* velocitySensitiveKnobsKey = "velocitySensitiveKnobs";
constexpr const char* scaleFactorAxisKey = "scaleFactorAxis";
constexpr const char* exportDirectoryKey = "exportDirectory";
constexpr const char* exportPatternKey = "exportPattern";
// The position in this array is the texture number, and textureExternalKeys must keep the same
// order: number 2 is the slider in both. The load and save loops index both arrays up to
// textureCount, so each needs that many entries.
constexpr const char* textureFilenameKeys[] = { "meterFilename", "panelFilename", "sliderFilename",
                                                "backgroundFilename" };
constexpr const char* textureExternalKeys[] = { "meterExternal", "panelExternal", "sliderExternal",
                                                "backgroundExternal" };

constexpr int defaultRenderBpp = 8;
constexpr const char* defaultScaleText = "100%";

// Has to pass before a texture number is cast to std::size_t, since a negative number would become
// a huge array index.
bool isTexture (int texture) { return texture >= 0 && texture < LoudnessGlobals::textureCount; }

// Reads the settings keys, collecting the keys whose stored text is no value of the key's type;
// those keep their defaults. Texts of the property set's own bool form ("0", "1") and of the
// JSON form ("true", "false") are bools, any integer text is an int.
class SettingsReader
{
public:
    explicit SettingsReader (const juce::PropertySet& propertiesToRead) : properties (propertiesToRead) {}

    // A missing key gives the fallback without counting as damage; only text that is present but
    // unreadable is reported. Any non-zero integer is true, so "2" reads as true, while "yes" is
    // recorded as damaged.
    bool readBool (const char* key, bool fallback)
    {
        if (! properties.containsKey (key))
            return fallback;

        const auto text = properties.getValue (key).trim();

        if (text.equalsIgnoreCase ("true"))
            return true;
        if (text.equalsIgnoreCase ("false"))
            return false;
        if (isInteger (text))
            return text.getLargeIntValue() != 0;

        return damaged (key, fallback);
    }

    int readRenderBpp()
    {
        if (! properties.containsKey (renderBppKey))
            return defaultRenderBpp;

        const auto text = properties.getValue (renderBppKey).trim();
        // The length limit keeps getIntValue within range, because isInteger accepts up to 18
        // digits, more than an int can hold. Text that fails either test becomes 0, which the
        // check below rejects: "24" and "abc" both end up as the default 8.
        const int bits = isInteger (text) && text.length() <= 3 ? text.getIntValue() : 0;

        if (bits == 8 || bits == 16 || bits == 32)
            return bits;

        return damaged (renderBppKey, defaultRenderBpp);
    }

    juce::String readScaleText()
    {
        if (! properties.containsKey (scaleFactorAxisKey))
            return defaultScaleText;

        const auto text = properties.getValue (scaleFactorAxisKey);
        auto number = text.trim();
        if (number.endsWithChar ('%'))
            number = number.dropLastCharacters (1).trimEnd();

        // Without a point both searches return -1 and agree; with one they find the same position.
        // "1.2.5" gives 1 and 3 and is refused.
        const bool onePoint = number.indexOfChar ('.') == number.lastIndexOfChar ('.');

        // The stored text is returned as it was written, percent sign and spaces included; the
        // stripped number serves only for this check. So "125 %" is tested as "125" but handed
        // back as "125 %".
        if (number.isNotEmpty() && number.containsOnly ("0123456789.") && onePoint)
            return text;

        return damaged (scaleFactorAxisKey, juce::String (defaultScaleText));
    }

    // Any text is accepted here, so these keys cannot be reported as damaged. A key stored with
    // empty text yields that empty text, not the fallback.
    juce::String readText (const char* key, const juce::String& fallback) const
    {
        return properties.getValue (key, fallback);
    }

    // Whether the user has chosen a preset-load switch before: neither is stored on a first start.
    bool holdsLoadSwitches() const
    {
        return properties.containsKey (loadPresetVisualsKey) || properties.containsKey (loadPresetRangesKey);
    }

    // Looks the raw text up again for the message, so the property set must still hold the values
    // that were read.
    void reportDamage() const
    {
        for (const auto& key : damagedKeys)
            juce::Logger::writeToLog ("Global settings: the stored \"" + key + "\" value \""
                                      + properties.getValue (key) + "\" is not usable; its default is used instead.");
    }

private:
    static bool isInteger (const juce::String& text)
    {
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
        // Eighteen digits stay below the largest 64-bit integer, about 9.2e18, so getLargeIntValue
        // cannot overflow. A sign on its own leaves no digits and is refused.
        return digits.isNotEmpty() && digits.length() <= 18 && digits.containsOnly ("0123456789");
    }

    // Records the key and passes the fallback through, so a read function can finish with a single
    // return whatever its value type.
    template <typename Value>
    Value damaged (const char* key, Value fallback)
    {
        damagedKeys.add (key);
        return fallback;
    }

    // Held by reference: the property set must outlive the reader.
    const juce::PropertySet& properties;
    juce::StringArray damagedKeys;
};

} // namespace

// Grouped so that one assignment under the mutex replaces all three. These initial values hold
// until settings are first read; after that a missing loadPresetRanges key means false, because
// loadSettings passes false as its default.
struct LoudnessGlobals::PresetSwitches
{
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = true;
};

// Their values before the settings file was first read.
struct LoudnessGlobals::UserValues
{
    int renderBpp = defaultRenderBpp;
    bool velocitySensitiveKnobs = false;
    juce::String scaleFactorAxis { defaultScaleText };
    // Both arrays are indexed by the texture number, in the order of textureFilenameKeys.
    std::array<juce::String, textureCount> textureFilenames;
    std::array<bool, textureCount> texturesExternal {};
    juce::String exportDirectory;
    juce::String exportPattern { LoudnessGlobals::defaultExportPattern };
};

LoudnessGlobals::LoudnessGlobals (Loudness* owner)
    : LoudnessInterfaceObserver (observerName)
{
    bind (owner, nullptr, observerName);
}

LoudnessGlobals::LoudnessGlobals (Loudness* owner, PluginGlobalsStore& settingsStore)
    : PluginGlobals (settingsStore),
      LoudnessInterfaceObserver (observerName)
{
    bind (owner, nullptr, observerName);
}

LoudnessGlobals::~LoudnessGlobals() = default;

// Returns a reference to the single shared copy without locking; hold getSettingsMutex() for as
// long as the reference is used.
LoudnessGlobals::PresetSwitches& LoudnessGlobals::switches()
{
    static PresetSwitches instance;
    return instance;
}

// Both ends of each span count: 36 is a range float, 37 is not. The numbers are float parameter
// indices, so they have to follow any renumbering of those parameters.
bool isPresetRangeFloat (int index)
{
    return within (index, 29, 36) || index == 98 || index == 99 || within (index, 107, 110)
           || within (index, 148, 150) || index == 199 || index == 200;
}

// A function-local static is initialised on first use, thread-safely, so the mutex is ready even
// if called during static initialisation. It is not recursive: code holding it must not call an
// accessor that locks it again.
std::mutex& LoudnessGlobals::getSettingsMutex()
{
    static std::mutex lock;
    return lock;
}

// Takes a pointer to member, so the three switch getters share one locked read; write() does the
// same for the setters.
bool LoudnessGlobals::read (bool PresetSwitches::*setting)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return switches().*setting;
}

void LoudnessGlobals::write (bool PresetSwitches::*setting, bool on)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    switches().*setting = on;
}

bool LoudnessGlobals::getResetOnPresetLoad() { return read (&PresetSwitches::resetOnPresetLoad); }
void LoudnessGlobals::setResetOnPresetLoad (bool on) { write (&PresetSwitches::resetOnPresetLoad, on); }
bool LoudnessGlobals::getLoadPresetVisuals() { return read (&PresetSwitches::loadPresetVisuals); }
void LoudnessGlobals::setLoadPresetVisuals (bool on) { write (&PresetSwitches::loadPresetVisuals, on); }
bool LoudnessGlobals::getLoadPresetRanges() { return read (&PresetSwitches::loadPresetRanges); }
void LoudnessGlobals::setLoadPresetRanges (bool on) { write (&PresetSwitches::loadPresetRanges, on); }
// For callers that already hold getSettingsMutex(). Calling getLoadPresetRanges() there would lock
// the same mutex twice on one thread.
bool LoudnessGlobals::getLoadPresetRangesLocked() { return switches().loadPresetRanges; }

// Returns true when a switch that is off holds the parameter back, not when the preset's value is
// taken. It tests isVisualFloat, whereas presetSkipsFloatParameter goes through
// isVisualFloatOrSourceR, so the two are not interchangeable.
bool LoudnessGlobals::presetLoadsFloatParameter (int index, bool forced)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    const auto& s = switches();
    return (! s.loadPresetVisuals && isVisualFloat (index))
           || (! s.loadPresetRanges && ! forced && isPresetRangeFloat (index));
}

// Copies both switches under one lock, so the pair cannot mix values from before and after a
// settings load. The index tests then run without the mutex.
void LoudnessGlobals::readLoadSwitches (bool& visuals, bool& ranges)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    visuals = switches().loadPresetVisuals;
    ranges = switches().loadPresetRanges;
}

bool LoudnessGlobals::presetSkipsIntParameter (int index, bool forced)
{
    bool visuals = true, ranges = true;
    readLoadSwitches (visuals, ranges);
    return skipsInt (visuals, ranges, index, forced);
}

bool LoudnessGlobals::presetSkipsFloatParameter (int index, bool forced)
{
    bool visuals = true, ranges = true;
    readLoadSwitches (visuals, ranges);
    return skipsFloat (visuals, ranges, index, forced);
}

// Dispatches on the kind, 0 for ints and 1 for floats; any other kind is not kept. The load counts
// as unforced, so a range parameter is kept whenever the range switch is off.
bool LoudnessGlobals::presetKeepsParameter (int kind, int index)
{
    constexpr int kindInt = 0;
    constexpr int kindFloat = 1;

    if (kind != kindInt && kind != kindFloat)
        return false;

    bool visuals = true, ranges = true;
    readLoadSwitches (visuals, ranges);
    return kind == kindInt ? skipsInt (visuals, ranges, index, false) : skipsFloat (visuals, ranges, index, false);
}

// Like switches(), hands out the shared copy unlocked, so the mutex must be held while the
// reference is in use.
LoudnessGlobals::UserValues& LoudnessGlobals::userValues()
{
    static UserValues instance;
    return instance;
}

int LoudnessGlobals::getRenderBPP()
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().renderBpp;
}

// Stores the number unchecked. Pass 8, 16 or 32: anything else would be saved, but the next load
// would replace it with 8.
void LoudnessGlobals::setRenderBPP (int bits)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().renderBpp = bits;
}

bool LoudnessGlobals::getVelocitySensitiveKnobs()
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().velocitySensitiveKnobs;
}

void LoudnessGlobals::setVelocitySensitiveKnobs (bool on)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().velocitySensitiveKnobs = on;
}

// Returns a copy made under the lock; a reference could be read while a setter on another thread
// replaces the string.
juce::String LoudnessGlobals::getScaleFactorAxis()
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().scaleFactorAxis;
}

void LoudnessGlobals::setScaleFactorAxis (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().scaleFactorAxis = text;
}

float LoudnessGlobals::getAxisScaleFactor()
{
    // The getter takes and releases the mutex itself, so the parsing runs unlocked. Locking here
    // as well would deadlock.
    return PluginUiScale::parseScaleFactor (getScaleFactorAxis());
}

juce::String LoudnessGlobals::getTextureFilename (int texture)
{
    // An unknown texture number gives an empty name, and the setter ignores it; neither takes the
    // mutex.
    if (! isTexture (texture))
        return {};

    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().textureFilenames[static_cast<std::size_t> (texture)];
}

void LoudnessGlobals::setTextureFilename (int texture, const juce::String& path)
{
    if (! isTexture (texture))
        return;

    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().textureFilenames[static_cast<std::size_t> (texture)] = path;
}

bool LoudnessGlobals::isTextureExternal (int texture)
{
    if (! isTexture (texture))
        return false;

    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().texturesExternal[static_cast<std::size_t> (texture)];
}

void LoudnessGlobals::setTextureExternal (int texture, bool external)
{
    if (! isTexture (texture))
        return;

    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().texturesExternal[static_cast<std::size_t> (texture)] = external;
}

juce::String LoudnessGlobals::getExportDirectory()
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().exportDirectory;
}

void LoudnessGlobals::setExportDirectory (const juce::String& path)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().exportDirectory = path;
}

juce::String LoudnessGlobals::getExportPattern()
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    return userValues().exportPattern;
}

void LoudnessGlobals::setExportPattern (const juce::String& pattern)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    userValues().exportPattern = pattern;
}

//==================================================================================================
// Settings file

void LoudnessGlobals::readSettingsValues (const juce::PropertySet& properties, bool defaultLoadPresetRanges,
                                          bool fromExistingFile)
{
    // Everything is read before the mutex is taken; the property set is guarded by the settings
    // file's own lock, which the caller holds.
    SettingsReader reader (properties);
    // Both conditions are needed: no settings file existed, and neither load switch is stored.
    // Only then does resetOnPresetLoad default to true; a stored value still wins over that
    // default.
    const bool firstStart = ! fromExistingFile && ! reader.holdsLoadSwitches();

    PresetSwitches switchesRead;
    UserValues valuesRead;

    valuesRead.renderBpp = reader.readRenderBpp();
    valuesRead.velocitySensitiveKnobs = reader.readBool (velocitySensitiveKnobsKey, false);
    switchesRead.resetOnPresetLoad = reader.readBool (resetOnPresetLoadKey, firstStart);
    switchesRead.loadPresetVisuals = reader.readBool (loadPresetVisualsKey, true);
    switchesRead.loadPresetRanges = reader.readBool (loadPresetRangesKey, defaultLoadPresetRanges);
    valuesRead.scaleFactorAxis = reader.readScaleText();

    for (int t = 0; t < textureCount; ++t)
        valuesRead.textureFilenames[static_cast<std::size_t> (t)] = reader.readText (textureFilenameKeys[t], {});

    for (int t = 0; t < textureCount; ++t)
        valuesRead.texturesExternal[static_cast<std::size_t> (t)] = reader.readBool (textureExternalKeys[t], false);

    // The music folder stands in only when the key is absent. A directory stored as empty text
    // stays empty.
    valuesRead.exportDirectory = properties.containsKey (exportDirectoryKey)
                                     ? reader.readText (exportDirectoryKey, {})
                                     : juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
    valuesRead.exportPattern = reader.readText (exportPatternKey, LoudnessGlobals::defaultExportPattern);

    {
        // Both structs change under one lock, so no accessor finds new switches beside old user
        // values.
        const std::lock_guard<std::mutex> guard (getSettingsMutex());
        switches() = switchesRead;
        userValues() = valuesRead;
    }

    // Runs after the mutex is released, so writing to the log does not hold up threads waiting for
    // a setting.
    reader.reportDamage();
}

void LoudnessGlobals::writeSettingsValues (juce::PropertySet& properties)
{
    PresetSwitches s;
    UserValues v;

    {
        // The values are copied first and written after the mutex is released. Loading takes this
        // mutex while the caller holds the settings file's lock; touching the property set with
        // the mutex held would risk taking the two locks in the opposite order.
        const std::lock_guard<std::mutex> guard (getSettingsMutex());
        s = switches();
        v = userValues();
    }

    // The values must be written in a form SettingsReader accepts, under the same keys, or the
    // next load reports them as damaged and uses defaults.
    properties.setValue (renderBppKey, v.renderBpp);
    properties.setValue (velocitySensitiveKnobsKey, v.velocitySensitiveKnobs);
    properties.setValue (resetOnPresetLoadKey, s.resetOnPresetLoad);
    properties.setValue (loadPresetVisualsKey, s.loadPresetVisuals);
    properties.setValue (loadPresetRangesKey, s.loadPresetRanges);
    properties.setValue (scaleFactorAxisKey, v.scaleFactorAxis);

    for (int t = 0; t < textureCount; ++t)
        properties.setValue (textureFilenameKeys[t], v.textureFilenames[static_cast<std::size_t> (t)]);

    for (int t = 0; t < textureCount; ++t)
        properties.setValue (textureExternalKeys[t], v.texturesExternal[static_cast<std::size_t> (t)]);

    properties.setValue (exportDirectoryKey, v.exportDirectory);
    properties.setValue (exportPatternKey, v.exportPattern);
}

void LoudnessGlobals::loadSettings (const juce::PropertySet& properties)
{
    // The false is the default for loadPresetRanges when its key is missing. Whether the file
    // exists feeds the first-start rule for resetOnPresetLoad.
    readSettingsValues (properties, false, settingsFileExists());
    LoudnessPresetStore::instance().loadFromSettings (properties);
    rangePresets.load (properties);
}

void LoudnessGlobals::saveSettings (juce::PropertySet& properties) const
{
    writeSettingsValues (properties);
    LoudnessPresetStore::instance().writeToSettings (properties);
}

//==================================================================================================
// Default preset

void LoudnessGlobals::setDefaultPreset (const juce::var& preset)
{
    LoudnessPresetStore::instance().setDefaultPreset (preset);
    // Comes after the store has the new preset, so that the synchronisation works from the new
    // state and not the previous one.
    synchroniseMode0();
}

void LoudnessGlobals::clearDefaultPreset()
{
    // An empty var takes the place of the preset, and the same synchronisation follows as when one
    // is set.
    LoudnessPresetStore::instance().setDefaultPreset ({});
    synchroniseMode0();
}

//==================================================================================================
// Range presets

void LoudnessGlobals::applyRangePreset (const juce::var& entry, int list)
{
    // Does nothing without an engine. The entry is passed in by the caller, so the loaded
    // rangePresets list is not consulted here, unlike in findMatchingRangePreset.
    if (engine != nullptr)
        LoudnessRangePresets::apply (*engine, entry, list, manualVisualRange);
}

int LoudnessGlobals::findMatchingRangePreset (int list)
{
    // Compares the engine's present state with the loaded range presets of the given list; without
    // an engine the result is 0.
    return engine != nullptr ? rangePresets.findMatching (*engine, list, manualVisualRange) : 0;
}
