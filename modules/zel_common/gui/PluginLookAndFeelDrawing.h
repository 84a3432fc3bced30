#pragma once

// Small drawing helpers shared by the look-and-feel's drawing files.

#include <juce_gui_basics/juce_gui_basics.h>

namespace PluginLookAndFeelDrawing
{
// A boolean component property; false when it is not set.
inline bool flag (const juce::Component& c, const char* name)
{
    return static_cast<bool> (c.getProperties().getWithDefault (name, false));
}

inline juce::Path rounded (float x, float y, float w, float h, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    return p;
}

inline void stroke (juce::Graphics& g, const juce::Path& p, juce::Colour c, float width)
{
    g.setColour (c);
    g.strokePath (p, juce::PathStrokeType (width));
}
} // namespace PluginLookAndFeelDrawing
