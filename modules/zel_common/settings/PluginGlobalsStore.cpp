#include "settings/PluginGlobalsStore.h"

namespace
{
constexpr int reloadAttempts = 5;
constexpr int reloadRetryDelayMs = 20;

// Saving happens only inside a synchronisation, under the inter-process lock; the framework must
// never save on its own, neither after a change nor on a timer.
juce::PropertiesFile::Options makeOptions (bool neverSave)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = neverSave;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    return options;
}
} // namespace

PluginGlobalsStore::PluginGlobalsStore (const juce::File& file, const juce::String& lockName)
    : properties (file, makeOptions (file.getFullPathName().isEmpty())),
      inMemory (file.getFullPathName().isEmpty()),
      processLock (lockName)
{
}

PluginGlobalsStore::~PluginGlobalsStore()
{
    // Whatever changed in memory since the last synchronisation is not ours to write at exit:
    // another process may have written the file since.
    const std::lock_guard<std::recursive_mutex> guard (lock);
    properties.setNeedsToBeSaved (false);
}

PluginGlobalsStore::ReloadResult PluginGlobalsStore::reloadFile()
{
    if (inMemory)
        return fileLoaded;

    const auto file = properties.getFile();

    for (int attempt = 1;; ++attempt)
    {
        if (! file.exists())
        {
            properties.clear();
            return fileMissing;
        }

        juce::PropertiesFile copy (file, makeOptions (true));

        if (copy.isValidFile())
        {
            const juce::ScopedLock propertiesLock (properties.getLock());
            properties.getAllProperties() = copy.getAllProperties();
            return fileLoaded;
        }

        if (attempt == reloadAttempts)
            break;

        juce::Thread::sleep (reloadRetryDelayMs);
    }

    // A folder opens as a stream on some systems but can never hold settings.
    if (file.existsAsFile() && juce::FileInputStream (file).openedOk())
    {
        juce::Logger::writeToLog ("Global settings file is not a valid settings file, keeping the last good settings: "
                                  + file.getFullPathName());
        return notSettingsFile;
    }

    juce::Logger::writeToLog ("Global settings file cannot be read, keeping the last good settings: "
                              + file.getFullPathName());
    return fileUnreadable;
}
