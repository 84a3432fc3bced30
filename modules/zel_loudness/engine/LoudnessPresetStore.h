#pragma once

// The process-wide store of presets and themes: the compiled-in factory documents (presets,
// themes, shader texts, the parameter names of the first preset format) and the lists that
// result from merging them with what the user keeps in the global settings file. Factory entries
// always come first and cannot be replaced from the settings; user entries survive only when
// they are marked "user" and named unlike every factory entry.
//
// Every member is guarded by the store mutex, which is held only to copy a value in or out.
// Values are reference-counted JSON: a copy handed out shares its arrays and objects with the
// store, so the store never changes a value it has handed out. Every change builds a new list
// (copy on write), and callers treat what they got as read-only and hand changes back through
// setList or replaceEntry.
//
// The store mutex and the settings mutex of LoudnessGlobals are never held together; both may
// be taken while the settings file's own lock is held, never the other way round.

#include "engine/LoudnessPresets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

class LoudnessPresetStore
{
public:
    static LoudnessPresetStore& instance();

    LoudnessPresetStore (const LoudnessPresetStore&) = delete;
    LoudnessPresetStore& operator= (const LoudnessPresetStore&) = delete;

    //==============================================================================================
    // Settings file

    // Replaces all five values from the settings' "defaultPreset", "presets", "themes", "shaders"
    // and "paramsMigration" texts merged with the factory documents, then the migration lists.
    void loadFromSettings (const juce::PropertySet& settings);

    // Writes "defaultPreset", "presets", "themes" and "paramsMigration" as multi-line JSON texts
    // (a void value as the empty text); the shaders stay factory data and are never written.
    void writeToSettings (juce::PropertySet& settings) const;

    // The merged value of one settings key (see the class comment). A stored text that is not
    // JSON, or holds no usable list where the factory document has one, is reported to the log
    // and ignored in favour of the factory document.
    static juce::var mergeSettingsList (const juce::PropertySet& settings, const juce::String& key,
                                        const juce::String& factoryText);

    // Put the factory list back in place of the merged one.
    void resetPresetsToFactory();
    void resetThemesToFactory();

    //==============================================================================================
    // Lists and look-ups

    // A copy of the preset or theme list; void for any other type.
    juce::var getList (PresetType type) const;
    // Any other type does nothing.
    void setList (PresetType type, const juce::var& list);

    // Replaces, in the list of type, the entry that is original itself (not merely equal to
    // it) by replacement; nothing when the list no longer holds it.
    void replaceEntry (PresetType type, const juce::var& original, const juce::var& replacement);

    // The "shaders" object of the shader texts: the merged value once the settings were loaded,
    // the factory document's before.
    juce::var getShaders() const;

    // The first entry whose "name" is exactly name; void when there is none.
    juce::var findPreset (const juce::String& name) const;
    juce::var findTheme (const juce::String& name) const;

    // The preset list as the processor's programs. An index outside the list reads as an
    // unnamed program and renames nothing.
    int getNumPrograms() const;
    juce::String getProgramName (int index) const;
    void changeProgramName (int index, const juce::String& newName);

    //==============================================================================================
    // Default preset: the user's saved one (void when none) and the factory default's name.
    juce::var getDefaultPreset() const;
    void setDefaultPreset (const juce::var& preset);
    juce::String getFactoryDefaultPreset() const;

    //==============================================================================================
    // Parameter keys of preset data

    // The current index of a key of preset data written in format version (2: keys are parameter
    // identifiers; 1: keys may also be decimal positions in the first format's order), or -1.
    // kind 0 int, 1 float, 2 bool; -1 for any other kind.
    int parameterIndexByName (int version, const juce::String& key, int kind) const;
    int intParameterIndex (int version, const juce::String& key) const { return parameterIndexByName (version, key, 0); }
    int floatParameterIndex (int version, const juce::String& key) const { return parameterIndexByName (version, key, 1); }
    int boolParameterIndex (int version, const juce::String& key) const { return parameterIndexByName (version, key, 2); }

    // Replaces a decimal key by the name at that position of migrationList; false (key unchanged)
    // for a key that is not decimal or lies beyond the list.
    static bool translateLegacyKey (const juce::StringArray& migrationList, juce::String& key);

    // Whether the entry's "options" ask for the preset's ranges to be loaded whatever the user's
    // range setting says.
    static bool forceLoadPresetRanges (const juce::var& entry);

private:
    LoudnessPresetStore();

    void rebuildMigrationLists();
    juce::var& listHolder (PresetType type);
    const juce::var* listHolder (PresetType type) const;
    static const char* listKey (PresetType type) noexcept;
    const juce::StringArray* migrationList (int kind) const noexcept;
    void resetToFactory (PresetType type);
    juce::var findEntry (PresetType type, const juce::String& name) const;

    mutable std::mutex mutex;

    const juce::String presetsText, themesText, shadersText, paramsMigrationText;
    const juce::String factoryDefaultPreset;

    juce::var defaultPreset, presets, themes, shaders, paramsMigration;

    juce::StringArray migrationIntNames, migrationFloatNames, migrationBoolNames;
};
