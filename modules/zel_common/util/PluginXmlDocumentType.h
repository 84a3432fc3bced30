#pragma once

// The framework's XML parser expands the entities a document type declares anew at each
// reference, looking each one up token by token and appending it by exact reallocation: a file
// of tens of kilobytes takes minutes or grows to hundreds of megabytes, and a declaration that
// names a file makes it read that file. The programs never write a document type, so every
// reader of XML from outside refuses a document that holds one before the framework sees it.

#include <cstddef>

class PluginXmlDocumentType
{
public:
    // Anywhere in the text: the programs escape every '<' inside values and text.
    static bool declared (const char* text, std::size_t size);

    // The XML text inside the framework's binary XML form, as getXmlFromBinary would read it;
    // false for data that is not in that form, which the framework refuses on its own.
    static bool declaredInBinary (const void* data, std::size_t size);
};
