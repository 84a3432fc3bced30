#pragma once

// The update feed's parser on fixed texts: a feed with one good and one malformed product entry
// must give exactly the good one, unchanged, and no error; a text that is not JSON and an object
// without a product list must give an error. No network is involved. The first fault ends the
// check with a std::runtime_error.

#include "update/LoudnessUpdateFeed.h"

#include <functional>

class PluginTestUpdateFeed
{
public:
    using Parser = std::function<LoudnessUpdateFeed (const juce::String&)>;

    static constexpr const char* productName = "ZEL Vantorin";
    static constexpr const char* download = "https://updates.zel-software.example/download/";

    // The feed fixture: the product above with version "1.2.3", then an entry whose name is a number.
    static juce::String feedText();

    static void run();
    // The same check on another parser.
    static void checkParser (const Parser& parse);
};
