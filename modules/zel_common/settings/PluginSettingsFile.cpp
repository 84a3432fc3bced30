#include "settings/PluginSettingsFile.h"

#include "settings/PluginSettingsDocument.h"

#include "util/PluginSafeFile.h"

PluginSettingsFile::PluginSettingsFile (const juce::File& settingsFile) : file (settingsFile)
{
    if (const auto problem = load(); problem.isNotEmpty())
    {
        loaded = false;
        juce::Logger::writeToLog ("Settings file " + problem + ", starting with default settings: " + file.getFullPathName()
                                  + (damaged ? juce::String (" (a copy of it is kept before the file is next saved)") : juce::String()));
    }
}

PluginSettingsFile::~PluginSettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

juce::String PluginSettingsFile::load()
{
    std::map<juce::String, juce::String> values;
    const auto outcome = PluginSettingsDocument::read (file, values);

    damaged = outcome.status == PluginSettingsDocument::Status::notSettings
              || outcome.status == PluginSettingsDocument::Status::tooLarge;
    if (outcome.status != PluginSettingsDocument::Status::ok)
        return outcome.problem;

    const juce::ScopedLock guard (getLock());
    getAllProperties().addMap (values);
    return {};
}

juce::String PluginSettingsFile::toXmlText()
{
    const juce::ScopedLock guard (getLock());
    return PluginSettingsDocument::toXmlText (getAllProperties());
}

bool PluginSettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock guard (getLock());
    return changed;
}

juce::Result PluginSettingsFile::save()
{
    {
        const juce::ScopedLock guard (getLock());
        changed = false;
    }

    if (damaged)
    {
        juce::File copy;
        if (const auto kept = PluginSettingsDocument::keepDamagedCopy (file, copy); kept.failed())
        {
            const juce::ScopedLock guard (getLock());
            changed = true;
            juce::Logger::writeToLog (kept.getErrorMessage() + "; the settings are not saved over it.");
            return kept;
        }

        juce::Logger::writeToLog ("The damaged settings file was kept as " + copy.getFullPathName());
        damaged = false;
    }

    file.getParentDirectory().createDirectory();
    const auto written = PluginSafeFile::writeText (file, toXmlText());
    if (written.failed())
    {
        const juce::ScopedLock guard (getLock());
        changed = true;
        juce::Logger::writeToLog ("Failed to save the settings file " + file.getFullPathName() + ": "
                                  + written.getErrorMessage());
    }

    return written;
}

bool PluginSettingsFile::saveIfNeeded()
{
    return ! needsToBeSaved() || save().wasOk();
}

void PluginSettingsFile::propertyChanged()
{
    {
        const juce::ScopedLock guard (getLock());
        changed = true;
    }

    startTimer (saveDelayMs);
}

void PluginSettingsFile::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}
