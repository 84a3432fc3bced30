#pragma once

// The product's process-wide user settings. For now it holds the three preset-loading switches
// that decide which parameters a preset load keeps; the settings file keys and the preset store
// join it when presets are built.

#include <mutex>

class LoudnessGlobals
{
public:
    static bool getResetOnPresetLoad();
    static void setResetOnPresetLoad (bool on);
    static bool getLoadPresetVisuals();
    static void setLoadPresetVisuals (bool on);
    static bool getLoadPresetRanges();
    static void setLoadPresetRanges (bool on);

    // Whether a preset load keeps the float's current value (despite the name): visual floats
    // are kept while visuals are not loaded, range floats while ranges are not loaded and the
    // preset does not force them.
    static bool presetLoadsFloatParameter (int index, bool forced);

private:
    struct PresetSwitches;

    static std::mutex& settingsLock();
    static PresetSwitches& switches();
    static bool read (bool PresetSwitches::*setting);
    static void write (bool PresetSwitches::*setting, bool on);
};

// The floats a preset that forces its ranges always brings along: source and target ranges and
// knee, source percentiles, distribution bounds, the target loudness family, secondary loudness.
bool isPresetRangeFloat (int index);
