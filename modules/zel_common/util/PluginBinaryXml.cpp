/*
 * Finds the text in a binary XML block without copying it; the view points into data, so it is
 * valid only while those bytes are.
 */
#include "util/PluginBinaryXml.h"

#include <juce_core/juce_core.h>

#include <algorithm>

std::string_view PluginBinaryXml::text (const void* data, std::size_t size)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // A declared length of 100 in a 50-byte block yields 42 bytes.
    return { bytes + 8, std::min (static_cast<std::size_t> (length), size - 8) };
}
