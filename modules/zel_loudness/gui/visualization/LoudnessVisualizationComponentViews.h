#pragma once

// The views a frame of the visualisation fills and reuses from frame to frame: a histogram's
// columns and where they go, and a history's columns with their geometry, scroll and peak line.

#include "gui/visualization/LoudnessVisualizationComponent.h"

#include <limits>
#include <vector>

struct LoudnessVisualizationComponent::HistogramView
{
    LoudnessHistogramColumns columns;
    juce::Rectangle<float> pane, clip;
    juce::Colour colour;
    bool alongHeight = true;
    int channelType = 0;
    bool outline = false;
    bool placeholder = false;
    int role = 0;
    int channel = 0;
    int placeholderColumns = 0;
    std::vector<float> placeholderAttributes;
};

struct LoudnessVisualizationComponent::HistoryView
{
    LoudnessHistoryColumns columns;
    LoudnessHistoryColumns::Geometry geometry;
    juce::Rectangle<float> pane, clip;
    juce::Colour colour;
    LoudnessLevelRange range;
    bool alongY = false;
    bool companion = false;
    bool changed = true;
    float shift = 0.0f;
    int role = 0;
    int channel = 0;
    // The history peak line's level (minus infinity: no line) and its pass's attributes.
    float peak = -std::numeric_limits<float>::infinity();
    std::vector<float> peakAttributes;
};
