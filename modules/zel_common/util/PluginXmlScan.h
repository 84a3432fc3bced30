#pragma once

// One linear pass over XML text that follows the framework's parser as it reads, without
// building anything: reports every element the parser makes with its depth (1 for the root
// element) and every attribute with the depth of its element, where the parser finds them in
// damaged text too. For checks that must run before the framework's recursive parser sees a
// document, and that must not cost more than reading it (the framework's attribute access by
// index is linear per call).
//
// It checks no well-formedness: a document the scan gets through may still fail to parse. It
// refuses text whose reading it cannot follow with certainty, none of which these programs
// write: text that is not well-formed UTF-8, a character beyond ASCII inside a tag or before the
// root, a document type declaration, a reference in text whose name is markup, a hexadecimal
// reference cut by the end, and text the parser would read without end.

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
        // The value without its quotes, entities as they stand (up to the end of the text
        // where the parser finds no closing quote).
        std::function<bool (int depth, std::string_view name, std::string_view value)> attribute;
    };

    // False when a callback stopped the scan or the scan refused the text.
    static bool scan (const char* text, std::size_t size, const Visitor& visitor);
};
