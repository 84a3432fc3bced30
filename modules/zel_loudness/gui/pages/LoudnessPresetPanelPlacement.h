#pragma once

// Where the preset browser's panel goes in a tab of tabSize with the presets button at button:
// at most 620 x 390 and 8 inside the tab, at the button's left edge (or right-aligned where it
// would reach the tab's right edge), 4 below the button (or above it where there is no room
// below).

#include <juce_graphics/juce_graphics.h>

juce::Rectangle<int> presetPanelBounds (juce::Point<int> tabSize, juce::Rectangle<int> button);
