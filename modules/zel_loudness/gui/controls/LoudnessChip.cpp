/*
 * Lays out, hit-tests and paints a row of equal chips, with no state kept between calls. Painter
 * and hit test take their rectangles from chipRect and chipToggleRect, so a change to either moves
 * the drawn and the clickable area together. A point is first mapped to a slot by division, then
 * checked against the chip inside that slot. Each chip is painted from the back forward: shadow,
 * body, outlines, toggle area, caption.
 */
#include "gui/controls/LoudnessChip.h"

#include <algorithm>
#include <cmath>

// Every field has to take part: LoudnessARAStackChipComponent::replaceChips skips its repaint when
// lists compare equal, so a field left out would leave old chips on screen.
bool LoudnessChip::operator== (const LoudnessChip& other) const noexcept
{
    return id == other.id && label == other.label && selected == other.selected && active == other.active
           && available == other.available && hasToggle == other.hasToggle;
}

namespace
{
float chipWidth (juce::Rectangle<float> row, int count)
{
    return count > 0 ? row.getWidth() / static_cast<float> (count) : 0.0f;
}
} // namespace

juce::Rectangle<float> chipRect (juce::Rectangle<float> row, int count, int index)
{
    const float c = chipWidth (row, count);
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones.
    if (count <= 0 || ! (c > 0.0f) || index < 0 || index >= count)
        return {};

    // Three chips on a row 300 px wide from x = 0 put index 1 at x = 101 with a width of 98. Slots
    // under 2 px give width 0, not a negative one.
    return { row.getX() + static_cast<float> (index) * c + 1.0f, row.getY() + 1.0f, std::max (c - 2.0f, 0.0f),
             std::max (row.getHeight() - 2.0f, 0.0f) };
}

int chipIndexAt (juce::Rectangle<float> row, int count, juce::Point<float> point)
{
    const float c = chipWidth (row, count);
    if (! row.contains (point) || count <= 0 || ! (c > 0.0f))
        return -1;

    const int index = static_cast<int> (std::floor ((point.x - row.getX()) / c));
    // The point is already inside the row; the clamp catches a division that rounds up to count at
    // the right edge.
    return std::clamp (index, 0, count - 1);
}

LoudnessChipHit chipHitAt (juce::Rectangle<float> row, int count, bool togglesInUse, juce::Point<float> point)
{
    const int index = chipIndexAt (row, count, point);
    if (index < 0)
        return {};

    const auto chip = chipRect (row, count, index);
    // The slot includes the 1 px gap around the chip, so a point there is dropped here.
    if (! chip.contains (point))
        return {};

    // The flag speaks for the whole row; a single chip's hasToggle is not consulted.
    const bool onToggle = togglesInUse && chip.getWidth() >= chipMinimumToggleWidth && chipToggleRect (chip).contains (point);
    return { index, onToggle ? LoudnessChipHit::toggle : LoudnessChipHit::body };
}

juce::Rectangle<float> chipToggleRect (juce::Rectangle<float> chip)
{
    if (! (chip.getWidth() > 0.0f) || ! (chip.getHeight() > 0.0f))
        return {};

    // A chip of 98 x 22 starts at 37.24, is capped to 30, then limited by its height to 20.24.
    // Below a chip width of about 47.4 the result stays under 18 and the height plays no part, so
    // a 40 px chip gets 15.2.
    float t = std::min (0.38f * chip.getWidth(), 30.0f);
    if (t >= 18.0f)
        t = std::max (18.0f, std::min (t, 0.92f * chip.getHeight()));

    return chip.withWidth (t);
}

bool chipShowsToggle (juce::Rectangle<float> chip, bool hasToggle)
{
    return hasToggle && chip.getWidth() >= chipMinimumToggleWidth && ! chipToggleRect (chip).isEmpty();
}

juce::Rectangle<float> chipTextRect (juce::Rectangle<float> chip, bool hasToggle)
{
    if (! chipShowsToggle (chip, hasToggle))
        return chip;

    return chip.withLeft (chipToggleRect (chip).getRight());
}

juce::Rectangle<int> chipCaptionArea (juce::Rectangle<float> chip, bool hasToggle)
{
    if (! chipShowsToggle (chip, hasToggle))
        return chip.toNearestInt();

    const float toggleRight = chipToggleRect (chip).getRight();
    // The 2 px taken off are one at each side: a chip from 101 to 199 with its toggle ending at
    // 121.24 leaves 122.24 to 198 before rounding.
    return juce::Rectangle<float> (toggleRight + 1.0f, chip.getY(), std::max (chip.getRight() - toggleRight - 2.0f, 0.0f),
                                   chip.getHeight())
        .toNearestInt();
}

juce::Rectangle<float> chipKnobRect (juce::Rectangle<float> toggle)
{
    // A height of 22 gives 9.24, held to 9; a height of 16 gives 6.72.
    const float knob = std::clamp (0.42f * toggle.getHeight(), 6.0f, 9.0f);
    return juce::Rectangle<float> (knob, knob).withCentre (toggle.getCentre());
}

namespace
{
void paintToggle (juce::Graphics& g, const LoudnessChip& chip, juce::Rectangle<float> r, juce::Rectangle<float> t,
                  juce::Colour n, juce::Colour k, juce::Colour a, juce::Colour b, float s)
{
    const auto background = chip.active ? a.interpolatedWith (b, 0.22f).withAlpha (0.3f * s)
                                        : n.interpolatedWith (k, 0.10f).withAlpha (0.12f * s);
    g.setColour (background);
    g.fillRoundedRectangle (t.reduced (2.0f), 4.0f);

    g.setColour (n.contrasting ((chip.active ? 0.34f : 0.18f) * s));
    // Rounded to a whole coordinate so that the 1 px line is not smeared over two columns.
    const float separator = std::round (t.getRight());
    g.fillRect (juce::Rectangle<float> (separator, r.getY() + 4.0f, 1.0f, r.getHeight() - 8.0f));

    const auto knobArea = chipKnobRect (t);

    if (chip.active)
    {
        g.setColour (a.interpolatedWith (juce::Colours::white, chip.selected ? 0.32f : 0.18f).withAlpha (0.88f * s));
        g.fillEllipse (knobArea);
        g.setColour (n.contrasting (0.7f * s));
        // The pointer runs from 2 px above the knob to its centre and is drawn only when active;
        // otherwise the knob is a bare outline.
        g.drawLine (knobArea.getCentreX(), knobArea.getY() - 2.0f, knobArea.getCentreX(), knobArea.getCentreY(), 1.1f);
    }
    else
    {
        g.setColour (b.contrasting (0.34f).withAlpha (0.42f * s));
        g.drawEllipse (knobArea, 1.2f);
    }
}

void paintChip (juce::Graphics& g, const LoudnessChip& chip, juce::Rectangle<float> r, juce::Colour n, juce::Colour a,
                const juce::Font& font)
{
    // Full contrast gives black or white, whichever stands out from the base, so the tints suit
    // light and dark themes.
    const auto k = n.contrasting (1.0f);
    const float s = chip.available ? 1.0f : 0.38f;
    // Weakens only body and caption of a chip whose toggle is off, on top of the availability
    // factor: unavailable and off gives a body alpha of 0.98 * 0.38 * 0.68, about 0.25.
    const float m = chip.hasToggle && ! chip.active ? 0.68f : 1.0f;

    auto b = n.interpolatedWith (k, chip.active ? 0.15f : 0.10f);
    // Selected outranks active, so a chip that is both gets the stronger accent tint only.
    if (chip.selected)
        b = b.interpolatedWith (a, 0.18f);
    else if (chip.active)
        b = b.interpolatedWith (a, 0.08f);
    else if (chip.hasToggle)
        b = b.interpolatedWith (juce::Colours::black, 0.08f);

    g.setColour (juce::Colours::black.withAlpha (0.18f * s));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 6.0f);

    const float bodyAlpha = 0.98f * s * m;
    g.setGradientFill (juce::ColourGradient (b.interpolatedWith (k, 0.05f).withAlpha (bodyAlpha), r.getX(), r.getY(),
                                             b.interpolatedWith (juce::Colours::black, 0.07f).withAlpha (bodyAlpha),
                                             r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (k.withAlpha ((chip.active ? 0.12f : 0.06f) * s));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (n.contrasting ((chip.selected || chip.active ? 0.34f : 0.22f) * s));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    if (chip.selected)
    {
        g.setColour (a.withAlpha (0.62f * s));
        // Radius 5.4 is the outline's 6 less the 0.6 inset, which keeps both corners concentric.
        g.drawRoundedRectangle (r.reduced (0.6f), 5.4f, 1.2f);
    }

    if (chipShowsToggle (r, chip.hasToggle))
        paintToggle (g, chip, r, chipToggleRect (r), n, k, a, b, s);

    g.setColour (b.contrasting ((chip.selected || chip.active ? 0.9f : 0.66f) * s * m));
    g.setFont (font.withHeight (12.0f));
    g.drawText (chip.label, chipCaptionArea (r, chip.hasToggle), juce::Justification::centred, false);
}
} // namespace

void paintChipRow (juce::Graphics& g, juce::Rectangle<float> row, const LoudnessChipRow& chips, juce::Colour base,
                   juce::Colour accent, const juce::Font& font)
{
    if (row.isEmpty() || chips.empty())
        return;

    const int count = static_cast<int> (chips.size());
    for (int i = 0; i < count; ++i)
    {
        const auto r = chipRect (row, count, i);
        // Slots no wider than the two gap pixels come back empty and are skipped.
        if (! r.isEmpty())
            paintChip (g, chips[static_cast<std::size_t> (i)], r, base, accent, font);
    }
}
