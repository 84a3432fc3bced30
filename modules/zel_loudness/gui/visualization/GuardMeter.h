#pragma once

// The guard meter: a narrow vertical meter whose axis is a rolling percentile, 0 at the bottom
// and 100 at the top. A centre ribbon traces the recent percentiles (newer ones brighter and
// wider), a bead marks the current one, tinted zones below the tail threshold and above the
// transient threshold glow while their guard acts, and an edge handle per threshold drags the
// threshold's float parameter (tailPercentile, transientPercentile) or resets it on a double
// click. A threshold can be grabbed anywhere across the meter at its height.
//
// The meter draws from the snapshot it was handed, never from the engine's audio data: a
// producer posts snapshots from any thread, updateFromSnapshot takes the newest on the message
// thread and repaints only when it draws differently. Painting, layout, mouse handling and the
// parameter writes run on the message thread; the hover text goes to the editor's
// visualisation under its hover mutex.

#include "engine/LoudnessInterfaceObserver.h"
#include "gui/visualization/GuardMeterSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

class LoudnessInterfaceManager;
class LoudnessVisualizationComponent;

class GuardMeter : public LoudnessInterfaceObserver,
                   public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    // The host parameter of a float index, null when the parameter is not offered to the host.
    using HostParameterLookup = std::function<juce::RangedAudioParameter* (int floatIndex)>;

    struct Layout
    {
        juce::Rectangle<float> outer, inner, ribbon, ribbonFrame;
        juce::Rectangle<int> innerInt, ribbonInt;
        float handleSize = 0.0f, stripWidth = 0.0f, corner = 0.0f;
        int top = 0, bottom = 0;
        float pixelsPerPercent = 0.0f;
        float beadInset = 0.0f, beadRadius = 0.0f, handleLength = 0.0f, handleHalfHeight = 0.0f;
        juce::Path clip;
    };

    // Joins manager's observers (none with a null manager).
    explicit GuardMeter (LoudnessInterfaceManager* manager);
    ~GuardMeter() override;

    // Any thread.
    void postSnapshot (GuardMeterSnapshot&& snapshot);
    // Message thread: whether a posted snapshot became the shown one (and a repaint was asked for).
    bool updateFromSnapshot();

    // 0 none, 1 the tail threshold, 2 the transient threshold.
    int edgeAt (juce::Point<float> p) const;
    bool setThreshold (int edge, float value);
    bool resetThreshold (int edge);
    juce::String describeEdge (int edge) const;
    void publishHover (int edge, juce::Point<float> p);
    void updateHover (juce::Point<float> p);

    // The row of a finite percentile.
    int percentileToRow (float percentile) const noexcept;

    // Replaces the processor's host parameters, for owners that expose other ones.
    void setHostParameterLookup (HostParameterLookup lookup) { hostLookup = std::move (lookup); }

    static Layout computeLayout (juce::Rectangle<int> bounds);
    const Layout& getLayout() const noexcept { return layout; }
    const GuardMeterSnapshot& getSnapshot() const noexcept { return current; }
    const std::vector<GuardMeterColumn>& getShownColumns() const noexcept { return shownColumns; }
    int getHoveredEdge() const noexcept { return hoveredEdge; }
    bool isDragging() const noexcept { return dragging; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    static int parameterOfEdge (int edge) noexcept;
    juce::RangedAudioParameter* hostParameter (int floatIndex) const;
    float edgeValue (int edge) const;
    bool writeThreshold (int edge, bool toDefault, float value);
    void buildColumns (const GuardMeterSnapshot& snapshot, std::vector<GuardMeterColumn>& columns) const;
    void takeColumns();
    void clearDrag() noexcept;
    // The edge a left press grabs (0 for other buttons); remembers the pointer.
    int pressedEdge (const juce::MouseEvent& e);
    void updateColours();
    void drawRibbon (juce::Graphics& g) const;
    void drawHandle (juce::Graphics& g, int edge, int activeEdge, bool on, float pulse) const;
    LoudnessVisualizationComponent* visualization() const;

    std::mutex meterMutex;
    GuardMeterSnapshot pending;
    bool snapshotPending = false;
    GuardMeterSnapshot current;

    // Shown, spare and the one that rotates in between.
    std::vector<GuardMeterColumn> shownColumns, spareColumns, rotatingColumns;

    Layout layout;

    // S, N, T, O as last read, and C1 ... C7 derived from them.
    std::array<juce::Colour, 4> roles;
    std::array<juce::Colour, 7> derived;
    bool coloursValid = false;

    bool dragging = false;
    int draggedEdge = 0;
    juce::Point<float> pressPosition;
    float pressValue = 0.0f;
    int hoveredEdge = 0;
    juce::Point<float> lastPointer;

    HostParameterLookup hostLookup;

    JUCE_DECLARE_NON_COPYABLE (GuardMeter)
};
