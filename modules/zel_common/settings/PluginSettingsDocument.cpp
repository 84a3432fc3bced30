#include "settings/PluginSettingsDocument.h"

#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"

namespace
{
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";
} // namespace

PluginSettingsDocument::Outcome PluginSettingsDocument::read (const juce::File& file,
                                                               std::map<juce::String, juce::String>& values)
{
    values.clear();
    juce::MemoryBlock bytes;

    switch (PluginSafeFile::read (file, maxBytes, bytes))
    {
        case PluginSafeFile::ReadStatus::ok: break;
        case PluginSafeFile::ReadStatus::missing: return { Status::missing, {} };
        case PluginSafeFile::ReadStatus::notRegular: return { Status::unreadable, "is not a regular file" };
        case PluginSafeFile::ReadStatus::tooLarge:
            return { Status::unreadable, "is larger than " + juce::String (maxBytes / (1024 * 1024)) + " MiB" };
        case PluginSafeFile::ReadStatus::failed: return { Status::unreadable, "cannot be read" };
    }

    if (PluginNestingLimit::xmlTooDeep (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return { Status::notSettings, "is nested too deeply" };

    const auto document = juce::parseXMLIfTagMatches (bytes.toString(), fileTag);
    if (document == nullptr)
        return { Status::notSettings, "is not a valid settings file" };

    // One lookup per value, so that a file with very many keys reads in proportion to its size.
    for (const auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        const auto* child = element->getFirstChildElement();
        values[name] = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                        : element->getStringAttribute (valueAttribute);
    }

    return {};
}

juce::String PluginSettingsDocument::toXmlText (const juce::StringPairArray& values)
{
    juce::XmlElement document (fileTag);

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

    return document.toString();
}
