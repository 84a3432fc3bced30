#include "settings/PluginSettingsFile.h"

#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"

#include <map>

namespace
{
// The framework's settings format.
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";
} // namespace

PluginSettingsFile::PluginSettingsFile (const juce::File& settingsFile) : file (settingsFile)
{
    if (const auto problem = load(); problem.isNotEmpty())
    {
        loaded = false;
        juce::Logger::writeToLog ("Settings file " + problem + ", starting with default settings: " + file.getFullPathName());
    }
}

PluginSettingsFile::~PluginSettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

juce::String PluginSettingsFile::load()
{
    juce::MemoryBlock bytes;

    switch (PluginSafeFile::read (file, maxBytes, bytes))
    {
        case PluginSafeFile::ReadStatus::ok: break;
        case PluginSafeFile::ReadStatus::missing: return {};
        case PluginSafeFile::ReadStatus::notRegular: return "is not a regular file";
        case PluginSafeFile::ReadStatus::tooLarge: return "is larger than " + juce::String (maxBytes / (1024 * 1024)) + " MiB";
        case PluginSafeFile::ReadStatus::failed: return "cannot be read";
    }

    if (PluginNestingLimit::xmlTooDeep (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return "is nested too deeply";

    const auto document = juce::parseXMLIfTagMatches (bytes.toString(), fileTag);
    if (document == nullptr)
        return "is not a settings file";

    // One lookup per value, so that a file with very many keys reads in proportion to its size.
    std::map<juce::String, juce::String> values;
    for (const auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        const auto* child = element->getFirstChildElement();
        values[name] = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                        : element->getStringAttribute (valueAttribute);
    }

    const juce::ScopedLock guard (getLock());
    getAllProperties().addMap (values);
    return {};
}

juce::String PluginSettingsFile::toXmlText()
{
    juce::XmlElement document (fileTag);
    {
        const juce::ScopedLock guard (getLock());
        const auto& values = getAllProperties();

        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = document.createNewChildElement (valueTag);
            element->setAttribute (nameAttribute, values.getAllKeys()[i]);

            // A value that is XML (the device setup) is stored as XML, as the framework does.
            const auto& value = values.getAllValues()[i];
            if (auto child = value.startsWithChar ('<') ? juce::parseXML (value) : nullptr)
                element->addChildElement (child.release());
            else
                element->setAttribute (valueAttribute, value);
        }
    }

    return document.toString();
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
