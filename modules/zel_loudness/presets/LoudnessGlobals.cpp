#include "presets/LoudnessGlobals.h"

#include "params/LoudnessParameterFunctions.h"

namespace
{
struct PresetSwitches
{
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = true;
};

PresetSwitches& switches()
{
    static PresetSwitches instance;
    return instance;
}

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

bool LoudnessGlobals::getResetOnPresetLoad()
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    return switches().resetOnPresetLoad;
}

void LoudnessGlobals::setResetOnPresetLoad (bool on)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    switches().resetOnPresetLoad = on;
}

bool LoudnessGlobals::getLoadPresetVisuals()
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    return switches().loadPresetVisuals;
}

void LoudnessGlobals::setLoadPresetVisuals (bool on)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    switches().loadPresetVisuals = on;
}

bool LoudnessGlobals::getLoadPresetRanges()
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    return switches().loadPresetRanges;
}

void LoudnessGlobals::setLoadPresetRanges (bool on)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    switches().loadPresetRanges = on;
}

bool LoudnessGlobals::presetLoadsFloatParameter (int index, bool forced)
{
    const std::lock_guard<std::mutex> guard (settingsLock());
    const auto& s = switches();
    return (! s.loadPresetVisuals && isVisualFloat (index))
           || (! s.loadPresetRanges && ! forced && isPresetRangeFloat (index));
}
