#pragma once

// The views a frame of the visualisation fills and reuses from frame to frame: a histogram's
// columns and where they go, and a history's columns with their geometry, scroll and peak line,
// each with the copy of what it shows that the frame reads under the engine's mutexes.

#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "gui/visualization/LoudnessHistoryRowCopy.h"

#include <cstdint>
#include <limits>
#include <vector>

struct LoudnessVisualizationComponent::HistogramView
{
    LoudnessHistogramColumns columns;
    // The bins the columns are resampled from once the engine's mutexes are free, copied under
    // them (none: nothing measured), and what they are resampled to.
    std::vector<std::int32_t> bins;
    bool hasBins = false;
    bool live = false;
    bool mayShowPlaceholder = false;
    LoudnessLevelRange range;
    float extent = 0.0f;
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
    // The ring shown (only while the frame holds the history), the copy of it the frame takes
    // then, and the history's length in blocks then.
    const LoudnessHistoryRecord::ChannelRing* ring = nullptr;
    LoudnessHistoryRowCopy copy;
    int historyBlocks = 0;
    bool showPeak = false;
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
