#pragma once

// The thresholds of the visualisation: the source range, the target or distribution range and
// the compressor threshold drawn as translucent bands over the lanes, and the mouse handling
// that lets the user drag them.
//
// Drawing (render thread): each drawn lane queues one task on the component's per-frame action
// list, so that its bands land over the frame's views. A band becomes colour quads (render-target
// pixels, origin bottom left) that publishFrame draws, a hover line while the pointer is over it
// and, when it edits host parameters, a handle in the back list. Publishing the frame swaps the
// back list with the front list that hit tests read, under the list mutex, so the mouse always
// sees the handles of the last complete frame.
//
// Interaction (message thread): a left press on a handle's edge or body starts a drag on a copy
// of the handle; every drag step writes the edited float parameters of the current engine,
// snapped by their host parameters; a double click resets them; hovering shows the values and
// a cursor. While a drag runs the lanes' displayed level ranges stand still. Each of them acts
// only where the editor lets the visualisation act on its engine (actOnEngine): not while the
// editor still shows an engine the processor no longer drives.

#include "gui/visualization/LoudnessLevelRange.h"
#include "gui/visualization/LoudnessThresholdDrawSpec.h"
#include "gui/visualization/LoudnessThresholdHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <vector>

class Loudness;
class LoudnessHistory;
class LoudnessVisualizationComponent;

class LoudnessThresholds
{
public:
    // Handle types, by what they edit.
    enum HandleType
    {
        handleNone = 0,
        handleThreshold = 1,
        handleThresholdBand = 2,
        handleSourceRange = 3,
        handleTargetRange = 4,
        handleSymmetricTargetRange = 5,
        handleDistributionRange = 6,
        handleDistributionLoudnessRange = 7,
        handleSourcePercentiles = 8,
        handleGuardBand = 9,
        handleLowLevelThreshold = 10,
        handleSidechainThreshold = 11,
        handleLimiterThreshold = 12,
        handleLimiterCeiling = 13
    };

    // Parts of a handle under the pointer.
    enum Part
    {
        partNone = 0,
        partLowerEdge = 1,
        partBody = 2,
        partUpperEdge = 3
    };

    static constexpr float edgeReach = 6.0f; // pixels from an edge that grab the edge
    static constexpr float hitMargin = 2.0f; // pixels the hit rectangle grows on every side
    static constexpr float minimumGap = 0.001f;

    // One filled rectangle of a band, in render-target pixels with the origin at the bottom left.
    struct Quad
    {
        juce::Rectangle<float> rect;
        juce::Colour colour;
    };

    // The ranges a lane's task read from the engine, each ordered.
    struct TaskRanges
    {
        float sourceLow = 0.0f, sourceHigh = 0.0f;
        float targetLow = 0.0f, targetHigh = 0.0f;
    };

    explicit LoudnessThresholds (LoudnessVisualizationComponent& owner);

    //==============================================================================================
    // Drawing (render thread)

    // Queues the threshold task of the lane being drawn (role 0 Source, 2 Target or Output):
    // nothing while thresholds are not editable, skip is set or milkMode is on.
    void drawThreshold (LoudnessHistory& history, int role, bool skip, int channel);

    // One band: its quads, its hover line and its handle.
    void drawThreshold (const LoudnessThresholdDrawSpec& spec);

    // The source range (role 0) or the target range (roles 2 and 3) of a role; false for the
    // other roles, which draw nothing.
    bool drawRange (int role, int channel, LoudnessLevelRange range, const TaskRanges& values);

    // The handle of a drawn band (plot and band rectangle in component pixels) into the back
    // list, unless it is not editable there.
    void addHandle (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> plot, juce::Rectangle<float> band);

    // A two-sided band with caps between two finite values at least 0.001 apart, without a
    // handle.
    void drawBand (const char* label, LoudnessLevelRange range, juce::Colour colour, bool edgeStartA, bool edgeEndA,
                   bool edgeEndB, bool edgeStartB, juce::Rectangle<float> plot, float a, float b);

    // A one-sided band from value up to the range's maximum; label, range, mode and channel come
    // from data.
    void drawLevelAbove (const LoudnessThresholdDrawSpec& data, juce::Colour colour, int handleType, int parameter,
                         float value, juce::Rectangle<float> plot);

    // The limiter's threshold and ceiling of a loudness slot (0 Momentary ... 5 Integrated),
    // as one linked band or two bands side by side in the current pane.
    void drawLimiterThresholds (const LoudnessThresholdDrawSpec& data, int slot, bool drawThresholdBand,
                                bool drawCeilingBand, bool targetColour, bool outputColour, bool link);

    // The quads drawn since the frame began.
    const std::vector<Quad>& getQuads() const noexcept { return quads; }

    // The mapped band under the pointer at the latest hover (component pixels).
    juce::Rectangle<float> getTooltipArea() const noexcept { return tooltipArea; }

    //==============================================================================================
    // Handle lists

    // Render thread: a new frame's handles and quads start empty.
    void clearBackHandles();
    void addBackHandle (const LoudnessThresholdHandle& handle) { backHandles.push_back (handle); }
    // Once the frame is drawn: its handles become the ones hit tests see.
    void swapHandleLists();
    std::vector<LoudnessThresholdHandle> getFrontHandles() const;

    //==============================================================================================
    // Interaction (message thread)

    // The handle under p and its part in the last frame's list, the one drawn last winning.
    bool findHandleAt (juce::Point<float> p, LoudnessThresholdHandle& out, int& part) const;
    // findHandleAt, only while thresholds can be edited; a type 1 handle always moves whole.
    bool pickHandle (juce::Point<float> p, LoudnessThresholdHandle& out, int& part) const;

    bool computeDragValues (const juce::MouseEvent& e, float& newLow, float& newHigh);
    bool applyHandleValues (const LoudnessThresholdHandle& h, float a, float b);
    bool resetHandle (const LoudnessThresholdHandle& h);

    // The value clamped and snapped by the float parameter's host range; unchanged without one.
    float snapToHostRange (int index, float v) const;
    bool setParameterValue (int a, float v);
    bool setCentreAndWidth (int a, int b, float centre, float width);
    bool setOrderedPair (int a, int b, float x, float y);

    juce::Rectangle<float> handleBandRect (const LoudnessThresholdHandle& h, float a, float b) const;
    juce::String describeHandle (const LoudnessThresholdHandle& h, float a, float b) const;
    void showHandleHover (const LoudnessThresholdHandle& h, float a, float b, juce::Point<float> at);

    void mouseDown (const juce::MouseEvent& e);
    void mouseDrag (const juce::MouseEvent& e);
    void mouseUp (const juce::MouseEvent& e);
    void mouseMove (const juce::MouseEvent& e);
    void mouseDoubleClick (const juce::MouseEvent& e);
    void mouseExit();

    // From a successful press to the release (the lane ranges and the hover read it).
    bool isDragging() const noexcept { return dragging.load(); }
    const LoudnessThresholdHandle& getActiveHandle() const noexcept { return active; }
    int getActivePart() const noexcept { return part; }

private:
    // The glow-line look of one band.
    struct GlowStyle
    {
        juce::Colour body, glow, centre;
        float factor = 1.0f;
        float thickness = 1.0f;
        juce::Rectangle<float> clip;
    };

    void fill (juce::Rectangle<float> r, juce::Colour colour, float alpha);
    void glowLine (const GlowStyle& style, juce::Rectangle<float> r, float alpha);
    void resetDragState();
    void pressHandle (const Loudness& shown, const juce::MouseEvent& e);
    void hoverHandle (const Loudness& shown, const juce::MouseEvent& e);
    float valueToPixel (const LoudnessThresholdHandle& h, float v) const noexcept;
    bool hasHostParameter (int index) const;
    float floatDefault (int index) const;
    bool writePercentiles (const LoudnessThresholdHandle& h, float lo, float hi);

    LoudnessVisualizationComponent& owner;

    // Drag state; the render thread reads whether a drag runs.
    std::atomic<bool> dragging { false };
    bool commandLatch = false;
    LoudnessThresholdHandle active;
    int part = partNone;
    bool vertical = true;
    juce::Point<float> anchor;
    float pressValue = 0.0f, pressLow = 0.0f, pressHigh = 0.0f;

    mutable std::mutex listMutex;
    std::vector<LoudnessThresholdHandle> frontHandles, backHandles;

    std::vector<Quad> quads;
    juce::Rectangle<float> tooltipArea;
};
