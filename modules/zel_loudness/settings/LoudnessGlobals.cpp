#include "settings/LoudnessGlobals.h"

#include "params/LoudnessParameterFunctions.h"

struct LoudnessGlobals::PresetSwitches
{
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = true;
};

LoudnessGlobals::PresetSwitches& LoudnessGlobals::switches()
{
    static PresetSwitches instance;
    return instance;
}

namespace
{
bool within (int index, int first, int last) { return index >= first && index <= last; }
} // namespace

bool isPresetRangeFloat (int index)
{
    return within (index, 29, 36) || index == 98 || index == 99 || within (index, 107, 110)
           || within (index, 148, 150) || index == 199 || index == 200;
}

std::mutex& LoudnessGlobals::settingsLock()
{
    static std::mutex lock;
    return lock;
}

bool LoudnessGlobals::read (bool PresetSwitches::*setting)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    return switches().*setting;
}

void LoudnessGlobals::write (bool PresetSwitches::*setting, bool on)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    switches().*setting = on;
}

bool LoudnessGlobals::getResetOnPresetLoad() { return read (&PresetSwitches::resetOnPresetLoad); }
void LoudnessGlobals::setResetOnPresetLoad (bool on) { write (&PresetSwitches::resetOnPresetLoad, on); }
bool LoudnessGlobals::getLoadPresetVisuals() { return read (&PresetSwitches::loadPresetVisuals); }
void LoudnessGlobals::setLoadPresetVisuals (bool on) { write (&PresetSwitches::loadPresetVisuals, on); }
bool LoudnessGlobals::getLoadPresetRanges() { return read (&PresetSwitches::loadPresetRanges); }
void LoudnessGlobals::setLoadPresetRanges (bool on) { write (&PresetSwitches::loadPresetRanges, on); }

bool LoudnessGlobals::presetLoadsFloatParameter (int index, bool forced)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    const auto& s = switches();
    return (! s.loadPresetVisuals && isVisualFloat (index))
           || (! s.loadPresetRanges && ! forced && isPresetRangeFloat (index));
}
