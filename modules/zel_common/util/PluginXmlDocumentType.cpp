#include "util/PluginXmlDocumentType.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string_view>

bool PluginXmlDocumentType::declared (const char* text, std::size_t size)
{
    // The framework looks for it with this spelling only.
    return std::string_view (text, size).find ("<!DOCTYPE") != std::string_view::npos;
}

bool PluginXmlDocumentType::declaredInBinary (const void* data, std::size_t size)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return false;

    return declared (bytes + 8, std::min (static_cast<std::size_t> (length), size - 8));
}
