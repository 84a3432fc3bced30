/*
 * Gates the recursive parsers: JSON is measured by the byte scan here, XML through PluginXmlScan,
 * and binary XML by taking its text out and measuring that. The parse functions return before the
 * framework's parser is called when a check refuses the text.
 */
#include "util/PluginNestingLimit.h"

#include "util/PluginBinaryXml.h"
#include "util/PluginXmlDocumentType.h"
#include "util/PluginXmlScan.h"


bool PluginNestingLimit::jsonTooDeep (const char* text, std::size_t size, int limit)
{
    int depth = 0;
    bool inString = false;

    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];

        if (inString)
        {
            // Skipping the escaped character keeps \" from ending the string, which would make
            // brackets in the rest of it count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // With limit 2, "[[[" is refused at its third bracket, while "[[],[]]" peaks at 2 and
            // passes.
            if (++depth > limit)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            // Stopping at zero keeps stray closers from hiding later depth: "]][[[" still reaches
            // 3.
            --depth;
        }
    }

    return false;
}

bool PluginNestingLimit::xmlTooDeep (const char* text, std::size_t size, int limit)
{
    PluginXmlScan::Visitor visitor;
    visitor.startTag = [limit] (int depth, std::string_view) { return depth <= limit; };
    return ! PluginXmlScan::scan (text, size, visitor);
}

bool PluginNestingLimit::binaryXmlTooDeep (const void* data, std::size_t size, int limit)
{
    const auto text = PluginBinaryXml::text (data, size);
    return ! text.empty() && xmlTooDeep (text.data(), text.size(), limit);
}

juce::Result PluginNestingLimit::parseJson (const juce::String& text, juce::var& result)
{
    if (jsonTooDeep (text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        // Cleared so that a refused text does not leave the caller's earlier value in place.
        result = juce::var();
        return juce::Result::fail ("nested deeper than " + juce::String (maxDepth) + " levels");
    }

    return juce::JSON::parse (text, result);
}

juce::var PluginNestingLimit::parseJson (const juce::String& text)
{
    juce::var result;
    return parseJson (text, result).wasOk() ? result : juce::var();
}

std::unique_ptr<juce::XmlElement> PluginNestingLimit::parseXml (const juce::String& text)
{
    if (PluginXmlDocumentType::declared (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return nullptr;

    if (xmlTooDeep (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return nullptr;

    return juce::parseXML (text);
}
