#pragma once

// The capture driver's bookkeeping of where things are on screen: the components a capture
// should frame are reported by name into the camera of each enabled output layout.

#include "standalone/PluginCaptureCamera.h"

#include <juce_graphics/juce_graphics.h>

class PluginCapture
{
public:
    // Ignored unless the camera is enabled, the position is not negative and both sizes are
    // positive. A report under a name the camera already holds replaces that area's rectangle and
    // restarts its hold time; a new name is appended. No lock is taken.
    static void recordComponentBounds (PluginCaptureCamera& camera, const char* name, juce::Point<float> position,
                                       juce::Point<float> size);
};
