// The threshold bands of the real visualisation in the real editor, without a GL context: the
// quads a band becomes, the handles it registers, the task each lane queues, and the mouse
// driven through the overlay and the visualisation, writing the engine's host parameters.
//
// Panes are in render-target pixels (origin bottom left) and the frame is 1024 x 576, the
// component's own size, so render and component pixels have the same scale.

#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/editor/LoudnessGui.h"

#include "engine/Loudness.h"
#include "engine/LoudnessHistograms.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double rate = 16000.0;
constexpr int frameWidth = 1024;
constexpr int frameHeight = 576;

// A pane of 350 px for -70 ... 0 dB: 5 px per dB.
const juce::Rectangle<float> pane (100.0f, 50.0f, 200.0f, 350.0f);
// Opaque, so an alpha measured on a quad comes from the drawing and not from this colour.
const juce::Colour bandColour (0xff3080c0);

// Compares with a small tolerance, as the rectangles come from float mapping of levels to pixels.
// The checks are not fatal, so one call can report several wrong sides, each labelled with what.
void expectRect (juce::Rectangle<float> expected, juce::Rectangle<float> actual, const char* what)
{
    EXPECT_NEAR (expected.getX(), actual.getX(), 1.0e-3f) << what;
    EXPECT_NEAR (expected.getY(), actual.getY(), 1.0e-3f) << what;
    EXPECT_NEAR (expected.getWidth(), actual.getWidth(), 1.0e-3f) << what;
    EXPECT_NEAR (expected.getHeight(), actual.getHeight(), 1.0e-3f) << what;
}

// Compares colours without their alpha. The tests tell a band's fill from its lines by colour and
// check the alpha separately.
bool sameRgb (juce::Colour a, juce::Colour b) { return a.withAlpha (1.0f) == b.withAlpha (1.0f); }

// Holds a real processor and editor and gives the tests three ways in: laneTask() runs a lane's
// own threshold task, drawSpecs() draws bands described by hand, and drag() sends mouse events
// through the overlay. Handles are collected in a back list while bands are drawn and can be found
// by the mouse only once that list has been swapped to the front, so each helper that draws also
// publishes.
struct ThresholdFixture : testing::Test
{
    void SetUp() override
    {
        // The caller owns what createEditor() returns. The cast relies on this processor creating
        // just this editor type.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor->getGui(), nullptr);
        visualization = editor->getGui()->getStandard().getVisualization();
        ASSERT_NE (visualization, nullptr);
        // Maximised, the plot is the whole component, as the pane coordinates here assume.
        editor->getGui()->getStandard().setVisualizationMaximized (true);
        // Checked after maximising, because a component of another size would put a scale between
        // pane pixels and mouse positions and invalidate the numbers below. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_EQ (visualization->getWidth(), frameWidth);
        ASSERT_EQ (visualization->getHeight(), frameHeight);
        editor->configureBucketRows (frameWidth, frameHeight, 1 << 27);

        auto& e = engine();
        e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
        e.prepareToPlay (1, 1, true, rate);
        // In the idle state the lane task queues nothing, so the tests start out analysed.
        e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        // No lane of its own: each test runs the lane tasks it wants on a pane it knows.
        for (const int p : { PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE,
                             PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE })
            e.setInt (p, 0, false);
    }

    // Destroys the editor while the processor is still alive. The visualization pointer was
    // obtained through that editor, so it must not be used again until SetUp has assigned it anew.
    void TearDown() override { editor.reset(); }

    Loudness& engine() { return *processor.getLoudness(); }
    LoudnessThresholds& thresholds() { return visualization->getThresholds(); }

    void frame()
    {
        // The bar pass needs a callback; this one ignores its records, since the tests only look
        // at thresholds.
        visualization->drawFrame (frameWidth, frameHeight, [] (const LoudnessBarPassRecord&) {});
    }

    // One frame whose only threshold task is the given lane's, drawn on the given pane.
    void laneTask (int role, juce::Rectangle<float> lane = pane)
    {
        // The order matters: the frame begins first, then the pane is set, because the task is not
        // given a rectangle and draws on the current one. Quads, handles and hover lines are read
        // after publishFrame(). The default pane can be replaced for bands that run along x.
        frame();
        visualization->setCurrentPane (lane);
        thresholds().drawThreshold (engine().getHistory(), role, false, 0);
        visualization->publishFrame();
    }

    // Bands drawn straight from their specs, published as a frame's handles.
    void drawSpecs (std::initializer_list<LoudnessThresholdDrawSpec> specs)
    {
        // Bypasses the lane task. Clearing the back list first keeps handles of an earlier draw
        // out of this one, and the swap at the end makes the new ones visible to getFrontHandles()
        // and findHandleAt(). An empty list of specs thus publishes a frame without handles.
        frame();
        thresholds().clearBackHandles();
        for (const auto& spec : specs)
            thresholds().drawThreshold (spec);
        thresholds().swapHandleLists();
    }

    // A distribution band (type 6) from -40 to -30 over the plain pane.
    LoudnessThresholdDrawSpec distributionSpec (float low = -40.0f, float high = -30.0f)
    {
        // The range of 70 dB on the 350 px pane gives 5 px per dB. Mode 2 and two parameters known
        // to the host make this a band that is accepted as a handle; the tests change single
        // fields to see it refused.
        LoudnessThresholdDrawSpec spec ("distribution range: ", -70.0f, 0.0f, bandColour, low, high);
        spec.plotRect = pane;
        spec.handleType = LoudnessThresholds::handleDistributionRange;
        spec.mode = 2;
        spec.paramA = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN;
        spec.paramB = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX;
        return spec;
    }

    // The target lane's distribution range (type 6) from -40 to -30, as its task publishes it.
    LoudnessThresholdHandle distributionBand (juce::Rectangle<float> lane = pane)
    {
        // Range type 0 takes the band straight from the minimum and maximum parameters. They are
        // written before the lane task, which reads them when it builds the band.
        auto& e = engine();
        e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -40.0f);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -30.0f);
        laneTask (2, lane);
        return onlyHandle();
    }

    // Reports a count other than one without ending the test, and returns a default handle for an
    // empty list so that front() is not called on it.
    LoudnessThresholdHandle onlyHandle()
    {
        const auto handles = thresholds().getFrontHandles();
        EXPECT_EQ (handles.size(), 1u);
        return handles.empty() ? LoudnessThresholdHandle() : handles.front();
    }

    // Where a value of a handle lies on its axis (component pixels, values upwards).
    static float yOf (const LoudnessThresholdHandle& h, float v)
    {
        // Component y grows downwards, so the range's minimum lies at the bottom of the plot. On
        // the plain pane, with plotY 176 and plotH 350, -40 gives 176 + 350 - 350 * 30 / 70 = 376.
        return h.plotY + h.plotH - h.plotH * (v - h.rangeMin) / (h.rangeMax - h.rangeMin);
    }
    // The length of one unit on a vertical axis, used to turn a wanted change of value into a
    // mouse movement.
    static float pixelsPerUnit (const LoudnessThresholdHandle& h) { return h.plotH / (h.rangeMax - h.rangeMin); }

    // Builds an event as the overlay would receive it: at is the current position, down the
    // position of the press. The overlay covers the whole visualisation, so the same coordinates
    // also serve for events handed to the visualisation itself.
    juce::MouseEvent mouse (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down, int clicks = 1)
    {
        auto& overlay = visualization->getOverlay();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, now,
                                 down, now, clicks, false);
    }

    // A press at from and drag steps to each of the points, through the overlay; then the release.
    void drag (juce::Point<float> from, std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> steps,
               juce::ModifierKeys pressMods = juce::ModifierKeys::leftButtonModifier)
    {
        // Each step carries its own modifiers, so a key can be pressed or let go in mid-drag,
        // while down stays at the press position throughout. The release has no button left in its
        // modifiers. A failed ASSERT here leaves only this helper, and the calling test goes on.
        auto& overlay = visualization->getOverlay();
        overlay.mouseDown (mouse (from, pressMods, from));
        ASSERT_TRUE (thresholds().isDragging());
        juce::Point<float> last = from;
        for (const auto& [to, mods] : steps)
        {
            overlay.mouseDrag (mouse (to, mods, from));
            last = to;
        }
        overlay.mouseUp (mouse (last, juce::ModifierKeys(), from));
        EXPECT_FALSE (thresholds().isDragging());
    }

    float value (int index) { return engine().getFloat (index); }

    // Members are built in this order and destroyed in reverse: the program object exists before
    // the processor and outlives it, and the editor goes before the processor it belongs to.
    AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessVisualizationComponent* visualization = nullptr;
};

// Keeps the left button down and adds the given keys, so with (0) is a plain left drag.
juce::ModifierKeys with (int flags) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | flags); }
} // namespace

//==================================================================================================
// One band's quads

TEST_F (ThresholdFixture, ABandBecomesItsFillCapsAndEdgeLinesByKindStyleEdgesAndOpacity)
{
    struct Case
    {
        const char* name;
        float a, b;
        int kind = 0;
        int style = 0;
        float alpha = 1.0f;
        bool absolute = false;
        bool show = true;
        // Either flag reduces the outline to a single edge line and drops the caps; the fill keeps
        // its full size.
        bool edgeStartA = false, edgeEndB = false;
        // Expected: the fill, then the bodies of the glow lines (caps, low edge, high edge).
        bool drawn = true;
        juce::Rectangle<float> fill;
        float fillAlpha = 0.0f;
        std::vector<std::pair<juce::Rectangle<float>, float>> bodies;
        std::vector<std::pair<juce::Rectangle<float>, float>> markerPieces;
    };

    // The two-sided band -40 ... -30 is 50 px of the 350: g = 6/7, fill 0.25 g^2 + 0.25, lines
    // (0.25 sqrt g + 0.7); caps are 4 T = 8 px with T = 10 x shaderParam3 = 2.
    const float g1 = 0.931455f;
    // -40 lies 30 dB above the floor, at y = 50 + 30 * 5 = 200, and 10 dB are 50 px high.
    const juce::Rectangle<float> band1 (100.0f, 200.0f, 200.0f, 50.0f);
    // The order is that of the drawing: left cap, right cap, low edge, high edge. The right cap
    // starts at 300 - 8 = 292. The 2 px edge lines lie inside the band, so the high one starts at
    // 250 - 2 = 248.
    const std::vector<std::pair<juce::Rectangle<float>, float>> bodies1 {
        { { 100.0f, 200.0f, 8.0f, 50.0f }, 0.16f * g1 }, { { 292.0f, 200.0f, 8.0f, 50.0f }, 0.16f * g1 },
        { { 100.0f, 200.0f, 200.0f, 2.0f }, g1 }, { { 100.0f, 248.0f, 200.0f, 2.0f }, g1 } };

    const std::vector<Case> cases {
        { "two-sided", -40.0f, -30.0f, 0, 0, 1.0f, false, true, false, false, true, band1, 0.433673f, bodies1, {} },
        { "kind 1: from the bottom, its upper edge only", -40.0f, -30.0f, 1, 0, 1.0f, false, true, false, false, true,
          { 100.0f, 50.0f, 200.0f, 200.0f }, 0.295918f, { { { 100.0f, 248.0f, 200.0f, 2.0f }, 0.863663f } }, {} },
        { "kind 2: to the top, its lower edge only", -40.0f, -30.0f, 2, 0, 1.0f, false, true, false, false, true,
          { 100.0f, 200.0f, 200.0f, 200.0f }, 0.295918f, { { { 100.0f, 200.0f, 200.0f, 2.0f }, 0.863663f } }, {} },
        { "zero width: 2 px with both edges, g = 1 - 2/350", -35.0f, -35.0f, 0, 0, 1.0f, false, true, false, false, true,
          { 100.0f, 225.0f, 200.0f, 2.0f }, 0.497151f,
          { { { 100.0f, 225.0f, 8.0f, 2.0f }, 0.151886f }, { { 292.0f, 225.0f, 8.0f, 2.0f }, 0.151886f },
            { { 100.0f, 225.0f, 200.0f, 2.0f }, 0.949285f }, { { 100.0f, 225.0f, 200.0f, 2.0f }, 0.949285f } }, {} },
        { "whole pane: g = 0, fill 0.25, lines 0.7", -70.0f, 0.0f, 0, 0, 1.0f, false, true, false, false, true, pane, 0.25f,
          { { { 100.0f, 50.0f, 8.0f, 350.0f }, 0.112f }, { { 292.0f, 50.0f, 8.0f, 350.0f }, 0.112f },
            { { 100.0f, 50.0f, 200.0f, 2.0f }, 0.7f }, { { 100.0f, 398.0f, 200.0f, 2.0f }, 0.7f } }, {} },
        { "marker: weaker fill, cross piece and dashes, no caps", -40.0f, -30.0f, 0, 1, 1.0f, false, true, false, false, true,
          band1, 0.090869f, { { { 100.0f, 200.0f, 200.0f, 2.0f }, 0.72f * g1 }, { { 100.0f, 248.0f, 200.0f, 2.0f }, 0.72f * g1 } },
          { { { 178.0f, 200.0f, 44.0f, 50.0f }, 0.1f }, { { 103.3333f, 200.0f, 26.6667f, 50.0f }, 0.09f },
            { { 170.0f, 200.0f, 26.6667f, 50.0f }, 0.09f }, { { 236.6667f, 200.0f, 26.6667f, 50.0f }, 0.09f } } },
        { "edgeStartA: the low edge alone, no caps", -40.0f, -30.0f, 0, 0, 1.0f, false, true, true, false, true, band1,
          0.433673f, { { { 100.0f, 200.0f, 200.0f, 2.0f }, g1 } }, {} },
        { "edgeEndB: the high edge alone", -40.0f, -30.0f, 0, 0, 1.0f, false, true, false, true, true, band1, 0.433673f,
          { { { 100.0f, 248.0f, 200.0f, 2.0f }, g1 } }, {} },
        { "partly below the pane: lines clipped to it, the fill not", -80.0f, -60.0f, 0, 0, 1.0f, false, true, false, false,
          true, { 100.0f, 0.0f, 200.0f, 100.0f }, 0.377551f,
          { { { 100.0f, 50.0f, 8.0f, 50.0f }, 0.145806f }, { { 292.0f, 50.0f, 8.0f, 50.0f }, 0.145806f },
            { { 100.0f, 98.0f, 200.0f, 2.0f }, 0.911289f } }, {} },
        { "absoluteAlpha above 1 draws at full strength", -40.0f, -30.0f, 0, 0, 1.5f, true, true, false, false, true, band1,
          0.433673f, bodies1, {} },
        { "absoluteAlpha ignores a threshold opacity of 0", -40.0f, -30.0f, 0, 0, 0.5f, true, false, false, false, true,
          band1, 0.216837f,
          { { { 100.0f, 200.0f, 8.0f, 50.0f }, 0.074516f }, { { 292.0f, 200.0f, 8.0f, 50.0f }, 0.074516f },
            { { 100.0f, 200.0f, 200.0f, 2.0f }, 0.465728f }, { { 100.0f, 248.0f, 200.0f, 2.0f }, 0.465728f } }, {} },
        { "alpha below 0", -40.0f, -30.0f, 0, 0, -0.5f, false, true, false, false, false, {}, 0.0f, {}, {} },
        { "absoluteAlpha below 0", -40.0f, -30.0f, 0, 0, -0.1f, true, true, false, false, false, {}, 0.0f, {}, {} },
        { "threshold opacity 0", -40.0f, -30.0f, 0, 0, 1.0f, false, false, false, false, false, {}, 0.0f, {}, {} },
    };

    frame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written for every case, as the engine keeps its settings from one pass of the loop to
        // the next.
        engine().setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, c.show, false);

        LoudnessThresholdDrawSpec spec (nullptr, -70.0f, 0.0f, bandColour, c.a, c.b);
        spec.plotRect = pane;
        spec.kind = c.kind;
        spec.style = c.style;
        spec.alpha = c.alpha;
        spec.absoluteAlpha = c.absolute;
        spec.edgeStartA = c.edgeStartA;
        spec.edgeEndB = c.edgeEndB;

        // Without this the quads and handles of the previous case would still be listed, and
        // quads[0] would not be this band's fill.
        thresholds().clearBackHandles();
        thresholds().drawThreshold (spec);
        const auto& quads = thresholds().getQuads();

        if (! c.drawn)
        {
            EXPECT_TRUE (quads.empty());
            continue;
        }
        // Fatal, because the fill is read from quads[0] next.
        ASSERT_FALSE (quads.empty());
        expectRect (c.fill, quads[0].rect, "fill");
        EXPECT_NEAR (c.fillAlpha, quads[0].colour.getFloatAlpha(), 2.0e-3f);

        // The line bodies are the band's colour mixed with white, less so for a marker. That
        // colour singles them out among the quads, while marker pieces share the colour of the
        // fill. Quads of neither colour, such as the rest of a line's glow, are only checked for
        // staying inside the pane.
        const auto body = bandColour.interpolatedWith (juce::Colours::white, c.style == 1 ? 0.34f : 0.55f);
        std::vector<LoudnessThresholds::Quad> bodies, pieces;
        for (size_t i = 1; i < quads.size(); ++i)
        {
            if (sameRgb (quads[i].colour, body))
                bodies.push_back (quads[i]);
            if (sameRgb (quads[i].colour, quads[0].colour))
                pieces.push_back (quads[i]);
            // The glow lines never leave the pane.
            EXPECT_TRUE (pane.contains (quads[i].rect)) << "quad " << i;
        }

        // The counts must agree before the lists are walked in step. A missing or additional line
        // ends the test here instead of reading past the expected entries.
        ASSERT_EQ (bodies.size(), c.bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            expectRect (c.bodies[i].first, bodies[i].rect, "line");
            EXPECT_NEAR (c.bodies[i].second, bodies[i].colour.getFloatAlpha(), 2.0e-3f) << "line " << i;
        }
        ASSERT_EQ (pieces.size(), c.markerPieces.size());
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            expectRect (c.markerPieces[i].first, pieces[i].rect, "marker piece");
            EXPECT_NEAR (c.markerPieces[i].second, pieces[i].colour.getFloatAlpha(), 2.0e-3f) << "piece " << i;
        }
    }
}

TEST_F (ThresholdFixture, ABandAlongXRunsAcrossTheWidthOfThePane)
{
    // Orientation 1 lays the values along x. The pane is 350 px wide for 70 dB, so -35 lies at 100
    // + 35 * 5 = 275 and the 7 dB are 35 px wide, while the band takes the pane's full height of
    // 200.
    engine().setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, 1, false);
    frame();
    LoudnessThresholdDrawSpec spec (nullptr, -70.0f, 0.0f, bandColour, -35.0f, -28.0f);
    spec.plotRect = { 100.0f, 50.0f, 350.0f, 200.0f };
    thresholds().clearBackHandles();
    thresholds().drawThreshold (spec);
    ASSERT_FALSE (thresholds().getQuads().empty());
    expectRect ({ 275.0f, 50.0f, 35.0f, 200.0f }, thresholds().getQuads()[0].rect, "fill");
}

TEST_F (ThresholdFixture, ABandUnderThePointerGivesItsHoverLinesOutsideMilkMode)
{
    struct Case
    {
        const char* name;
        int kind, type;
        float a, b;
        bool milk;
        const char* lines;
    };
    // The text starts with the label of the spec, whatever the handle type; the type only decides
    // whether an average line follows. The second case passes its values in reverse and still
    // reads from low to high. Kind 1 has no lower value to show, so its text names the upper one
    // alone.
    const std::vector<Case> cases {
        { "a target range: its values, then its average", 0, LoudnessThresholds::handleTargetRange, -40.0f, -30.0f, false,
          "target range: -40.00 LUFS to -30.00 LUFS (range: 10.00 LUFS)\ntarget average: -35.00 LUFS" },
        { "another two-sided band: one line", 0, LoudnessThresholds::handleDistributionRange, -30.0f, -40.0f, false,
          "target range: -40.00 LUFS to -30.00 LUFS (range: 10.00 LUFS)" },
        { "kind 1 from -70: the upper value", 1, LoudnessThresholds::handleTargetRange, -30.0f, -20.0f, false,
          "target range: -20.00 LUFS" },
        { "milkMode: none", 0, LoudnessThresholds::handleTargetRange, -40.0f, -30.0f, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine().setBool (PLUGIN_PARAM_BOOL_MILK_MODE, c.milk, false);
        frame();
        // The pointer over -35 dB (component y 351), within each band.
        visualization->setPointerPosition ({ 150.0f, 351.0f });
        // The pointer is placed before the band is drawn, since the hover text is gathered during
        // drawing. Component y 351 is render y 576 - 351 = 225, which is 35 dB above the floor.
        LoudnessThresholdDrawSpec spec ("target range: ", -70.0f, 0.0f, bandColour, c.a, c.b);
        spec.plotRect = pane;
        spec.kind = c.kind;
        spec.handleType = c.type;
        thresholds().drawThreshold (spec);
        // Drawn from its spec, the band also appears in milk mode; only its hover text is left
        // out.
        EXPECT_FALSE (thresholds().getQuads().empty());
        visualization->publishFrame();

        // The frame's hover lines are published as one text.
        EXPECT_EQ (visualization->getFrontLines (3).joinIntoString ("|"), juce::String (c.lines));
        // The area is in component pixels, measured from the top. Kind 1 reaches from -70 to -20,
        // render y 50 to 300, and so starts at 576 - 300 = 276 and is 250 high.
        if (! c.milk)
            expectRect (c.kind == 1 ? juce::Rectangle<float> (100.0f, 276.0f, 200.0f, 250.0f)
                                    : juce::Rectangle<float> (100.0f, 326.0f, 200.0f, 50.0f),
                        thresholds().getTooltipArea(), "tooltip area");
    }
}

TEST_F (ThresholdFixture, APaneOfAtMostAPixelAlongTheValuesCountsAsCovered)
{
    frame();
    LoudnessThresholdDrawSpec spec (nullptr, -70.0f, 0.0f, bandColour, -40.0f, -30.0f);
    // One pixel of height leaves nothing sensible to divide by. The free part then counts as 0,
    // which gives the lowest fill of 0.25, and positions and alphas must stay finite.
    spec.plotRect = { 100.0f, 50.0f, 200.0f, 1.0f };
    thresholds().clearBackHandles();
    thresholds().drawThreshold (spec);
    const auto& quads = thresholds().getQuads();
    ASSERT_FALSE (quads.empty());
    EXPECT_NEAR (quads[0].colour.getFloatAlpha(), 0.25f, 2.0e-3f);
    for (const auto& q : quads)
        EXPECT_TRUE (std::isfinite (q.rect.getY()) && std::isfinite (q.colour.getFloatAlpha()));
}

TEST_F (ThresholdFixture, TheOtherBandFormsDrawTwoSidedBandsLevelsAboveAndTheLimitersBands)
{
    auto& e = engine();
    // The fill is not drawn in the plain band colour but slightly less saturated and brighter. The
    // expected colours go through the same steps here.
    const auto fillOf = [] (juce::Colour c) { return c.withMultipliedSaturation (0.75f).withMultipliedBrightness (1.05f); };
    // Searches all quads, because these forms may draw several bands at once and the wanted fill
    // need not come first. Position, size and colour must all match; the alpha is left out.
    const auto hasFill = [&] (juce::Rectangle<float> r, juce::Colour c)
    {
        for (const auto& q : thresholds().getQuads())
            if (std::abs (q.rect.getX() - r.getX()) < 1.0e-3f && std::abs (q.rect.getY() - r.getY()) < 1.0e-3f
                && std::abs (q.rect.getWidth() - r.getWidth()) < 1.0e-3f && std::abs (q.rect.getHeight() - r.getHeight()) < 1.0e-3f
                && sameRgb (q.colour, fillOf (c)))
                return true;
        return false;
    };

    // Two-sided bands need two finite values at least 0.001 apart.
    frame();
    for (const auto& [a, b] : { std::pair { -30.0f, -30.0f }, std::pair { -30.0f, -30.0005f },
                                std::pair { -30.0f, std::numeric_limits<float>::quiet_NaN() } })
    {
        // Cleared for each pair, so an empty list shows that this very pair drew nothing.
        thresholds().clearBackHandles();
        thresholds().drawBand ("band: ", { -70.0f, 0.0f }, bandColour, false, true, false, false, pane, a, b);
        EXPECT_TRUE (thresholds().getQuads().empty());
    }
    drawSpecs ({});
    thresholds().clearBackHandles();
    // The values come in reverse order and must give the same rectangle as -40 to -30. This form
    // registers no handle, which the empty front list shows after the swap.
    thresholds().drawBand ("band: ", { -70.0f, 0.0f }, bandColour, false, true, false, false, pane, -30.0f, -40.0f);
    EXPECT_TRUE (hasFill ({ 100.0f, 200.0f, 200.0f, 50.0f }, bandColour));
    thresholds().swapHandleLists();
    EXPECT_TRUE (thresholds().getFrontHandles().empty());

    // A level above: from the value to the top, its handle reaching the range's maximum.
    LoudnessThresholdDrawSpec data ("level: ", -70.0f, 0.0f, bandColour, 0.0f, 0.0f);
    data.mode = 2;
    data.channel = 0;
    thresholds().clearBackHandles();
    // -20 lies at y = 50 + 50 * 5 = 300, and the band fills the remaining 100 px up to the pane's
    // top at 400.
    thresholds().drawLevelAbove (data, bandColour, LoudnessThresholds::handleDistributionRange,
                                 PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -20.0f, pane);
    EXPECT_TRUE (hasFill ({ 100.0f, 300.0f, 200.0f, 100.0f }, bandColour));
    thresholds().swapHandleLists();
    const auto above = onlyHandle();
    EXPECT_EQ (above.kind, 2);
    EXPECT_FLOAT_EQ (above.low, -20.0f);
    EXPECT_FLOAT_EQ (above.high, 0.0f);

    // The limiter's threshold and ceiling side by side in the current pane, or linked as one.
    e.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, false, -20.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY, false, -6.0f);
    auto& theme = e.getLookAndFeelManager();
    // The ceiling has no role colour of its own: it takes that of role 2, a fifth of the way to
    // white.
    const auto ceilingColour = theme.colourFor (2).interpolatedWith (juce::Colours::white, 0.2f);
    // Left empty so that the limiter's bands take the pane set by setCurrentPane() below.
    data.plotRect = {};
    e.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, false, false);
    visualization->setCurrentPane (pane);
    thresholds().clearBackHandles();
    thresholds().drawLimiterThresholds (data, 0, true, true, true, false, true);
    // Unlinked, each band gets half the width. The threshold at -20 fills x 100 to 200 from y 300;
    // the ceiling at -6 fills x 200 to 300 from y = 50 + 64 * 5 = 370, leaving 30 px to the top.
    EXPECT_TRUE (hasFill ({ 100.0f, 300.0f, 100.0f, 100.0f }, theme.colourFor (0)));
    EXPECT_TRUE (hasFill ({ 200.0f, 370.0f, 100.0f, 30.0f }, ceilingColour));

    e.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, true, false);
    thresholds().clearBackHandles();
    thresholds().drawLimiterThresholds (data, 0, true, true, true, false, true);
    // Linked, one band of full width starts at the threshold and has the colour halfway between
    // the two.
    EXPECT_TRUE (hasFill ({ 100.0f, 300.0f, 200.0f, 100.0f }, theme.colourFor (0).interpolatedWith (ceilingColour, 0.5f)));
    thresholds().swapHandleLists();
    EXPECT_TRUE (thresholds().getFrontHandles().empty()) << "the limiter's parameters are no host parameters";
}

//==================================================================================================
// Handles

TEST_F (ThresholdFixture, OnlyEditableBandsBecomeHandlesAndTheOneDrawnLastIsFound)
{
    // Each entry spoils one aspect of a spec that is otherwise accepted, as the unchanged spec
    // further down shows, so a missing handle can be put down to that change.
    struct Refusal
    {
        const char* name;
        std::function<void (LoudnessThresholdDrawSpec&)> change;
    };
    const std::vector<Refusal> refusals {
        { "the Normal role", [] (LoudnessThresholdDrawSpec& s) { s.mode = 1; } },
        { "a parameter without host parameter",
          [] (LoudnessThresholdDrawSpec& s)
          {
              s.handleType = LoudnessThresholds::handleThreshold;
              s.paramA = PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
              // -1 stands for no second parameter. The refusal then rests on the first one alone.
              s.paramB = -1;
          } },
        { "a second parameter without host parameter", [] (LoudnessThresholdDrawSpec& s) { s.paramB = PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS; } },
        { "a band wholly outside its pane", [] (LoudnessThresholdDrawSpec& s) { s.valueA = 10.0f, s.valueB = 20.0f; } },
        { "no handle type", [] (LoudnessThresholdDrawSpec& s) { s.handleType = 0; } },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        auto spec = distributionSpec();
        r.change (spec);
        drawSpecs ({ spec });
        EXPECT_TRUE (thresholds().getFrontHandles().empty());
        // Drawing and registering are separate decisions: a refused band can be seen but not
        // grabbed. This holds even for the band from 10 to 20 above the range, whose fill is not
        // clipped to the pane.
        EXPECT_FALSE (thresholds().getQuads().empty()) << "the band is still drawn";
    }

    // Accepted: the plot and the band in component pixels, measured from the top.
    drawSpecs ({ distributionSpec() });
    const auto h = onlyHandle();
    EXPECT_EQ (h.type, LoudnessThresholds::handleDistributionRange);
    // The pane's top at render y 400 becomes 576 - 400 = 176, and the band's top at 250 becomes
    // 326.
    expectRect ({ 100.0f, 176.0f, 200.0f, 350.0f }, { h.plotX, h.plotY, h.plotW, h.plotH }, "plot");
    expectRect ({ 100.0f, 326.0f, 200.0f, 50.0f }, { h.hitX, h.hitY, h.hitW, h.hitH }, "hit area");
    EXPECT_FLOAT_EQ (h.low, -40.0f);
    EXPECT_FLOAT_EQ (h.high, -30.0f);

    // Two overlapping bands: the one drawn last is on top.
    drawSpecs ({ distributionSpec (-40.0f, -30.0f), distributionSpec (-38.0f, -20.0f) });
    LoudnessThresholdHandle found;
    int part = 0;
    // y 340 corresponds to -32.8, which lies in both bands.
    ASSERT_TRUE (thresholds().findHandleAt ({ 150.0f, 340.0f }, found, part));
    EXPECT_FLOAT_EQ (found.high, -20.0f);
}

TEST_F (ThresholdFixture, TheHitAreaGrowsByTwoPixelsHalfOpenAndEdgesReachSixPixels)
{
    // -40 lies at y 376, -30 at y 326; the thin band -36 ... -34 spans 346 ... 356.
    auto kind1 = distributionSpec();
    // Prepared here and drawn after the probes. It runs from the floor up to -30, so its value of
    // -40 marks no edge.
    kind1.kind = 1;
    // The thin band is drawn last and so wins wherever both would be hit, which is between y 344
    // and 358 once it has grown by 2 px.
    drawSpecs ({ distributionSpec(), distributionSpec (-36.0f, -34.0f) });

    struct Probe
    {
        juce::Point<float> at;
        bool hit;
        float high; // of the handle found
        int part;
    };
    // The probes at y 335 and 340 stay above the thin band's reach and find the wide one. At 351
    // both edges of the thin band are 5 px away and the lower one is chosen; at 347 the upper edge
    // is 1 px away and the lower 9. For a miss the last two columns are not looked at.
    const std::vector<Probe> probes {
        { { 98.0f, 335.0f }, true, -30.0f, LoudnessThresholds::partBody },       // 2 px left of the band
        { { 97.9f, 335.0f }, false, 0.0f, 0 },
        { { 301.9f, 340.0f }, true, -30.0f, LoudnessThresholds::partBody },
        { { 302.0f, 340.0f }, false, 0.0f, 0 },                                  // half-open on the right
        { { 150.0f, 324.0f }, true, -30.0f, LoudnessThresholds::partUpperEdge }, // 2 px above
        { { 150.0f, 378.0f }, false, 0.0f, 0 },                                  // half-open at the bottom
        { { 150.0f, 376.0f }, true, -30.0f, LoudnessThresholds::partLowerEdge },
        { { 150.0f, 370.1f }, true, -30.0f, LoudnessThresholds::partLowerEdge }, // 5.9 px from the edge
        { { 150.0f, 335.0f }, true, -30.0f, LoudnessThresholds::partBody },
        { { 150.0f, 351.0f }, true, -34.0f, LoudnessThresholds::partLowerEdge }, // tie in the thin band: the lower
        { { 150.0f, 347.0f }, true, -34.0f, LoudnessThresholds::partUpperEdge },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (testing::Message() << p.at.x << ", " << p.at.y);
        // Fresh for every probe, so the result of an earlier one cannot pass for this one.
        LoudnessThresholdHandle h;
        int part = 0;
        ASSERT_EQ (thresholds().findHandleAt (p.at, h, part), p.hit);
        if (p.hit)
        {
            EXPECT_FLOAT_EQ (h.high, p.high);
            EXPECT_EQ (part, p.part);
        }
    }

    // A band from the bottom of the range offers no lower edge; a threshold always moves whole.
    drawSpecs ({ kind1 });
    LoudnessThresholdHandle h;
    int part = 0;
    // y 376 is where -40 lies. In this band it is just part of the body, which goes on down to the
    // floor.
    ASSERT_TRUE (thresholds().findHandleAt ({ 150.0f, 376.0f }, h, part));
    EXPECT_EQ (part, LoudnessThresholds::partBody);
    ASSERT_TRUE (thresholds().findHandleAt ({ 150.0f, 327.0f }, h, part));
    EXPECT_EQ (part, LoudnessThresholds::partUpperEdge);
}

//==================================================================================================
// The lane task

TEST_F (ThresholdFixture, EachLaneTaskDrawsItsRangeOrThresholdWithTheHandleItsModesGive)
{
    auto& e = engine();
    struct Case
    {
        const char* name;
        int role, dynamics, rangeType, state;
        int handleType; // 0: none listed
        int paramA, paramB;
    };
    // With dynamics type 0 a lane shows a range, and with another type the threshold. The range
    // type chooses between minimum and maximum or loudness and width as the parameters behind the
    // target's band. The output lane edits the target's parameters but keeps its own role 3 as the
    // handle's mode. The percentiles of the source can be edited in state 3 and no longer in state
    // 5, though the band is still drawn.
    const std::vector<Case> cases {
        { "source range, percentiles", 0, 0, 1, 3, LoudnessThresholds::handleSourcePercentiles,
          PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE },
        { "source range once optimised", 0, 0, 1, 5, 0, -1, -1 },
        { "target as distribution range", 2, 0, 0, 3, LoudnessThresholds::handleDistributionRange,
          PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX },
        { "target as distribution loudness and range", 2, 0, 1, 3, LoudnessThresholds::handleDistributionLoudnessRange,
          PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE },
        { "output as target", 3, 0, 0, 3, LoudnessThresholds::handleDistributionRange,
          PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX },
        { "the Normal role: the source range, never listed", 1, 0, 0, 3, 0, -1, -1 },
        { "compression: the threshold, without host parameter", 2, 1, 0, 3, 0, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, c.dynamics, false);
        e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, c.rangeType, false);
        e.setOptimizationState (c.state);
        // The settings above come first, because the task reads them when it runs.
        laneTask (c.role);

        const auto t = LOUDNESS_TYPE_MOMENTARY;
        // The range that includes the margin is the one the band is mapped with. The check below
        // guards the divisions by its span.
        const auto range = visualization->laneLevelRange (true, c.role);
        ASSERT_TRUE (std::isfinite (range.min) && std::isfinite (range.max) && range.max > range.min);

        // The band over the lane's range: the source range, the target range or the threshold.
        auto low = c.role == 0 || c.role == 1 ? e.getSourceRanges().getMin (t, 0) : e.targetRangeMin (t, 0);
        auto high = c.role == 0 || c.role == 1 ? e.getSourceRanges().getMax (t, 0) : e.targetRangeMax (t, 0);
        if (c.dynamics != 0)
        {
            // The threshold is a band as wide as the knee with the parameter's value at its
            // centre.
            low = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS) - 0.5f * e.kneeWidth();
            high = low + e.kneeWidth();
        }
        const auto& quads = thresholds().getQuads();
        ASSERT_FALSE (quads.empty());
        const auto y0 = pane.getY() + (low - range.min) / (range.max - range.min) * pane.getHeight();
        const auto y1 = pane.getY() + (high - range.min) / (range.max - range.min) * pane.getHeight();
        EXPECT_NEAR (quads[0].rect.getY(), y0, 1.0e-2f);
        // A band thinner than 2 px is widened upwards to 2 px, so a narrow knee still gives
        // something visible.
        EXPECT_NEAR (quads[0].rect.getBottom(), std::max (y1, y0 + 2.0f), 1.0e-2f);
        // The threshold takes the colour of role 2 in whatever lane it is drawn; ranges take the
        // colour of their lane's role.
        const auto roleColour = e.getLookAndFeelManager().colourFor (c.dynamics != 0 ? 2 : c.role);
        EXPECT_TRUE (sameRgb (quads[0].colour, roleColour.withMultipliedSaturation (0.75f).withMultipliedBrightness (1.05f)));

        const auto handles = thresholds().getFrontHandles();
        if (c.handleType == 0)
        {
            EXPECT_TRUE (handles.empty());
            continue;
        }
        ASSERT_EQ (handles.size(), 1u);
        EXPECT_EQ (handles[0].type, c.handleType);
        EXPECT_EQ (handles[0].mode, c.role);
        EXPECT_EQ (handles[0].channel, 0);
        EXPECT_EQ (handles[0].paramA, c.paramA);
        EXPECT_EQ (handles[0].paramB, c.paramB);
    }
}

TEST_F (ThresholdFixture, TheThresholdOfAPeakTypeIsCentredOnThresholdDBFSAndKneeWide)
{
    auto& e = engine();
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false);
    e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 2, false);
    // The two thresholds differ by 18, so a band placed by the wrong one could not pass for the
    // right one.
    e.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS, false, -12.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, false, -30.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, 6.0f);
    ASSERT_FLOAT_EQ (e.kneeWidth(), 6.0f);

    laneTask (0);
    const auto range = visualization->laneLevelRange (true, 0);
    ASSERT_FALSE (thresholds().getQuads().empty());
    const auto fill = thresholds().getQuads()[0].rect;
    // The inverse of the mapping used for drawing: it turns a render y back into a level. The
    // centre and height of the fill can then be compared with the threshold and the knee directly,
    // whatever range the lane has chosen.
    const auto valueAt = [&] (float y) { return range.min + (y - pane.getY()) / pane.getHeight() * (range.max - range.min); };
    EXPECT_NEAR (valueAt (fill.getCentreY()), -12.0f, 1.0e-3f);
    EXPECT_NEAR (valueAt (fill.getBottom()) - valueAt (fill.getY()), 6.0f, 1.0e-3f);
}

TEST_F (ThresholdFixture, NoTaskIsQueuedWhileThresholdsAreNotEditableSkippedOrInMilkMode)
{
    struct Case
    {
        const char* name;
        std::function<void (Loudness&)> change;
        bool skip;
    };
    const std::vector<Case> cases {
        { "not analysed", [] (Loudness& e) { e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE); }, false },
        { "thresholds hidden, no edit running", [] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false); }, false },
        { "milkMode", [] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false); }, false },
        { "skipped", [] (Loudness&) {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();
        // Applied after SetUp(), which sets the analysed state and would undo the first case's
        // change.
        c.change (engine());
        frame();
        visualization->setCurrentPane (pane);
        thresholds().drawThreshold (engine().getHistory(), 0, c.skip, 0);
        visualization->publishFrame();
        EXPECT_TRUE (thresholds().getQuads().empty());
        EXPECT_TRUE (thresholds().getFrontHandles().empty());
    }
}

//==================================================================================================
// The mouse

TEST_F (ThresholdFixture, TheOverlayTakesTheMouseOnlyOverAGrabbableBand)
{
    auto& e = engine();
    auto& overlay = visualization->getOverlay();
    EXPECT_EQ (overlay.getComponentID(), "LoudnessThresholdOverlay");
    // Equal bounds make overlay and visualisation coordinates interchangeable, which the mouse
    // helper relies on.
    EXPECT_EQ (overlay.getBounds(), visualization->getLocalBounds());
    EXPECT_EQ (overlay.getParentComponent(), visualization);
    EXPECT_EQ (visualization->getChildren().getLast(), &overlay) << "in front";

    const auto h = distributionBand();
    // hitTest() takes whole pixels. The middle of the band leaves enough room for the fraction the
    // cast cuts off.
    const auto inside = juce::Point<int> (150, static_cast<int> (yOf (h, -35.0f)));
    EXPECT_TRUE (overlay.hitTest (inside.x, inside.y));
    EXPECT_FALSE (overlay.hitTest (inside.x, static_cast<int> (yOf (h, -10.0f))));
    // The pane ends at x = 300, so 400 misses the band although the height is right.
    EXPECT_FALSE (overlay.hitTest (400, inside.y));

    // Once the bands are hidden or in milkMode every click goes through.
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    // No frame is drawn in between: the published handle is still there, and the hit test itself
    // looks at the current settings.
    EXPECT_FALSE (overlay.hitTest (inside.x, inside.y));
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    EXPECT_FALSE (overlay.hitTest (inside.x, inside.y));
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, true, false);

    // The compressor threshold is drawn, but its parameter is no host parameter.
    e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 1, false);
    // Puts the threshold at the level under the same point, so the miss below is not a matter of
    // position.
    e.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, false, -35.0f);
    laneTask (2);
    EXPECT_FALSE (thresholds().getQuads().empty());
    EXPECT_FALSE (overlay.hitTest (inside.x, inside.y));
}

TEST_F (ThresholdFixture, DraggingABandWritesSnappedParametersByPartAndModifier)
{
    auto& e = engine();
    // Restores the band before every case, since each drag changes the parameters. Both range
    // types describe the same band: -40 to -30 directly, or a loudness of -35 with a range of 10,
    // which reaches 5 to either side. The cases can therefore press at the same levels for both.
    const auto setUpBand = [&] (int rangeType)
    {
        e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, rangeType, false);
        if (rangeType == 0)
        {
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -40.0f);
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -30.0f);
        }
        else
        {
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr, -35.0f);
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, false, nullptr, 10.0f);
        }
        laneTask (2);
        const auto h = onlyHandle();
        EXPECT_NEAR (h.low, -40.0f, 1.0e-4f);
        EXPECT_NEAR (h.high, -30.0f, 1.0e-4f);
        return h;
    };

    using MK = juce::ModifierKeys;
    struct Case
    {
        const char* name;
        int rangeType;
        float pressAt;   // value under the press
        float dragBy;    // values along the axis
        float across;    // pixels across it
        int mods;
        int pressMods;
        float a, b;      // parameters written
    };
    // Traced from the band -40 to -30. -4.96 takes the lower edge to -44.96, written as -45. Alt
    // turns 4 into 1. With Shift, 10 px across move each edge out by 1, and -20 px move each in by
    // 2. With the command key held from the press, the 6 along the axis are ignored and 20 px
    // across widen each side by 2. Raising the upper edge by 3 in loudness and range mode lowers
    // the other by 3, so the range grows to 16 around the same loudness.
    const std::vector<Case> cases {
        { "upper edge up by 5", 0, -30.0f, 5.0f, 0.0f, 0, 0, -40.0f, -25.0f },
        { "lower edge down by 4.96: rounded to a tenth", 0, -40.0f, -4.96f, 0.0f, 0, 0, -45.0f, -30.0f },
        { "body keeps its width", 0, -35.0f, 7.0f, 0.0f, 0, 0, -33.0f, -23.0f },
        { "Alt moves at a quarter", 0, -35.0f, 4.0f, 0.0f, MK::altModifier, 0, -39.0f, -29.0f },
        { "Shift widens by 0.1 per pixel across", 0, -35.0f, 0.0f, 10.0f, MK::shiftModifier, 0, -41.0f, -29.0f },
        { "Shift narrows the other way", 0, -35.0f, 0.0f, -20.0f, MK::shiftModifier, 0, -38.0f, -32.0f },
        { "command held from the press: stays, widens", 0, -35.0f, 6.0f, 20.0f, MK::ctrlModifier, MK::ctrlModifier, -42.0f, -28.0f },
        { "loudness and range: the upper edge mirrors the lower", 1, -30.0f, 3.0f, 0.0f, 0, 0, -35.0f, 16.0f },
        { "loudness and range: the body moves the loudness", 1, -35.0f, -5.0f, 0.0f, 0, 0, -40.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto h = setUpBand (c.rangeType);
        const juce::Point<float> from (150.0f, yOf (h, c.pressAt));
        // Higher values lie further up, where y is smaller, hence the minus.
        const juce::Point<float> to (from.x + c.across, from.y - c.dragBy * pixelsPerUnit (h));
        drag (from, { { to, with (c.mods) } }, with (c.pressMods));
        // The tests read the second value at pa + 1, so each pair of parameters must keep adjacent
        // indices.
        const int pa = c.rangeType == 0 ? PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN : PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS;
        EXPECT_NEAR (value (pa), c.a, 1.0e-4f);
        EXPECT_NEAR (value (pa + 1), c.b, 1.0e-4f);
    }

    // Letting go of the command key during a drag: the band follows the pointer again.
    {
        const auto h = setUpBand (0);
        const juce::Point<float> from (150.0f, yOf (h, -35.0f));
        const auto up = [&] (float v) { return juce::Point<float> (150.0f, from.y - v * pixelsPerUnit (h)); };
        // The second step is measured from the press and not from where the key was let go: the
        // band ends 5 higher, not 2.
        drag (from, { { up (3.0f), with (MK::ctrlModifier) }, { up (5.0f), with (0) } });
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -35.0f, 1.0e-4f);
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), -25.0f, 1.0e-4f);
    }

    // The lower edge pushed past the upper one stops 0.001 below it; the host's 0.01 steps then
    // write both at the upper edge's value.
    {
        const auto h = setUpBand (0);
        const juce::Point<float> from (150.0f, yOf (h, -40.0f));
        auto& overlay = visualization->getOverlay();
        overlay.mouseDown (mouse (from, with (0), from));
        const auto event = mouse ({ 150.0f, from.y - 20.0f * pixelsPerUnit (h) }, with (0), from);
        float low = 0.0f, high = 0.0f;
        // Needs a running drag, hence the press before it. It returns the values before the host's
        // steps are applied, which is the only place where the gap of 0.001 can be seen. The
        // pointer asks for -20 here, and the lower edge is held at -30.001.
        ASSERT_TRUE (thresholds().computeDragValues (event, low, high));
        EXPECT_NEAR (low, -30.001f, 1.0e-5f);
        EXPECT_NEAR (high, -30.0f, 1.0e-5f);
        overlay.mouseDrag (event);
        overlay.mouseUp (event);
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -30.0f, 1.0e-4f);
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), -30.0f, 1.0e-4f);
    }

    // The source lane's percentile band: dragged down by 10 dB, its levels' percentiles in the
    // source histogram (100 entries at -40, 100 at -30, 200 at -20 dB) are written.
    {
        e.getSourceRanges().setMin (LOUDNESS_TYPE_AUTO, -50.0f);
        e.getSourceRanges().setMax (LOUDNESS_TYPE_AUTO, -10.0f);
        {
            // The histogram set is written under its mutex, and the inner scope releases the lock
            // before the lane task runs.
            const std::lock_guard<LoudnessHistogramMutex> lock (e.getHistogramMutex());
            auto& set = e.getHistory().getAnalysisSet();
            for (const auto& [level, count] : { std::pair { -40.0f, 100 }, std::pair { -30.0f, 100 }, std::pair { -20.0f, 200 } })
                set.setBinCount (0, LOUDNESS_TYPE_MOMENTARY, 0, set.binOf (false, level), count);
        }
        laneTask (0);
        const auto h = onlyHandle();
        ASSERT_EQ (h.type, LoudnessThresholds::handleSourcePercentiles);
        const juce::Point<float> from (150.0f, yOf (h, -30.0f));
        // The press at -30 is in the middle of the band from -50 to -10, so the whole band moves,
        // to -60 and -20. Nothing lies below -60, giving 0 %. Below -20 lie 200 entries, and half
        // of the 200 at that level are added: 300 of 400 are 75 %.
        drag (from, { { { 150.0f, from.y + 10.0f * pixelsPerUnit (h) }, with (0) } });
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE), 0.0f, 1.0e-4f);
        EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE), 75.0f, 1.0e-4f);
    }

    // A press with another button, or off the bands, starts nothing.
    {
        const auto h = setUpBand (0);
        auto& overlay = visualization->getOverlay();
        const juce::Point<float> body (150.0f, yOf (h, -35.0f));
        overlay.mouseDown (mouse (body, MK (MK::rightButtonModifier), body));
        EXPECT_FALSE (thresholds().isDragging());
        // The second press goes to the visualisation directly, at -10, well above the band's upper
        // edge at -30.
        visualization->mouseDown (mouse ({ 150.0f, yOf (h, -10.0f) }, with (0), body));
        EXPECT_FALSE (thresholds().isDragging());
    }
}

TEST_F (ThresholdFixture, TheVisualisationsOwnMouseEventsDragTheSameWay)
{
    const auto h = distributionBand();
    const juce::Point<float> from (150.0f, yOf (h, -30.0f));
    const juce::Point<float> to (150.0f, from.y - 2.0f * pixelsPerUnit (h));
    // The three events go past the overlay. Pressing the upper edge and moving up by 2 takes it
    // from -30 to -28, as it would through the overlay.
    visualization->mouseDown (mouse (from, with (0), from));
    visualization->mouseDrag (mouse (to, with (0), from));
    visualization->mouseUp (mouse (to, juce::ModifierKeys(), from));
    EXPECT_NEAR (value (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), -28.0f, 1.0e-4f);
}

TEST_F (ThresholdFixture, ADoubleClickResetsABandByItsType)
{
    auto& e = engine();
    // The observed source range of the current type.
    e.getSourceRanges().setMin (LOUDNESS_TYPE_AUTO, -50.0f);
    e.getSourceRanges().setMax (LOUDNESS_TYPE_AUTO, -5.0f);
    // The range was stored under the automatic type and is read here for the current one; the
    // resets below depend on this.
    ASSERT_FLOAT_EQ (e.getSourceRanges().minOf (LOUDNESS_TYPE_MOMENTARY), -50.0f);

    struct Case
    {
        const char* name;
        int role, rangeType, paramA;
        float a, b;
    };
    // The observed range of -50 to -5 has its centre at -27.5. Its width of 45 is more than the
    // range parameter takes, so 20 is written.
    const std::vector<Case> cases {
        { "distribution range: the observed range", 2, 0, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -50.0f, -5.0f },
        { "distribution loudness and range: its centre and width, within range", 2, 1,
          PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -27.5f, 20.0f },
        { "source percentiles: the defaults", 0, 1, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 10.0f, 95.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, c.rangeType, false);
        // Starts from values other than the expected ones, so a double click that does nothing
        // would be noticed.
        e.setFloatCompared (c.paramA, false, nullptr, c.paramA == PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN ? -33.0f : 3.0f);
        e.setFloatCompared (c.paramA + 1, false, nullptr, 7.0f);
        laneTask (c.role);
        const auto h = onlyHandle();
        const juce::Point<float> at (150.0f, h.hitY + 0.5f * h.hitH);
        // The click is in the middle of the hit area, and the event carries a click count of 2.
        visualization->getOverlay().mouseDoubleClick (mouse (at, with (0), at, 2));
        EXPECT_NEAR (value (c.paramA), c.a, 1.0e-4f);
        EXPECT_NEAR (value (c.paramA + 1), c.b, 1.0e-4f);
    }
}

TEST_F (ThresholdFixture, HoverShowsTheValuesAndTheCursorOfThePartUnderThePointer)
{
    auto& e = engine();
    const auto h = distributionBand();
    auto& overlay = visualization->getOverlay();

    struct Case
    {
        float at;
        juce::MouseCursor::StandardCursorType cursor;
        bool text;
    };
    for (const auto& c : { Case { -35.0f, juce::MouseCursor::DraggingHandCursor, true },
                           Case { -30.0f, juce::MouseCursor::UpDownResizeCursor, true },
                           Case { -40.0f, juce::MouseCursor::UpDownResizeCursor, true },
                           Case { -10.0f, juce::MouseCursor::NormalCursor, false } })
    {
        SCOPED_TRACE (c.at);
        const juce::Point<float> p (150.0f, yOf (h, c.at));
        // The pointer moves first and the lane task follows, because the hover text belongs to the
        // next frame drawn. The cursor changes at once, on the overlay and on the visualisation
        // alike.
        overlay.mouseMove (mouse (p, juce::ModifierKeys(), p));
        EXPECT_TRUE (visualization->getMouseCursor() == juce::MouseCursor (c.cursor));
        EXPECT_TRUE (overlay.getMouseCursor() == juce::MouseCursor (c.cursor));
        laneTask (2);
        const auto lines = visualization->getFrontLines (3);
        if (c.text)
        {
            ASSERT_EQ (lines.size(), 1);
            EXPECT_EQ (lines[0], juce::String ("target range: -40.00 LUFS to -30.00 LUFS (range: 10.00 LUFS)"));
        }
        else
        {
            EXPECT_TRUE (lines.isEmpty());
        }
    }

    // Values along x: edges resize sideways.
    e.setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, 1, false);
    const auto across = distributionBand ({ 100.0f, 50.0f, 350.0f, 200.0f });
    // Along x the values grow to the right, so no flip is needed. The pane covers component y 326
    // to 526, and 400 lies inside it.
    const auto xOf = [&] (float v) { return across.plotX + across.plotW * (v - across.rangeMin) / (across.rangeMax - across.rangeMin); };
    const juce::Point<float> edge (xOf (-30.0f), 400.0f);
    overlay.mouseMove (mouse (edge, juce::ModifierKeys(), edge));
    EXPECT_TRUE (visualization->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    overlay.mouseExit (mouse (edge, juce::ModifierKeys(), edge));
    EXPECT_TRUE (overlay.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // A position that is not finite means that there is no pointer, so after leaving no band
    // counts as hovered.
    EXPECT_FALSE (std::isfinite (visualization->getPointerPosition().x));

    // The target range's text has a second line with its average.
    LoudnessThresholdHandle target;
    target.type = LoudnessThresholds::handleTargetRange;
    target.unit = " LUFS";
    // The values are passed in reverse and still described from low to high, with the unit taken
    // from the handle.
    EXPECT_EQ (thresholds().describeHandle (target, -14.0f, -16.0f),
               "target range: -16.00 LUFS to -14.00 LUFS (range: 2.00 LUFS)\ntarget average: -15.00 LUFS");
    target.type = LoudnessThresholds::handleSourcePercentiles;
    target.unit = {};
    target.kind = 1;
    // Percentiles are written with a percent sign. A handle of kind 1 shows its upper value alone.
    EXPECT_EQ (thresholds().describeHandle (target, 10.0f, 95.0f), "source percentiles: 95.00%");
}

TEST_F (ThresholdFixture, APercentileBandWritesThePercentilesOfItsLevelsInTheSourceHistogram)
{
    auto& e = engine();
    // Built by hand: applyHandleValues() and resetHandle() work from the handle's fields alone,
    // without a lane task or a drag.
    LoudnessThresholdHandle h;
    h.type = LoudnessThresholds::handleSourcePercentiles;
    h.mode = 0;
    h.channel = 5; // beyond the channels: channel 0
    h.paramA = PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE;
    h.paramB = PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE;

    // An empty histogram: nothing written.
    EXPECT_FALSE (thresholds().applyHandleValues (h, -30.0f, -20.0f));
    // 10 and 95 are the defaults, still in place after the refused write.
    EXPECT_FLOAT_EQ (value (h.paramA), 10.0f);
    EXPECT_FLOAT_EQ (value (h.paramB), 95.0f);

    // 100 entries at -40, 100 at -30 and 200 at -20 dB (a write may rebuild the histograms).
    const auto fill = [&e]
    {
        // Empties all bins before filling three of them, so the counts are the same whatever a
        // previous write left behind. The total is returned for the caller to check, and the lock
        // is released on return, before the handle is applied.
        const std::lock_guard<LoudnessHistogramMutex> lock (e.getHistogramMutex());
        auto& set = e.getHistory().getAnalysisSet();
        const auto bin = [&] (float level) { return set.binOf (false, level); };
        for (int b = 0; b < set.getBinCount(); ++b)
            set.setBinCount (0, LOUDNESS_TYPE_MOMENTARY, 0, b, 0);
        set.setBinCount (0, LOUDNESS_TYPE_MOMENTARY, 0, bin (-40.0f), 100);
        set.setBinCount (0, LOUDNESS_TYPE_MOMENTARY, 0, bin (-30.0f), 100);
        set.setBinCount (0, LOUDNESS_TYPE_MOMENTARY, 0, bin (-20.0f), 200);
        return set.totalCount (0, LOUDNESS_TYPE_MOMENTARY, 0);
    };

    struct Case
    {
        float a, b;
        float low, high;
    };
    // A level's own bin counts half: -30 has 100 below and 100 in it (37.5 %).
    for (const auto& c : { Case { -20.0f, -30.0f, 37.5f, 75.0f }, Case { -60.0f, -40.0f, 0.0f, 12.5f },
                           Case { -35.0f, 10.0f, 25.0f, 100.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.a << ", " << c.b);
        // Filled again for every case. The percentages below hold only for exactly 400 entries.
        ASSERT_EQ (fill(), 400);
        // Traced for the first case: the values come in reverse order, so -30 is the lower. It has
        // 100 entries below and half of its own 100, 150 of 400 or 37.5 %; -20 has 200 below and
        // half of 200, 75 %. In the last case -35 falls between two levels and has 100 below it,
        // 25 %, and 10 is above all entries, 100 %.
        EXPECT_TRUE (thresholds().applyHandleValues (h, c.a, c.b));
        EXPECT_NEAR (value (h.paramA), c.low, 1.0e-4f);
        EXPECT_NEAR (value (h.paramB), c.high, 1.0e-4f);
    }

    // Optimised: the percentiles are left alone.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    ASSERT_EQ (fill(), 400);
    EXPECT_FALSE (thresholds().applyHandleValues (h, -40.0f, -20.0f));
    EXPECT_FALSE (thresholds().resetHandle (h));
    // The values of the last case above, changed neither by the write nor by the reset.
    EXPECT_NEAR (value (h.paramA), 25.0f, 1.0e-4f);
    EXPECT_NEAR (value (h.paramB), 100.0f, 1.0e-4f);
}

TEST_F (ThresholdFixture, TheLaneRangesStandStillWhileABandIsDragged)
{
    auto& e = engine();
    // With ranges per panel the target lane has a range of its own, which the new target values
    // can move.
    e.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, true, false);
    for (int i = 0; i < 2; ++i)
        laneTask (2);
    const auto h = distributionBand();

    // The shown range moves with real time, so the frames are spaced by sleeping: eight of them
    // cover at least 240 ms. Drawing them without a pause would leave it almost no time to move
    // and prove little about whether it is held.
    const auto settledFrames = [&]
    {
        for (int i = 0; i < 8; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            frame();
        }
        return visualization->laneLevelRange (false, 2);
    };

    const juce::Point<float> at (150.0f, h.hitY + 0.5f * h.hitH);
    // The press alone starts the drag; the mouse is not moved, so the range stands still for no
    // other reason than the held band.
    visualization->getOverlay().mouseDown (mouse (at, with (0), at));
    ASSERT_TRUE (thresholds().isDragging());
    const auto held = visualization->laneLevelRange (false, 2);
    // A target range that narrows the target lane's wanted range a long way.
    e.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -12.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, -8.0f);
    const auto during = settledFrames();
    // Compared exactly, because a held range is not recalculated even by a small amount.
    EXPECT_EQ (during.min, held.min);
    EXPECT_EQ (during.max, held.max);

    visualization->getOverlay().mouseUp (mouse (at, juce::ModifierKeys(), at));
    const auto after = settledFrames();
    // After the release the range follows again. It need not have arrived yet, so only a rise of
    // more than 1 is required.
    EXPECT_GT (after.min, held.min + 1.0f);
}
