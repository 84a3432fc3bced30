#pragma once

// The product's name and version as the pages and reports show them, from the project's one
// version number.

#include <juce_core/juce_core.h>

struct PluginProductInfo
{
    // "6.1.6".
    static const char* version() noexcept;
    // The product name, " v" and the version: "ZEL Vantorin v6.1.6". Built once.
    static const juce::String& nameAndVersion();
};
