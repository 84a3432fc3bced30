#pragma once

// A draggable threshold as the last completed frame drew it: what it edits, the axis it lives
// on (its value range and pixel rectangle, component pixels) and where it can be grabbed.

#include <juce_core/juce_core.h>

struct LoudnessThresholdHandle
{
    int type = 0;     // 0 none
    int mode = 1;     // role (0 Source, 1 Normal, 2 Target, 3 Output)
    int channel = -1;
    juce::String label, unit;
    float rangeMin = 0.0f, rangeMax = 0.0f;
    float plotX = 0.0f, plotY = 0.0f, plotW = 0.0f, plotH = 0.0f;
    int kind = 0;     // 0 low..high, 1 rangeMin..high, 2 low..rangeMax
    float low = 0.0f, high = 0.0f;
    int paramA = -1, paramB = -1;
    float hitX = 0.0f, hitY = 0.0f, hitW = 0.0f, hitH = 0.0f;

    float span() const noexcept { return rangeMax - rangeMin; }
    bool rangeValid() const noexcept
    {
        return span() > 0.0f && std::isfinite (rangeMin) && std::isfinite (rangeMax);
    }
    bool plotValid() const noexcept { return plotW > 0.0f && plotH > 0.0f; }
};
