#include "util/PluginXmlDocumentType.h"

#include "util/PluginBinaryXml.h"

#include <string_view>

bool PluginXmlDocumentType::declared (const char* text, std::size_t size)
{
    // The framework looks for it with this spelling only.
    return std::string_view (text, size).find ("<!DOCTYPE") != std::string_view::npos;
}

bool PluginXmlDocumentType::declaredInBinary (const void* data, std::size_t size)
{
    const auto text = PluginBinaryXml::text (data, size);
    return declared (text.data(), text.size());
}
