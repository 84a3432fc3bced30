#pragma once

// One linear pass over XML text, without building anything: reports every start tag with its
// depth (1 for the root element) and every attribute with the depth of its element, skipping
// comments, CDATA sections, processing instructions and declarations. For checks that must
// run before the framework's recursive parser sees a document, and that must not cost more
// than reading it (the framework's attribute access by index is linear per call).
//
// It checks no well-formedness: a document the scan gets through may still fail to parse.

#include <cstddef>
#include <functional>
#include <string_view>

class PluginXmlScan
{
public:
    struct Visitor
    {
        // Both answer false to stop the scan.
        std::function<bool (int depth, std::string_view name)> startTag;
        // The value without its quotes, entities as they stand.
        std::function<bool (int depth, std::string_view name, std::string_view value)> attribute;
    };

    // False when a callback stopped the scan.
    static bool scan (const char* text, std::size_t size, const Visitor& visitor);
};
