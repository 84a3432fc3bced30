#pragma once

// One threshold band as its callers describe it: the level range the pane spans, the two level
// values, the look (colour, style, edges, caps, opacity) and the handle it offers the overlay.
// Built on the stack from a label, a range, a colour and the two values; every other field
// starts at the value that draws a plain two-sided band without a handle.

#include <juce_graphics/juce_graphics.h>

struct LoudnessThresholdDrawSpec
{
    LoudnessThresholdDrawSpec (const char* labelText, float minimum, float maximum, juce::Colour bandColour, float a,
                               float b) noexcept
        : label (labelText), rangeMin (minimum), rangeMax (maximum), colour (bandColour), valueA (a), valueB (b)
    {
    }

    const char* label = nullptr;      // start of the hover line; null: no hover text
    float rangeMin = 0.0f, rangeMax = 0.0f;
    juce::Rectangle<float> plotRect;  // render-target pixels; empty: the current pane
    juce::Rectangle<float> clipRect;  // hover hit test's inner rectangle; empty: the plot
    juce::Colour colour;
    int style = 0;                    // 1: marker style, else band style
    const char* unit = nullptr;       // null: the current loudness type's unit
    float valueA = 0.0f, valueB = 0.0f;
    float alpha = 1.0f;
    bool edgeStartA = false, edgeEndA = false, edgeEndB = false, edgeStartB = false;
    bool compact = false;
    bool caps = true;
    bool absoluteAlpha = false;
    int kind = 0;                     // 0 low..high, 1 rangeMin..high, 2 low..rangeMax
    int handleType = 0;               // 0: no handle
    int mode = 1;                     // the role the handle belongs to; 1 lists none
    int channel = -1;
    int paramA = -1, paramB = -1;
};
