// The limiter chip on a real processor's engine: its rows, ids and labels, what takes the mouse,
// toggle clicks that switch a kind and tell the engine's listeners, body clicks that select and
// deselect, and when "Compensation" is drawn active.

#include "ChipTestSupport.h"

#include "gui/controls/LoudnessLimiterChipComponent.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Counts the engine's state notifications, so a test can tell one report from none or several.
struct StateCounter : LoudnessListener
{
    void stateChanged() override { ++changes; }
    int changes = 0;
};

// Sets up the chip control with two rows and a listener on the engine. The processor comes first
// among the members because the control is built on it and must be destroyed before it.
struct LimiterChipFixture : testing::Test
{
    LimiterChipFixture()
    {
        chip.setSize (308, 64);
        chip.setOuterBounds ({ 0, 0, 308, 64 });
        // Six chips share 300 px in row 0, 50 px each, and two share row 1, 150 px each. The hit
        // test points below are worked out from these rows.
        chip.setRowBounds ({ 4, 4, 300, 24 }, { 4, 36, 300, 24 });
        chip.onChipSelected = [this] (int id) { selections.push_back (id); };
        engine().addListener (&counter);
    }

    // The counter is destroyed before the processor, as it is declared later, so it has to leave
    // the engine's list first or the engine would keep a dangling pointer.
    ~LimiterChipFixture() override { engine().removeListener (&counter); }

    Loudness& engine() { return *processor.getLoudness(); }

    // The middle of a chip's body (right of its toggle) and of its toggle.
    static juce::Point<float> body (int row, int position, int count)
    {
        const auto r = chipRect ({ 4, row == 0 ? 4.0f : 36.0f, 300, 24 }, count, position);
        return { r.getRight() - 8.0f, r.getCentreY() };
    }

    // Row 0 only, since row 1's chips have no toggles.
    static juce::Point<float> toggle (int position) { return chipToggleRect (chipRect ({ 4, 4, 300, 24 }, 6, position)).getCentre(); }

    LoudnessAudioProcessor processor { "ZELTest" };
    LoudnessLimiterChipComponent chip { processor };
    StateCounter counter;
    std::vector<int> selections;
};
} // namespace

TEST_F (LimiterChipFixture, RowsHoldTheKindsThenThePanelsAndOnlyTheRowsTakeTheMouse)
{
    struct Case
    {
        int row, position, id;
        const char* label;
    };
    // Ids do not follow the positions: row 0 shows 5, 1, 0, 2, 4, 3. Positions past the end of a
    // row, and a row that does not exist, give -1, whose label is empty.
    const Case cases[] {
        { 0, 0, 5, "Integrated" }, { 0, 1, 1, "Short term" }, { 0, 2, 0, "Momentary" },       { 0, 3, 2, "RMS" },
        { 0, 4, 4, "Peak" },       { 0, 5, 3, "True Peak" },  { 1, 0, 6, "Gain & Response" }, { 1, 1, 7, "Compensation" },
        { 0, 6, -1, "" },          { 1, 2, -1, "" },          { 2, 0, -1, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (chip.chipId (c.row, c.position), c.id) << c.row << "/" << c.position;
        EXPECT_EQ (LoudnessLimiterChipComponent::chipLabel (c.id), c.label) << c.id;
    }
    EXPECT_EQ (chip.chipCount (0), 6);
    EXPECT_EQ (chip.chipCount (1), 2);
    EXPECT_EQ (chip.chipCount (2), 0);
    EXPECT_TRUE (LoudnessLimiterChipComponent::rowHasToggles (0));
    EXPECT_FALSE (LoudnessLimiterChipComponent::rowHasToggles (1));

    // Each kind chip is 48 × 22 with an 18.24 px toggle; chipAt tells toggle from body.
    const auto first = chipRect (chip.rowBounds (0), 6, 0);
    // A sixth of the row is 50 px, less 1 px on every side: x = 4 + 1, y = 4 + 1, 48 × 22.
    EXPECT_EQ (first, juce::Rectangle<float> (5, 5, 48, 22));
    EXPECT_NEAR (chipToggleRect (first).getWidth(), 18.24f, 1.0e-4f);
    // Position 3 gives id 2: a hit reports the chip's id and not its place in the row.
    EXPECT_EQ (chip.chipAt (toggle (3)).id, 2);
    EXPECT_EQ (chip.chipAt (toggle (3)).part, LoudnessChipHit::toggle);
    EXPECT_EQ (chip.chipAt (body (1, 1, 2)).id, 7);
    EXPECT_EQ (chip.chipAt (body (1, 1, 2)).part, LoudnessChipHit::body);

    struct Point
    {
        const char* what;
        int x, y;
        bool hit;
    };
    // The rows cover y = 4 to 28 and 36 to 60, so y = 32 is 4 px from both and misses. The first
    // chip ends at x = 53 and the second starts at 55, yet x = 53 hits, because the row counts and
    // not the chip.
    const Point points[] {
        { "a chip", 40, 16, true },
        { "just above row 0, within 2 px", 40, 2, true },
        { "between the rows", 40, 32, false },
        { "just above row 1, within 2 px", 40, 34, true },
        { "the frame's corner", 1, 62, false },
        { "the gap between two chips still is the row", 53, 16, true },
    };
    for (const auto& p : points)
        EXPECT_EQ (chip.hitTest (p.x, p.y), p.hit) << p.what;

    chip.setChipsEnabled (false);
    EXPECT_FALSE (chip.hitTest (40, 16));
    EXPECT_EQ (chip.chipCount (0), 0);
    // The chips are switched on again first, so that the empty frame alone explains the miss that
    // follows.
    chip.setChipsEnabled (true);
    chip.setOuterBounds ({});
    EXPECT_FALSE (chip.hitTest (40, 16)) << "no frame, nothing to hit";
}

TEST_F (LimiterChipFixture, AToggleClickSwitchesItsKindTellsTheListenersAndKeepsTheSelection)
{
    // Selects a panel beforehand, so that a toggle click that changed the selection would be
    // noticed at the end.
    chip_test::click (chip, body (1, 1, 2));
    ASSERT_EQ (chip.getSelectedChip(), 7);
    selections.clear();

    for (int position = 0; position < 6; ++position)
    {
        const int kind = chip.chipId (0, position);
        // The kind is added to the first enable flag, so the six flags must stay consecutive in
        // the order of the kind ids.
        const bool before = engine().getBool (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + kind);
        const int heard = counter.changes;

        chip_test::click (chip, toggle (position));
        EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + kind), ! before) << kind;
        EXPECT_EQ (chip.isKindEnabled (kind), ! before) << kind;
        // Exactly one notification per click.
        EXPECT_EQ (counter.changes, heard + 1) << kind;

        // The second click restores the flag, so both directions are tested whatever the starting
        // state was.
        chip_test::click (chip, toggle (position));
        EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + kind), before) << kind;
    }
    EXPECT_EQ (chip.getSelectedChip(), 7);
    EXPECT_TRUE (selections.empty());

    // A write that changes nothing tells nobody.
    const bool on = chip.isKindEnabled (0);
    const int heard = counter.changes;
    // Both calls return false: the first writes the value already there, the second names id 6,
    // which is a panel and not a kind.
    EXPECT_FALSE (chip.setKindEnabled (0, on));
    EXPECT_FALSE (chip.setKindEnabled (6, true));
    EXPECT_EQ (counter.changes, heard);
}

TEST_F (LimiterChipFixture, BodyClicksSelectAndDeselectWhileRightClicksAndDisabledChipsDoNothing)
{
    chip_test::click (chip, body (0, 3, 6));
    EXPECT_EQ (chip.getSelectedChip(), 2);
    chip_test::click (chip, body (1, 0, 2));
    EXPECT_EQ (chip.getSelectedChip(), 6);
    chip_test::click (chip, body (1, 0, 2));
    EXPECT_EQ (chip.getSelectedChip(), -1);
    EXPECT_EQ (selections, (std::vector<int> { 2, 6, -1 }));

    // Momentary is at position 2 in row 0; the clicks below aim at its body and its toggle, and
    // its flag must come through unchanged.
    const bool momentary = chip.isKindEnabled (0);
    chip_test::click (chip, body (0, 2, 6), chip_test::rightButton);
    chip_test::click (chip, toggle (2), chip_test::rightButton);
    chip_test::click (chip, { 40, 32 });
    chip.setChipsEnabled (false);
    chip_test::click (chip, body (0, 2, 6));
    EXPECT_EQ (chip.getSelectedChip(), -1);
    EXPECT_EQ (chip.isKindEnabled (0), momentary);
    // Still the three entries from the first part, so none of the ignored clicks reported
    // anything.
    EXPECT_EQ (selections.size(), 3u);

    // Without a callback a click still selects.
    chip.setChipsEnabled (true);
    chip.onChipSelected = nullptr;
    chip_test::click (chip, body (0, 0, 6));
    EXPECT_EQ (chip.getSelectedChip(), 5);
}

TEST_F (LimiterChipFixture, SelectionSettersKeepValidIdsAndOnlyTheNotifyingOneTells)
{
    chip.setSelectedChip (3);
    EXPECT_EQ (chip.getSelectedChip(), 3);
    // Valid ids end at 7. An id beyond that clears the selection, so chip 3 does not stay
    // selected.
    chip.setSelectedChip (8);
    EXPECT_EQ (chip.getSelectedChip(), -1);
    EXPECT_TRUE (selections.empty());

    chip.setSelectedChipNotifying (7);
    chip.setSelectedChipNotifying (7);
    chip.setSelectedChipNotifying (42);
    // Three calls, two reports: selecting 7 again changes nothing and stays silent, and 42 is
    // reported as the -1 it turns into.
    EXPECT_EQ (selections, (std::vector<int> { 7, -1 }));

    chip.onChipSelected = nullptr;
    chip.setSelectedChipNotifying (1);
    EXPECT_EQ (chip.getSelectedChip(), 1);
}

TEST_F (LimiterChipFixture, CompensationIsActiveWhileLearningOrWithACorrectionOfAHundredthOfADecibel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        bool learn;
        float delta;
        bool active;
    };
    // The limit includes 0.01 dB and ignores the sign. NaN counts as active, which a plain test
    // for a size of at least 0.01 would miss, because such a comparison with NaN is false.
    // Learning is enough by itself, even with no correction.
    const Case cases[] {
        { false, 0.0f, false }, { false, 0.009f, false }, { false, 0.01f, true }, { false, -0.01f, true },
        { false, nan, true },   { true, 0.0f, true },
    };

    chip_test::applyPalette (engine(), false);
    for (const auto& c : cases)
    {
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, c.learn, false);
        engine().setFloatCompared (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, c.delta);
        EXPECT_EQ (chip.isChipActive (7), c.active) << c.learn << " " << c.delta;
        EXPECT_FALSE (chip.isChipActive (6)) << "Gain & Response never is";
    }

    // Drawn active, the "Compensation" chip's body is lighter: more of the contrasting colour, more
    // sheen. Its neighbour, never active, stays as it was.
    const auto background = engine().getLookAndFeelManager().backgroundColour();
    // Paints the control and returns one pixel from each panel chip, taken at the same offset from
    // the chip's right edge and middle so that the two can be compared.
    const auto bodyPixels = [&]
    {
        const auto image = chip_test::render (chip, background);
        const auto at = body (1, 1, 2).translated (-30.0f, -7.0f).toInt();
        const auto beside = body (1, 0, 2).translated (-30.0f, -7.0f).toInt();
        return std::pair { image.getPixelAt (at.x, at.y), image.getPixelAt (beside.x, beside.y) };
    };
    // The last case above left learning on, so both values are reset to get a true inactive
    // picture.
    engine().setBoolChecked (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false, false);
    engine().setFloatCompared (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, 0.0f);
    const auto [inactive, neighbour] = bodyPixels();
    // Only the learn flag changes between the two pictures, so a difference in brightness comes
    // from it.
    engine().setBoolChecked (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true, false);
    const auto [active, neighbourAfter] = bodyPixels();
    EXPECT_GT (active.getBrightness(), inactive.getBrightness() + 0.01f);
    // The neighbour must match exactly, which rules out a change in the painting as a whole.
    EXPECT_EQ (neighbourAfter, neighbour);
}
