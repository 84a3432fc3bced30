#pragma once

// The framework's JSON and XML parsers descend recursively, one stack frame (or more) per level
// of nesting, so a hostile file of a few hundred kilobytes nested deep enough ends the process.
// Every document from outside is measured here first, in one linear pass without recursion,
// and refused when it nests deeper than anything the programs write.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

class PluginNestingLimit
{
public:
    // Far deeper than any state, settings or list file these programs write.
    static constexpr int maxDepth = 256;

    // Arrays and objects, outside strings.
    static bool jsonTooDeep (const char* text, std::size_t size, int limit = maxDepth);

    // Elements as the framework's parser reads them, damaged text too; also true for text that
    // PluginXmlScan refuses.
    static bool xmlTooDeep (const char* text, std::size_t size, int limit = maxDepth);

    // The XML text inside the framework's binary XML form (as getXmlFromBinary would read it);
    // false for data that is not in that form, which the framework refuses on its own.
    static bool binaryXmlTooDeep (const void* data, std::size_t size, int limit = maxDepth);

    // The framework's parsers behind the check: a document nested too deeply fails like any
    // other that does not parse (a failed result holding a void value, or no element).
    static juce::Result parseJson (const juce::String& text, juce::var& result);
    static juce::var parseJson (const juce::String& text);
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);
};
