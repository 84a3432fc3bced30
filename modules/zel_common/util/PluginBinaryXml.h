#pragma once

// The framework's binary XML form (host states, state files, archived parameter trees): a magic
// number, the text's byte count and the text. Checks that must see the text before the
// framework parses it read it from here.

#include <cstddef>
#include <string_view>

class PluginBinaryXml
{
public:
    // The bytes getXmlFromBinary would parse; empty for data that is not in that form, which
    // the framework refuses on its own.
    static std::string_view text (const void* data, std::size_t size);
};
