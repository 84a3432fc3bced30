#include "settings/PluginGlobalsStore.h"

#include "settings/PluginSettingsDocument.h"
#include "util/PluginSafeFile.h"

#include <map>

namespace
{
constexpr int reloadAttempts = 5;
constexpr int reloadRetryDelayMs = 20;
} // namespace

PluginGlobalsStore::PluginGlobalsStore (const juce::File& settingsFile, const juce::String& lockName)
    : file (settingsFile), inMemory (settingsFile.getFullPathName().isEmpty()), processLock (lockName)
{
}

PluginGlobalsStore::~PluginGlobalsStore() = default;

PluginGlobalsStore::ReloadResult PluginGlobalsStore::reloadFile()
{
    if (inMemory)
        return fileLoaded;

    PluginSettingsDocument::Outcome outcome;

    for (int attempt = 1;; ++attempt)
    {
        std::map<juce::String, juce::String> values;
        outcome = PluginSettingsDocument::read (file, values);

        fileDamaged = outcome.status == PluginSettingsDocument::Status::notSettings;

        if (outcome.status == PluginSettingsDocument::Status::missing)
        {
            properties.clear();
            return fileMissing;
        }

        if (outcome.status == PluginSettingsDocument::Status::ok)
        {
            const juce::ScopedLock propertiesLock (properties.getLock());
            properties.getAllProperties().clear();
            properties.getAllProperties().addMap (values);
            return fileLoaded;
        }

        // Another process may be replacing the file just now.
        if (attempt == reloadAttempts)
            break;

        juce::Thread::sleep (reloadRetryDelayMs);
    }

    juce::Logger::writeToLog ("Global settings file " + outcome.problem + ", keeping the last good settings: "
                              + file.getFullPathName()
                              + (fileDamaged ? juce::String (" (a copy of it is kept before the file is next saved)") : juce::String()));

    return outcome.status == PluginSettingsDocument::Status::notSettings ? notSettingsFile : fileUnreadable;
}

bool PluginGlobalsStore::saveFile()
{
    if (inMemory)
        return true;

    juce::String text;
    {
        const juce::ScopedLock propertiesLock (properties.getLock());
        text = PluginSettingsDocument::toXmlText (properties.getAllProperties());
    }

    if (fileDamaged)
    {
        juce::File copy;
        if (const auto kept = PluginSettingsDocument::keepDamagedCopy (file, copy); kept.failed())
        {
            juce::Logger::writeToLog (kept.getErrorMessage() + "; the global settings are not saved over it.");
            return false;
        }

        juce::Logger::writeToLog ("The damaged global settings file was kept as " + copy.getFullPathName());
        fileDamaged = false;
    }

    file.getParentDirectory().createDirectory();
    const auto written = PluginSafeFile::writeText (file, text);

    if (written.failed())
        juce::Logger::writeToLog ("Failed to save the global settings file " + file.getFullPathName() + ": "
                                  + written.getErrorMessage());

    return written.wasOk();
}
