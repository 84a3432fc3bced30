#include "settings/PluginGlobals.h"

#include "util/PluginCommandLine.h"

namespace
{
constexpr const char* productName = "ZEL Vantorin";
constexpr const char* scaleFactorKey = "scaleFactor";
constexpr const char* defaultScaleText = "100%";
constexpr int processLockTimeoutMs = 2000;

// Leaves the inter-process lock on every way out of a synchronisation, also when a derived
// class's read or write throws.
class ProcessLockHolder
{
public:
    explicit ProcessLockHolder (PluginGlobalsStore& storeToLock)
        : store (storeToLock),
          entered (! store.inMemory && store.processLock.enter (processLockTimeoutMs))
    {
    }

    ~ProcessLockHolder()
    {
        if (entered)
            store.processLock.exit();
    }

    ProcessLockHolder (const ProcessLockHolder&) = delete;
    ProcessLockHolder& operator= (const ProcessLockHolder&) = delete;

    // An in-memory store has no other process to keep out.
    bool isHeld() const noexcept { return entered || store.inMemory; }

private:
    PluginGlobalsStore& store;
    const bool entered;
};
} // namespace

PluginGlobals::PluginGlobals()
    : PluginGlobals (shared())
{
}

PluginGlobals::PluginGlobals (PluginGlobalsStore& storeToUse)
    : store (&storeToUse)
{
}

PluginGlobals::~PluginGlobals() = default;

PluginGlobalsStore& PluginGlobals::shared()
{
    static PluginGlobalsStore processStore (PluginCommandLine::hasOption ("--unit-tests")
                                                ? juce::File()
                                                : getSettingsOptions().getDefaultFile(),
                                            getSettingsLockName());
    return processStore;
}

juce::PropertiesFile::Options PluginGlobals::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName;
    options.filenameSuffix = "global.settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::String PluginGlobals::getSettingsLockName()
{
    return "ZEL-settings-" + juce::File::createLegalFileName (juce::String (productName)).toLowerCase().replace (" ", "-");
}

void PluginGlobals::synchroniseMode0()
{
    synchronise (SyncMode::save);
}

void PluginGlobals::synchroniseMode1()
{
    synchronise (SyncMode::saveThenRead);
}

void PluginGlobals::synchroniseMode2()
{
    synchronise (SyncMode::load);
}

void PluginGlobals::synchronise (SyncMode mode)
{
    auto& s = *store;
    const std::lock_guard<std::recursive_mutex> guard (s.lock);

    const ProcessLockHolder processLock (s);

    // Without the lock a later write could overwrite another process's; only the very first
    // read goes ahead, because the object needs its values.
    if (! processLock.isHeld() && s.loaded)
        return;

    const auto reload = s.reloadFile();

    if (reload == PluginGlobalsStore::fileUnreadable)
    {
        if (mode == SyncMode::load)
            loadAll (s.properties);
    }
    else
    {
        const bool merged = processLock.isHeld() && s.loaded ? mergeIntoFile() : true;

        if (merged && (mode != SyncMode::save || ! s.loaded))
        {
            loadAll (s.properties);
            s.snapshot.clear();
            s.snapshot.addArray (collectValues());
            s.loaded = true;
        }
    }
}

// Writes the keys this object changed since the last synchronisation, and the keys the file
// lacks, into the freshly read properties and saves them. Returns false when the save failed, so
// that the changes stay pending.
bool PluginGlobals::mergeIntoFile()
{
    auto& s = *store;
    const auto lastGood = s.properties.getAllProperties();
    const auto mine = collectValues();
    juce::StringPairArray recorded (true);
    bool wrote = false;

    for (int i = 0; i < mine.size(); ++i)
    {
        const auto& key = mine.getAllKeys()[i];
        const auto& value = mine.getAllValues()[i];
        const bool unchanged = s.snapshot.containsKey (key) && s.snapshot[key] == value;
        const bool inFile = s.properties.containsKey (key);

        if (! inFile || (! unchanged && s.properties.getValue (key) != value))
        {
            s.properties.setValue (key, value);
            wrote = true;
            recorded.set (key, value);
        }
        else if (! unchanged)
        {
            recorded.set (key, value);
        }
    }

    if (wrote && ! s.inMemory && ! s.saveFile())
    {
        // When the file cannot be re-read, the next synchronisation works on these properties;
        // left holding the unsaved values they would make the change look saved.
        const juce::ScopedLock propertiesLock (s.properties.getLock());
        s.properties.getAllProperties() = lastGood;
        return false;
    }

    s.snapshot.addArray (recorded);
    return true;
}

bool PluginGlobals::hasUnsavedChanges() const
{
    auto& s = *store;
    const std::lock_guard<std::recursive_mutex> guard (s.lock);

    if (! s.loaded)
        return false;

    const auto mine = collectValues();

    for (int i = 0; i < mine.size(); ++i)
    {
        const auto& key = mine.getAllKeys()[i];

        if (! s.snapshot.containsKey (key) || s.snapshot[key] != mine.getAllValues()[i])
            return true;
    }

    return false;
}

void PluginGlobals::saveIfChanged()
{
    const std::lock_guard<std::recursive_mutex> guard (store->lock);

    if (hasUnsavedChanges())
        synchroniseMode0();
}

void PluginGlobals::resetToDefaults()
{
    uiScale.reset();
    resetSettings();
    synchroniseMode0();
}

void PluginGlobals::resetSettings()
{
}

juce::StringPairArray PluginGlobals::collectValues() const
{
    juce::PropertySet values;
    writeScaleFactor (values);
    saveSettings (values);
    return values.getAllProperties();
}

bool PluginGlobals::settingsFileExists() const
{
    return ! store->inMemory && store->file.existsAsFile();
}

void PluginGlobals::loadAll (const juce::PropertySet& properties)
{
    readScaleFactor (properties);
    loadSettings (properties);
}

void PluginGlobals::readScaleFactor (const juce::PropertySet& properties)
{
    uiScale.setScaleText (properties.getValue (scaleFactorKey, defaultScaleText));
}

void PluginGlobals::writeScaleFactor (juce::PropertySet& properties) const
{
    properties.setValue (scaleFactorKey, uiScale.getScaleText());
}
