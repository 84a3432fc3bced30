#pragma once

// The camera of one capture output layout: the editor rectangles of interest that the capture
// has seen lately (focus areas, each with the time it stays of interest) and the framing the
// layout's frames follow. A plain value: no lock of its own; the capture run's thread writes it
// and the frame writer reads it.

#include <string>
#include <vector>

struct PluginCaptureFocusArea
{
    std::string name;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    double secondsLeft = 0.0;
};

struct PluginCaptureCamera
{
    // While false, reports for this camera are ignored.
    bool enabled = false;
    // Lifetime of a focus area from each report.
    double holdSeconds = 2.0;
    float focusMargin = 20.0f;
    float idleMargin = 0.0f;
    float minimumWidth = 256.0f;
    float maximumZoom = 2.0f;
    float springFrequency = 1.0f;
    float dampingRatio = 0.9f;
    // In order of first report, at most one per name.
    std::vector<PluginCaptureFocusArea> focusAreas;
};
