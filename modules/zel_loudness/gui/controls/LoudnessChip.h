#pragma once

// One row of small labelled chips of equal width, shared by the equaliser control, the limiter
// chip and the ARA stack chips: the chip record, the row geometry and the painter. A chip can be
// selected, active, available or not, and may carry a toggle area with a power knob on its left.
//
// Chips of a row split its width evenly and keep a 1 px gap on every side; the gap belongs to no
// chip, so a click there hits nothing. A toggle area is shown only on chips at least 40 px wide.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct LoudnessChip
{
    int id = 0;
    juce::String label;
    bool selected = false;
    bool active = false;
    // Unavailable chips keep their layout and are drawn at 38 % strength.
    bool available = true;
    bool hasToggle = false;

    bool operator== (const LoudnessChip& other) const noexcept;
    bool operator!= (const LoudnessChip& other) const noexcept { return ! operator== (other); }
};

using LoudnessChipRow = std::vector<LoudnessChip>;

// What a point hits on a row: the chip index (−1 for nothing) and the part, 1 the toggle area and
// 2 the body.
struct LoudnessChipHit
{
    static constexpr int toggle = 1;
    static constexpr int body = 2;

    int index = -1;
    int part = 0;

    bool isHit() const noexcept { return index >= 0; }
};

// What a point hits on an owner's rows: the chip's id (−1 for nothing) and the part.
struct LoudnessChipAt
{
    int id = -1;
    int part = 0;
};

// The narrowest chip that shows its toggle area.
inline constexpr float chipMinimumToggleWidth = 40.0f;

juce::Rectangle<float> chipRect (juce::Rectangle<float> row, int count, int index);
int chipIndexAt (juce::Rectangle<float> row, int count, juce::Point<float> point);
LoudnessChipHit chipHitAt (juce::Rectangle<float> row, int count, bool togglesInUse, juce::Point<float> point);
// The toggle area of a chip rectangle (empty for an empty rectangle), shown or not.
juce::Rectangle<float> chipToggleRect (juce::Rectangle<float> chip);
bool chipShowsToggle (juce::Rectangle<float> chip, bool hasToggle);
// The chip, or with a shown toggle area the part right of it.
juce::Rectangle<float> chipTextRect (juce::Rectangle<float> chip, bool hasToggle);
// Where the painter centres the caption: the chip, or right of a shown toggle area less a pixel
// each side; in whole pixels.
juce::Rectangle<int> chipCaptionArea (juce::Rectangle<float> chip, bool hasToggle);
// The power knob's square, centred in a toggle area: 0.42 of its height, within 6..9 px.
juce::Rectangle<float> chipKnobRect (juce::Rectangle<float> toggle);

// Paints the chips left to right in base colour N with accent A; the caption takes font at a
// height of 12. Nothing for empty bounds or an empty row.
void paintChipRow (juce::Graphics& g, juce::Rectangle<float> row, const LoudnessChipRow& chips, juce::Colour base,
                   juce::Colour accent, const juce::Font& font = juce::Font (12.0f));
