#pragma once

// The framework's JSON and XML parsers descend recursively, one stack frame (or more) per level
// of nesting, so a hostile file of a few hundred kilobytes nested deep enough ends the process.
// Every document from outside is measured here first, in one linear pass without recursion,
// and refused when it nests deeper than anything the programs write.

#include <cstddef>

class PluginNestingLimit
{
public:
    // Far deeper than any state, settings or list file these programs write.
    static constexpr int maxDepth = 256;

    // Arrays and objects, outside strings.
    static bool jsonTooDeep (const char* text, std::size_t size, int limit = maxDepth);

    // Elements; comments, CDATA sections, processing instructions, declarations and quoted
    // attribute values are skipped.
    static bool xmlTooDeep (const char* text, std::size_t size, int limit = maxDepth);

    // The XML text inside the framework's binary XML form (as getXmlFromBinary would read it);
    // false for data that is not in that form, which the framework refuses on its own.
    static bool binaryXmlTooDeep (const void* data, std::size_t size, int limit = maxDepth);
};
