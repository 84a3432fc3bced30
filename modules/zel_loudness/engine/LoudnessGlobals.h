#pragma once

// The product's user settings. The values are process-wide: static members read and written
// under one settings mutex, which is held for a single read, write or rule evaluation and never
// while another lock is taken inside it. Every engine is one LoudnessGlobals, bound to that
// engine, and reads them from the global settings file when it is built and writes them back,
// when they changed, when it goes (PluginGlobals synchronises the file key by key).
//
// The three preset-loading switches decide which parameters a preset load keeps; the other
// settings serve the settings pages, the visualisation and the export. The same reader and writer
// carry the preset store's user values. Per engine, the manual visual range marker records that
// the user set the visual range by hand (an engine reset clears it), and the five range-preset
// lists are read anew at every settings load.

#include "engine/LoudnessInterfaceObserver.h"
#include "engine/LoudnessRangePresets.h"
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

    //==============================================================================================
    // The other user settings of the settings file, process-wide like the preset switches and
    // each read or written under the settings mutex.

    // Bits per colour channel of the visualisation's render textures: 8, 16 or 32.
    static int getRenderBPP();
    static void setRenderBPP (int bits);
    static bool getVelocitySensitiveKnobs();
    static void setVelocitySensitiveKnobs (bool on);

    // Scale of the visualisation's axis labels as a UI-scale text ("100%"), and as a factor (1.0
    // for a text outside 70 to 150 %).
    static juce::String getScaleFactorAxis();
    static void setScaleFactorAxis (const juce::String& text);
    static float getAxisScaleFactor();

    // The user image files that may replace the built-in textures, and whether they do.
    enum Texture
    {
        textureMeter = 0,
        texturePanel,
        textureSlider,
        textureBackground,
        textureCount
    };

    // Any other texture reads as empty and false and is not written.
    static juce::String getTextureFilename (int texture);
    static void setTextureFilename (int texture, const juce::String& path);
    static bool isTextureExternal (int texture);
    static void setTextureExternal (int texture, bool external);

    // Folder and file-name pattern of exported audio files.
    static constexpr const char* defaultExportPattern = "%filename%-optimized";
    static juce::String getExportDirectory();
    static void setExportDirectory (const juce::String& path);
    static juce::String getExportPattern();
    static void setExportPattern (const juce::String& pattern);

    // Every user-settings key, in the file's order: "renderBPP", "velocitySensitiveKnobs",
    // "resetOnPresetLoad", "loadPresetVisuals", "loadPresetRanges", "scaleFactorAxis", the four
    // texture "...Filename" and four "...External" keys, "exportDirectory", "exportPattern". A
    // missing key takes its default; resetOnPresetLoad defaults to true only on a first start (the
    // values not from an existing settings file, neither load switch stored). A stored value that
    // cannot be one of its key's is reported to the log and the key takes its default; the other
    // keys are read as usual.
    static void readSettingsValues (const juce::PropertySet& properties, bool defaultLoadPresetRanges,
                                    bool fromExistingFile = false);
    static void writeSettingsValues (juce::PropertySet& properties);

    //==============================================================================================
    // The user's default preset: stored in the preset store (a copy), then written to the
    // settings file; clearing leaves the factory default.
    void setDefaultPreset (const juce::var& preset);
    void clearDefaultPreset();

    //==============================================================================================
    // Range presets of this engine (LoudnessRangePresets lists 0 to 4): read from the settings
    // keys "source", "target", "visual" and "spl" at every settings load, never written.

    // Copy of entry index of the list, void outside it; the list's size.
    juce::var getRangePreset (int list, int index) const { return rangePresets.getEntry (list, index); }
    int getNumRangePresets (int list) const { return rangePresets.size (list); }

    // Writes the entry into the bound engine's parameters; nothing without an engine.
    void applyRangePreset (const juce::var& entry, int list);
    // Position (1-based) of the first entry the bound engine matches, 0 for none (and without an
    // engine); remembered as the list's last match.
    int findMatchingRangePreset (int list);
    int getLastRangePresetMatch (int list) const noexcept { return rangePresets.getLastMatch (list); }

protected:
    // readSettingsValues (with loadPresetRanges defaulting to false), the preset store's user
    // values (LoudnessPresetStore, under the store's own mutex), then the range presets.
    void loadSettings (const juce::PropertySet& properties) override;
    // writeSettingsValues, then the preset store's user values.
    void saveSettings (juce::PropertySet& properties) const override;

private:
    struct PresetSwitches;

    static PresetSwitches& switches();
    static bool read (bool PresetSwitches::*setting);
    static void readLoadSwitches (bool& visuals, bool& ranges);
    static void write (bool PresetSwitches::*setting, bool on);

    struct UserValues;
    static UserValues& userValues();

    bool manualVisualRange = false;
    LoudnessRangePresets rangePresets;
};

// The floats a preset that forces its ranges always brings along: source and target ranges and
// knee, source percentiles, distribution bounds, the target loudness family, secondary loudness.
bool isPresetRangeFloat (int index);
