// The chip row's geometry (rectangles, toggle areas, knobs, captions, hits) and its painting into
// software images: where the selection ring goes, how far an unavailable chip is dimmed, and a lit
// knob against an unlit one.

#include "ChipTestSupport.h"

#include "gui/controls/LoudnessChip.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<float>;
using P = juce::Point<float>;

// Compares the four numbers separately, so a failure names the one that is off. The tolerance
// absorbs float rounding in widths such as 0.38 × 48.
void expectRect (R actual, R expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-4f) << what;
}

// Red and green are equal here, so the background has a redness of 0 while the accent has 220 - 40
// = 180. Any redness in a probed pixel therefore comes from the accent. A tinted grey would shift
// all the limits below.
const juce::Colour grey (60, 60, 66);
const juce::Colour red (220, 40, 40);
} // namespace

TEST (LoudnessChipRow, RowsSplitIntoChipsWithAGapAndTogglesOnWideChipsOnly)
{
    struct Case
    {
        const char* what;
        R row;
        int count, index;
        R chip, toggle;
    };
    // A row is cut into equal cells and each chip is its cell less 1 px on every side: 300 / 5 =
    // 60, so the second chip starts at 61 and is 58 wide. The toggle widths follow 0.92 of the
    // chip's height, held between 18 and 30, but no more than 0.38 of its width: 22 high gives
    // 20.24, while a chip 48 wide stops at 18.24. Bad indices, no chips or no width give an empty
    // rectangle.
    const Case cases[] {
        { "five chips, first", { 0, 0, 300, 24 }, 5, 0, { 1, 1, 58, 22 }, { 1, 1, 20.24f, 22 } },
        { "five chips, second", { 0, 0, 300, 24 }, 5, 1, { 61, 1, 58, 22 }, { 61, 1, 20.24f, 22 } },
        { "five chips, third", { 0, 0, 300, 24 }, 5, 2, { 121, 1, 58, 22 }, { 121, 1, 20.24f, 22 } },
        { "five chips, fourth", { 0, 0, 300, 24 }, 5, 3, { 181, 1, 58, 22 }, { 181, 1, 20.24f, 22 } },
        { "five chips, last", { 0, 0, 300, 24 }, 5, 4, { 241, 1, 58, 22 }, { 241, 1, 20.24f, 22 } },
        { "the limiter's kinds", { 0, 0, 300, 24 }, 6, 1, { 51, 1, 48, 22 }, { 51, 1, 18.24f, 22 } },
        { "an offset row", { 10, 5, 100, 30 }, 2, 1, { 61, 6, 48, 28 }, { 61, 6, 18.24f, 28 } },
        { "a wide chip caps its toggle at 30", { 0, 0, 200, 60 }, 1, 0, { 1, 1, 198, 58 }, { 1, 1, 30, 58 } },
        { "a short chip keeps 18 px", { 0, 0, 200, 12 }, 1, 0, { 1, 1, 198, 10 }, { 1, 1, 18, 10 } },
        { "a narrow chip: 0.38 of its width", { 0, 0, 32, 24 }, 1, 0, { 1, 1, 30, 22 }, { 1, 1, 11.4f, 22 } },
        { "an index past the row", { 0, 0, 300, 24 }, 5, 5, {}, {} },
        { "no chips", { 0, 0, 300, 24 }, 0, 0, {}, {} },
        { "a row without width", { 0, 0, 0, 24 }, 3, 0, {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto chip = chipRect (c.row, c.count, c.index);
        expectRect (chip, c.chip, c.what);
        // The toggle rectangle is measured without asking whether the toggle is shown: the 30 px
        // chip still gets 11.4 here, although chipShowsToggle refuses chips under 40 px.
        expectRect (chipToggleRect (chip), c.toggle, c.what);
    }

    // The toggle chip of the first case: its knob, its caption, and its text beside the toggle.
    const R chip (1, 1, 58, 22);
    // The knob is centred in the toggle: 1 + 20.24 / 2 = 11.12 across and 1 + 22 / 2 = 12 down.
    const auto knob = chipKnobRect (chipToggleRect (chip));
    expectRect (knob, R (9, 9).withCentre ({ 11.12f, 12.0f }), "the knob");
    // The caption takes whole pixels inside the text rectangle: the text runs from x 21.24 to 59,
    // the caption from 22 to 58, so it cannot reach into the toggle.
    EXPECT_EQ (chipCaptionArea (chip, true), juce::Rectangle<int> (22, 1, 36, 22));
    expectRect (chipTextRect (chip, true), { 21.24f, 1, 37.76f, 22 }, "the text right of the toggle");
    EXPECT_EQ (chipCaptionArea (chip, false), juce::Rectangle<int> (1, 1, 58, 22));

    // Under 40 px no toggle is shown: the caption takes the whole chip.
    const R narrow (1, 1, 39, 22);
    EXPECT_FALSE (chipShowsToggle (narrow, true));
    // The limit itself counts as wide enough: 39 px shows no toggle, 40 px does.
    EXPECT_TRUE (chipShowsToggle (narrow.withWidth (40), true));
    EXPECT_EQ (chipTextRect (narrow, true), narrow);
    EXPECT_EQ (chipCaptionArea (narrow, true), juce::Rectangle<int> (1, 1, 39, 22));
}

TEST (LoudnessChipRow, PointsHitAChipsBodyOrToggleButNeitherTheGapNorOutsideTheRow)
{
    const R row (0, 0, 300, 24);
    struct Case
    {
        const char* what;
        P point;
        bool toggles;
        // The two indices differ in the gaps. chipIndexAt tells which cell a point is in, gap
        // included, whereas chipHitAt wants the chip itself. At x 60 the second cell has begun but
        // its chip starts at 61, so index is 1 and hitIndex -1. A part of 0 means nothing was hit.
        int index, hitIndex, part;
    };
    // Left and top edges belong to an area, right and bottom edges do not: the toggle ends at 1 +
    // 20.24 = 21.24 and that point is already body, just as x 300 and y 24 are outside the row.
    const Case cases[] {
        { "a body", { 40, 12 }, true, 0, 0, LoudnessChipHit::body },
        { "a toggle", { 10, 12 }, true, 0, 0, LoudnessChipHit::toggle },
        { "a toggle's right edge belongs to the body", { 21.24f, 12 }, true, 0, 0, LoudnessChipHit::body },
        { "a toggle area on a row without toggles", { 10, 12 }, false, 0, 0, LoudnessChipHit::body },
        { "the second chip's toggle", { 70, 12 }, true, 1, 1, LoudnessChipHit::toggle },
        { "the gap between two chips", { 60, 12 }, true, 1, -1, 0 },
        { "the gap at the row's left edge", { 0.5f, 12 }, true, 0, -1, 0 },
        { "the gap at the top", { 40, 0.5f }, true, 0, -1, 0 },
        { "the last chip", { 298, 12 }, true, 4, 4, LoudnessChipHit::body },
        { "left of the bounds", { -1, 12 }, true, -1, -1, 0 },
        { "the right edge is outside", { 300, 12 }, true, -1, -1, 0 },
        { "below the bounds", { 40, 24 }, true, -1, -1, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (chipIndexAt (row, 5, c.point), c.index) << c.what;
        const auto hit = chipHitAt (row, 5, c.toggles, c.point);
        EXPECT_EQ (hit.index, c.hitIndex) << c.what;
        EXPECT_EQ (hit.part, c.part) << c.what;
    }

    // The point is inside the bounds, so the -1 comes from the row having no chips.
    EXPECT_EQ (chipIndexAt (row, 0, { 40, 12 }), -1);
    // 78 / 2 - 2 = 37 px per chip. A toggle of that width would cover x 1 to about 15, so x 5
    // would hit it if it were shown.
    EXPECT_FALSE (chipHitAt ({ 0, 0, 78, 24 }, 2, true, { 5, 12 }).part == LoudnessChipHit::toggle)
        << "chips of 37 px show no toggle and have none to hit";
}

TEST (LoudnessChipRow, TheSelectionRingLiesInTheAccentJustInsideTheSelectedChipsOutline)
{
    LoudnessChipRow chips (3);
    chips[0].label = "A";
    chips[0].selected = true;
    chips[1].label = "B";
    chips[2].label = "C";
    const auto image = chip_test::render (180, 24, grey, [&] (juce::Graphics& g) { paintChipRow (g, { 0, 0, 180, 24 }, chips, grey, red); });
    chip_test::keep (image, "row-selection");

    // Chip 0 spans x 1..59 and chip 1 61..119; the ring runs along x 1..2.2 inside the outline.
    const int mid = 12;
    // Pixels 1 and 58 are the first and last columns of chip 0, which ends at x 59.
    EXPECT_GT (chip_test::redness (image.getPixelAt (1, mid)), 60) << "the ring on the selected chip's left edge";
    EXPECT_GT (chip_test::redness (image.getPixelAt (58, mid)), 60) << "and on its right edge";
    EXPECT_GT (chip_test::redness (image.getPixelAt (30, 1)), 60) << "and along its top";
    EXPECT_LT (chip_test::redness (image.getPixelAt (61, mid)), 15) << "no ring on an unselected chip";
    // Compared with the ring instead of a fixed limit, so the body may carry some tint of the
    // accent as long as it stays at least 40 below the line.
    EXPECT_LT (chip_test::redness (image.getPixelAt (5, mid)), chip_test::redness (image.getPixelAt (1, mid)) - 40)
        << "the ring is a line, not a fill";
}

TEST (LoudnessChipRow, AnUnavailableChipShowsItsContrastAtThirtyEightPercent)
{
    // Row 0 of the image holds only the outer half of each chip's outline, drawn over the
    // background N: its distance from N is the outline's contrast.
    for (const bool selected : { false, true })
    {
        // The labels stay empty on purpose of the probes: the body is read at the centre of each
        // chip, where a caption could otherwise cover it. Both chips share the selected state, so
        // only availability differs.
        LoudnessChipRow chips (2);
        chips[0].selected = chips[1].selected = selected;
        chips[1].available = false;
        const auto image = chip_test::render (200, 24, grey, [&] (juce::Graphics& g) { paintChipRow (g, { 0, 0, 200, 24 }, chips, grey, red); });

        // Chips span x 1 to 99 and 101 to 199, so 50 and 150 are the same spot on each.
        const int available = chip_test::distance (image.getPixelAt (50, 0), grey);
        const int unavailable = chip_test::distance (image.getPixelAt (150, 0), grey);
        // Has to stop the test, as the value is the divisor below. It also keeps the ratio
        // meaningful in whole colour steps: with 50 for the available chip, 16 to 22 passes for
        // the other, but with a value of 2 one step would already be half.
        ASSERT_GT (available, 10) << "selected " << selected;
        EXPECT_NEAR (static_cast<float> (unavailable) / static_cast<float> (available), 0.38f, 0.06f) << "selected " << selected;

        // The body fades towards the background as well.
        EXPECT_LT (chip_test::distance (image.getPixelAt (150, 12), grey), chip_test::distance (image.getPixelAt (50, 12), grey));
    }
}

TEST (LoudnessChipRow, ALitKnobIsFilledAndAnUnlitOneOnlyOutlined)
{
    LoudnessChipRow chips (2);
    for (auto& chip : chips)
        chip.hasToggle = true;
    chips[0].active = true;
    chips[0].label = "On";
    chips[1].label = "Off";
    const auto image = chip_test::render (120, 24, grey, [&] (juce::Graphics& g) { paintChipRow (g, { 0, 0, 120, 24 }, chips, grey, red); });
    chip_test::keep (image, "row-toggles");

    // Both knobs are 9 × 9 around (11.12, 12) and (71.12, 12); the power line runs up the
    // centre, so the fill is probed beside it.
    const auto lit = image.getPixelAt (13, 13);
    // The second chip is the first moved by 60 px, so its knob reaches from x 66.62 to 75.62.
    // Pixel 73 is inside it, pixel 75 on its right edge, and (66, 5) is above it but still in the
    // toggle, whose area starts at 61.
    const auto unlitInside = image.getPixelAt (73, 13);
    const auto unlitRing = image.getPixelAt (75, 12);
    const auto unlitToggle = image.getPixelAt (66, 5);

    EXPECT_GT (chip_test::redness (lit), 100) << "the lit knob is filled in the accent";
    EXPECT_LT (chip_test::redness (unlitInside), 20) << "the unlit knob has no fill";
    EXPECT_LE (chip_test::distance (unlitInside, unlitToggle), 6) << "inside the unlit knob the toggle's background shows";
    EXPECT_GT (chip_test::distance (unlitRing, unlitInside), 12) << "the unlit knob's outline";

    // The separator after each toggle: a pixel column at x = 21 (and 81) from y 5 to 19.
    EXPECT_GT (chip_test::distance (image.getPixelAt (21, 12), image.getPixelAt (23, 12)), 8);
    // Column 23 is the reference without a separator. At y 2 the line has not begun, so both
    // columns have to match.
    EXPECT_LE (chip_test::distance (image.getPixelAt (21, 2), image.getPixelAt (23, 2)), 3) << "the separator stops 4 px short";
}

TEST (LoudnessChipRow, EmptyBoundsOrAnEmptyRowPaintNothing)
{
    LoudnessChipRow chips (2);
    // Each pair empties one side only: two chips in empty bounds, then real bounds without chips.
    // Both have to leave the filled background exactly as it was, so the pixels are compared
    // without tolerance.
    for (const auto& [bounds, row] : { std::pair { R (), chips }, { R (0, 0, 100, 24), LoudnessChipRow() } })
    {
        const auto image = chip_test::render (100, 24, grey, [&] (juce::Graphics& g) { paintChipRow (g, bounds, row, grey, red); });
        for (int x = 0; x < 100; x += 7)
            for (int y = 0; y < 24; y += 5)
                ASSERT_EQ (image.getPixelAt (x, y), grey);
    }
}
