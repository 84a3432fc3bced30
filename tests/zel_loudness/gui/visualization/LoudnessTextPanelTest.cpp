/*
 * Checks the size, position and line rectangles of a text box without drawing it. A text and a
 * request go into place(), and the resulting box is then what lineRects() divides into rows.
 * Placement works with its own size, which is smaller than the drawn box unless the request is
 * padded. The last test covers boxes that must avoid an item, where alternative positions are
 * compared by how much they overlap it.
 */
#include "gui/visualization/LoudnessTextPanel.h"

#include <gtest/gtest.h>

namespace
{
// The line width is set by hand and not measured from the lines, so the expected sizes do not
// depend on an installed font.
LoudnessTextPanel::Text text (float width, int lines = 1)
{
    LoudnessTextPanel::Text t;
    for (int i = 0; i < lines; ++i)
        t.lines.add ("x");
    t.maxLineWidth = width;
    t.fontHeight = 14.0f;
    return t;
}

// A padded, clamped request of placement 10, which centres the box on x and puts it 10 px above y:
// a 50 x 23 box at (400, 300) starts at (375, 267).
LoudnessTextPanel::Request bubble (float x, float y, juce::Rectangle<float> avoid)
{
    LoudnessTextPanel::Request q;
    q.bounds = { 0.0f, 0.0f, 800.0f, 600.0f };
    q.placement = 10;
    q.padded = true;
    q.x = x;
    q.y = y;
    q.clamp = true;
    q.avoid = avoid;
    return q;
}
} // namespace

TEST (LoudnessTextPanel, BoxSizesFollowTheLines)
{
    LoudnessTextPanel::Request q;
    q.bounds = { 0.0f, 0.0f, 800.0f, 600.0f };
    q.x = 100.0f;
    q.y = 100.0f;

    // An empty text: a box of 10 x (fontH + 9), an unpadded placement size of 6 x (fontH + 6).
    const auto empty = LoudnessTextPanel::place (text (0.0f), q);
    EXPECT_TRUE (empty.drawn);
    EXPECT_FLOAT_EQ (10.0f, empty.rect.getWidth());
    EXPECT_FLOAT_EQ (23.0f, empty.rect.getHeight());
    EXPECT_FLOAT_EQ (6.0f, empty.placementWidth);
    EXPECT_FLOAT_EQ (20.0f, empty.placementHeight);

    // Three lines with their gaps; padding adds the border to the placement size.
    q.padded = true;
    const auto three = LoudnessTextPanel::place (text (40.0f, 3), q);
    EXPECT_FLOAT_EQ (50.0f, three.placementWidth);
    // Two gaps of 2, three lines of 14, the fixed 6 and the 3 that padding adds: 55.
    EXPECT_FLOAT_EQ (2.0f * 2.0f + 3.0f * 14.0f + 6.0f + 3.0f, three.placementHeight);

    // A position that is not a number suppresses the box, but its placement size is still worked
    // out: 40 + 10 = 50.
    q.x = std::numeric_limits<float>::quiet_NaN();
    const auto nowhere = LoudnessTextPanel::place (text (40.0f), q);
    EXPECT_FALSE (nowhere.drawn);
    EXPECT_FLOAT_EQ (50.0f, nowhere.placementWidth);

    const auto rows = LoudnessTextPanel::lineRects (text (40.0f, 3), three);
    ASSERT_EQ (3u, rows.size());
    // Rows start 5 px inside the box and are 16 high, the font height plus the 2 px gap, so the
    // third row begins 32 px below the first.
    EXPECT_EQ (juce::Rectangle<float> (three.rect.getX() + 5.0f, three.rect.getY() + 5.0f, three.rect.getWidth(), 16.0f), rows[0]);
    EXPECT_FLOAT_EQ (three.rect.getY() + 5.0f + 32.0f, rows[2].getY());
    EXPECT_TRUE (LoudnessTextPanel::lineRects (text (40.0f), nowhere).empty()) << "a box not drawn has no lines";

    const auto measured = LoudnessTextPanel::Text::measure (juce::Font (14.0f), "a\nbb\n\n", true);
    EXPECT_EQ (2, measured.lines.size()) << "trailing empty lines go";
    EXPECT_EQ (1, LoudnessTextPanel::Text::measure (juce::Font (14.0f), "", true).lineCount());
}

TEST (LoudnessTextPanel, PlacementsAnchorAndClamp)
{
    struct Case
    {
        int placement;
        float left, top;
    };

    // Unpadded 46 x 20 placement size, box 50 x 23, at (200, 300), bounds 800 x 600.
    const Case cases[] = { { 0, 200.0f, 297.0f }, { 2, 177.0f, 297.0f }, { 3, 154.0f, 257.0f }, { 7, 200.0f, 277.0f },
                           { 9, 154.0f, 277.0f }, { 6, 154.0f, 290.0f }, { 10, 177.0f, 267.0f } };

    // The unpadded box reaches 3 px above its placement area. Placement 10 therefore gives 300 -
    // 20 - 10 - 3 = 267, and placement 0 gives 297.
    for (const auto& c : cases)
    {
        LoudnessTextPanel::Request q;
        q.bounds = { 0.0f, 0.0f, 800.0f, 600.0f };
        q.placement = c.placement;
        q.x = 200.0f;
        q.y = 300.0f;
        const auto box = LoudnessTextPanel::place (text (40.0f), q);
        EXPECT_EQ (juce::Rectangle<float> (c.left, c.top, 50.0f, 23.0f), box.rect) << "placement " << c.placement;
    }

    LoudnessTextPanel::Request q;
    q.bounds = { 0.0f, 0.0f, 100.0f, 100.0f };
    q.x = 95.0f;
    q.y = 5.0f;
    q.clamp = true;
    // Unclamped the box would start at (95, 2). Only x has to move, to 100 - 50 = 50.
    EXPECT_EQ (juce::Rectangle<float> (50.0f, 2.0f, 50.0f, 23.0f), LoudnessTextPanel::place (text (40.0f), q).rect);
}

TEST (LoudnessTextPanel, BubblesKeepClearOfTheHoveredItem)
{
    // Far from the item: the first position stays.
    const auto far = LoudnessTextPanel::place (text (40.0f), bubble (400.0f, 300.0f, { 100.0f, 100.0f, 10.0f, 10.0f }));
    EXPECT_EQ (juce::Rectangle<float> (375.0f, 267.0f, 50.0f, 23.0f), far.rect);

    // On top of the item: moved to the nearest free candidate.
    const juce::Rectangle<float> item (390.0f, 260.0f, 20.0f, 20.0f);
    const auto moved = LoudnessTextPanel::place (text (40.0f), bubble (400.0f, 300.0f, item));
    EXPECT_EQ (juce::Rectangle<float> (375.0f, 304.0f, 50.0f, 23.0f), moved.rect) << "the nearest candidate that keeps clear";
    // Grown by 12 px the item spans y 248 to 292. The first position, 267 to 290, lies in that
    // span, while the new one starts at 304.
    EXPECT_FALSE (moved.rect.intersects (item.expanded (12.0f)));

    // Everything overlaps: the smallest overlap wins.
    const juce::Rectangle<float> huge (0.0f, 0.0f, 800.0f, 600.0f);
    const auto forced = LoudnessTextPanel::place (text (40.0f), bubble (400.0f, 300.0f, huge));
    EXPECT_TRUE (forced.drawn);
    // x is clamped from 900 to 800 - 50 = 750 before the overlap is measured, so the whole box
    // counts as covered.
    const auto candidate = LoudnessTextPanel::evaluatePanelCandidate (900.0f, 10.0f, 50.0f, 23.0f, { 0.0f, 0.0f, 800.0f, 600.0f },
                                                                       true, { 0.0f, 0.0f, 800.0f, 600.0f }, { 0.0f, 0.0f });
    EXPECT_EQ (juce::Rectangle<float> (750.0f, 10.0f, 50.0f, 23.0f), candidate.rect) << "clamped into the bounds";
    EXPECT_TRUE (candidate.overlaps);
    EXPECT_FLOAT_EQ (50.0f * 23.0f, candidate.overlapArea);
}
