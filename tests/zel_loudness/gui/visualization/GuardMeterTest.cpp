// The guard meter on an editor's interface set: which threshold a pointer grabs by guard mode and
// position, dragging and resetting through its mouse handlers, the hover line it leaves in the
// visualisation, snapshots that draw alike, the ribbon image of a history, and what it paints
// into a software image, down to sizes that hold nothing.

#include "gui/visualization/GuardMeter.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/editor/LoudnessGui.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
// Stands for a missing value: a threshold that is not there, or a gap in the history.
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr int tail = PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE;
constexpr int transient = PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE;

// The base that the tests vary. Its thresholds equal those SetUp gives the engine, so rows
// computed from 20 and 95 fit both. The history rises from 40 to 71, which leaves the rows between
// 20 and 40 free of zone and ribbon.
GuardMeterSnapshot shownSnapshot()
{
    GuardMeterSnapshot s;
    s.valid = true;
    s.tailEnabled = s.transientEnabled = true;
    s.tailThreshold = 20.0f;
    s.transientThreshold = 95.0f;
    s.currentPercentile = s.previousPercentile = 60.0f;
    s.beadVisible = true;
    s.beadPercentile = 60.0f;
    s.history.set_capacity (32);
    for (int i = 0; i < 32; ++i)
        s.history.push_back (40.0f + static_cast<float> (i));
    return s;
}

// Holds a real processor, its editor and a separate meter placed on that editor. Edges are
// numbered throughout: 1 is the tail threshold, 2 the transient one, 0 none.
struct GuardMeterFixture : testing::Test
{
    void SetUp() override
    {
        // createEditor() returns the base type and hands over ownership; the cast relies on the
        // processor creating exactly this editor class.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        engine().getLookAndFeelManager().loadColoursFromParams (engine());
        meter = std::make_unique<GuardMeter> (editor.get());
        editor->addAndMakeVisible (*meter);
        // The pixel positions in the tests are relative to the meter and assume this 40 x 216
        // size; the offset of 100 does not enter into them.
        meter->setBounds (100, 100, 40, 216);
        engine().setFloat (tail, false, 20.0f);
        engine().setFloat (transient, false, 95.0f);
    }

    // The meter goes first because it was built on the editor and is its child. The editor must go
    // before the processor, which is a member and so outlives this call.
    void TearDown() override
    {
        meter.reset();
        editor.reset();
    }

    Loudness& engine() { return *processor.getLoudness(); }

    // Host parameters for the two thresholds, as a processor that offers them would have.
    void offerThresholds()
    {
        // The lookup captures the fixture and returns pointers to its members. Those parameters
        // are declared after the meter and would be destroyed before it, but TearDown has released
        // the meter by then.
        meter->setHostParameterLookup ([this] (int index) -> juce::RangedAudioParameter*
                                       {
                                           return index == tail ? &offeredTail : index == transient ? &offeredTransient : nullptr;
                                       });
    }

    // The row depends on the meter's current bounds, so a value taken before a resize no longer
    // fits after it.
    float rowOf (float percentile) const { return static_cast<float> (meter->percentileToRow (percentile)); }

    void post (GuardMeterSnapshot s) { meter->postSnapshot (std::move (s)); }

    // Resizes the meter as a side effect and moves it to (0, 0). The image is at least 1 x 1 even
    // for an empty meter, and starts transparent, so a pixel with alpha 0 was not painted.
    juce::Image paint (int width, int height)
    {
        meter->setBounds (0, 0, width, height);
        juce::Image image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true);
        juce::Graphics g (image);
        meter->paintEntireComponent (g, false);
        return image;
    }

    // Publishes a frame before reading, since the lines are read from the front side and a hover
    // change has to get there first.
    juce::StringArray hoverLines()
    {
        auto* v = editor->getGui()->getStandard().getVisualization();
        v->publishFrame();
        return v->getFrontLines (3);
    }

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    std::unique_ptr<GuardMeter> meter;
    // The step of 0.5 is what dragged values snap to, and the last argument is the default that a
    // double click restores.
    juce::AudioParameterFloat offeredTail { "tailPercentile", "Tail", juce::NormalisableRange<float> (0.0f, 100.0f, 0.5f), 20.0f };
    juce::AudioParameterFloat offeredTransient { "transientPercentile", "Transient",
                                                 juce::NormalisableRange<float> (0.0f, 100.0f, 0.5f), 95.0f };
};
} // namespace

TEST_F (GuardMeterFixture, LaysItselfOutWithinItsBounds)
{
    const auto& l = meter->getLayout();
    EXPECT_EQ (l.outer, juce::Rectangle<float> (4.0f, 5.0f, 32.0f, 206.0f));
    EXPECT_EQ (l.inner, juce::Rectangle<float> (5.5f, 6.5f, 29.0f, 203.0f));
    EXPECT_EQ (l.top, 6);
    EXPECT_EQ (l.bottom, 208);
    // With the inner width of 29 this is 5.22 + 2 = 7.22.
    EXPECT_FLOAT_EQ (l.handleSize, 0.18f * 29.0f + 2.0f);
    EXPECT_EQ (meter->percentileToRow (0.0f), 208);
    EXPECT_EQ (meter->percentileToRow (100.0f), 6);
    // The scale spans 208 - 6 = 202 pixels with 0 at the bottom, so 50 lies 101 above it. Values
    // outside 0 to 100 stop at the end rows, infinity included.
    EXPECT_EQ (meter->percentileToRow (50.0f), 208 - 101);
    EXPECT_EQ (meter->percentileToRow (-5.0f), 208);
    EXPECT_EQ (meter->percentileToRow (inf), 6);
    EXPECT_EQ (meter->getComponentID(), "GuardMeter");
    EXPECT_TRUE (meter->getTooltip().startsWith ("Guard meter\nVertical scale: rolling percentile\n"));
    EXPECT_TRUE (meter->isAttachedTo (editor.get()));
}

TEST_F (GuardMeterFixture, GrabsNothingWhileTheThresholdsAreNoHostParameters)
{
    // The premise of the test: without these two nulls the zeros below would prove nothing.
    ASSERT_EQ (processor.getHostFloatParameter (tail), nullptr);
    ASSERT_EQ (processor.getHostFloatParameter (transient), nullptr);
    // Mode 3 uses both thresholds, so the mode cannot be the reason that nothing is grabbed.
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, false);

    // Scans the full height in four columns: 3 and 37 lie one pixel outside the outer rectangle (4
    // to 36), 15 and 25 on either side of its middle.
    for (float y = 0.0f; y < 216.0f; y += 1.0f)
        for (const float x : { 3.0f, 15.0f, 25.0f, 37.0f })
            ASSERT_EQ (meter->edgeAt ({ x, y }), 0) << x << ", " << y;

    const juce::Point<float> atTail (10.0f, rowOf (20.0f));
    meter->mouseDown (mouseEventAt (*meter, atTail));
    // Were the threshold grabbed, 50 pixels up would raise it by about 25 points, well beyond the
    // snapping step, so an unchanged 20 shows that the drag was ignored.
    meter->mouseDrag (mouseEventAt (*meter, atTail.translated (0.0f, -50.0f), juce::ModifierKeys::leftButtonModifier, atTail));
    EXPECT_FALSE (meter->isDragging());
    EXPECT_FALSE (meter->setThreshold (1, 40.0f));
    EXPECT_EQ (engine().getFloat (tail), 20.0f);
}

TEST_F (GuardMeterFixture, GrabsTheThresholdsThatTheGuardModeUses)
{
    offerThresholds();
    struct Case { int mode; int atTail, atTransient; };
    // The mode works like two bits: 1 enables the tail edge, 2 the transient edge, 3 both and 0
    // neither.
    for (const Case c : { Case { 0, 0, 0 }, Case { 1, 1, 0 }, Case { 2, 0, 2 }, Case { 3, 1, 2 } })
    {
        SCOPED_TRACE (c.mode);
        engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, c.mode, false);
        for (const float x : { 4.0f, 20.0f, 36.0f })
        {
            EXPECT_EQ (meter->edgeAt ({ x, rowOf (20.0f) + 3.0f }), c.atTail) << x;
            EXPECT_EQ (meter->edgeAt ({ x, rowOf (95.0f) - 3.0f }), c.atTransient) << x;
        }
        // More than 8 px away from either, or outside the grown outer rectangle: nothing.
        EXPECT_EQ (meter->edgeAt ({ 20.0f, rowOf (20.0f) - 9.0f }), 0);
        // The outer rectangle ends at x = 36, so 41 is 5 pixels beyond it, although the pointer is
        // exactly on the tail row.
        EXPECT_EQ (meter->edgeAt ({ 41.0f, rowOf (20.0f) }), 0);
    }

    // A threshold without a value has no row and gives no edge.
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, false);
    engine().setFloat (tail, false, nanValue);
    // Tests against 1 rather than for 0, because the transient threshold at 95 still has its row
    // and may be grabbed on the way.
    for (float y = 0.0f; y < 216.0f; y += 1.0f)
        ASSERT_NE (meter->edgeAt ({ 10.0f, y }), 1) << y;
}

TEST_F (GuardMeterFixture, ThresholdsAtOneHeightAreTakenByTheHandleZoneOrTheHalfUnderThePointer)
{
    offerThresholds();
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, false);
    // Equal values share a row, so the vertical distance cannot decide and x has to. The inner
    // area runs from 5.5 to 34.5, with its middle at 20: left gives the tail, right the transient.
    engine().setFloat (tail, false, 50.0f);
    engine().setFloat (transient, false, 50.0f);
    const float y = rowOf (50.0f);

    struct Case { float x, dy; int edge; };
    const Case cases[] {
        { 4.0f, 0.0f, 1 }, { 36.0f, 0.0f, 2 },     // the handle zones
        { 15.0f, 0.0f, 1 }, { 25.0f, 0.0f, 2 },    // the halves of the inner area
        { 4.0f, 6.0f, 1 }, { 36.0f, -6.0f, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (meter->edgeAt ({ c.x, y + c.dy }), c.edge) << c.x << " " << c.dy;

    // Apart by more than half a pixel, the nearer one wins in the middle of the meter.
    engine().setFloat (transient, false, 51.0f);
    // One point is about 2 pixels here. At x = 15 the pointer is in the tail's half but exactly on
    // the transient's row, so distance outranks the half; the next line shows the reverse.
    EXPECT_EQ (meter->edgeAt ({ 15.0f, rowOf (51.0f) }), 2);
    EXPECT_EQ (meter->edgeAt ({ 25.0f, y }), 1);
}

TEST_F (GuardMeterFixture, DraggingByTheInnerHeightMovesAHundredPointsSnappedAndADoubleClickResets)
{
    offerThresholds();
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, false);
    // Starting from 0 makes each expected value below equal to the distance moved, with nothing to
    // add.
    engine().setFloat (tail, false, 0.0f);
    // The drag scale is the inner height of 203, not the 202 pixels between the end rows.
    const auto innerHeight = meter->getLayout().inner.getHeight();

    const juce::Point<float> press (10.0f, rowOf (0.0f));
    meter->mouseDown (mouseEventAt (*meter, press));
    ASSERT_TRUE (meter->isDragging());

    // Upwards raises the percentile, by the inner height per 100 points, snapped to 0.5.
    struct Step { float up; float value; };
    // Ten pixels give 10 / 203 * 100 = 4.93, which snaps to 5. The last two steps overshoot and
    // stop at 100 and 0.
    for (const Step s : { Step { 10.0f, 5.0f }, Step { innerHeight * 0.5f, 50.0f }, Step { innerHeight, 100.0f },
                          Step { innerHeight + 40.0f, 100.0f }, Step { -30.0f, 0.0f } })
    {
        // The press position is passed along with each event, and the value follows from the total
        // distance to it. The second step therefore gives 50, not 5 + 50.
        meter->mouseDrag (mouseEventAt (*meter, press.translated (0.0f, -s.up), juce::ModifierKeys::leftButtonModifier, press));
        EXPECT_FLOAT_EQ (engine().getFloat (tail), s.value) << s.up;
    }
    EXPECT_EQ (meter->getHoveredEdge(), 1) << "the dragged edge stays the active one";
    meter->mouseUp (mouseEventAt (*meter, press));
    EXPECT_FALSE (meter->isDragging());

    // Moves the threshold off its default of 95; otherwise the double click would have nothing
    // visible to restore.
    engine().setFloat (transient, false, 80.0f);
    const juce::Point<float> atTransient (30.0f, rowOf (80.0f));
    meter->mouseDoubleClick (mouseEventAt (*meter, atTransient, juce::ModifierKeys::leftButtonModifier, std::nullopt, 2));
    EXPECT_FLOAT_EQ (engine().getFloat (transient), 95.0f) << "the host parameter's default";
    EXPECT_FALSE (meter->isDragging());

    // Other buttons neither drag nor reset.
    meter->mouseDown (mouseEventAt (*meter, press, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (meter->isDragging());
}

TEST_F (GuardMeterFixture, HoveringAThresholdWritesItsLineIntoTheVisualisation)
{
    offerThresholds();
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 1, false);
    // The meter needs a valid snapshot on show before the hover, since one without data ends the
    // hover, as the end of this test checks.
    post (shownSnapshot());
    meter->updateFromSnapshot();

    meter->mouseMove (mouseEventAt (*meter, { 10.0f, rowOf (20.0f) }));
    EXPECT_EQ (meter->getHoveredEdge(), 1);
    EXPECT_EQ (hoverLines(), juce::StringArray ("tail threshold: 20.00%"));

    meter->mouseMove (mouseEventAt (*meter, { 10.0f, rowOf (95.0f) }));
    EXPECT_EQ (meter->getHoveredEdge(), 0) << "guard mode 1 leaves the transient threshold alone";
    EXPECT_TRUE (hoverLines().isEmpty());

    meter->mouseMove (mouseEventAt (*meter, { 10.0f, rowOf (20.0f) }));
    // (50, 50) lies to the right of the 40 pixel wide meter, as for a pointer that has left it.
    meter->mouseExit (mouseEventAt (*meter, { 50.0f, 50.0f }));
    EXPECT_TRUE (hoverLines().isEmpty());

    // A snapshot without data ends the hover too.
    meter->mouseMove (mouseEventAt (*meter, { 10.0f, rowOf (20.0f) }));
    // Makes sure that the line is back, so that its absence further down comes from the empty
    // snapshot.
    ASSERT_FALSE (hoverLines().isEmpty());
    post (GuardMeterSnapshot());
    // Returns true although there is no data to show: going from valid to invalid changes the
    // drawing.
    EXPECT_TRUE (meter->updateFromSnapshot());
    EXPECT_TRUE (hoverLines().isEmpty());
}

TEST_F (GuardMeterFixture, TakesOnlySnapshotsThatDrawDifferently)
{
    EXPECT_FALSE (meter->updateFromSnapshot()) << "nothing posted";
    post (shownSnapshot());
    ASSERT_TRUE (meter->updateFromSnapshot());
    EXPECT_FALSE (meter->updateFromSnapshot()) << "a posted snapshot is taken once";

    using Change = void (*) (GuardMeterSnapshot&);
    // A plain function pointer is enough, as the lambdas below capture nothing.
    struct Case { const char* what; Change change; bool taken; };
    // Pairs of cases fence in the tolerances: percentiles may differ by 0.001 but not by 0.01. The
    // bead may move by 0.2 points, about 0.4 pixels at this size, but not by 0.3, about 0.6
    // pixels. The stamp alone never counts, while a changed flag or tag does.
    const Case cases[] {
        { "same", [] (GuardMeterSnapshot&) {}, false },
        { "percentile by 0.001", [] (GuardMeterSnapshot& s) { s.currentPercentile += 0.001f; }, false },
        { "threshold by 0.0009", [] (GuardMeterSnapshot& s) { s.tailThreshold += 0.0009f; }, false },
        { "bead by 0.2", [] (GuardMeterSnapshot& s) { s.beadPercentile += 0.2f; }, false },
        { "hidden bead anywhere", [] (GuardMeterSnapshot& s) { s.beadVisible = false; s.beadPercentile = 5.0f; }, true },
        { "bead by 0.3", [] (GuardMeterSnapshot& s) { s.beadPercentile += 0.3f; }, true },
        { "percentile by 0.01", [] (GuardMeterSnapshot& s) { s.previousPercentile += 0.01f; }, true },
        { "stamp only", [] (GuardMeterSnapshot& s) { s.stamp = 7; }, false },
        { "tag", [] (GuardMeterSnapshot& s) { s.tag = 3; }, true },
        { "spare flag", [] (GuardMeterSnapshot& s) { s.spareFlag = true; }, true },
        { "engaged", [] (GuardMeterSnapshot& s) { s.tailEngaged = true; }, true },
        { "history", [] (GuardMeterSnapshot& s) { s.history.push_back (10.0f); }, true },
    };
    for (const auto& c : cases)
    {
        auto s = shownSnapshot();
        c.change (s);
        post (std::move (s));
        EXPECT_EQ (meter->updateFromSnapshot(), c.taken) << c.what;
        // Back to the base for the next case.
        post (shownSnapshot());
        // The result is not checked because it depends on the case: true if the change was taken,
        // false if the base was still on show. Either way the next case is compared with the base,
        // and changes do not add up.
        meter->updateFromSnapshot();
    }
}

TEST_F (GuardMeterFixture, TheRibbonJoinsTheHistoryRowByRowAndBreaksAtGaps)
{
    auto s = shownSnapshot();
    const int rows = meter->getLayout().ribbonInt.getHeight();
    // Needs more than 100 rows so that values a point apart do not fall on the same row.
    ASSERT_GT (rows, 100);
    // Counts from the low end, so the index grows with the value, opposite to pixel rows. With 203
    // rows, 10 gives 20.2 + 0.5, cut to 20, and 30 gives 60.6 + 0.5, cut to 61.
    const auto rowOfValue = [rows] (float v) { return static_cast<size_t> (v * static_cast<float> (rows - 1) * 0.01f + 0.5f); };

    // One value: one row, at intensity 0, so nothing is visible.
    s.history.clear();
    s.history.push_back (50.0f);
    // Posts a copy, because s is filled again for the second history.
    post (GuardMeterSnapshot (s));
    meter->updateFromSnapshot();
    auto columns = meter->getShownColumns();
    ASSERT_EQ (columns.size(), static_cast<size_t> (rows));
    EXPECT_EQ (std::count_if (columns.begin(), columns.end(), [] (const GuardMeterColumn& c) { return c.set; }), 1);
    EXPECT_TRUE (columns[rowOfValue (50.0f)].set);
    EXPECT_EQ (columns[rowOfValue (50.0f)].intensity, 0.0f);

    // 10, 30, gap, 80: the rows from 10 to 30 are joined, 80 stands alone, newer is brighter.
    s.history.clear();
    for (const float v : { 10.0f, 30.0f, nanValue, 80.0f })
        s.history.push_back (v);
    post (GuardMeterSnapshot (s));
    meter->updateFromSnapshot();
    columns = meter->getShownColumns();
    for (size_t r = 0; r < columns.size(); ++r)
    {
        // The row of 30 and the row of 80 must stay unjoined: the gap between them ends the
        // stroke, and 80 starts a new one.
        const bool expected = (r >= rowOfValue (10.0f) && r <= rowOfValue (30.0f)) || r == rowOfValue (80.0f);
        ASSERT_EQ (columns[r].set, expected) << r;
    }
    // Intensity is position / (count - 1), here 0, 1/3, 2/3 and 1. The gap keeps its position, or
    // 30 would have 1/2. The stroke from 10 to 30 takes the newer end's intensity, which also
    // replaces the 0 of the row of 10.
    EXPECT_FLOAT_EQ (columns[rowOfValue (10.0f)].intensity, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (columns[rowOfValue (30.0f)].intensity, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (columns[rowOfValue (80.0f)].intensity, 1.0f);
}

TEST_F (GuardMeterFixture, PaintsZonesHandlesAndRibbonInTheRoleColours)
{
    auto s = shownSnapshot();
    s.tailEngaged = true;
    s.guardActing = true;
    post (std::move (s));
    meter->updateFromSnapshot();

    // The size stays at 40 x 216, so rowOf still fits, and with the meter at (0, 0) its
    // coordinates are those of the image.
    auto image = paint (40, 216);
    // 35 lies above the tail threshold of 20 and below the oldest history value of 40, so this
    // pixel shows the bare body; 5 and 98 lie beyond the two thresholds.
    const auto body = image.getPixelAt (20, rowOf (35.0f));
    const auto tailZone = image.getPixelAt (20, rowOf (5.0f));
    const auto transientZone = image.getPixelAt (20, rowOf (98.0f));
    // The engaged tail tints more than the idle transient zone; both differ from the body.
    EXPECT_NE (tailZone, body);
    EXPECT_NE (transientZone, body);
    // Compares the distance in brightness from the body, not the brightness itself, so it holds
    // whether a zone is lighter or darker.
    EXPECT_GT (std::abs (tailZone.getPerceivedBrightness() - body.getPerceivedBrightness()),
               std::abs (transientZone.getPerceivedBrightness() - body.getPerceivedBrightness()));
    // The ribbon's newer values (up to 71) are drawn across most of the ribbon; the bead at 60.
    EXPECT_NE (image.getPixelAt (20, rowOf (68.0f)), body);
    EXPECT_NE (image.getPixelAt (20, rowOf (60.0f)), body);
    // The tail handle's bar reaches in from the left edge at its row.
    EXPECT_NE (image.getPixelAt (6, rowOf (20.0f)), image.getPixelAt (6, rowOf (20.0f) - 6));
    // The background outside the body is the normal role colour.
    EXPECT_EQ (image.getPixelAt (1, 1), engine().getLookAndFeelManager().colourFor (1));

    // A threshold without a value draws no zone and no handle.
    s = shownSnapshot();
    // Only the snapshot loses its value; the engine's tail stays at 20. The zone therefore has to
    // follow the snapshot when painting.
    s.tailThreshold = nanValue;
    post (std::move (s));
    meter->updateFromSnapshot();
    image = paint (40, 216);
    EXPECT_EQ (image.getPixelAt (20, rowOf (5.0f)), image.getPixelAt (20, rowOf (35.0f)));
}

TEST_F (GuardMeterFixture, AMeterWithoutInnerAreaDrawsNothingAndGrabsNothing)
{
    offerThresholds();
    // With the thresholds offered and mode 3 set, only the missing inner area can keep edgeAt from
    // finding an edge.
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, false);
    post (shownSnapshot());
    meter->updateFromSnapshot();

    struct Case { int width, height; };
    // A width of 15 at full height and a height of 25 at full width show that either dimension
    // alone is enough to empty the inner area.
    for (const Case c : { Case { 15, 216 }, Case { 40, 25 }, Case { 3, 3 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        const auto image = paint (c.width, c.height);
        // Read after paint(), which has set the new bounds and with them the layout.
        EXPECT_TRUE (meter->getLayout().inner.isEmpty());
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
        // Starts above the meter and ends below the small sizes, since a pointer position need not
        // lie inside.
        for (float y = -10.0f; y < 40.0f; y += 1.0f)
            ASSERT_EQ (meter->edgeAt ({ 5.0f, y }), 0);
    }

    // Just large enough: the inner area is there and painted.
    const auto image = paint (16, 26);
    EXPECT_FALSE (meter->getLayout().inner.isEmpty());
    EXPECT_NE (image.getPixelAt (8, 13).getAlpha(), 0);
}
