#include "settings/LoudnessGlobals.h"

#include "params/LoudnessParameterFunctions.h"

namespace
{
constexpr const char* observerName = "LoudnessGlobals";
constexpr const char* resetOnPresetLoadKey = "resetOnPresetLoad";
constexpr const char* loadPresetVisualsKey = "loadPresetVisuals";
constexpr const char* loadPresetRangesKey = "loadPresetRanges";

bool within (int index, int first, int last) { return index >= first && index <= last; }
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

void LoudnessGlobals::loadSettings (const juce::PropertySet& properties)
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    auto& s = switches();
    s.resetOnPresetLoad = properties.getBoolValue (resetOnPresetLoadKey, false);
    s.loadPresetVisuals = properties.getBoolValue (loadPresetVisualsKey, true);
    s.loadPresetRanges = properties.getBoolValue (loadPresetRangesKey, false);
}

void LoudnessGlobals::saveSettings (juce::PropertySet& properties) const
{
    const std::lock_guard<std::mutex> guard (getSettingsMutex());
    const auto& s = switches();
    properties.setValue (resetOnPresetLoadKey, s.resetOnPresetLoad);
    properties.setValue (loadPresetVisualsKey, s.loadPresetVisuals);
    properties.setValue (loadPresetRangesKey, s.loadPresetRanges);
}
