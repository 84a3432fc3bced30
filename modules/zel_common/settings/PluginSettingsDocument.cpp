#include "settings/PluginSettingsDocument.h"

#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"
#include "util/PluginXmlDocumentType.h"
#include "util/PluginXmlScan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

// The framework's parser appends each entity and each run of text between entities to an
// attribute's value by an exact reallocation, so an attribute costs it about its number of
// entities times its length in bytes copied. What the document leaves to the framework (every
// attribute but the VALUE entries' own name and value: the XML a value holds, unusual entities)
// is bounded by this sum, about a quarter of a second of copying on any machine; settings the
// programs write stay far below it.
constexpr std::uint64_t maxFrameworkEntityWork = std::uint64_t { 1 } << 28;
const char* const tooManyEntities = "holds too many entities to read";

// One character reference or predefined entity at the start of text (just after its '&'), as
// the framework's parser decodes it; nothing for any other, which is left to the framework.
std::optional<juce::juce_wchar> simpleEntity (std::string_view text, std::size_t& length)
{
    static constexpr std::pair<std::string_view, char> named[] = {
        { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' },
    };

    const auto startsWithIgnoringCase = [text] (std::string_view name)
    {
        if (text.size() < name.size())
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (text[i])) != name[i])
                return false;
        return true;
    };

    for (const auto& [name, character] : named)
        if (startsWithIgnoringCase (name))
        {
            length = name.size();
            return character;
        }

    if (text.size() < 3 || text[0] != '#')
        return std::nullopt;

    const bool hex = text[1] == 'x' || text[1] == 'X';
    const std::size_t first = hex ? 2 : 1;
    const std::size_t maxDigits = hex ? 8 : 12;
    std::int64_t code = 0;
    std::size_t i = first;

    for (; i < text.size() && text[i] != ';'; ++i)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[i]))
                              : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0 || i - first >= maxDigits)
            return std::nullopt;
        code = code * (hex ? 16 : 10) + digit;
    }

    if (i == first || i == text.size() || code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return std::nullopt;

    length = i + 1;
    return static_cast<juce::juce_wchar> (code);
}

// An attribute value with its entities decoded in one pass; nothing when it holds an entity the
// framework's parser treats in its own way. The framework appends each decoded entity to a
// string grown to the exact size, which takes time quadratic in the value's length.
std::optional<juce::String> decodeAttribute (std::string_view value)
{
    if (value.find ('&') == std::string_view::npos)
        return juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));

    juce::MemoryOutputStream decoded (value.size());
    std::size_t plainStart = 0;

    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] != '&')
            continue;

        std::size_t length = 0;
        const auto character = simpleEntity (value.substr (i + 1), length);
        if (! character.has_value())
            return std::nullopt;

        decoded.write (value.data() + plainStart, i - plainStart);
        decoded.appendUTF8Char (*character);
        i += length;
        plainStart = i + 1;
    }

    decoded.write (value.data() + plainStart, value.size() - plainStart);
    return decoded.toUTF8();
}

// An attribute of a VALUE element as the scan found it: decoded here, or left to the framework
// (an unusual entity, or no such attribute).
struct DecodedAttribute
{
    bool seen = false;
    std::optional<juce::String> decoded;
};

struct DecodedValue
{
    DecodedAttribute name, value;
};

// The VALUE elements' name and value attributes decoded here, and the text the framework then
// parses: those values cut out of it where they hold entities. The work the framework would
// spend on the entities of the attributes left to it, and on those cut out.
struct DecodedDocument
{
    std::vector<DecodedValue> values;
    std::string text;
    std::uint64_t frameworkEntityWork = 0, cutEntityWork = 0;
};

std::uint64_t entityWork (std::string_view value)
{
    return static_cast<std::uint64_t> (std::count (value.begin(), value.end(), '&')) * value.size();
}

DecodedDocument decodeValueAttributes (const char* text, std::size_t size)
{
    DecodedDocument document;
    std::vector<std::string_view> cuts;
    bool inValue = false;

    PluginXmlScan::Visitor visitor;
    visitor.startTag = [&] (int depth, std::string_view name)
    {
        if (depth == 2)
        {
            inValue = juce::String::fromUTF8 (name.data(), static_cast<int> (name.size())).equalsIgnoreCase (valueTag);
            if (inValue)
                document.values.emplace_back();
        }
        return true;
    };

    visitor.attribute = [&] (int depth, std::string_view name, std::string_view value)
    {
        const auto work = entityWork (value);
        const auto leftToFramework = [&]
        {
            document.frameworkEntityWork += work;
            return true;
        };

        if (depth != 2 || ! inValue || (name != nameAttribute && name != valueAttribute))
            return leftToFramework();

        auto& attribute = name == nameAttribute ? document.values.back().name : document.values.back().value;

        // The framework answers the first of two attributes of one name.
        if (attribute.seen)
            return leftToFramework();

        attribute.seen = true;
        attribute.decoded = decodeAttribute (value);
        if (! attribute.decoded.has_value())
            return leftToFramework();

        if (work > 0)
        {
            document.cutEntityWork += work;
            cuts.push_back (value);
        }
        return true;
    };

    PluginXmlScan::scan (text, size, visitor);

    document.text.reserve (size);
    const char* copied = text;
    for (const auto& cut : cuts)
    {
        document.text.append (copied, static_cast<std::size_t> (cut.data() - copied));
        copied = cut.data() + cut.size();
    }
    document.text.append (copied, static_cast<std::size_t> (text + size - copied));
    return document;
}

juce::String attributeOf (const juce::XmlElement& element, const DecodedAttribute* decoded, const char* name)
{
    return decoded != nullptr && decoded->decoded.has_value() ? *decoded->decoded : element.getStringAttribute (name);
}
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
            return { Status::tooLarge, "is larger than " + juce::String (maxBytes / (1024 * 1024)) + " MiB" };
        case PluginSafeFile::ReadStatus::failed: return { Status::unreadable, "cannot be read" };
    }

    // Before the depth scan, which refuses a declaration too, so that the file is named for it.
    if (PluginXmlDocumentType::declared (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return { Status::notSettings, "declares a document type" };

    if (PluginNestingLimit::xmlTooDeep (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return { Status::notSettings, "is nested too deeply" };

    const auto text = bytes.toString();
    auto decoded = decodeValueAttributes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (decoded.frameworkEntityWork > maxFrameworkEntityWork)
        return { Status::notSettings, tooManyEntities };

    auto document = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (decoded.text.data(), static_cast<int> (decoded.text.size())),
                                                fileTag);
    if (document == nullptr)
        return { Status::notSettings, "is not a valid settings file" };

    // Should the scan and the framework ever see other elements, the framework's values are used
    // (and the text read again whole, as the cut values are not in the copy).
    std::size_t parsedValues = 0;
    for (const auto* element : document->getChildWithTagNameIterator (valueTag))
        parsedValues += element != nullptr ? 1 : 0;

    if (parsedValues != decoded.values.size())
    {
        if (decoded.frameworkEntityWork + decoded.cutEntityWork > maxFrameworkEntityWork)
            return { Status::notSettings, tooManyEntities };

        decoded.values.clear();
        document = juce::parseXMLIfTagMatches (text, fileTag);
        if (document == nullptr)
            return { Status::notSettings, "is not a valid settings file" };
    }

    // One lookup per value, so that a file with very many keys reads in proportion to its size.
    std::size_t index = 0;
    for (const auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto* entry = index < decoded.values.size() ? &decoded.values[index] : nullptr;
        ++index;

        const auto name = attributeOf (*element, entry != nullptr ? &entry->name : nullptr, nameAttribute);
        if (name.isEmpty())
            continue;

        const auto* child = element->getFirstChildElement();
        values[name] = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                        : attributeOf (*element, entry != nullptr ? &entry->value : nullptr, valueAttribute);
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
        if (auto child = value.startsWithChar ('<') ? PluginNestingLimit::parseXml (value) : nullptr)
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, value);
    }

    return document.toString();
}

juce::Result PluginSettingsDocument::keepDamagedCopy (const juce::File& file, juce::File& copy)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    copy = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp).getNonexistentSibling (false);

    if (const auto written = PluginSafeFile::copy (file, copy); written.failed())
        return juce::Result::fail ("The damaged settings file " + file.getFullPathName() + " could not be kept as "
                                   + copy.getFullPathName() + ": " + written.getErrorMessage());

    return juce::Result::ok();
}
