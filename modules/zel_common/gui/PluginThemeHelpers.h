#pragma once

// Small routines that live with the theme code although their callers are elsewhere.

#include <juce_core/juce_core.h>

// A reset write filter that keeps the first theme colour parameter (float 50): true exactly for
// kind 1 (float) and index 50.
bool keepFirstColourOnReset (int kind, int index);

// A preset's tags as one line: the trimmed, non-empty texts of its "tags" array joined by ", ";
// empty when "tags" is missing or not an array.
juce::String presetTagText (const juce::var& preset);
