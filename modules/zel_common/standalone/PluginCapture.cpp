#include "standalone/PluginCapture.h"

#include <cstring>

void PluginCapture::recordComponentBounds (PluginCaptureCamera& camera, const char* name, juce::Point<float> position,
                                           juce::Point<float> size)
{
    if (! camera.enabled || name == nullptr || ! (position.x >= 0.0f) || ! (position.y >= 0.0f) || ! (size.x > 0.0f)
        || ! (size.y > 0.0f))
        return;

    const std::string key (name, std::strlen (name));
    for (auto& area : camera.focusAreas)
    {
        if (area.name == key)
        {
            area.x = position.x;
            area.y = position.y;
            area.width = size.x;
            area.height = size.y;
            area.secondsLeft = camera.holdSeconds;
            return;
        }
    }

    camera.focusAreas.push_back ({ key, position.x, position.y, size.x, size.y, camera.holdSeconds });
}
