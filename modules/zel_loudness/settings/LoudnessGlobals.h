#pragma once

// The product's user settings. The values are process-wide: static members read and written
// under one settings mutex, which is held for a single read, write or rule evaluation and never
// while another lock is taken inside it. Every engine is one LoudnessGlobals, bound to that
// engine, and reads them from the global settings file when it is built and writes them back,
// when they changed, when it goes (PluginGlobals synchronises the file key by key).
//
// The three preset-loading switches decide which parameters a preset load keeps. Per engine,
// the manual visual range marker records that the user set the visual range by hand; an engine
// reset clears it.

#include "engine/LoudnessInterfaceObserver.h"
#include "settings/PluginGlobals.h"

#include <mutex>

class LoudnessGlobals : public PluginGlobals,
                        public LoudnessInterfaceObserver
{
public:
    // Bound to the process's settings store.
    explicit LoudnessGlobals (Loudness* owner);
    // Bound to a store of the caller's, which must outlive this object.
    LoudnessGlobals (Loudness* owner, PluginGlobalsStore& settingsStore);
    ~LoudnessGlobals() override;

    //==============================================================================================
    // Process-wide settings, each read or written under the settings mutex.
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

    // Whether applying a preset leaves the parameter unchanged: visual parameters (history
    // length, delta field, colours, visualiser ranges and settings) while visuals are not loaded,
    // range parameters while ranges are not loaded and the preset does not force them (forced).
    // Both settings are read together, once per call.
    static bool presetSkipsIntParameter (int index, bool forced);
    static bool presetSkipsFloatParameter (int index, bool forced);

    // The same classes as a reset interceptor (kind 0 int, 1 float, 2 bool) for a preset that does
    // not force its ranges: true keeps the current value. Bools are never kept.
    static bool presetKeepsParameter (int kind, int index);

    // For callers that read a setting together with state of their own: while it is held, read
    // the settings with the Locked getters only.
    static std::mutex& getSettingsMutex();
    static bool getLoadPresetRangesLocked();

    //==============================================================================================
    bool isManualVisualRange() const noexcept { return manualVisualRange; }
    void setManualVisualRange (bool manual) noexcept { manualVisualRange = manual; }

protected:
    // The keys "resetOnPresetLoad" (default false), "loadPresetVisuals" (default true) and
    // "loadPresetRanges" (default false), read and written in this order; then the preset
    // store's user values (LoudnessPresetStore), under the store's own mutex.
    void loadSettings (const juce::PropertySet& properties) override;
    void saveSettings (juce::PropertySet& properties) const override;

private:
    struct PresetSwitches;

    static PresetSwitches& switches();
    static bool read (bool PresetSwitches::*setting);
    static void readLoadSwitches (bool& visuals, bool& ranges);
    static void write (bool PresetSwitches::*setting, bool on);

    bool manualVisualRange = false;
};

// The floats a preset that forces its ranges always brings along: source and target ranges and
// knee, source percentiles, distribution bounds, the target loudness family, secondary loudness.
bool isPresetRangeFloat (int index);
