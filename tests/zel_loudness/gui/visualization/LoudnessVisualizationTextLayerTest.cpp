// The visualisation's text layer on a fed engine: its status and mode lines, the hover texts
// and where their panels go, and the 2D layer (axes, panels) as the editor paints it.

#include "VisualizationTestFixture.h"

#include "gui/visualization/LoudnessLaneLayout.h"

#include "gui/PluginLookAndFeelManager.h"

#include <set>

TEST (LoudnessVisualizationStatusLines, ModesContextAndBufferLines)
{
    using In = LoudnessVisualizationComponent::StatusInputs;
    struct Case
    {
        const char* name;
        In in;
        juce::StringArray modes, information;
    };

    const auto with = [] (auto change)
    {
        In in;
        change (in);
        return in;
    };

    const Case cases[] {
        { "nothing", In(), {}, {} },
        { "caption", with ([] (In& in) { in.caption = "Caption \xc3\xa4"; }), {}, { juce::String::fromUTF8 ("Caption \xc3\xa4") } },
        { "delta with bypass", with ([] (In& in) { in.outputType = 2; in.bypass = true; }), { "bypassed", "delta" }, {} },
        { "vibe attack", with ([] (In& in) { in.vibeCheck = true; in.vibePhase = -1.0f; }), { "vibe check: attack phase" }, {} },
        { "vibe release", with ([] (In& in) { in.vibeCheck = true; }), { "vibe check: release phase" }, {} },
        { "distribution range edited",
          with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE; in.targetLow = -20.0f; in.targetHigh = -10.0f; }),
          {}, { "target [avg: -15.00, rng: 10.00]\n" } },
        { "source edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS; in.sourceLow = -30.0f; in.sourceHigh = -20.0f; }),
          {}, { "source [avg: -25.00, rng: 10.00]\n" } },
        { "threshold edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS; in.threshold = -18.5f; }),
          {}, { "threshold [-18.50]\n" } },
        { "ratio edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_RATIO_COMPRESS; }), {}, {} },
        { "context hidden", with ([] (In& in) { in.editedParameter = PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS; }), {}, {} },
        { "buffer half full", with ([] (In& in) { in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 5000.0; }),
          {}, { "buffer 50.00% ...\n" } },
        { "buffer nearly full", with ([] (In& in) { in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 7000.0; }), {}, {} },
        { "nothing needed", with ([] (In& in) { in.sampleRate = 10000.0; }), {}, {} },
        { "buffer in a capture", with ([] (In& in) { in.captureMode = true; in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 5000.0; }), {}, {} },
    };

    for (const auto& c : cases)
    {
        juce::StringArray modes, information;
        LoudnessVisualizationComponent::addStatusLines (c.in, modes, information);
        EXPECT_EQ (modes, c.modes) << c.name;
        EXPECT_EQ (information, c.information) << c.name;
    }
}

TEST_F (VisualizationFixture, TheVibeCheckLineFollowsTheEnginesSwing)
{
    auto& e = engine();
    e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    e.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
    e.prepareToPlay (1, 1, true, rate);
    e.setPlaybackState (3);

    // The gain swings down (attack) and back up (release) around the tone; each frame's mode line
    // names the half the gain was in when it was drawn.
    juce::AudioBuffer<float> part (1, 256);
    float previousGain = 0.0f;
    juce::String previousLine;
    std::set<juce::String> seen;
    for (int b = 0; b < 2000 && seen.size() < 2; ++b)
    {
        for (int i = 0; i < part.getNumSamples(); ++i)
            part.setSample (0, i, 0.1f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * (b * 256 + i) / rate)));
        e.process (1, 1, part, static_cast<std::int64_t> (b) * 256);

        visualization->drawRasterFX (0, 0);
        visualization->publishFrame();
        const auto lines = visualization->getFrontLines (1);
        ASSERT_EQ (lines.size(), 1);
        const auto gain = e.getLastGainDb();
        if (lines[0] == previousLine)
        {
            if (lines[0] == "vibe check: attack phase")
                EXPECT_LE (gain, previousGain + 1.0e-3f) << "block " << b;
            else
                EXPECT_GE (gain, previousGain - 1.0e-3f) << "block " << b;
        }
        if (b > 0)
            seen.insert (lines[0]);
        previousLine = lines[0];
        previousGain = gain;
    }
    EXPECT_EQ (seen, (std::set<juce::String> { "vibe check: attack phase", "vibe check: release phase" }));
}

TEST_F (VisualizationFixture, HoverTextsPublishOnlyWithAFiniteAnchorAndModeLinesStackFromTheRight)
{
    auto& e = engine();
    visualization->setHoverText ("at nowhere", { inf, 10.0f }, {});
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->addHoverLine ("line a");
    visualization->addHoverLine ("line a");
    visualization->addHoverLine ("line b");
    visualization->publishFrame();
    EXPECT_EQ (visualization->getFrontLines (3), juce::StringArray ("line a\nline b"));

    visualization->setHoverText ("here", { 300.0f, 200.0f }, { 290.0f, 190.0f, 20.0f, 20.0f });
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->addHoverLine ("ignored");
    visualization->publishFrame();
    EXPECT_EQ (visualization->getFrontLines (3), juce::StringArray ("here"));

    visualization->setHoverText ({}, { inf, inf }, {});
    e.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 2, false);
    e.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (3).isEmpty());
    ASSERT_EQ (visualization->getFrontLines (1), juce::StringArray ("bypassed", "delta"));

    std::vector<juce::Rectangle<float>> boxes;
    for (const auto& line : visualization->placeTextLayer())
        if (line.category == 1)
            boxes.push_back (line.box);
    ASSERT_EQ (boxes.size(), 2u);
    // The second line's anchor lies the first panel's width and 12 pixels further left.
    EXPECT_LT (boxes[1].getRight(), boxes[0].getX());
    EXPECT_NEAR (boxes[0].getCentreX() - boxes[1].getCentreX(), boxes[0].getWidth() + 12.0f, 1.0f);
}

//==================================================================================================
// The 2D layer as the editor paints it, into a software image of the editor's size: on a cleared
// image only what the layer draws shows (axes, hover, texts).
namespace
{
struct LayerFixture : VisualizationFixture
{
    void SetUp() override
    {
        VisualizationFixture::SetUp();
        // A visual area inside the component, as the Optimization page lays it out.
        visualization->setVisualRect ({ 14.0f, 126.0f }, { 976.0f, 409.0f });
    }

    juce::Image layer()
    {
        frame();
        visualization->publishFrame();
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        visualization->paintLayer (g);
        return image;
    }

    // The visualisation's area in the editor's (the image's) pixels.
    juce::Rectangle<int> area() const
    {
        return visualization->getVisualRect().toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    }

    int labelColumnWidth() const
    {
        return static_cast<int> (std::ceil (visualization->getAxisLayout().getMetrics().axisColumnWidth));
    }

    void setAxes (bool labels, bool lines)
    {
        engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, labels, false);
        engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES, lines, false);
    }
};

int countPixels (const juce::Image& image, juce::Rectangle<int> r, const std::function<bool (juce::Colour)>& match)
{
    int n = 0;
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += match (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool drawn (juce::Colour c) { return c.getAlpha() > 0; }

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= 3 && std::abs (a.getRed() - b.getRed()) <= 3
           && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
}

// Rows of a region that hold any drawn pixel.
int drawnRows (const juce::Image& image, juce::Rectangle<int> r)
{
    int rows = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        rows += countPixels (image, { r.getX(), y, r.getWidth(), 1 }, drawn) > r.getWidth() / 2 ? 1 : 0;
    return rows;
}

int verticalRecords (const LoudnessAxisLayout& axes, int lane)
{
    return static_cast<int> (std::count_if (axes.getRecords().begin(), axes.getRecords().end(), [lane] (const LoudnessAxisRecord& r)
                                            { return ! r.horizontal && (lane < 0 || r.lane == lane); }));
}
} // namespace

// The label column at the right edge is the role-1 strip with the level texts in it; the grid
// lines run across the plot left of it. Each option draws its own part only.
TEST_F (LayerFixture, AxisLinesAndAxisLabelsEachDrawOnlyTheirOwnPart)
{
    feed (1);
    engine().setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    const auto strip = engine().getLookAndFeelManager().colourFor (1);
    const auto text = engine().getLookAndFeelManager().colourFor (3);

    struct Case
    {
        bool labels, lines;
    };
    for (const auto c : { Case { true, true }, Case { true, false }, Case { false, true }, Case { false, false } })
    {
        SCOPED_TRACE (testing::Message() << "labels " << c.labels << ", lines " << c.lines);
        setAxes (c.labels, c.lines);
        const auto image = layer();
        const auto a = area();
        const int column = labelColumnWidth();
        ASSERT_GT (column, 10);
        const juce::Rectangle<int> labels (a.getRight() - column, a.getY(), column, a.getHeight());
        const juce::Rectangle<int> plot (a.getX(), a.getY(), a.getWidth() - column - 2, a.getHeight());

        const auto stripPixels = countPixels (image, labels, [&] (juce::Colour p) { return near (p, strip); });
        const auto textPixels = countPixels (image, labels, [&] (juce::Colour p)
                                             { return p.getAlpha() > 128 && std::abs (p.getBrightness() - strip.getBrightness()) > 0.25f
                                                      && std::abs (p.getBrightness() - text.getBrightness()) < 0.35f; });
        if (c.labels)
        {
            EXPECT_GT (stripPixels, labels.getWidth() * labels.getHeight() * 9 / 10) << "the label strip, over the whole visual height";
            EXPECT_GT (textPixels, 40) << "the level texts";
        }
        else
        {
            EXPECT_LT (stripPixels, labels.getHeight()) << "no label strip";
            EXPECT_EQ (textPixels, 0) << "no level texts";
        }

        // Grid lines: full-width rows of faint pixels (alpha 0.18 at most) across the plot.
        const auto rows = drawnRows (image, plot);
        if (c.lines)
            EXPECT_GE (rows, 9) << "three rows per grid line, three lines at least";
        else
            EXPECT_EQ (rows, 0);
        if (! c.labels && ! c.lines)
            EXPECT_EQ (countPixels (image, image.getBounds(), drawn), 0) << "nothing at all";
    }
}

// Without per-panel ranges the whole raster area shares one level column (the shared lane's); with
// them each lane has its own at its right edge, in the lane's own range.
TEST_F (LayerFixture, PerPanelRangesGiveEachLaneItsOwnLabelColumn)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 0, false);
    setAxes (true, false);
    const auto strip = e.getLookAndFeelManager().colourFor (1);
    const auto stripAt = [&] (const juce::Image& image, juce::Rectangle<int> r)
    { return countPixels (image, r, [&] (juce::Colour p) { return near (p, strip); }); };

    e.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, false, false);
    const auto shared = layer();
    const auto& axes = visualization->getAxisLayout();
    EXPECT_EQ (verticalRecords (axes, -1), 1);
    EXPECT_EQ (verticalRecords (axes, 1), 1);

    e.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, true, false);
    const auto perPanel = layer();
    EXPECT_EQ (verticalRecords (axes, -1), 2);
    EXPECT_EQ (verticalRecords (axes, 0), 1);
    EXPECT_EQ (verticalRecords (axes, 2), 1);
    EXPECT_EQ (verticalRecords (axes, 1), 0);

    // The source lane's column ends where the target lane begins, about halfway across.
    const auto a = area();
    const int column = labelColumnWidth();
    juce::Rectangle<float> sourceColumn;
    for (const auto& r : axes.getRecords())
        if (! r.horizontal && r.lane == 0)
            sourceColumn = r.stripRect;
    ASSERT_FALSE (sourceColumn.isEmpty());
    const auto middle = sourceColumn.toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    EXPECT_LT (middle.getRight(), a.getRight() - column);
    EXPECT_GT (stripAt (perPanel, middle.reduced (1)), middle.getWidth() * middle.getHeight() / 2);
    EXPECT_EQ (stripAt (shared, middle.reduced (1)), 0) << "one shared column only";
    EXPECT_GT (stripAt (shared, { a.getRight() - column + 1, a.getY(), column - 2, a.getHeight() }), column * a.getHeight() / 2);
}

// The text panels of the layer: rounded boxes in the role-1 colour at 95 % of its alpha, inside
// the text area clear of the label column on the right.
TEST_F (LayerFixture, StatusPanelsAreRoleOneBoxesClearOfTheLabelColumn)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    setAxes (true, false);
    const auto image = layer();

    const auto placed = visualization->placeTextLayer();
    ASSERT_EQ (placed.size(), 1u);
    const auto box = placed[0].box.toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    EXPECT_LE (box.getRight(), area().getRight() - labelColumnWidth() - 8);

    const auto fill = e.getLookAndFeelManager().colourFor (1);
    const auto inside = image.getPixelAt (box.getX() + 3, box.getCentreY());
    EXPECT_NEAR (inside.getFloatAlpha(), fill.getFloatAlpha() * 0.95f, 0.01f);
    EXPECT_NEAR (inside.getRed(), fill.getRed(), 2);
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getY()).getAlpha(), 0) << "a rounded corner";
}

// The hover texts name channels by the engine's layout, the transfer strip names its mapping, a
// history bar its level, and in milk mode no hover text is queued over any of them.
TEST_F (VisualizationFixture, HoverTextsNameChannelsByTheLayoutAndTheTransferStripItsMapping)
{
    feed (2);
    auto& e = engine();
    e.setChannelSet (juce::AudioChannelSet::stereo());
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, true, false);

    const auto toComponent = [&] (juce::Point<float> render)
    {
        const auto w = static_cast<float> (visualization->getWidth());
        const auto h = static_cast<float> (visualization->getHeight());
        return juce::Point<float> (render.x * w / 1024.0f, (576.0f - render.y) * h / 576.0f);
    };

    // Scan a pane from its low edge upwards for a bar, next to either side edge (where the bars
    // grow from) and through its middle; the hover lines found.
    const auto scan = [&] (juce::Rectangle<float> pane)
    {
        juce::StringArray lines;
        for (float y = pane.getY() + 2.0f; y < pane.getBottom() && lines.isEmpty(); y += 4.0f)
            for (const auto x : { pane.getRight() - 3.0f, pane.getX() + 3.0f, pane.getCentreX() })
            {
                if (! lines.isEmpty())
                    break;
                visualization->setPointerPosition (toComponent ({ x, y }));
                frame();
                visualization->publishFrame();
                lines = visualization->getFrontLines (3);
            }
        return lines;
    };

    const auto passes = frame();
    const auto source = e.getLookAndFeelManager().colourFor (0);
    std::vector<juce::Rectangle<float>> panes;
    juce::Rectangle<float> strip;
    for (const auto& pass : passes)
    {
        if (pass.record.colour == source)
            panes.push_back (pass.record.paneRect);
        if (pass.record.paneRect.getWidth() == LoudnessLaneLayout::transferStripWidth)
            strip = pass.record.paneRect;
    }
    ASSERT_EQ (panes.size(), 2u);
    ASSERT_FALSE (strip.isEmpty()) << "the transfer strip is drawn";

    const auto left = scan (panes[0]);
    ASSERT_EQ (left.size(), 1);
    EXPECT_TRUE (left[0].startsWith ("L source: [")) << left[0];
    const auto right = scan (panes[1]);
    ASSERT_EQ (right.size(), 1);
    EXPECT_TRUE (right[0].startsWith ("R source: [")) << right[0];

    const auto transfer = scan (strip);
    ASSERT_EQ (transfer.size(), 1);
    EXPECT_TRUE (transfer[0].startsWith ("transfer function: ")) << transfer[0];
    EXPECT_TRUE (transfer[0].contains (" LUFS => ")) << transfer[0];

    // The same pointer in milk mode: no text; nor anywhere over the histograms.
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    frame();
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (3).isEmpty());
    for (const auto& pane : panes)
        EXPECT_TRUE (scan (pane).isEmpty()) << "milk mode over a histogram";

    // Optimised, the history panes join: a bar of theirs names its level, except in milk mode.
    // Between pushes the history slides on with the clock, and the scans above can outlast its
    // length on a loaded machine: the panes are filled anew just before.
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, false, false);
    feed (2);
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    juce::Rectangle<float> history;
    for (const auto& pass : frame())
        if (pass.record.trace && pass.record.colour == source)
            history = pass.record.paneRect;
    ASSERT_FALSE (history.isEmpty()) << "a history pane of the source is drawn";
    const auto level = scan (history);
    ASSERT_EQ (level.size(), 1);
    EXPECT_TRUE (level[0].contains ("source: ") && level[0].endsWith (" LUFS")) << level[0];

    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    EXPECT_TRUE (scan (history).isEmpty()) << "milk mode over the history";
}
