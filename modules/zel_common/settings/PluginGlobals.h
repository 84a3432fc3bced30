#pragma once

// Base of every object that owns settings in the process-wide settings file. It knows one key of
// its own, the UI scale ("scaleFactor"); every other key belongs to the derived class, which
// reads and writes them in loadSettings and saveSettings.
//
// A synchronisation merges this object's changes into the file key by key under the store's
// inter-process lock, so a key that another process changed and this object did not is never
// overwritten, and keys of the file that no object here knows survive every write. Modes:
//   0  save; read only when the process has never read the file,
//   1  save, then read everything back,
//   2  like 1, and when the file is there but cannot be opened, read the store's last good copy.

#include "settings/PluginGlobalsStore.h"
#include "settings/PluginUiScale.h"

class PluginGlobals
{
public:
    // Bound to the process-wide store.
    PluginGlobals();
    // Bound to a store of the caller's, which must outlive this object (tests, tools).
    explicit PluginGlobals (PluginGlobalsStore& store);
    virtual ~PluginGlobals();

    PluginGlobals (const PluginGlobals&) = delete;
    PluginGlobals& operator= (const PluginGlobals&) = delete;

    // The store of the process: on "~/.config/ZEL Vantorin.global.settings", or in memory when the
    // command line holds "--unit-tests". Built on first use, destroyed at exit without writing.
    static PluginGlobalsStore& shared();
    static juce::PropertiesFile::Options getSettingsOptions();
    static juce::String getSettingsLockName();

    void synchroniseMode0();
    void synchroniseMode1();
    void synchroniseMode2();

    // Whether a value differs from the last synchronised one; false before the first read.
    bool hasUnsavedChanges() const;
    void saveIfChanged();
    void resetToDefaults();

    // This object's keys and values as they would be written, in writing order.
    juce::StringPairArray collectValues() const;

    PluginUiScale& getUiScale() noexcept { return uiScale; }

protected:
    virtual void loadSettings (const juce::PropertySet& properties) = 0;
    virtual void saveSettings (juce::PropertySet& properties) const = 0;
    virtual void resetSettings();

    // Whether the store's settings file exists (false in memory): loadSettings can tell a first
    // start from a file that lacks a key.
    bool settingsFileExists() const;

private:
    enum class SyncMode
    {
        save = 0,
        saveThenRead = 1,
        load = 2
    };

    void synchronise (SyncMode mode);
    bool mergeIntoFile();
    void loadAll (const juce::PropertySet& properties);
    void readScaleFactor (const juce::PropertySet& properties);
    void writeScaleFactor (juce::PropertySet& properties) const;

    PluginGlobalsStore* store;
    PluginUiScale uiScale;
};
