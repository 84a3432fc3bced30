#pragma once

// Icon tags and the editor's two font makers. A tag such as "<edit>" names one glyph of the
// bundled icon font; getIconGlyph turns a tag into the one-character text that shows it in that
// font, and hands every other text back unchanged, so any button text may pass through it.
// The table is built once, on first use, and never changes: lookups take no lock.

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// The glyph text of a tag (exact, case-sensitive), else a copy of text.
juce::String getIconGlyph (const juce::String& text);

// Every tag with its code point, in table order.
const std::vector<std::pair<const char*, juce::juce_wchar>>& iconGlyphTable();

// The monospaced text font (JetBrains Mono Medium), on a new typeface made from the embedded data, at height - 2
// (callers name the nominal height: 13 gives 11). Frequent callers go through the
// look-and-feel manager's font caches.
juce::Font createMonoTypeface (float height);

