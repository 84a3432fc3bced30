#pragma once

// The limiter's chips in a framed box: row 0 the six loudness kinds the limiter acts on, each
// with a power toggle bound to its enable parameter, row 1 the two panels "Gain & Response" and
// "Compensation". A click on a chip body selects it (a second click deselects) and tells
// onChipSelected, for the owner to show the matching settings; a click on a kind's toggle
// switches that kind. The kinds' state lives only in the current engine's parameters and is read
// at each paint; the component keeps its selection and its enabled flag.
//
// Ids: 0..5 the limiter kinds (0 Momentary, 1 Short term, 2 RMS, 3 True Peak, 4 Peak,
// 5 Integrated), 6 "Gain & Response", 7 "Compensation". Message thread only.

#include "engine/LoudnessInterfaces.h"
#include "gui/controls/LoudnessChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class LoudnessLimiterChipComponent : public juce::Component
{
public:
    // The object that carries the current interface set: its engine and look-and-feel manager.
    using Owner = LoudnessInterfaces<true, true, true, false>;

    static constexpr int kindCount = 6;
    static constexpr int gainAndResponseChip = 6;
    static constexpr int compensationChip = 7;

    // Called with the new selection (−1 for none) after a click on a chip body; may be empty.
    std::function<void (int)> onChipSelected;

    explicit LoudnessLimiterChipComponent (Owner& owner);

    // Each repaints only when the value changes.
    void setOuterBounds (juce::Rectangle<float> frame);
    void setRowBounds (juce::Rectangle<float> row0, juce::Rectangle<float> row1);
    void setChipsEnabled (bool enabled);
    // Ids outside 0..7 mean none.
    void setSelectedChip (int id);
    // The same without a repaint, telling onChipSelected when the selection changed.
    void setSelectedChipNotifying (int id);

    juce::Rectangle<float> outerBounds() const noexcept { return frame; }
    juce::Rectangle<float> rowBounds (int row) const noexcept;
    int getSelectedChip() const noexcept { return selectedChip; }
    bool areChipsEnabled() const noexcept { return chipsEnabled; }

    int chipCount (int row) const noexcept;
    int chipId (int row, int position) const noexcept;
    static bool rowHasToggles (int row) noexcept { return row == 0; }
    LoudnessChipAt chipAt (juce::Point<float> point) const;

    bool isKindEnabled (int kind) const;
    bool isChipActive (int id) const;
    static juce::String chipLabel (int id);

    // Writes the kind's enable parameter when it differs and tells the engine's listeners; true
    // when it wrote.
    bool setKindEnabled (int kind, bool value);

    // Only the rows (grown by 2 px) take the mouse; clicks between them and in the frame's
    // margin reach what lies below.
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    LoudnessChipRow buildRow (int row) const;
    void storeSelection (int id);

    Owner& owner;
    juce::Rectangle<float> frame;
    std::array<juce::Rectangle<float>, 2> rows;
    int selectedChip = -1;
    bool chipsEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessLimiterChipComponent)
};
