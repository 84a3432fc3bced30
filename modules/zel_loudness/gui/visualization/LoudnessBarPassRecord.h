#pragma once

// One bar pass of the visualisation: a quad over which columnCount bars are drawn from a buffer
// of four attribute floats per column, as the views hand it to the editor's renderer. Plain data;
// the attribute buffer belongs to the view that fills it and lives until its next frame.

#include <juce_graphics/juce_graphics.h>

#include <vector>

struct LoudnessBarPassRecord
{
    juce::Rectangle<float> quadRect;
    juce::Rectangle<float> paneRect;
    juce::Rectangle<float> clipRect;
    juce::Colour colour;
    int columnCount = 0;
    // The scroll along the time axis as a fraction of the quad's length.
    float shift = 0.0f;
    const std::vector<float>* attributes = nullptr;
    // 1 when the columns run along y.
    int kind = 0;
    bool primary = false;
    bool noShaderParam2 = false;
    // The attributes changed since the last pass of this buffer.
    bool upload = true;
    bool themeFlag = false;
    bool trace = false;
    float alpha = 1.0f;
    float bandLow = 0.0f;
    float bandHigh = 0.0f;
    juce::Colour bandColour = juce::Colours::transparentBlack;
    bool bandOn = false;
    bool bandAcross = false;
};
