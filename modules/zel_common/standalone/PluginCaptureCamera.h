#pragma once

// The camera of one capture output layout: the editor rectangles of interest that the capture
// has seen lately (focus areas, each with the time it stays of interest) and the framing the
// layout's frames follow. Once per output frame update expires the areas, builds a target around
// those left (or the whole editor without any), widens it to the layout's aspect ratio and moves
// the framing towards it on a damped spring.
//
// A plain value: no lock of its own; the capture run's thread writes it and the frame writer
// reads it. All rectangles are in editor pixels, single precision.

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

struct PluginCaptureFocusArea
{
    std::string name;
    juce::Rectangle<float> bounds;
    double secondsLeft = 0.0;
};

struct PluginCaptureCamera
{
    // Rate of change of each value of the framing, per second.
    struct Velocity
    {
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    };

    // One time step of seconds: returns the new framing. bounds is the editor's own rectangle,
    // aspect the width / height of the layout's image.
    juce::Rectangle<float> update (double seconds, juce::Rectangle<float> bounds, float aspect);

    // The framing becomes bounds, at rest, with no focus area left.
    void reset (juce::Rectangle<float> bounds);

    // Every area loses seconds of its time; those with none left go, the others keep their order.
    void expireFocusAreas (double seconds);

    // The union of the focus areas with the focus margin, grown about its centre to the minimum
    // size (the editor size over maximumZoom, at least minimumWidth wide and 1 high); without
    // an area the editor bounds with the idle margin.
    juce::Rectangle<float> computeTargetBounds (juce::Rectangle<float> bounds) const;

    // One semi-implicit Euler step of the spring from position towards target; writes velocity.
    juce::Rectangle<float> springStep (juce::Rectangle<float> position, juce::Rectangle<float> target, double seconds);

    // The framing unchanged for a candidate with a value that is not finite; otherwise the
    // candidate with a width and height of at least 1 (a raised one loses its velocity).
    juce::Rectangle<float> sanitiseBounds (juce::Rectangle<float> candidate);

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
    // A width or height of 0 or less: not started yet.
    juce::Rectangle<float> current;
    Velocity velocity;
    // In order of first report, at most one per name.
    std::vector<PluginCaptureFocusArea> focusAreas;
};

// The smallest rectangle about r's centre that holds r and has the aspect ratio (width / height);
// r itself for an empty r or an aspect of 0 or less.
juce::Rectangle<float> fitToAspectRatio (juce::Rectangle<float> r, float aspect);
