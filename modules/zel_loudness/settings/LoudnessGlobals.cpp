#include "settings/LoudnessGlobals.h"

#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "settings/LoudnessPresetStore.h"

namespace
{
constexpr const char* observerName = "LoudnessGlobals";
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
} // namespace

struct LoudnessGlobals::PresetSwitches
{
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = true;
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

LoudnessGlobals::PresetSwitches& LoudnessGlobals::switches()
{
    static PresetSwitches instance;
    return instance;
}

bool isPresetRangeFloat (int index)
{
    return within (index, 29, 36) || index == 98 || index == 99 || within (index, 107, 110)
           || within (index, 148, 150) || index == 199 || index == 200;
}

std::mutex& LoudnessGlobals::getSettingsMutex()
{
    static std::mutex lock;
    return lock;
}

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
bool LoudnessGlobals::getLoadPresetRangesLocked() { return switches().loadPresetRanges; }

bool LoudnessGlobals::presetLoadsFloatParameter (int index, bool forced)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    const auto& s = switches();
    return (! s.loadPresetVisuals && isVisualFloat (index))
           || (! s.loadPresetRanges && ! forced && isPresetRangeFloat (index));
}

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

void LoudnessGlobals::loadSettings (const juce::PropertySet& properties)
{
    {
        const std::lock_guard<std::mutex> guard (getSettingsMutex());
        auto& s = switches();
        s.resetOnPresetLoad = properties.getBoolValue (resetOnPresetLoadKey, false);
        s.loadPresetVisuals = properties.getBoolValue (loadPresetVisualsKey, true);
        s.loadPresetRanges = properties.getBoolValue (loadPresetRangesKey, false);
    }

    LoudnessPresetStore::instance().loadFromSettings (properties);
}

void LoudnessGlobals::saveSettings (juce::PropertySet& properties) const
{
    {
        const std::lock_guard<std::mutex> guard (getSettingsMutex());
        const auto& s = switches();
        properties.setValue (resetOnPresetLoadKey, s.resetOnPresetLoad);
        properties.setValue (loadPresetVisualsKey, s.loadPresetVisuals);
        properties.setValue (loadPresetRangesKey, s.loadPresetRanges);
    }

    LoudnessPresetStore::instance().writeToSettings (properties);
}
