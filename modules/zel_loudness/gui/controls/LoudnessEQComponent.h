#pragma once

// The control of the engine's equaliser: eight parametric bands, a high-pass and a low-pass.
// Two chip rows pick and switch filters (row 0: "HP", "1" ... "8", "LP" with power toggles;
// row 1: "WT", "A/R", "OUT"), and the graph, which the owner paints through paintGraph, holds a
// handle per filter that is dragged, double-clicked and scrolled to change frequency, gain and Q.
//
// Every value lives in the current engine's parameters and is read at each paint and hit test,
// so the graph follows automation and presets without being told. The component keeps only
// selection, hover and drag state, and never repaints itself: its owner does, for instance from
// onBandSelected, onEdited or a timer. Message thread only.
//
// Ids: 0 the high-pass, 1..8 the bands, 9 the low-pass, 10 "WT", 11 "SPL", 12 "ADP", 13 "A/R",
// 14 "OUT" (11 and 12 have labels but no chip).

#include "engine/LoudnessInterfaces.h"
#include "gui/controls/LoudnessChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class LoudnessEQComponent : public juce::Component
{
public:
    // The object that carries the current interface set: its engine (parameters), look-and-feel
    // manager (colours) and, when present, processor (parameter defaults).
    using Owner = LoudnessInterfaces<true, true, true, false>;

    static constexpr int highPass = 0;
    static constexpr int lowPass = 9;
    static constexpr int bandCount = 8;
    static constexpr float minGain = -15.0f;
    static constexpr float maxGain = 15.0f;
    static constexpr float minQ = 0.2f;
    static constexpr float maxQ = 20.0f;
    static constexpr float defaultQ = 0.70710677f;
    static constexpr float defaultFrequency = 1000.0f;
    static constexpr int maxSlope = 4;

    // The new selection (−1 for none) whenever the user's action changed it; may be empty.
    std::function<void (int)> onBandSelected;
    // After a drag or wheel step changed a parameter; may be empty.
    std::function<void()> onEdited;

    explicit LoudnessEQComponent (Owner& owner);

    //==============================================================================================
    // Layout and state (no repaint)
    void setGraphBounds (juce::Rectangle<float> bounds) noexcept { graph = bounds; }
    void setRowBounds (juce::Rectangle<float> row0, juce::Rectangle<float> row1) noexcept { rows = { row0, row1 }; }
    juce::Rectangle<float> graphBounds() const noexcept { return graph; }
    juce::Rectangle<float> rowBounds (int row) const noexcept;

    void setColourRole (int role) noexcept;
    int getColourRole() const noexcept { return colourRole; }
    void setChipsEnabled (bool enabled) noexcept;
    bool areChipsEnabled() const noexcept { return chipsEnabled; }

    // A valid id (0..10, 13, 14) or −1. selectBand tells onBandSelected when the selection changed.
    void setSelectedBand (int id) noexcept;
    void selectBand (int id);
    int getSelectedBand() const noexcept { return selectedBand; }
    int getHoveredBand() const noexcept { return hoveredBand; }
    static bool isValidSelection (int id) noexcept;
    static juce::String chipLabel (int id);

    //==============================================================================================
    // Parameters. Setters clamp (frequency to the range, gain to ±15 dB, Q to 0.2..20) and write
    // only a change of at least 0.01 Hz or 0.001 dB / 0.001 in Q; they return whether they wrote.
    bool isBandEnabled (int band) const;
    void setBandEnabled (int band, bool enabled);
    float bandFrequency (int band) const;
    float bandGain (int band) const;
    float bandQ (int band) const;
    bool setBandFrequency (int band, float hz);
    bool setBandGain (int band, float db);
    bool setBandQ (int band, float q);

    bool isCutEnabled (int cut) const;
    void setCutEnabled (int cut, bool enabled);
    float cutFrequency (int cut) const;
    float cutQ (int cut) const;
    int cutSlope (int cut) const;
    void setCutSlope (int cut, int slope);
    bool setCutFrequency (int cut, float hz);
    bool setCutQ (int cut, float q);

    // The defaults the processor's host parameters report; without a processor nothing changes.
    bool resetBand (int band);
    bool resetCut (int cut);

    // 10 Hz up to 0.98 × Nyquist of the engine's rate (21609 Hz without a usable rate).
    float minFrequency() const noexcept { return 10.0f; }
    float maxFrequency() const;

    //==============================================================================================
    // Chips
    int chipCount (int row) const noexcept;
    static bool rowHasToggles (int row) noexcept { return row == 0; }
    LoudnessChipAt chipAt (juce::Point<float> point) const;

    //==============================================================================================
    // Axes of the graph: frequency on the scale of fftScaleTypeV2 (0 linear, 1 and 2 logarithmic,
    // 3 mel), gain over −30..30 dB, and for the cut handles Q, 0.707 at the middle.
    float frequencyProportion (float hz) const;
    float frequencyAtProportion (float proportion) const;
    float xForFrequency (float hz) const;
    float frequencyAtX (float x) const;
    float yForGain (float db) const;
    float gainAtY (float y) const;
    float yForQ (float q) const;
    float qAtY (float y) const;
    juce::Point<float> handlePosition (int id) const;
    // The handle under a point: the cut handles within 12 px first, then the nearest band within
    // 10 px (the lower band on a tie); −1 for none or outside the graph.
    int handleAt (juce::Point<float> point) const;

    //==============================================================================================
    void paint (juce::Graphics& g) override;
    // The graph frame, centre line and handles; the owner calls it.
    void paintGraph (juce::Graphics& g);

    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    int getDragMode() const noexcept { return dragMode; }
    int getDragBand() const noexcept { return dragBand; }

private:
    static bool isBand (int id) noexcept { return id >= 1 && id <= bandCount; }
    static bool isCut (int id) noexcept { return id == highPass || id == lowPass; }

    bool isFilterEnabled (int id) const;
    void setFilterEnabled (int id, bool enabled);
    bool writeFloat (int index, float value, float tolerance);
    float resetValue (int index) const;
    float scaleOf (float hz) const;
    LoudnessChipRow buildRow (int row) const;
    void notifyEdited();
    void paintBandwidth (juce::Graphics& g, juce::Colour output);

    Owner& owner;
    juce::Rectangle<float> graph;
    std::array<juce::Rectangle<float>, 2> rows;
    int colourRole = 3;
    int selectedBand = -1;
    int hoveredBand = -1;
    bool chipsEnabled = true;
    int dragMode = 0;
    int dragBand = -1;
    juce::Point<float> dragOrigin;
    bool fineActive = false;
    float dragStartFreq = defaultFrequency;
    float dragStartGain = 0.0f;
    float dragStartQ = defaultQ;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessEQComponent)
};
