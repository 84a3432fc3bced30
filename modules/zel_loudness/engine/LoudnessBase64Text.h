#pragma once

// The framework's base-64 text of a binary value ("<byte count>.<data>"), as saved states and
// snapshot files carry it. Its decoder sizes the data by the count alone (a negative one wraps
// to the largest size) and skips unknown characters, so a damaged text would otherwise allocate
// or decode to anything; every such text from outside is checked here first.

#include <juce_core/juce_core.h>

class LoudnessBase64Text
{
public:
    // An unsigned decimal byte count, a dot, then exactly as many characters of the alphabet as
    // that count needs: the data is then never larger than the text that holds it.
    static bool isIntact (const juce::String& text);
};
