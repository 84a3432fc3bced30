#pragma once

// The stand-alone program's settings file (device setup, window position, the remembered
// processor state, the last state file): the framework's key/value set and its XML file format,
// read as PluginSettingsDocument does and written as PluginSafeFile does, where the framework's
// own settings class would read whatever stands at the path and replace it when it saves.
//
// Changes are saved three seconds after the last one and by saveIfNeeded; the destructor saves
// what is left.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "settings/PluginSettingsDocument.h"

#include <cstddef>

class PluginSettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    static constexpr std::size_t maxBytes = PluginSettingsDocument::maxBytes;
    static constexpr int saveDelayMs = 3000;

    // Reads the file; a missing file is an empty set. A file that cannot be used is reported to
    // the log and read as an empty set.
    explicit PluginSettingsFile (const juce::File& file);
    ~PluginSettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Whether the file was missing or read; false when it could not be used.
    bool loadedOk() const noexcept { return loaded; }

    bool needsToBeSaved() const;
    juce::Result save();
    bool saveIfNeeded();

    // The document of the framework's settings format for these values.
    juce::String toXmlText();

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
    juce::String load();

    const juce::File file;
    bool loaded = true;
    bool changed = false;
    // Read as no settings document, or too large to read: kept beside it (PluginSettingsDocument::keepDamagedCopy)
    // before the first save, which writes nothing over it when that fails.
    bool damaged = false;
};
